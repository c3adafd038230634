// The converter's configuration image read back from its four bank files, every position and checksum checked.
#include "compiler/image_reader.h"

#include "common/atomic_file.h"
#include "compiler/image_records.h"
#include "compiler/record_layout.h"

#include <algorithm>
#include <cstdio>

namespace cfx {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kSecondBase = kBlockSize + 1;
constexpr std::size_t kVariableMapTableSize = 2 * snmp_record::kReadTableCapacity * snmp_record::kSize;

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

// The fields of one record. The caller has made sure the record is whole; a field outside it would still read
// as zero rather than past the span.
class RecordView {
public:
    explicit RecordView(Bytes bytes) : m_bytes(bytes) {}

    std::uint8_t u8(std::size_t off) const { return fits(off, 1) ? m_bytes[off] : 0; }
    std::uint16_t u16(std::size_t off) const
    {
        return fits(off, 2) ? static_cast<std::uint16_t>(m_bytes[off] | m_bytes[off + 1] << 8) : 0;
    }
    std::uint32_t u32(std::size_t off) const { return fits(off, 4) ? littleEndian(m_bytes.subspan(off, 4)) : 0; }
    std::uint32_t u32be(std::size_t off) const
    {
        std::uint32_t value = 0;
        for (const std::uint8_t b : range(off, 4))
            value = value << 8 | b;
        return value;
    }
    std::array<std::uint8_t, 4> octets(std::size_t off) const
    {
        std::array<std::uint8_t, 4> out{};
        std::ranges::copy(range(off, 4), out.begin());
        return out;
    }
    Ipv4Settings addresses(std::size_t off) const { return {octets(off), octets(off + 4), octets(off + 8)}; }
    // A text field: its bytes up to the first zero.
    std::string text(std::size_t off, std::size_t width) const
    {
        const Bytes field = range(off, width);
        return {field.begin(), std::ranges::find(field, std::uint8_t{0})};
    }
    std::vector<std::uint8_t> bytes(std::size_t off, std::size_t count) const
    {
        const Bytes field = range(off, count);
        return {field.begin(), field.end()};
    }

    static std::uint32_t littleEndian(Bytes four)
    {
        std::uint32_t value = 0;
        for (std::size_t i = four.size(); i-- > 0;)
            value = value << 8 | four[i];
        return value;
    }

private:
    bool fits(std::size_t off, std::size_t count) const
    {
        return off <= m_bytes.size() && count <= m_bytes.size() - off;
    }
    Bytes range(std::size_t off, std::size_t count) const
    {
        return fits(off, count) ? m_bytes.subspan(off, count) : Bytes{};
    }

    Bytes m_bytes;
};

std::vector<std::uint8_t> withoutTrailingZeros(std::vector<std::uint8_t> bytes)
{
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return bytes;
}

// A 2048-byte parameter block at the start of the file, its checksum checked; the file may go on after it.
Result<RecordView> parameterBlockOf(std::string_view file, Bytes bytes)
{
    if (bytes.size() < kBlockSize)
        return failAt(file, bytes.size(), "the file ends inside its 2048-byte parameter block");
    const Bytes block = bytes.first(kBlockSize);
    const std::uint32_t stored = RecordView::littleEndian(block.subspan(kChecksumOffset, 4));
    const std::uint32_t sum = blockChecksum(std::span<const std::uint8_t, kBlockSize>(block.data(), kBlockSize));
    if (stored != sum)
        return failAt(file, kChecksumOffset,
                      "the block checksum is " + std::to_string(stored) + " but the bytes add up to " +
                          std::to_string(sum));
    return RecordView(block);
}

Result<ModelRecordImage> readModelBlock(Bytes bytes)
{
    constexpr std::string_view kFile = "bank1.bin";
    const auto block = parameterBlockOf(kFile, bytes);
    if (!block)
        return Error{block.error()};
    if (bytes.size() != kBlockSize)
        return failAt(kFile, kBlockSize, "the file runs on after its parameter block");
    const RecordView r = *block;
    ModelRecordImage m;
    m.ipv4 = r.addresses(model::kAddresses);
    m.stationName = r.text(model::kStationName, model::kStationNameWidth);
    m.baudRate = r.u32(model::kBaudRate);
    m.parity = r.u8(model::kParity);
    m.readTableCount = r.u32(model::kReadTableCount);
    m.writeTableCount = r.u32(model::kWriteTableCount);
    m.snmpTableAddress = r.u32(model::kSnmpTableAddress);
    m.snmpFlags = r.u32(model::kSnmpFlags);
    m.user = r.text(model::kUser, model::kUserWidth);
    m.authPassPhrase = r.text(model::kAuthority, model::kSnmpTextWidth);
    m.privacy = r.bytes(model::kPrivacy, model::kSnmpTextWidth);
    m.contact = r.text(model::kContact, model::kSnmpTextWidth);
    m.location = r.text(model::kLocation, model::kSnmpTextWidth);

    const std::uint8_t mapStyle = r.u8(model::kMapStyle);
    if (mapStyle > 1)
        return failAt(kFile, model::kMapStyle,
                      "map style " + std::to_string(mapStyle) + " is neither 0 (fixed) nor 1 (variable)");
    m.variableMap = mapStyle == 1;
    for (const std::size_t at : {model::kSnmpTableAddress, model::kSnmpTableAddress2})
        if (r.u32(at) != kSnmpTableLoadAddress)
            return failAt(kFile, at,
                          "the SNMP table address is " + hex(r.u32(at)) + ", not " + hex(kSnmpTableLoadAddress));
    const std::size_t capacity = m.variableMap ? snmp_record::kReadTableCapacity : snmp_record::kFixedMapCapacity;
    if (m.readTableCount > capacity)
        return failAt(kFile, model::kReadTableCount,
                      "the SNMP read table counts " + std::to_string(m.readTableCount) + " records; it holds " +
                          std::to_string(capacity));
    if (m.writeTableCount != 0)
        return failAt(kFile, model::kWriteTableCount,
                      "the SNMP write table counts " + std::to_string(m.writeTableCount) +
                          " records; the converter has none");
    return m;
}

GeneralRecordImage generalOf(const RecordView& r)
{
    GeneralRecordImage g;
    g.baudRate = r.u32(general::kBaudRate);
    g.parity = r.u16(general::kParity);
    g.ipv4 = r.addresses(general::kAddresses);
    g.stationName = r.text(general::kStationName, general::kStationNameWidth);
    g.dataAreaSize = r.u32(general::kDataAreaSize);
    g.auxIntWidth = r.u32(general::kAuxIntWidth);
    return g;
}

VariableImage variableOf(const RecordView& r)
{
    namespace f = variable_record;
    VariableImage v;
    v.type = r.u8(f::kType);
    v.function = r.u8(f::kFunction);
    v.dataField = r.u8(f::kDataField);
    v.start = r.u16(f::kStart);
    v.end = r.u16(f::kEnd);
    v.unit = r.u8(f::kUnit);
    v.storageNumber = r.u32(f::kStorageNumber);
    v.tariff = r.u32(f::kTariff);
    v.vife = r.u8(f::kVife);
    v.flags = r.u8(f::kFlags);
    v.length = r.u8(f::kLength);
    v.position = r.u8(f::kPosition);
    v.postOperation = r.u8(f::kPostOperation);
    return v;
}

NodeImage nodeOf(const RecordView& r)
{
    namespace f = node_record;
    NodeImage n;
    n.secondary = r.u8(f::kIdType) != 0;
    n.address = r.u32be(f::kAddress);
    n.sendSndNke = r.u8(f::kSendSndNke) != 0;
    n.resetApp = r.u8(f::kResetApp) != 0;
    n.nodeState = r.u8(f::kNodeState) != 0;
    n.nodeStateAddress = r.u16(f::kNodeStateAddress);
    n.identNum = r.u8(f::kIdentNum) != 0;
    n.identAddress = r.u16(f::kIdentAddress);
    n.bcdToInt = r.u8(f::kBcdToInt);
    n.swap = r.u8(f::kSwap);
    n.listType = r.u8(f::kListType);
    n.framesToRead = r.u8(f::kFramesToRead);
    return n;
}

TrailerImage trailerOf(const RecordView& r)
{
    namespace f = trailer;
    TrailerImage t;
    t.ipv4 = r.addresses(f::kAddresses);
    t.gatewayEnabled = r.u8(f::kGatewayEnabled) != 0;
    t.port = r.u16(f::kPort);
    t.dataAreaSize = r.u16(f::kDataAreaSize);
    t.baudIndex = r.u8(f::kBaudIndex);
    t.parityIndex = r.u8(f::kParityIndex);
    t.requestDelay = r.u32(f::kRequestDelay);
    t.nodeCount = r.u8(f::kNodeCount);
    t.workingMode = r.u8(f::kWorkingMode);
    t.nodeStateErrorCode = r.u8(f::kNodeStateErrorCode);
    return t;
}

// The M-Bus section from `base` to the end of the file: positions are absolute in the file.
class SectionReader {
public:
    SectionReader(std::string_view file, Bytes bytes, std::size_t base) : m_file(file), m_bytes(bytes), m_base(base) {}

    Result<MbusSectionImage> read()
    {
        if (m_bytes.size() < m_base + section::kHeaderSize)
            return fail(m_bytes.size(), "the file ends inside the M-Bus section header");
        const RecordView header(m_bytes.subspan(m_base, section::kHeaderSize));
        const std::size_t firstNode = header.u32(section::kFirstNode);
        m_trailer = header.u32(section::kTrailerPosition);
        if (firstNode != m_base + section::kHeaderSize)
            return fail(m_base + section::kFirstNode, "the first node record is at " + std::to_string(firstNode) +
                                                          ", not right after the header at " +
                                                          std::to_string(m_base + section::kHeaderSize));
        if (m_trailer < firstNode || m_trailer > m_bytes.size())
            return fail(m_base + section::kTrailerPosition,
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
        if (firstNode == m_trailer)
            return std::size_t{0};
        if (m_trailer - firstNode < node_record::kSize)
            return fail(firstNode, "the node record runs past the trailer position " + std::to_string(m_trailer));
        const std::size_t at = firstNode + node_record::kFirstVariable;
        const std::size_t firstVariable =
            RecordView(m_bytes.subspan(firstNode, node_record::kSize)).u32(node_record::kFirstVariable);
        if (firstVariable <= firstNode || firstVariable > m_trailer ||
            (firstVariable - firstNode) % node_record::kSize != 0)
            return fail(at, "the first variable record at " + std::to_string(firstVariable) +
                                " does not follow whole node records before the trailer position " +
                                std::to_string(m_trailer));
        return (firstVariable - firstNode) / node_record::kSize;
    }

    Status readNodes(std::size_t firstNode, std::size_t nodeCount, MbusSectionImage& image) const
    {
        std::size_t variablePos = firstNode + nodeCount * node_record::kSize;
        for (std::size_t i = 0; i < nodeCount; ++i) {
            const std::size_t pos = firstNode + i * node_record::kSize;
            const RecordView r(m_bytes.subspan(pos, node_record::kSize));
            if (r.u32(node_record::kFirstVariable) != variablePos)
                return fail(pos + node_record::kFirstVariable, "the node's first variable record is at " +
                                                                   std::to_string(r.u32(node_record::kFirstVariable)) +
                                                                   ", not at " + std::to_string(variablePos));
            const std::size_t count = r.u16(node_record::kVariableCount);
            if (count > (m_trailer - variablePos) / variable_record::kSize)
                return fail(pos + node_record::kVariableCount,
                            std::to_string(count) + " variable records from " + std::to_string(variablePos) +
                                " run past the trailer position " + std::to_string(m_trailer));
            variablePos += count * variable_record::kSize;
            image.nodes.push_back(nodeOf(r));
            image.nodes.back().variables.resize(count);
        }
        return readVariables(firstNode + nodeCount * node_record::kSize, variablePos, image);
    }

    Status readVariables(std::size_t variablePos, std::size_t textPos, MbusSectionImage& image) const
    {
        for (NodeImage& node : image.nodes) {
            for (VariableImage& v : node.variables) {
                const RecordView r(m_bytes.subspan(variablePos, variable_record::kSize));
                v = variableOf(r);
                const std::size_t at = r.u32(variable_record::kTextPosition);
                const std::size_t length = r.u8(variable_record::kTextLength);
                if (at != textPos)
                    return fail(variablePos + variable_record::kTextPosition,
                                "the VIF text is at " + std::to_string(at) + ", not at " + std::to_string(textPos));
                if (length > m_trailer - textPos)
                    return fail(variablePos + variable_record::kTextLength,
                                "the VIF text of " + std::to_string(length) + " bytes at " + std::to_string(textPos) +
                                    " runs past the trailer position " + std::to_string(m_trailer));
                const Bytes text = m_bytes.subspan(textPos, length);
                v.vifText.assign(text.begin(), text.end());
                textPos += length;
                variablePos += variable_record::kSize;
            }
        }
        if (textPos != m_trailer)
            return fail(m_base + section::kTrailerPosition, "the trailer position " + std::to_string(m_trailer) +
                                                                " does not follow the last VIF text at " +
                                                                std::to_string(textPos));
        return {};
    }

    Status readTrailer(MbusSectionImage& image) const
    {
        const std::size_t rest = m_bytes.size() - m_trailer;
        if (rest == 0)
            return {};
        if (rest != trailer::kSize)
            return fail(m_trailer, std::to_string(rest) + " bytes follow the VIF texts; the trailer takes " +
                                       std::to_string(trailer::kSize) + " (none without a parameter file)");
        image.trailer = trailerOf(RecordView(m_bytes.subspan(m_trailer, trailer::kSize)));
        if (image.trailer->nodeCount != image.nodes.size())
            return fail(m_trailer + trailer::kNodeCount,
                        "the trailer counts " + std::to_string(image.trailer->nodeCount) +
                            " node records, the section holds " + std::to_string(image.nodes.size()));
        return {};
    }

    std::string_view m_file;
    Bytes m_bytes;
    std::size_t m_base;
    std::size_t m_trailer = 0;
};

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
    if (off < section::kHeaderSize)
        return true;
    const std::size_t nodeArea = layout.nodes.size() * node_record::kSize;
    const auto inField = [](std::size_t at, std::size_t field) { return at >= field && at < field + 4; };
    if (off - section::kHeaderSize < nodeArea)
        return inField((off - section::kHeaderSize) % node_record::kSize, node_record::kFirstVariable);
    const std::size_t variable = off - section::kHeaderSize - nodeArea;
    std::size_t variables = 0;
    for (const NodeImage& node : layout.nodes)
        variables += node.variables.size();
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
    return common;
}

Result<std::vector<SnmpRecord>> readSnmpTable(Bytes bytes, const ModelRecordImage& model)
{
    constexpr std::string_view kFile = "bank3.bin";
    const std::size_t inUse = model.readTableCount * snmp_record::kSize;
    const std::size_t expected = model.variableMap ? kVariableMapTableSize : inUse;
    if (bytes.size() != expected)
        return failAt(kFile, std::min(bytes.size(), expected),
                      "the file holds " + std::to_string(bytes.size()) + " bytes where " +
                          (model.variableMap ? std::string("the variable map takes ")
                                             : "the record count at bank1.bin byte " +
                                                   std::to_string(model::kReadTableCount) + " gives ") +
                          std::to_string(expected));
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
        const RecordView r(record);
        SnmpRecord s;
        s.address = r.u16(f::kAddress);
        s.firstBit = r.u16(f::kFirstBit);
        s.bits = r.u16(f::kBits);
        s.conversion = r.u8(f::kConversion);
        s.flags = r.u8(f::kFlags);
        s.period = r.u32(f::kPeriod);
        s.community = withoutTrailingZeros(r.bytes(f::kCommunity, f::kTextWidth));
        s.description = withoutTrailingZeros(r.bytes(f::kDescription, f::kTextWidth));
        s.destination = r.u32(f::kDestination);
        records.push_back(std::move(s));
    }
    return records;
}

// bank.bin and bank1.bin are compiled from one parameter file: both records carry its network settings, or, for a
// configuration without one, both keep their own initial addresses. A pair from two configurations is refused.
Status checkOneConfiguration(const ConfigurationImage& image)
{
    const GeneralRecordImage& g = image.general;
    const ModelRecordImage& m = image.model;
    const auto differ = [](std::size_t generalAt, std::size_t modelAt, const char* what) {
        return failAt("bank1.bin", modelAt,
                      std::string(what) + " differs from the general record of bank.bin (byte " +
                          std::to_string(generalAt) + "): the two files are not of one configuration");
    };
    if (!image.section.trailer) {
        const auto initial = [](const std::array<std::uint8_t, 12>& bytes) {
            Ipv4Settings s;
            std::copy_n(bytes.begin(), 4, s.address.begin());
            std::copy_n(bytes.begin() + 4, 4, s.mask.begin());
            std::copy_n(bytes.begin() + 8, 4, s.gateway.begin());
            return s;
        };
        if (g.ipv4 != initial(general::kInitialAddresses))
            return failAt("bank.bin", general::kAddresses,
                          "the configuration has no parameters, but its addresses are not the initial ones");
        if (m.ipv4 != initial(model::kInitialAddresses))
            return failAt("bank1.bin", model::kAddresses,
                          "the configuration has no parameters (bank.bin), but its addresses are not the initial ones");
        return {};
    }
    if (g.ipv4 != m.ipv4)
        return differ(general::kAddresses, model::kAddresses, "the IP address, subnet mask or gateway");
    if (g.stationName != m.stationName)
        return differ(general::kStationName, model::kStationName, "the station name");
    if (g.baudRate != m.baudRate)
        return differ(general::kBaudRate, model::kBaudRate, "the baud rate");
    if (g.parity != m.parity)
        return differ(general::kParity, model::kParity, "the parity");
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
    image.general = generalOf(*general);
    const auto copy = readSection("bank.bin", banks.bank, kBlockSize);
    if (!copy)
        return Error{copy.error()};
    if (*copy != image.section) {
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
    const std::pair<const char*, std::vector<std::uint8_t>*> files[] = {{"bank.bin", &banks.bank},
                                                                        {"bank1.bin", &banks.bank1},
                                                                        {"bank2.bin", &banks.bank2},
                                                                        {"bank3.bin", &banks.bank3}};
    for (const auto& [name, bytes] : files) {
        // No bank file of a configuration the compiler accepts is larger than its section buffer.
        auto read = readWholeFile(binFolder / name, kSectionBufferSize);
        if (!read)
            return Error{read.error()};
        bytes->assign(read->begin(), read->end());
    }
    return readConfigurationImage(banks);
}

} // namespace cfx
