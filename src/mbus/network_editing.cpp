// The M-Bus Network window's rules without the window: node and variable checks, copy rules, which variable
// fields a node's list type shows.
#include "mbus/network_editing.h"

#include "common/number_input.h"
#include "mbus/mbus_lists.h"

namespace cfx {
namespace {

// Checks what the user typed for a node or a variable, prepares copies for pasting and decides
// which variable fields are visible. The checks take raw text, turn it into numbers and stop at
// the first broken rule, returning its message number, or 0 when all is well. Both node checks
// share one range test, 0 to 255 for primary and 0 to 99999999 for secondary addresses, and look
// for duplicates only after it passes. Nothing here changes the network passed in.
int addressRangeMessage(bool secondary, std::int32_t address, int primaryMessage, int secondaryMessage)
{
    if (!secondary && (address < 0 || address > 255))
        return primaryMessage;
    if (secondary && (address < 0 || address > 99999999))
        return secondaryMessage;
    return 0;
}

} // namespace

int checkNode(const Network& network, int editedNode, bool secondary, const std::string& addressText)
{
    // A result of -1 lies below both ranges, so such text gets the same message as an address out
    // of range.
    const std::int32_t address = numberOrMinusOne(addressText);
    if (const int message = addressRangeMessage(secondary, address, 787, 788))
        return message;
    // The types are not compared, so primary 5 clashes with secondary 5. The edited node is
    // skipped, or it would clash with itself; -1 matches no index and skips none.
    for (std::size_t i = 0; i < network.size(); ++i)
        if (static_cast<int>(i) != editedNode && effectiveAddress(network[i]) == address)
            return 789;
    return 0;
}

int checkNewNodeId(const Network& network, bool secondary, const std::string& addressText)
{
    const std::int32_t address = numberOrMinusOne(addressText);
    if (const int message = addressRangeMessage(secondary, address, 807, 808))
        return message;
    // Here the type counts: primary 5 and secondary 5 may coexist. No node is exempt.
    for (const TNodo& node : network)
        if ((node.Node_ID_Type == 1) == secondary && effectiveAddress(node) == address)
            return 789;
    return 0;
}

int checkVariable(const std::string& storageNumber, const std::string& tariff, int dimension, const std::string& length,
                  const std::string& position)
{
    // Parsed as 64 bits because the upper limit, 4294967295, does not fit a signed 32-bit number.
    const std::int64_t storage = parseNumber64(storageNumber).value_or(-1);
    if (storage < 0 || storage > 0xFFFFFFFFLL)
        return 783;
    const std::int32_t t = numberOrMinusOne(tariff);
    if (t < 0 || t > 0xFFFFF)
        return 784;
    if (dimension == mbus::kDimensionVariableLength) {
        const std::int32_t l = numberOrMinusOne(length);
        if (l < 0 || l > 191)
            return 785;
    }
    // Checked for every list type, so a hidden position must also lie within 1 to 100.
    const std::int32_t p = numberOrMinusOne(position);
    if (p < 1 || p > 100)
        return 786;
    return 0;
}

TNodo copiedNode(const TNodo& node)
{
    TNodo copy = node;
    // Both switches are set to false explicitly, since a default TrapSettings has OnChange and
    // OnTimer on.
    copy.NS = TrapSettings{"", false, false, 0, "", "", ""};
    copy.IN = copy.NS;
    for (TVariabile& v : copy.Var_List)
        v = copiedVariable(v);
    return copy;
}

TVariabile copiedVariable(const TVariabile& variable)
{
    TVariabile copy = variable;
    copy.Var = TrapSettings{"", false, false, 0, "", "", ""};
    copy.Post_Operation = 0;
    copy.Conv_Float = false;
    return copy;
}

bool variableFieldShown(VariableField field, int listType, bool variableMap)
{
    const bool byType = listType == 0;
    switch (field) {
    case VariableField::TypeOfData:
    case VariableField::VifAscii:
    case VariableField::FunctionField:
    case VariableField::Unit:
    case VariableField::StorageNumber:
    case VariableField::Tariff:
    case VariableField::Vife:
        return byType;
    case VariableField::Scale:
        // Scale needs both conditions: a list by position and the variable map.
        return !byType && variableMap;
    case VariableField::BcdToInt:
    case VariableField::Swap:
    case VariableField::TimePoint:
    case VariableField::ForceInteger32:
        return variableMap;
    case VariableField::ConvFloat:
        return byType && variableMap;
    case VariableField::Position:
        return !byType;
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

} // namespace cfx
