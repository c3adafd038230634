// Numbers and dotted IPv4 addresses as the user types them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cfx {

// Decimal, or hexadecimal after "$", "x", "X", "0x" or "0X"; leading blanks skipped, a sign accepted.
// Anything else (trailing characters, no digits, outside 32 bits) is not a number.
std::optional<std::int32_t> parseNumber(std::string_view text);

// The same syntax with 64 bits, for numbers a file may hold beyond 32 bits.
std::optional<std::int64_t> parseNumber64(std::string_view text);

// Decimal only (leading blanks, a sign): numbers the converter reads as decimal.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// The value range checks use: a field that is not a number counts as -1, so it fails them.
std::int32_t numberOrMinusOne(std::string_view text);

// Four decimal parts separated by ".", each 0..255.
std::optional<std::array<std::uint8_t, 4>> parseDottedIPv4(std::string_view text);
inline bool isDottedIPv4(std::string_view text)
{
    return parseDottedIPv4(text).has_value();
}
// The address written back the same way, "a.b.c.d".
std::string dottedIPv4(const std::array<std::uint8_t, 4>& octets);

} // namespace cfx
