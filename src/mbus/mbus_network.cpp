// The M-Bus network of a configuration: its meters (TNodo) and their values (TVariabile).
#include "mbus/mbus_network.h"

#include "mbus/mbus_lists.h"

#include <algorithm>
#include <limits>

namespace cfx {

std::int32_t effectiveAddress(const TNodo& node)
{
    return node.Node_ID_Type == 1 ? node.Node_ID_Secondary : node.Node_ID_Primary;
}

int Calcola_Byte_Usati(const Network& network)
{
    // 64 bits: a file may give variable-length values any 32-bit length, and a few of them overflow an int.
    std::int64_t total = 0;
    for (const TNodo& node : network) {
        if (!node.Enable)
            continue;
        total += (node.Node_State == 1 ? 1 : 0) + (node.Ident_Num == 1 ? 4 : 0);
        for (const TVariabile& v : node.Var_List) {
            if (!v.Enable)
                continue;
            if (v.TP_Mod_Regs && (node.Var_List_Type != 0 || v.Type_Of_Data == mbus::kTypeTimePoint))
                total += 6;
            else if (v.ForceInteger32 || v.Conv_Float)
                total += 4;
            else
                total += mbus::dimensionSize(v.Dimension, v.Length);
            total += v.Scale ? 1 : 0;
        }
    }
    constexpr std::int64_t kLowest = std::numeric_limits<int>::min(), kHighest = std::numeric_limits<int>::max();
    return total == 0 ? 1 : static_cast<int>(std::clamp(total, kLowest, kHighest));
}

} // namespace cfx
