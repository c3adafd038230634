// The M-Bus network of a configuration: its meters (TNodo) and their values (TVariabile).
#include "mbus/mbus_network.h"

namespace cfx {

std::int32_t effectiveAddress(const TNodo& node)
{
    return node.Node_ID_Type == 1 ? node.Node_ID_Secondary : node.Node_ID_Primary;
}

} // namespace cfx
