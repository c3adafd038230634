// The converter's configuration image read back from its four bank files, every position and checksum checked.
#include "compiler/image_reader.h"

#include "common/atomic_file.h"
#include "common/byte_reader.h"
#include "compiler/image_records.h"
#include "compiler/image_writer.h"

#include <algorithm>
#include <cstdio>

namespace cfx {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Byte 2048 of bank.bin, right after the parameter block, is the section marker, so the section's
// base there is 2049; in bank2.bin the marker is byte 0 and the base is 1. Positions inside the
// section count from the start of the file, so each one in bank.bin is 2048 higher than its
// counterpart in bank2.bin.
constexpr std::size_t kSecondBase = kParameterBlockSize + 1;
// With a variable map bank3.bin has this one fixed size, twice the read table's capacity, however
// few records are in use.
constexpr std::size_t kVariableMapTableSize = 2 * snmp_record::kReadTableCapacity * snmp_record::kSize;

// The byte is an offset from the start of the named file, so callers working inside a record or
// section add its start first. A result reads like "bank1.bin: byte 2048: the file runs on after
// its parameter block".
Error failAt(std::string_view file, std::size_t byte, const std::string& what)
{
    return Error{std::string(file) + ": byte " + std::to_string(byte) + ": " + what};
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

// The field must not be longer than the 12-byte array, since the copy takes its length from the
// field and not from the array.
Ipv4Settings addressesOf(ByteReader& r, std::size_t base, BytesField f)
{
    std::array<std::uint8_t, 12> bytes{};
    std::ranges::copy(r.get(base, f), bytes.begin());
    return ipv4Settings(bytes);
}

// Whether a byte of a record (counted from its start) lies inside the field.
template <typename T, ByteOrder Order> bool inField(std::size_t at, Field<T, Order> f)
{
    // The range is half-open: a 4-byte field at offset 8 covers bytes 8 to 11, and byte 12 already
    // belongs to what follows.
    return at >= f.offset && at < f.offset + sizeof(T);
}

// Zeros before the last non-zero byte stay, so 41 00 42 00 00 becomes 41 00 42; a field of zeros
// alone becomes empty.
std::vector<std::uint8_t> withoutTrailingZeros(std::vector<std::uint8_t> bytes)
{
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return bytes;
}

// A 2048-byte parameter block at the start of the file, its checksum checked; the file may go on after it.
Result<Bytes> parameterBlockOf(std::string_view file, Bytes bytes)
{
    // This has to come before the block is cut out, because taking the first 2048 bytes of a
    // shorter span is undefined. The byte reported is the file's length, the place where the data
    // stops.
    if (bytes.size() < kParameterBlockSize)
        return failAt(file, bytes.size(), "the file ends inside its 2048-byte parameter block");
    const Bytes block = bytes.first(kParameterBlockSize);
    const std::uint32_t stored = ByteReader(block).u32(kChecksumOffset);
    const std::uint32_t sum =
        blockChecksum(std::span<const std::uint8_t, kParameterBlockSize>(block.data(), kParameterBlockSize));
    if (stored != sum)
        return failAt(file, kChecksumOffset,
                      "the block checksum is " + std::to_string(stored) + " but the bytes add up to " +
                          std::to_string(sum));
    // The result is a view into the caller's bytes, not a copy, so those bytes must outlive it.
    return block;
}

// Besides filling the record, this settles two values readSnmpTable builds on without checking
// them again: the map style, which decides the size of bank3.bin, and a read table count within
// that map's capacity.
Result<ModelRecordImage> readModelBlock(Bytes bytes)
{
    constexpr std::string_view kFile = "bank1.bin";
    const auto block = parameterBlockOf(kFile, bytes);
    if (!block)
        return Error{block.error()};
    // bank.bin goes on with a section after its block, so the shared block check accepts a longer
    // file; bank1.bin has nothing more to hold and its size must match exactly.
    if (bytes.size() != kParameterBlockSize)
        return failAt(kFile, kParameterBlockSize, "the file runs on after its parameter block");
    ByteReader r(*block);
    ModelRecordImage m;
    m.ipv4 = addressesOf(r, 0, model::kAddresses);
    m.stationName = r.text(0, model::kStationName);
    m.baudRate = r.get(0, model::kBaudRate);
    m.parity = r.get(0, model::kParity);
    m.readTableCount = r.get(0, model::kReadTableCount);
    m.writeTableCount = r.get(0, model::kWriteTableCount);
    m.snmpTableAddress = r.get(0, model::kSnmpTableAddress);
    m.snmpFlags = r.get(0, model::kSnmpFlags);
    m.user = r.text(0, model::kUser);
    m.authPassPhrase = r.text(0, model::kAuthority);
    // All the stored bytes are kept, zeros included, because they may be key bytes, where a zero
    // is a value and not the end of a text.
    m.privacy = bytesOf(r.get(0, model::kPrivacy));
    m.contact = r.text(0, model::kContact);
    m.location = r.text(0, model::kLocation);

    // The byte is checked before it becomes a bool, since a 2 would otherwise pass silently as a
    // fixed map.
    const std::uint8_t mapStyle = r.get(0, model::kMapStyle);
    if (mapStyle > 1)
        return failAt(kFile, model::kMapStyle.offset,
                      "map style " + std::to_string(mapStyle) + " is neither 0 (fixed) nor 1 (variable)");
    m.variableMap = mapStyle == 1;
    // The address is stored twice and each copy is compared with the load address, so the error
    // names the offset of the copy that is wrong.
    for (const U32 at : {model::kSnmpTableAddress, model::kSnmpTableAddress2})
        if (const std::uint32_t address = r.get(0, at); address != kSnmpTableLoadAddress)
            return failAt(kFile, at.offset,
                          "the SNMP table address is " + hex(address) + ", not " + hex(kSnmpTableLoadAddress));
    // The capacity depends on the map style, so the style must be known by now. The limit also
    // keeps the records in use within the first half of a variable map's file.
    const std::size_t capacity = m.variableMap ? snmp_record::kReadTableCapacity : snmp_record::kFixedMapCapacity;
    if (m.readTableCount > capacity)
        return failAt(kFile, model::kReadTableCount.offset,
                      "the SNMP read table counts " + std::to_string(m.readTableCount) + " records; it holds " +
                          std::to_string(capacity));
    if (m.writeTableCount != 0)
        return failAt(kFile, model::kWriteTableCount.offset,
                      "the SNMP write table counts " + std::to_string(m.writeTableCount) +
                          " records; the converter has none");
    return m;
}

GeneralRecordImage generalOf(ByteReader r)
{
    GeneralRecordImage g;
    g.baudRate = r.get(0, general::kBaudRate);
    g.parity = r.get(0, general::kParity);
    g.ipv4 = addressesOf(r, 0, general::kAddresses);
    g.stationName = r.text(0, general::kStationName);
    g.dataAreaSize = r.get(0, general::kDataAreaSize);
    g.auxIntWidth = r.get(0, general::kAuxIntWidth);
    return g;
}

// The VIF text stays empty here: its position and length are left to readVariables, which checks
// them against the section before it copies the bytes.
VariableImage variableOf(ByteReader r)
{
    namespace f = variable_record;
    VariableImage v;
    v.type = r.get(0, f::kType);
    v.function = r.get(0, f::kFunction);
    v.dataField = r.get(0, f::kDataField);
    v.start = r.get(0, f::kStart);
    v.end = r.get(0, f::kEnd);
    v.unit = r.get(0, f::kUnit);
    v.storageNumber = r.get(0, f::kStorageNumber);
    v.tariff = r.get(0, f::kTariff);
    v.vife = r.get(0, f::kVife);
    v.flags = r.get(0, f::kFlags);
    v.length = r.get(0, f::kLength);
    v.position = r.get(0, f::kPosition);
    v.postOperation = r.get(0, f::kPostOperation);
    return v;
}

// The variable list stays empty here; readNodes checks the record's first-variable position and
// count, then sizes the list.
NodeImage nodeOf(ByteReader r)
{
    namespace f = node_record;
    NodeImage n;
    n.secondary = r.get(0, f::kIdType);
    n.address = r.get(0, f::kAddress);
    n.sendSndNke = r.get(0, f::kSendSndNke);
    n.resetApp = r.get(0, f::kResetApp);
    n.nodeState = r.get(0, f::kNodeState);
    n.nodeStateAddress = r.get(0, f::kNodeStateAddress);
    n.identNum = r.get(0, f::kIdentNum);
    n.identAddress = r.get(0, f::kIdentAddress);
    n.bcdToInt = r.get(0, f::kBcdToInt);
    n.swap = r.get(0, f::kSwap);
    n.listType = r.get(0, f::kListType);
    n.framesToRead = r.get(0, f::kFramesToRead);
    return n;
}

TrailerImage trailerOf(ByteReader r)
{
    namespace f = trailer;
    TrailerImage t;
    t.ipv4 = addressesOf(r, 0, f::kAddresses);
    t.gatewayEnabled = r.get(0, f::kGatewayEnabled);
    t.port = r.get(0, f::kPort);
    t.dataAreaSize = r.get(0, f::kDataAreaSize);
    t.baudIndex = r.get(0, f::kBaudIndex);
    t.parityIndex = r.get(0, f::kParityIndex);
    t.requestDelay = r.get(0, f::kRequestDelay);
    t.nodeCount = r.get(0, f::kNodeCount);
    t.workingMode = r.get(0, f::kWorkingMode);
    t.nodeStateErrorCode = r.get(0, f::kNodeStateErrorCode);
    return t;
}

// The M-Bus section from `base` to the end of the file: positions are absolute in the file.
class SectionReader {
public:
    // The base is the offset of the section header, one past the marker. The reader keeps views of
    // the name and the bytes, so both must outlive it.
    SectionReader(std::string_view file, Bytes bytes, std::size_t base) : m_file(file), m_bytes(bytes), m_base(base) {}

    // The section must be packed without gaps: header, node records, variable records, VIF texts,
    // trailer. Each step works out where the next part has to begin and compares that with the
    // stored position. The trailer position is stored in the object first because the later steps
    // use it as their upper limit.
    Result<MbusSectionImage> read()
    {
        if (m_bytes.size() < m_base + section::kHeaderSize)
            return fail(m_bytes.size(), "the file ends inside the M-Bus section header");
        ByteReader header(m_bytes);
        const std::size_t firstNode = header.get(m_base, section::kFirstNode);
        m_trailer = header.get(m_base, section::kTrailerPosition);
        if (firstNode != m_base + section::kHeaderSize)
            return fail(m_base + section::kFirstNode.offset,
                        "the first node record is at " + std::to_string(firstNode) +
                            ", not right after the header at " + std::to_string(m_base + section::kHeaderSize));
        // From here on the first node is not beyond the trailer and the trailer is not beyond the
        // file's end. The later unsigned subtractions from the trailer position and the file size
        // rely on this not to wrap around.
        if (m_trailer < firstNode || m_trailer > m_bytes.size())
            return fail(m_base + section::kTrailerPosition.offset,
                        "the trailer position " + std::to_string(m_trailer) + " lies outside the section (" +
                            std::to_string(firstNode) + ".." + std::to_string(m_bytes.size()) + ")");
        MbusSectionImage image;
        const auto nodeCount = countNodes(firstNode);
        if (!nodeCount)
            return Error{nodeCount.error()};
        if (const Status read = readNodes(firstNode, *nodeCount, image); !read)
            return Error{read.error()};
        if (const Status read = readTrailer(image); !read)
            return Error{read.error()};
        return image;
    }

private:
    Error fail(std::size_t byte, const std::string& what) const { return failAt(m_file, byte, what); }

    // The node records fill the space up to the first variable record, whose position the first node holds.
    Result<std::size_t> countNodes(std::size_t firstNode) const
    {
        // Without nodes the trailer position directly follows the header, and there is no node
        // record to take a first-variable position from.
        if (firstNode == m_trailer)
            return std::size_t{0};
        if (m_trailer - firstNode < node_record::kSize)
            return fail(firstNode, "the node record runs past the trailer position " + std::to_string(m_trailer));
        const std::size_t at = firstNode + node_record::kFirstVariable.offset;
        const std::size_t firstVariable = ByteReader(m_bytes).get(firstNode, node_record::kFirstVariable);
        // The first comparison must come before the subtraction, which would wrap for a position
        // ahead of the first node. Equality is refused too: it would mean no nodes, although there
        // is room before the trailer.
        if (firstVariable <= firstNode || firstVariable > m_trailer ||
            (firstVariable - firstNode) % node_record::kSize != 0)
            return fail(at, "the first variable record at " + std::to_string(firstVariable) +
                                " does not follow whole node records before the trailer position " +
                                std::to_string(m_trailer));
        // The count is derived, not stored in the header: if the first variable record lies three
        // node-record sizes after the first node, there are three nodes.
        return (firstVariable - firstNode) / node_record::kSize;
    }

    Status readNodes(std::size_t firstNode, std::size_t nodeCount, MbusSectionImage& image) const
    {
        // This runs along the variable records as the nodes claim them. If the nodes have 2, 0 and
        // 3 variables, their first-variable positions must be the start, then two records on for
        // both the second and the third: a node without variables still holds the position where
        // the next one's begin.
        std::size_t variablePos = firstNode + nodeCount * node_record::kSize;
        for (std::size_t i = 0; i < nodeCount; ++i) {
            const std::size_t pos = firstNode + i * node_record::kSize;
            ByteReader r(m_bytes.subspan(pos, node_record::kSize));
            if (const std::size_t first = r.get(0, node_record::kFirstVariable); first != variablePos)
                return fail(pos + node_record::kFirstVariable.offset, "the node's first variable record is at " +
                                                                          std::to_string(first) + ", not at " +
                                                                          std::to_string(variablePos));
            const std::size_t count = r.get(0, node_record::kVariableCount);
            // Dividing the space left, rather than multiplying the count, keeps the test free of
            // overflow. Passing it means variablePos stays at or below the trailer position, which
            // the next round's subtraction needs.
            if (count > (m_trailer - variablePos) / variable_record::kSize)
                return fail(pos + node_record::kVariableCount.offset,
                            std::to_string(count) + " variable records from " + std::to_string(variablePos) +
                                " run past the trailer position " + std::to_string(m_trailer));
            variablePos += count * variable_record::kSize;
            image.nodes.push_back(nodeOf(r));
            // The empty records are filled in by readVariables. The count has already been checked
            // against the file, so a wild value cannot cause a huge allocation.
            image.nodes.back().variables.resize(count);
        }
        // The variable records start again from the first one, while variablePos now marks their
        // end, which is where the first VIF text has to be.
        return readVariables(firstNode + nodeCount * node_record::kSize, variablePos, image);
    }

    // Two positions advance together: one by a fixed record size, the other by each text's length.
    // The node lists must already have their final sizes, and readNodes must have checked that the
    // records fit.
    Status readVariables(std::size_t variablePos, std::size_t textPos, MbusSectionImage& image) const
    {
        for (NodeImage& node : image.nodes) {
            for (VariableImage& v : node.variables) {
                ByteReader r(m_bytes.subspan(variablePos, variable_record::kSize));
                v = variableOf(r);
                const std::size_t at = r.get(0, variable_record::kTextPosition);
                const std::size_t length = r.get(0, variable_record::kTextLength);
                // A record with an empty text must hold the running position as well. After texts
                // of 2, 0 and 1 bytes starting at T, the stored positions are T, T+2 and T+2.
                if (at != textPos)
                    return fail(variablePos + variable_record::kTextPosition.offset,
                                "the VIF text is at " + std::to_string(at) + ", not at " + std::to_string(textPos));
                if (length > m_trailer - textPos)
                    return fail(variablePos + variable_record::kTextLength.offset,
                                "the VIF text of " + std::to_string(length) + " bytes at " + std::to_string(textPos) +
                                    " runs past the trailer position " + std::to_string(m_trailer));
                const Bytes text = m_bytes.subspan(textPos, length);
                v.vifText.assign(text.begin(), text.end());
                textPos += length;
                variablePos += variable_record::kSize;
            }
        }
        // The texts must end exactly at the trailer, so unclaimed bytes between them are refused.
        // A section without nodes passes, because its text position is still the end of the
        // header.
        if (textPos != m_trailer)
            return fail(m_base + section::kTrailerPosition.offset, "the trailer position " + std::to_string(m_trailer) +
                                                                       " does not follow the last VIF text at " +
                                                                       std::to_string(textPos));
        return {};
    }

    Status readTrailer(MbusSectionImage& image) const
    {
        const std::size_t rest = m_bytes.size() - m_trailer;
        // The trailer position then equals the file size, and the image's trailer stays absent.
        // checkOneConfiguration later takes that absence as the sign of a configuration without
        // parameters.
        if (rest == 0)
            return {};
        if (rest != trailer::kSize)
            return fail(m_trailer, std::to_string(rest) + " bytes follow the VIF texts; the trailer takes " +
                                       std::to_string(trailer::kSize) + " (none without a parameter file)");
        image.trailer = trailerOf(ByteReader(m_bytes.subspan(m_trailer, trailer::kSize)));
        // The stored count is compared with the one derived from the positions. It is a single
        // byte, so a section with a trailer can match only up to 255 nodes.
        if (image.trailer->nodeCount != image.nodes.size())
            return fail(m_trailer + trailer::kNodeCount.offset,
                        "the trailer counts " + std::to_string(image.trailer->nodeCount) +
                            " node records, the section holds " + std::to_string(image.nodes.size()));
        return {};
    }

    std::string_view m_file;
    Bytes m_bytes;
    std::size_t m_base;
    std::size_t m_trailer = 0;
};

// The marker's offset is passed in because it differs: 0 in bank2.bin, 2048 in bank.bin. The
// section itself starts one byte later.
Result<MbusSectionImage> readSection(std::string_view file, Bytes bytes, std::size_t markerPos)
{
    if (bytes.size() <= markerPos)
        return failAt(file, bytes.size(), "the file ends before the section marker");
    if (bytes[markerPos] != kSectionMarker)
        return failAt(file, markerPos,
                      "the section marker is " + hex(bytes[markerPos]) + ", not " + hex(kSectionMarker));
    return SectionReader(file, bytes, markerPos + 1).read();
}

// Whether a byte of a section (counted from its base) belongs to a position, which differs between the copies.
bool isPosition(std::size_t off, const MbusSectionImage& layout)
{
    // The whole header counts as positions: both the first node and the trailer are given by file
    // offset.
    if (off < section::kHeaderSize)
        return true;
    const std::size_t nodeArea = layout.nodes.size() * node_record::kSize;
    // The remainder turns the offset into one within a single node record, so one field test
    // serves every node. Bytes past the node area go on to the same test for variable records.
    if (off - section::kHeaderSize < nodeArea)
        return inField((off - section::kHeaderSize) % node_record::kSize, node_record::kFirstVariable);
    const std::size_t variable = off - section::kHeaderSize - nodeArea;
    std::size_t variables = 0;
    for (const NodeImage& node : layout.nodes)
        variables += node.variables.size();
    // The first condition leaves out the VIF texts and the trailer, which hold no positions;
    // without it, the remainder could take a text byte for part of a position.
    return variable < variables * variable_record::kSize &&
           inField(variable % variable_record::kSize, variable_record::kTextPosition);
}

// Where bank.bin's copy of the section first differs from bank2.bin's, apart from the positions.
std::size_t firstDifference(Bytes copy, Bytes reference, const MbusSectionImage& layout)
{
    const std::size_t common = std::min(copy.size(), reference.size());
    for (std::size_t i = 0; i < common; ++i)
        if (copy[i] != reference[i] && !isPosition(i, layout))
            return i;
    // Without a differing byte in the shared length, the result is the end of the shorter copy.
    return common;
}

// The model record must come from readModelBlock, whose limit on the count makes the split at the
// end of the records in use valid.
Result<std::vector<SnmpRecord>> readSnmpTable(Bytes bytes, const ModelRecordImage& model)
{
    constexpr std::string_view kFile = "bank3.bin";
    const std::size_t inUse = model.readTableCount * snmp_record::kSize;
    const std::size_t expected = model.variableMap ? kVariableMapTableSize : inUse;
    // With a wrong size the error points to where the shorter of the two ends: the end of the file
    // if it is too short, or the first surplus byte if it is too long.
    if (bytes.size() != expected)
        return failAt(kFile, std::min(bytes.size(), expected),
                      "the file holds " + std::to_string(bytes.size()) + " bytes where " +
                          (model.variableMap ? std::string("the variable map takes ")
                                             : "the record count at bank1.bin byte " +
                                                   std::to_string(model::kReadTableCount.offset) + " gives ") +
                          std::to_string(expected));
    // Only a variable map has bytes after the records in use; for a fixed map the size check has
    // left this range empty. The iterator still points into the file's bytes, so its distance from
    // their beginning is the offset to report.
    const auto stray = std::ranges::find_if(bytes.subspan(inUse), [](std::uint8_t b) { return b != 0; });
    if (stray != bytes.end())
        return failAt(kFile, static_cast<std::size_t>(stray - bytes.begin()),
                      "a byte beyond the " + std::to_string(model.readTableCount) + " records in use is not zero");
    std::vector<SnmpRecord> records;
    records.reserve(model.readTableCount);
    for (std::size_t pos = 0; pos < inUse; pos += snmp_record::kSize) {
        namespace f = snmp_record;
        // A record in use is never all zero: such a table belongs to a configuration with fewer objects.
        const Bytes record = bytes.subspan(pos, f::kSize);
        if (std::ranges::all_of(record, [](std::uint8_t b) { return b == 0; }))
            return failAt(kFile, pos,
                          "record " + std::to_string(pos / f::kSize + 1) + " of the " +
                              std::to_string(model.readTableCount) + " that bank1.bin counts is empty");
        ByteReader r(record);
        SnmpRecord s;
        s.address = r.get(0, f::kAddress);
        s.firstBit = r.get(0, f::kFirstBit);
        s.bits = r.get(0, f::kBits);
        s.conversion = r.get(0, f::kConversion);
        s.flags = r.get(0, f::kFlags);
        s.period = r.get(0, f::kPeriod);
        s.community = withoutTrailingZeros(bytesOf(r.get(0, f::kCommunity)));
        s.description = withoutTrailingZeros(bytesOf(r.get(0, f::kDescription)));
        s.destination = r.get(0, f::kDestination);
        records.push_back(std::move(s));
    }
    return records;
}

// bank.bin and bank1.bin are compiled from one parameter file: both records carry its network settings, or, for a
// configuration without one, both keep their own initial addresses. A pair from two configurations is refused.
Status checkOneConfiguration(const ConfigurationImage& image)
{
    // The trailer is used here only for its presence; the values compared are those of the two
    // records.
    const GeneralRecordImage& g = image.general;
    const ModelRecordImage& m = image.model;
    const auto differ = [](std::size_t generalAt, std::size_t modelAt, const char* what) {
        return failAt("bank1.bin", modelAt,
                      std::string(what) + " differs from the general record of bank.bin (byte " +
                          std::to_string(generalAt) + "): the two files are not of one configuration");
    };
    if (!image.section.trailer) {
        if (g.ipv4 != ipv4Settings(general::kInitialAddresses))
            return failAt("bank.bin", general::kAddresses.offset,
                          "the configuration has no parameters, but its addresses are not the initial ones");
        if (m.ipv4 != ipv4Settings(model::kInitialAddresses))
            return failAt("bank1.bin", model::kAddresses.offset,
                          "the configuration has no parameters (bank.bin), but its addresses are not the initial ones");
        return {};
    }
    if (g.ipv4 != m.ipv4)
        return differ(general::kAddresses.offset, model::kAddresses.offset, "the IP address, subnet mask or gateway");
    if (g.stationName != m.stationName)
        return differ(general::kStationName.offset, model::kStationName.offset, "the station name");
    if (g.baudRate != m.baudRate)
        return differ(general::kBaudRate.offset, model::kBaudRate.offset, "the baud rate");
    if (g.parity != m.parity)
        return differ(general::kParity.offset, model::kParity.offset, "the parity");
    return {};
}

} // namespace

Result<ConfigurationImage> readConfigurationImage(const BankImages& banks)
{
    ConfigurationImage image;
    auto model = readModelBlock(banks.bank1);
    if (!model)
        return Error{model.error()};
    image.model = std::move(*model);

    auto section = readSection("bank2.bin", banks.bank2, 0);
    if (!section)
        return Error{section.error()};
    image.section = std::move(*section);

    const auto general = parameterBlockOf("bank.bin", banks.bank);
    if (!general)
        return Error{general.error()};
    image.general = generalOf(ByteReader(*general));
    const auto copy = readSection("bank.bin", banks.bank, kParameterBlockSize);
    if (!copy)
        return Error{copy.error()};
    // The parsed sections are compared, not the raw bytes. They keep no positions, so the shift of
    // 2048 between the files does not count as a difference.
    if (*copy != image.section) {
        // Both spans start at their section's base, so one offset means the same place in each;
        // the base of bank.bin is added back for the message.
        const Bytes reference = Bytes(banks.bank2).subspan(1);
        const std::size_t at = firstDifference(Bytes(banks.bank).subspan(kSecondBase), reference, image.section);
        return failAt("bank.bin", kSecondBase + at, "the M-Bus section differs from its copy in bank2.bin");
    }

    if (Status same = checkOneConfiguration(image); !same)
        return Error{same.error()};

    auto objects = readSnmpTable(banks.bank3, image.model);
    if (!objects)
        return Error{objects.error()};
    image.objects = std::move(*objects);
    return image;
}

Result<ConfigurationImage> readConfigurationImage(const std::filesystem::path& binFolder)
{
    BankImages banks;
    // The array holds pointers to the fields of banks, in the same order as the file names, so the
    // loop fills the structure through them. The two orders have to stay in step, or a file's
    // bytes would land in another bank.
    const auto bytes = bankFileBytes(banks);
    for (std::size_t i = 0; i < kBankFileNames.size(); ++i) {
        // No bank file of a configuration the compiler accepts is larger than its section buffer.
        auto read = readWholeFile(binFolder / kBankFileNames[i], kSectionBufferSize);
        if (!read)
            return Error{read.error()};
        bytes[i]->assign(read->begin(), read->end());
    }
    return readConfigurationImage(banks);
}

} // namespace cfx
