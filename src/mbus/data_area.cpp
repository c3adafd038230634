// The three layouts of the data area: the compile's, the bytes used and the address map.
#include "mbus/data_area.h"

#include "mbus/mbus_lists.h"

#include <algorithm>
#include <limits>

namespace cfx::data_area {

// Works out how many bytes each published object takes and lays those widths end to end over the
// network. The compiled widths, the byte total and the CSV all get a value's variable-map width
// from variableMapWidth, so a change there reaches all three. The total and the CSV walk the
// enabled nodes in the same order: node state, identification, then each enabled value followed by
// its scale byte.
int variableMapWidth(const ValueShape& value)
{
    // The order of the tests matters: a value sent as six registers takes 6 bytes even when it is
    // also forced to 32 bits.
    if (value.sixRegisters)
        return variable_map::kTimePointWidth;
    if (value.number32)
        return variable_map::kNumber32Width;
    return mbus::dimensionSize(value.dimension, value.length);
}

int compiledNodeStateWidth(bool variableMap)
{
    return variableMap ? variable_map::kNodeStateWidth : fixed_map::kNodeStateWidth;
}

int compiledIdentWidth(bool variableMap)
{
    return variableMap ? variable_map::kIdentWidth : fixed_map::kIdentWidth;
}

int compiledValueWidth(const ValueShape& value, bool variableMap)
{
    return variableMap ? variableMapWidth(value) : fixed_map::kValueWidth;
}

namespace {

ValueShape shapeOf(const TVariabile& v, bool sixRegisters)
{
    return {.sixRegisters = sixRegisters,
            .number32 = v.ForceInteger32 || v.Conv_Float,
            .dimension = v.Dimension,
            .length = v.Length};
}

bool isTimePoint(const TVariabile& v)
{
    return v.TP_Mod_Regs && v.Type_Of_Data == mbus::kTypeTimePoint;
}

} // namespace

int Calcola_Byte_Usati(const Network& network)
{
    // 64 bits: a file may give variable-length values any 32-bit length, and a few of them overflow an int.
    std::int64_t total = 0;
    for (const TNodo& node : network) {
        if (!node.Enable)
            continue;
        total += (node.Node_State == 1 ? variable_map::kNodeStateWidth : 0) +
                 (node.Ident_Num == 1 ? variable_map::kIdentWidth : 0);
        for (const TVariabile& v : node.Var_List) {
            if (!v.Enable)
                continue;
            // The second condition is where this total parts from the CSV: a value with
            // TP_Mod_Regs and ForceInteger32 that is not a time point, in a list whose type is not
            // 0, counts 6 bytes here and 4 in addressMapCsv.
            total += variableMapWidth(shapeOf(v, isTimePoint(v) || (v.TP_Mod_Regs && node.Var_List_Type != 0)));
            total += v.Scale ? variable_map::kScaleWidth : 0;
        }
    }
    constexpr std::int64_t kLowest = std::numeric_limits<int>::min(), kHighest = std::numeric_limits<int>::max();
    // A network with nothing enabled gives 1, not 0.
    return total == 0 ? 1 : static_cast<int>(std::clamp(total, kLowest, kHighest));
}

std::string addressMapCsv(const Network& network)
{
    std::string out = "ID Node; Node Description; Variable Description; Position; Length;\r\n";
    std::int64_t position = 0; // 64 bits: lengths from a file can overflow an int
    for (const TNodo& node : network) {
        if (!node.Enable)
            continue;
        const std::string prefix = std::to_string(effectiveAddress(node)) + "; " + node.Description + "; ";
        // Prints the position before advancing it, so the calls must follow the layout order: a
        // node state at 0 (1 byte) and an identification at 1 (4 bytes) put the first value at 5.
        const auto line = [&](const std::string& what, int width) {
            out += prefix + what + "; " + std::to_string(position) + "; " + std::to_string(width) + ";\r\n";
            position += width;
        };
        if (node.Node_State == 1)
            line("Node State", variable_map::kNodeStateWidth);
        if (node.Ident_Num == 1)
            line("Identification Number", variable_map::kIdentWidth);
        for (const TVariabile& v : node.Var_List) {
            if (!v.Enable)
                continue;
            line(v.Description, variableMapWidth(shapeOf(v, isTimePoint(v))));
            if (v.Scale)
                line("Scale - " + v.Description, variable_map::kScaleWidth);
        }
    }
    return out;
}

} // namespace cfx::data_area
