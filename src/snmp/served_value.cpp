// Served values as text.
#include "snmp/served_value.h"

#include <algorithm>
#include <cstdio>

namespace cfx {

std::string servedText(const ServedValue& value)
{
    if (value.integer)
        return std::to_string(value.number);
    if (std::all_of(value.bytes.begin(), value.bytes.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }))
        return {value.bytes.begin(), value.bytes.end()};
    std::string text;
    for (const std::uint8_t byte : value.bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        text += pair;
    }
    text.pop_back();
    return text;
}

} // namespace cfx
