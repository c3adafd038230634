// What an SNMP object serves, as the simulated agent serves it and the live view reads it: a number or bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cfx {

struct ServedValue {
    bool integer = false;
    std::int64_t number = 0;         // INTEGER, Counter, Gauge … as served
    std::vector<std::uint8_t> bytes; // OCTET STRING as served
    bool operator==(const ServedValue&) const = default;
};

// A served value as text: an integer in decimal, a string as it is when printable, else its bytes in hex ("0A FF").
std::string servedText(const ServedValue& value);

} // namespace cfx
