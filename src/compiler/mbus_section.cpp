// The M-Bus section of the image: node and variable records, VIF texts and the trailer, with data-area addresses.
#include "compiler/mbus_section.h"

#include "compiler/record_layout.h"

#include "common/codepage.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "mbus/mbus_lists.h"
#include "mbus/mbus_schema.h"

#include <algorithm>

namespace cfx {
namespace {

std::uint8_t dataFieldCode(std::int64_t dimension)
{
    constexpr std::uint8_t kCodes[8] = {1, 2, 4, 7, 3, 6, 5, 13};
    return dimension >= 0 && dimension < 8 ? kCodes[dimension] : 2;
}

std::uint8_t mbusFunctionCode(std::int64_t functionField)
{
    return static_cast<std::uint8_t>(functionField == 1 ? 2 : functionField == 2 ? 1 : functionField);
}

int valueSize(const CompiledVariable& v, bool variableMap)
{
    if (!variableMap)
        return 20;
    if (v.type == mbus::kTypeTimePoint && (v.flags & conversion::kTimePoint))
        return 6;
    if (v.flags & (conversion::kInteger32 | conversion::kFloat))
        return 4;
    return mbus::dimensionSize(static_cast<int>(std::clamp<std::int64_t>(v.dimension, -1, 8)), v.length);
}

Result<CompiledVariable> readVariable(const pugi::xml_node& e, bool variableMap, const std::filesystem::path& file,
                                      const std::string& where)
{
    std::int64_t required[3] = {};
    const char* const names[3] = {mbus_xml::kType, mbus_xml::kFunField, mbus_xml::kDim};
    for (int i = 0; i < 3; ++i) {
        const pugi::xml_attribute a = e.attribute(names[i]);
        const auto value = a ? parseNumber64(a.value()) : std::nullopt;
        if (!value)
            return Error{file.string() + ": " + where + (a ? " has a non-numeric" : " has no") + " attribute " +
                         names[i]};
        required[i] = *value;
    }
    CompiledVariable v;
    v.type = static_cast<std::uint8_t>(required[0]);
    v.functionCode = mbusFunctionCode(required[1]);
    v.dimension = required[2];
    v.unit = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kUnit, 0));
    v.storageNumber = static_cast<std::uint32_t>(attributeNumber(e, mbus_xml::kStoNumber, 0));
    v.tariff = static_cast<std::uint32_t>(attributeNumber(e, mbus_xml::kTariff, 0));
    v.vife = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kVife, 0));
    v.position = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kPosition, 1));
    v.postOperation = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kPostOperation, 0));
    if (v.dimension == mbus::kDimensionVariableLength)
        v.length = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kLength, 0));
    if (required[0] == mbus::kTypeVifAscii) {
        v.vifText = characterLowBytes(attributeOr(e, mbus_xml::kVifAscii, ""));
        std::ranges::reverse(v.vifText); // the order in which a meter sends a plain-text unit
    }
    if (variableMap) {
        const std::pair<const char*, std::uint8_t> flags[] = {{mbus_xml::kBcdToInt, conversion::kBcdToInt},
                                                              {mbus_xml::kSwap, conversion::kSwap},
                                                              {mbus_xml::kTpModRegs, conversion::kTimePoint},
                                                              {mbus_xml::kForceInteger32, conversion::kInteger32},
                                                              {mbus_xml::kConvFloat, conversion::kFloat}};
        for (const auto& [name, mask] : flags)
            if (attributeIs(e, name, "1"))
                v.flags |= mask;
    }
    return v;
}

CompiledNode readNode(const pugi::xml_node& n)
{
    CompiledNode node;
    node.idType = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kNodeIdType, 0));
    const pugi::xml_attribute id = n.attribute(mbus_xml::kId);
    const auto idValue = id ? parseNumber64(id.value()) : std::nullopt;
    node.address = static_cast<std::uint32_t>(
        idValue ? *idValue : attributeNumber(n, node.idType != 0 ? mbus_xml::kIdSecondary : mbus_xml::kIdPrimary, 1));
    node.sendSndNke = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kSendSndNke, 0));
    node.resetApp = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kResetApp, 0));
    node.nodeState = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kNodeState, 0));
    node.identNum = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kIdentNum, 0));
    node.bcdToInt = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kBcdToIntIdent, 0));
    node.swap = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kSwapIdent, 0));
    node.listType = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kVarListType, 0));
    // Unsigned, as only the low byte is kept: adding 1 to the largest 64-bit number would overflow.
    node.framesToRead =
        static_cast<std::uint8_t>(static_cast<std::uint64_t>(attributeNumber(n, mbus_xml::kCutAfter, 249)) + 1);
    return node;
}

void layOutDataArea(std::vector<CompiledNode>& nodes, bool variableMap)
{
    std::uint32_t running = 0;
    for (CompiledNode& node : nodes) {
        node.nodeStateAddress = static_cast<std::uint16_t>(running);
        if (node.nodeState == 1)
            running += variableMap ? 1 : 3;
        node.identAddress = static_cast<std::uint16_t>(running);
        if (node.identNum == 1)
            running += variableMap ? 4 : 8;
        for (CompiledVariable& v : node.variables) {
            v.start = static_cast<std::uint16_t>(running);
            running += static_cast<std::uint32_t>(valueSize(v, variableMap));
            v.end = static_cast<std::uint16_t>(running);
        }
    }
}

} // namespace

bool isCandidateNode(const pugi::xml_node& node)
{
    return !node.attribute(mbus_xml::kEnableNode) || attributeNumber(node, mbus_xml::kEnableNode, 0) == 1;
}

Result<std::vector<CompiledNode>> readCompiledNetwork(const pugi::xml_document& doc, const std::filesystem::path& file,
                                                      bool variableMap)
{
    std::vector<CompiledNode> nodes;
    int nodeNumber = 0;
    for (const pugi::xml_node n : elementChildren(doc.document_element())) {
        ++nodeNumber;
        if (!isCandidateNode(n))
            continue;
        CompiledNode node = readNode(n);
        int variableNumber = 0;
        for (const pugi::xml_node e : elementChildren(n)) {
            ++variableNumber;
            if (!attributeIs(e, mbus_xml::kEnable, "1"))
                continue;
            auto v = readVariable(e, variableMap, file,
                                  "node " + std::to_string(nodeNumber) + " variable " + std::to_string(variableNumber));
            if (!v)
                return Error{v.error()};
            node.variables.push_back(std::move(*v));
        }
        if (!node.variables.empty())
            nodes.push_back(std::move(node));
    }
    layOutDataArea(nodes, variableMap);
    return nodes;
}

std::size_t buildMBusSection(ByteWriter& out, std::size_t base, const std::vector<CompiledNode>& nodes,
                             const std::optional<CompilerParams>& params)
{
    std::size_t variableCount = 0;
    std::size_t textBytes = 0;
    for (const CompiledNode& node : nodes) {
        variableCount += node.variables.size();
        for (const CompiledVariable& v : node.variables)
            textBytes += v.vifText.size();
    }
    const std::size_t firstNode = base + section::kHeaderSize;
    std::size_t variablePos = firstNode + node_record::kSize * nodes.size();
    std::size_t textPos = variablePos + variable_record::kSize * variableCount;
    const std::size_t trailerPos = textPos + textBytes;
    out.u32(base + section::kFirstNode, static_cast<std::uint32_t>(firstNode));
    out.u32(base + section::kTrailerPosition, static_cast<std::uint32_t>(trailerPos));

    std::size_t nodePos = firstNode;
    for (const CompiledNode& node : nodes) {
        namespace n = node_record;
        out.u8(nodePos + n::kIdType, node.idType);
        out.u32be(nodePos + n::kAddress, node.address);
        out.u16(nodePos + n::kVariableCount, static_cast<std::uint32_t>(node.variables.size()));
        out.u32(nodePos + n::kFirstVariable, static_cast<std::uint32_t>(variablePos));
        out.u8(nodePos + n::kSendSndNke, node.sendSndNke);
        out.u8(nodePos + n::kResetApp, node.resetApp);
        out.u8(nodePos + n::kNodeState, node.nodeState);
        out.u16(nodePos + n::kNodeStateAddress, node.nodeStateAddress);
        out.u8(nodePos + n::kIdentNum, node.identNum);
        out.u16(nodePos + n::kIdentAddress, node.identAddress);
        out.u8(nodePos + n::kBcdToInt, node.bcdToInt);
        out.u8(nodePos + n::kSwap, node.swap);
        out.u8(nodePos + n::kListType, node.listType);
        out.u8(nodePos + n::kFramesToRead, node.framesToRead);
        nodePos += n::kSize;
        for (const CompiledVariable& v : node.variables) {
            namespace r = variable_record;
            out.u8(variablePos + r::kType, v.type);
            out.u8(variablePos + r::kFunction, v.functionCode);
            out.u8(variablePos + r::kDataField, dataFieldCode(v.dimension));
            out.u16(variablePos + r::kStart, v.start);
            out.u8(variablePos + r::kReserved, 0);
            out.u16(variablePos + r::kEnd, v.end);
            out.u8(variablePos + r::kUnit, v.unit);
            out.u32(variablePos + r::kStorageNumber, v.storageNumber);
            out.u32(variablePos + r::kTariff, v.tariff);
            out.u8(variablePos + r::kVife, v.vife);
            out.u8(variablePos + r::kFlags, v.flags);
            out.u8(variablePos + r::kLength, v.length);
            out.u8(variablePos + r::kTextLength, static_cast<std::uint32_t>(v.vifText.size()));
            out.u32(variablePos + r::kTextPosition, static_cast<std::uint32_t>(textPos));
            out.u8(variablePos + r::kPosition, v.position);
            out.u8(variablePos + r::kPostOperation, v.postOperation);
            out.bytes(textPos, v.vifText);
            textPos += v.vifText.size();
            variablePos += r::kSize;
        }
    }
    if (!params)
        return trailerPos;
    writeTrailer(out, trailerPos, *params, nodes.size());
    return trailerPos + trailer::kSize;
}

void writeTrailer(ByteWriter& out, std::size_t pos, const CompilerParams& p, std::size_t nodeRecords)
{
    namespace t = trailer;
    out.bytes(pos + t::kAddresses, p.addresses);
    out.u8(pos + t::kGatewayEnabled, p.gatewayEnabled);
    out.u16(pos + t::kPort, t::kPortValue);
    out.u16(pos + t::kDataAreaSize, t::kDataAreaSizeValue);
    out.u8(pos + t::kBaudIndex, p.baudIndex);
    out.u8(pos + t::kParityIndex, p.parityIndex);
    out.u32(pos + t::kRequestDelay, p.requestDelay);
    out.u8(pos + t::kNodeCount, static_cast<std::uint32_t>(nodeRecords));
    out.u8(pos + t::kWorkingMode, 0); // the converter always runs in normal mode
    out.u8(pos + t::kNodeStateErrorCode, p.nodeStateErrorCode);
}

} // namespace cfx
