// The published objects of bank3.bin's SNMP table, from the network (fixed map) or from the SNMP access table
// (variable map).
#include "compiler/snmp_section.h"

#include "compiler/mbus_section.h"
#include "mbus/data_area.h"
#include "mbus/mbus_file.h"
#include "mbus/mbus_schema.h"
#include "snmp/conversion_codes.h"
#include "snmp/snmp_schema.h"
#include "snmp/snmp_table.h"

#include "common/atomic_file.h"
#include "common/codepage.h"
#include "common/number_input.h"
#include "common/text.h"
#include "common/xml_util.h"

#include <algorithm>

namespace cfx {
namespace {

// One byte less than the 16 that the record's community and description fields hold, so a text cut
// to this length never fills its field.
constexpr std::size_t kFixedMapTextLength = 15;

// Y in either case counts as yes. A missing attribute reads as an empty text in pugixml, so it
// counts as no.
bool isYes(const pugi::xml_node& e, const char* name)
{
    return equalsIgnoreCase(e.attribute(name).value(), "Y");
}

std::vector<std::uint8_t> firstCharacters(const char* text, std::size_t count)
{
    std::vector<std::uint8_t> bytes = characterLowBytes(text);
    // The minimum matters: resizing straight to count would pad a shorter text with zero bytes.
    bytes.resize(std::min(bytes.size(), count));
    return bytes;
}

// A published object of the fixed map: its trap settings under the attribute prefix.
SnmpRecord fixedRecord(const pugi::xml_node& e, const std::string& prefix, std::uint32_t& running, std::uint16_t bytes)
{
    // Node state, identification number and variable carry the same trap settings under different
    // prefixes, so the attribute name is put together here from prefix and suffix.
    const auto name = [&](const char* suffix) { return prefix + suffix; };
    SnmpRecord r;
    // The running total is 32 bits wide, but the record keeps its low 16 bits as the address.
    r.address = static_cast<std::uint16_t>(running);
    r.bits = static_cast<std::uint16_t>(bytes * 8);
    r.flags = attributeIs(e, name(mbus_xml::kTrapOnTimer).c_str(), "1") ? snmp_record::kOnTimer : 0;
    r.period = static_cast<std::uint32_t>(attributeNumber(e, name(mbus_xml::kTrapTimer).c_str(), 0));
    r.community = firstCharacters(e.attribute(name(mbus_xml::kTrapCommunityName).c_str()).value(), kFixedMapTextLength);
    r.description = firstCharacters(e.attribute(name(mbus_xml::kTrapDesc).c_str()).value(), kFixedMapTextLength);
    r.destination = ipv4TextToNumber(e.attribute(name(mbus_xml::kTrapIpAdd).c_str()).value());
    // Moves on only after the address is taken, so the next record starts where this one ends. The
    // caller's order of calls thus decides every address.
    running += bytes;
    return r;
}

} // namespace

std::uint32_t ipv4TextToNumber(std::string_view text)
{
    std::uint32_t number = 0;
    for (int octet = 0; octet < 4; ++octet) {
        std::string_view part;
        if (octet == 3) {
            part = text;
        } else if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
            part = text.substr(0, dot);
            text = text.substr(dot + 1);
        }
        const auto value = parseDecimal(part);
        // The range check comes before the cast, so a part such as 256 or -1 becomes 0 and cannot
        // spill into the neighbouring octets.
        number = (number << 8) | (value && *value >= 0 && *value <= 255 ? static_cast<std::uint32_t>(*value) : 0);
    }
    return number;
}

std::string ipv4NumberToText(std::uint32_t number)
{
    // Each cast keeps the low 8 bits of the shifted number: 0xC0A80001 >> 16 is 0xC0A8, which
    // leaves 0xA8, or 168, as the second octet.
    return dottedIPv4({static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
                       static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
}

Result<std::vector<SnmpRecord>> fixedMapRecords(const std::filesystem::path& mBusFile)
{
    pugi::xml_document doc;
    if (const Status loaded = openNetworkFile(doc, mBusFile); !loaded)
        return Error{loaded.error()};
    return fixedMapRecords(doc, mBusFile);
}

Result<std::vector<SnmpRecord>> fixedMapRecords(const pugi::xml_document& doc, const std::filesystem::path& mBusFile)
{
    std::vector<SnmpRecord> records;
    // One total runs through all nodes and is never reset, so the objects lie in the data area
    // without gaps.
    std::uint32_t running = 0;
    // source.node is an index into this list, so the list must hold the same nodes in the same
    // order as compiledSources counts them.
    const std::vector<pugi::xml_node> nodes = elementChildren(doc.document_element());
    for (const CompiledSource& source : compiledSources(doc)) {
        const pugi::xml_node n = nodes[source.node];
        // Node state, then identification number, then variables: changing this order would move
        // the addresses of everything behind it.
        if (attributeNumber(n, mbus_xml::kNodeState, 0) == 1)
            records.push_back(fixedRecord(n, mbus_xml::kNodeStateTrap, running, data_area::fixed_map::kNodeStateWidth));
        if (attributeNumber(n, mbus_xml::kIdentNum, 0) == 1)
            records.push_back(fixedRecord(n, mbus_xml::kIdentTrap, running, data_area::fixed_map::kIdentWidth));
        const std::vector<pugi::xml_node> variables = elementChildren(n);
        // Variables that are not compiled are passed over without advancing the total, so they
        // take no room.
        for (const std::size_t j : source.variables)
            records.push_back(
                fixedRecord(variables[j], mbus_xml::kVariableTrap, running, data_area::fixed_map::kValueWidth));
        // Checked once per node, after its records are added: exactly 2048 objects pass, and the
        // list can exceed that by one node's records before the error.
        if (records.size() > snmp_record::kFixedMapCapacity)
            return Error{mBusFile.string() + ": the fixed map publishes more than " +
                         std::to_string(snmp_record::kFixedMapCapacity) + " SNMP objects"};
    }
    return records;
}

Result<std::vector<SnmpRecord>> variableMapRecords(const std::filesystem::path& snmpTrapFile)
{
    std::vector<SnmpRecord> records;
    // Two answers in one: the outer result says whether the check itself worked, the inner value
    // whether the file exists. A file that does not exist gives an empty table, not an error.
    const auto present = fileIsPresent(snmpTrapFile);
    if (!present)
        return Error{present.error()};
    if (!*present)
        return records;
    pugi::xml_document doc;
    const auto read = loadSnmpTrapRead(doc, snmpTrapFile);
    if (!read)
        return Error{read.error()};
    // Counts disabled rows too, so the number in an error is the row's place in the file, from 1.
    int rowNumber = 0;
    for (const pugi::xml_node row : elementChildren(*read)) {
        ++rowNumber;
        if (!isYes(row, snmp_trap_xml::kEnable))
            continue;
        // Tested before the row is added and after disabled rows are skipped: 256 enabled rows
        // fit, the next one fails.
        if (records.size() == snmp_record::kReadTableCapacity)
            return Error{snmpTrapFile.string() + ": more than " + std::to_string(snmp_record::kReadTableCapacity) +
                         " enabled rows"};
        SnmpRecord r;
        namespace x = snmp_trap_xml;
        const bool integer = equalsIgnoreCase(row.attribute(x::kType).value(), "INT");
        r.flags = (integer ? snmp_record::kInteger : 0) | (isYes(row, x::kOnChange) ? snmp_record::kOnChange : 0) |
                  (isYes(row, x::kOnTimer) ? snmp_record::kOnTimer : 0);
        r.period = static_cast<std::uint32_t>(attributeNumber(row, x::kTime, 0));
        r.address = static_cast<std::uint16_t>(attributeNumber(row, x::kPosition, 0));
        r.firstBit = static_cast<std::uint16_t>(attributeNumber(row, x::kBit, 0));
        const pugi::xml_attribute numBits = row.attribute(x::kNumBits);
        // A missing NumBits gives 0, while one that is present but cannot be read as a number
        // gives 1.
        const std::int64_t size = numBits ? parseNumber64(numBits.value()).value_or(1) : 0;
        // Unsigned, as only the low 16 bits are kept: a huge NumBits times 8 would overflow.
        const auto bits = static_cast<std::uint64_t>(size);
        // NumBits counts bits for an INT row and bytes for any other: 16 stays 16 for INT, while 4
        // in another row becomes 32.
        r.bits = static_cast<std::uint16_t>(integer ? bits : bits * 8);
        // Unlike in the fixed map, the texts are not cut here; one that is too long is reported
        // below.
        r.community = characterLowBytes(row.attribute(x::kCommunityName).value());
        r.description = characterLowBytes(row.attribute(x::kDescription).value());
        r.destination = ipv4TextToNumber(row.attribute(x::kIpAddress).value());
        r.conversion = conversionCode(row.attribute(x::kConversion).value());
        for (const auto& [text, name] : {std::pair{&r.community, x::kCommunityName}, {&r.description, x::kDescription}})
            if (text->size() > snmp_record::kCommunity.width)
                return Error{snmpTrapFile.string() + ": row " + std::to_string(rowNumber) + ": " + name +
                             " is longer than the " + std::to_string(snmp_record::kCommunity.width) +
                             " bytes the converter holds"};
        records.push_back(std::move(r));
    }
    return records;
}

} // namespace cfx
