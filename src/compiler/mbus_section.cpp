// The M-Bus section of the image from the network: node and variable records with their data-area addresses.
#include "compiler/mbus_section.h"

#include "common/codepage.h"
#include "common/number_input.h"
#include "common/xml_util.h"
#include "mbus/data_area.h"
#include "mbus/mbus_lists.h"
#include "mbus/mbus_schema.h"

#include <algorithm>

namespace cfx {
namespace {

// Turns the network document into node records whose values lie one after another in a single data
// area. compiledSources first picks the nodes and variables that take part, by their positions in
// the document. readCompiledNetwork then reads each picked node and its variables, and
// layOutDataArea hands out addresses from a running offset that carries over to the next node. The
// order of the document therefore decides the addresses, and the first unreadable variable ends
// the whole run with an error.
std::uint8_t dataFieldCode(std::int64_t dimension)
{
    // Indexed by the dimension, so 3 gives code 7 and 7 gives 13. A dimension outside 0..7 takes
    // code 2.
    constexpr std::uint8_t kCodes[8] = {1, 2, 4, 7, 3, 6, 5, 13};
    return dimension >= 0 && dimension < 8 ? kCodes[dimension] : 2;
}

std::uint8_t mbusFunctionCode(std::int64_t functionField)
{
    // The document and the record number maximum and minimum the other way round, so 1 and 2
    // change places. Other values pass through, cut to their low byte.
    return static_cast<std::uint8_t>(functionField == 1 ? 2 : functionField == 2 ? 1 : functionField);
}

// The bytes a variable takes in the data area.
int valueSize(std::int64_t dimension, const VariableImage& v, bool variableMap)
{
    namespace f = variable_flags;
    // The clamp lets a 64-bit dimension fit an int while keeping it recognisably out of range:
    // anything below 0 becomes -1 and anything above 7 becomes 8. The six-register form needs both
    // the time point type and its flag.
    const data_area::ValueShape shape{.sixRegisters = v.type == mbus::kTypeTimePoint && (v.flags & f::kTimePoint6),
                                      .number32 = (v.flags & (f::kForceInt32 | f::kFloat)) != 0,
                                      .dimension = static_cast<int>(std::clamp<std::int64_t>(dimension, -1, 8)),
                                      .length = v.length};
    return data_area::compiledValueWidth(shape, variableMap);
}

// The variable with the data area's size of its value.
struct SizedVariable {
    VariableImage variable;
    int size = 0;
};

Result<SizedVariable> readVariable(const pugi::xml_node& e, bool variableMap, const std::filesystem::path& file,
                                   const std::string& where)
{
    // Filled in the order of the names below: type, function field, dimension. These have no
    // default, unlike the attributes read later.
    std::int64_t required[3] = {};
    const char* const names[3] = {mbus_xml::kType, mbus_xml::kFunField, mbus_xml::kDim};
    for (int i = 0; i < 3; ++i) {
        const pugi::xml_attribute a = e.attribute(names[i]);
        const auto value = a ? parseNumber64(a.value()) : std::nullopt;
        // The message tells a missing attribute from one that is present but not a number.
        if (!value)
            return Error{file.string() + ": " + where + (a ? " has a non-numeric" : " has no") + " attribute " +
                         names[i]};
        required[i] = *value;
    }
    const std::int64_t dimension = required[2];
    VariableImage v;
    v.type = static_cast<std::uint8_t>(required[0]);
    v.function = mbusFunctionCode(required[1]);
    v.dataField = dataFieldCode(dimension);
    v.unit = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kUnit, 0));
    v.storageNumber = static_cast<std::uint32_t>(attributeNumber(e, mbus_xml::kStoNumber, 0));
    v.tariff = static_cast<std::uint32_t>(attributeNumber(e, mbus_xml::kTariff, 0));
    v.vife = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kVife, 0));
    v.position = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kPosition, 1));
    v.postOperation = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kPostOperation, 0));
    // For other dimensions the length stays 0, even when the element carries the attribute.
    if (dimension == mbus::kDimensionVariableLength)
        v.length = static_cast<std::uint8_t>(attributeNumber(e, mbus_xml::kLength, 0));
    // Compares the number as read, not the byte kept in the record, so a larger number that shares
    // the low byte does not match.
    if (required[0] == mbus::kTypeVifAscii) {
        v.vifText = characterLowBytes(attributeOr(e, mbus_xml::kVifAscii, ""));
        // A unit entered as "kWh" is stored as "hWk".
        std::ranges::reverse(v.vifText); // the order in which a meter sends a plain-text unit
    }
    if (variableMap) {
        namespace f = variable_flags;
        const std::pair<const char*, std::uint8_t> flags[] = {{mbus_xml::kBcdToInt, f::kBcdToInt},
                                                              {mbus_xml::kSwap, f::kSwap},
                                                              {mbus_xml::kTpModRegs, f::kTimePoint6},
                                                              {mbus_xml::kForceInteger32, f::kForceInt32},
                                                              {mbus_xml::kConvFloat, f::kFloat}};
        // Only the exact text "1" sets a flag; "0x1" or " 1" does not. With the fixed map none of
        // these flags is set, so none of them affects the width.
        for (const auto& [name, mask] : flags)
            if (attributeIs(e, name, "1"))
                v.flags |= mask;
    }
    // Has to follow the length and the flags, as both feed the width.
    const int size = valueSize(dimension, v, variableMap);
    return SizedVariable{std::move(v), size};
}

// Gives the node its data-area addresses from `running` on and returns where the next node's begin.
std::uint32_t layOutDataArea(NodeImage& node, const std::vector<int>& sizes, std::uint32_t running, bool variableMap)
{
    // The address is recorded even when no room is reserved for the state; it then equals the
    // address of whatever comes next. The identification number below works the same way.
    node.nodeStateAddress = static_cast<std::uint16_t>(running);
    if (node.nodeState == 1)
        running += static_cast<std::uint32_t>(data_area::compiledNodeStateWidth(variableMap));
    node.identAddress = static_cast<std::uint16_t>(running);
    if (node.identNum == 1)
        running += static_cast<std::uint32_t>(data_area::compiledIdentWidth(variableMap));
    // sizes must hold one entry for each variable, in the same order. From offset 10, sizes 2 and
    // 4 give the ranges 10..12 and 12..16, and 16 is returned for the next node.
    for (std::size_t i = 0; i < node.variables.size(); ++i) {
        VariableImage& v = node.variables[i];
        v.start = static_cast<std::uint16_t>(running);
        running += static_cast<std::uint32_t>(sizes[i]);
        v.end = static_cast<std::uint16_t>(running);
    }
    return running;
}

} // namespace

// Reads only the node's own attributes. The variables and data-area addresses stay empty or zero
// until readCompiledNetwork fills them in. The frame count is stored one higher than the
// attribute, so the default 249 becomes 250, and 255 wraps to 0.
NodeImage readNode(const pugi::xml_node& n)
{
    NodeImage node;
    node.secondary = static_cast<std::uint8_t>(attributeNumber(n, mbus_xml::kNodeIdType, 0));
    const pugi::xml_attribute id = n.attribute(mbus_xml::kId);
    const auto idValue = id ? parseNumber64(id.value()) : std::nullopt;
    // A numeric kId wins. Otherwise the attribute matching the addressing type is read, so
    // node.secondary must already be set; failing that too, the address is 1.
    node.address = static_cast<std::uint32_t>(
        idValue ? *idValue
                : attributeNumber(n, node.secondary != 0 ? mbus_xml::kIdSecondary : mbus_xml::kIdPrimary, 1));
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

bool isCandidateNode(const pugi::xml_node& node)
{
    // A node without the attribute takes part. One whose attribute is not a number falls back to 0
    // and is left out.
    return !node.attribute(mbus_xml::kEnableNode) || attributeNumber(node, mbus_xml::kEnableNode, 0) == 1;
}

std::vector<CompiledSource> compiledSources(const pugi::xml_document& doc)
{
    std::vector<CompiledSource> sources;
    const std::vector<pugi::xml_node> nodes = elementChildren(doc.document_element());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!isCandidateNode(nodes[i]))
            continue;
        // Positions count all element children, including skipped ones, so they can index the same
        // lists again later. If nodes 0 and 3 take part, the entries say 0 and 3, not 0 and 1.
        CompiledSource source{i, {}};
        const std::vector<pugi::xml_node> variables = elementChildren(nodes[i]);
        for (std::size_t j = 0; j < variables.size(); ++j)
            if (attributeIs(variables[j], mbus_xml::kEnable, "1"))
                source.variables.push_back(j);
        // A node with no enabled variable is dropped entirely, so it takes no room even for its
        // state or identification number.
        if (!source.variables.empty())
            sources.push_back(std::move(source));
    }
    return sources;
}

Result<std::vector<NodeImage>> readCompiledNetwork(const pugi::xml_document& doc, const std::filesystem::path& file,
                                                   bool variableMap)
{
    std::vector<NodeImage> nodes;
    // Declared outside the loop so that each node starts where the one before it ended.
    std::uint32_t running = 0;
    // Must be the same list compiledSources walked, as source.node is a position in it.
    const std::vector<pugi::xml_node> elements = elementChildren(doc.document_element());
    for (const CompiledSource& source : compiledSources(doc)) {
        const pugi::xml_node n = elements[source.node];
        NodeImage node = readNode(n);
        const std::vector<pugi::xml_node> variables = elementChildren(n);
        std::vector<int> sizes;
        for (const std::size_t j : source.variables) {
            // Disabled variables never get here, so a missing attribute in one of them does not
            // stop the compile. The message counts nodes and variables from 1.
            auto v = readVariable(variables[j], variableMap, file,
                                  "node " + std::to_string(source.node + 1) + " variable " + std::to_string(j + 1));
            if (!v)
                return Error{v.error()};
            node.variables.push_back(std::move(v->variable));
            sizes.push_back(v->size);
        }
        // Runs once the node's variables are complete, because it writes the start and end of
        // each. The state and identification number come before them in the area.
        running = layOutDataArea(node, sizes, running, variableMap);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace cfx
