// The configuration image written as the converter's four bank files.
#include "compiler/image_writer.h"

#include "common/byte_writer.h"
#include "compiler/image_records.h"
#include "compiler/record_layout.h"

#include <span>

namespace cfx {
namespace {

// Puts the values of a configuration image at the positions record_layout.h gives and returns the
// bytes of four files. writeConfigurationImage fills the two parameter records, then lays the same
// M-Bus section into one shared buffer twice, because its positions are absolute and differ
// between bank2.bin (base 1) and bank.bin (base 2049, behind the parameter block and a marker).
// The first result must be copied out before the second overwrites it. writeSection works out all
// positions and hands them to the node, variable and trailer writers; a write that does not fit
// shows in the writer's ok().
constexpr std::size_t kSecondBase = kParameterBlockSize + 1;

// Widths 1 and 2 are picked out and any other is written as four bytes. A later table overwrites
// an earlier one at the same offset, so the order of the calls matters.
void writeFixedFields(ByteWriter& out, std::span<const FixedField> fields)
{
    for (const FixedField& f : fields) {
        if (f.width == 1)
            out.u8(f.offset, f.value);
        else if (f.width == 2)
            out.u16(f.offset, f.value);
        else
            out.u32(f.offset, f.value);
    }
}

void writeGeneral(ByteWriter& out, const GeneralRecordImage& g, bool withParameters)
{
    namespace f = general;
    writeFixedFields(out, f::kInitial);
    // Has to follow kInitial: with parameters, 34964 replaces the 10001 at offsets 54 and 56. The
    // two arrays differ in length, so the conditional needs the explicit span to find a common
    // type.
    writeFixedFields(out, withParameters ? std::span<const FixedField>(f::kWithParameters) : f::kSecondLineInitial);
    out.put(0, f::kBaudRate, g.baudRate);
    out.put(0, f::kParity, g.parity);
    // No table sets offsets 60 and 66 in this case; without this copy the second line's baud rate
    // and parity would stay zero.
    if (withParameters) {
        out.put(0, f::kBaudRate2, g.baudRate);
        out.put(0, f::kParity2, g.parity);
    }
    out.put(0, f::kAddresses, ipv4Bytes(g.ipv4));
    out.put(0, f::kStationName, g.stationName);
    out.put(0, f::kDataAreaSize, g.dataAreaSize);
    out.put(0, f::kAuxIntWidth, g.auxIntWidth);
}

void writeModel(ByteWriter& out, const ModelRecordImage& m, bool withParameters)
{
    namespace f = model;
    writeFixedFields(out, f::kInitial);
    // These offsets (54, 56, 360 and 364) are absent from kInitial, so they stay zero without a
    // parameter file.
    if (withParameters)
        writeFixedFields(out, f::kWithParameters);
    out.put(0, f::kAddresses, ipv4Bytes(m.ipv4));
    out.put(0, f::kStationName, m.stationName);
    out.put(0, f::kBaudRate, m.baudRate);
    out.put(0, f::kParity, m.parity);
    out.put(0, f::kReadTableCount, m.readTableCount);
    out.put(0, f::kWriteTableCount, m.writeTableCount);
    out.put(0, f::kSnmpTableAddress, m.snmpTableAddress);
    out.put(0, f::kSnmpTableAddress2, m.snmpTableAddress);
    out.put(0, f::kSnmpFlags, m.snmpFlags);
    out.put(0, f::kUser, m.user);
    out.put(0, f::kAuthority, m.authPassPhrase);
    out.put(0, f::kPrivacy, m.privacy);
    out.put(0, f::kContact, m.contact);
    out.put(0, f::kLocation, m.location);
    out.put(0, f::kMapStyle, m.variableMap ? 1 : 0);
}

// firstVariable is a byte position in the file, not an index. A reader finds the node's variables
// there as kVariableCount records in a row, so writeSection must keep them contiguous.
void writeNode(ByteWriter& out, std::size_t pos, const NodeImage& node, std::size_t firstVariable)
{
    namespace f = node_record;
    out.put(pos, f::kIdType, node.secondary);
    out.put(pos, f::kAddress, node.address);
    out.put(pos, f::kVariableCount, node.variables.size());
    out.put(pos, f::kFirstVariable, firstVariable);
    out.put(pos, f::kSendSndNke, node.sendSndNke);
    out.put(pos, f::kResetApp, node.resetApp);
    out.put(pos, f::kNodeState, node.nodeState);
    out.put(pos, f::kNodeStateAddress, node.nodeStateAddress);
    out.put(pos, f::kIdentNum, node.identNum);
    out.put(pos, f::kIdentAddress, node.identAddress);
    out.put(pos, f::kBcdToInt, node.bcdToInt);
    out.put(pos, f::kSwap, node.swap);
    out.put(pos, f::kListType, node.listType);
    out.put(pos, f::kFramesToRead, node.framesToRead);
}

void writeVariable(ByteWriter& out, std::size_t pos, const VariableImage& v, std::size_t textPos)
{
    namespace f = variable_record;
    out.put(pos, f::kType, v.type);
    out.put(pos, f::kFunction, v.function);
    out.put(pos, f::kDataField, v.dataField);
    out.put(pos, f::kStart, v.start);
    // Written although it is zero: in the second pass the buffer still holds bytes of the first,
    // and a skipped byte would carry them into bank.bin. A new record field needs the same care.
    out.put(pos, f::kReserved, 0);
    out.put(pos, f::kEnd, v.end);
    out.put(pos, f::kUnit, v.unit);
    out.put(pos, f::kStorageNumber, v.storageNumber);
    out.put(pos, f::kTariff, v.tariff);
    out.put(pos, f::kVife, v.vife);
    out.put(pos, f::kFlags, v.flags);
    out.put(pos, f::kLength, v.length);
    out.put(pos, f::kTextLength, v.vifText.size());
    out.put(pos, f::kTextPosition, textPos);
    out.put(pos, f::kPosition, v.position);
    out.put(pos, f::kPostOperation, v.postOperation);
}

void writeTrailer(ByteWriter& out, std::size_t pos, const TrailerImage& t)
{
    namespace f = trailer;
    out.put(pos, f::kAddresses, ipv4Bytes(t.ipv4));
    out.put(pos, f::kGatewayEnabled, t.gatewayEnabled);
    out.put(pos, f::kPort, t.port);
    out.put(pos, f::kDataAreaSize, t.dataAreaSize);
    out.put(pos, f::kBaudIndex, t.baudIndex);
    out.put(pos, f::kParityIndex, t.parityIndex);
    out.put(pos, f::kRequestDelay, t.requestDelay);
    out.put(pos, f::kNodeCount, t.nodeCount);
    out.put(pos, f::kWorkingMode, t.workingMode);
    out.put(pos, f::kNodeStateErrorCode, t.nodeStateErrorCode);
}

// Writes the section from base on and returns its end position; the writer fails when it would not fit.
std::size_t writeSection(ByteWriter& out, std::size_t base, const MbusSectionImage& section)
{
    // The texts lie behind all variable records and the trailer behind all texts, so both totals
    // are needed before the first record can be written.
    std::size_t variableCount = 0;
    std::size_t textBytes = 0;
    for (const NodeImage& node : section.nodes) {
        variableCount += node.variables.size();
        for (const VariableImage& v : node.variables)
            textBytes += v.vifText.size();
    }
    const std::size_t firstNode = base + section::kHeaderSize;
    // Two nodes with two and one variables, no texts, at base 1: nodes start at 9, variables at 9
    // + 2 * 23 = 55, texts and trailer at 55 + 3 * 27 = 136.
    std::size_t variablePos = firstNode + node_record::kSize * section.nodes.size();
    std::size_t textPos = variablePos + variable_record::kSize * variableCount;
    const std::size_t trailerPos = textPos + textBytes;
    out.put(base, section::kFirstNode, firstNode);
    out.put(base, section::kTrailerPosition, trailerPos);

    std::size_t nodePos = firstNode;
    for (const NodeImage& node : section.nodes) {
        // Must come before the inner loop, while variablePos still points at this node's first
        // variable. In the example above the nodes get 55 and 109.
        writeNode(out, nodePos, node, variablePos);
        nodePos += node_record::kSize;
        for (const VariableImage& v : node.variables) {
            writeVariable(out, variablePos, v, textPos);
            // Goes to the position just stored in the variable's record. An empty text writes
            // nothing, so the next variable is given the same text position.
            out.bytes(textPos, v.vifText);
            textPos += v.vifText.size();
            variablePos += variable_record::kSize;
        }
    }
    // The header holds trailerPos even without a trailer; it then equals the end of the section.
    if (!section.trailer)
        return trailerPos;
    writeTrailer(out, trailerPos, *section.trailer);
    return trailerPos + trailer::kSize;
}

} // namespace

std::vector<std::uint8_t> serialiseSnmpTable(const std::vector<SnmpRecord>& records, bool variableMap)
{
    // The variable map has a constant size, 2 * 256 records of 48 bytes = 24576 bytes, however few
    // records are in use. The fixed map is as long as its records, and empty without them.
    const std::size_t count = variableMap ? 2 * snmp_record::kReadTableCapacity : records.size();
    std::vector<std::uint8_t> image(count * snmp_record::kSize, 0);
    ByteWriter out(image);
    // Records fill the table from the front and unused ones stay zero. variableMapRecords refuses
    // a 257th enabled row, so its list leaves the second half, the write table, empty.
    for (std::size_t i = 0; i < records.size() && i < count; ++i) {
        const SnmpRecord& r = records[i];
        const std::size_t pos = i * snmp_record::kSize;
        namespace f = snmp_record;
        out.put(pos, f::kAddress, r.address);
        out.put(pos, f::kFirstBit, r.firstBit);
        out.put(pos, f::kBits, r.bits);
        out.put(pos, f::kConversion, r.conversion);
        out.put(pos, f::kFlags, r.flags);
        out.put(pos, f::kPeriod, r.period);
        out.put(pos, f::kCommunity, r.community);
        out.put(pos, f::kDescription, r.description);
        out.put(pos, f::kDestination, r.destination);
    }
    return image;
}

Result<BankImages> writeConfigurationImage(const ConfigurationImage& image)
{
    // The trailer's presence is the one sign of a parameter file, so the records and the section
    // cannot disagree about it.
    const bool withParameters = image.section.trailer.has_value();
    std::array<std::uint8_t, general::kSize> generalRecord{};
    std::array<std::uint8_t, model::kSize> modelRecord{};
    ByteWriter g(generalRecord);
    ByteWriter m(modelRecord);
    writeGeneral(g, image.general, withParameters);
    writeModel(m, image.model, withParameters);
    // Asked once after both records are complete, before any bank is built from them.
    if (!g.ok() || !m.ok())
        return Error{"A text of the configuration is longer than its field in the converter's records"};

    BankImages banks;
    std::vector<std::uint8_t> buffer(kSectionBufferSize, 0);
    ByteWriter section(buffer);
    section.u8(0, kSectionMarker);
    const std::size_t firstEnd = writeSection(section, 1, image.section);
    const auto block1 = parameterBlock(modelRecord);
    banks.bank1.assign(block1.begin(), block1.end());
    // When the section overruns the buffer, firstEnd can lie past its end, and copying up to it
    // would read out of bounds. The error itself is returned after the second pass.
    if (section.ok())
        banks.bank2.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(firstEnd));

    // Byte 2048 sits between the parameter block (0 to 2047) and the section at 2049, and may
    // still hold a byte of the first pass.
    section.u8(kParameterBlockSize, kSectionMarker);
    const std::size_t secondEnd = writeSection(section, kSecondBase, image.section);
    const auto block0 = parameterBlock(generalRecord);
    // Replaces what the first pass left in bytes 0 to 2047, its marker at 0 included. The second
    // pass starts 2048 bytes later, so it sets the limit: a section may take 200004 - 2049 =
    // 197955 bytes.
    section.bytes(0, block0);
    if (!section.ok())
        return Error{"The M-Bus network is too large for the converter's configuration image (" +
                     std::to_string(kSectionBufferSize) + " bytes)"};
    banks.bank.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(secondEnd));
    banks.bank3 = serialiseSnmpTable(image.objects, image.model.variableMap);
    return banks;
}

} // namespace cfx
