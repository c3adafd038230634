// The conversion codes of a published SNMP object: each code with its name, the access table's choice for it and
// the arithmetic the agent applies, one table for the compiler, the simulated agent, the live view and inspect.
#pragma once

#include "common/text.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace cfx {

struct ConversionCode {
    std::uint8_t code = 0;   // as the record stores it; 0 is none
    std::string_view name;   // "FLOAT * 10": what the compiler takes (any letter case) and what is shown
    std::string_view choice; // "Float * 10": as the access table's Conversion column offers it
    bool single = false;     // FLOAT: the field's low 32 bits as an IEEE 754 single; INT: the field as it is
    std::int32_t multiplier = 1;
    std::int32_t divisor = 1; // FLOAT only
};

// In the order the access table offers them, after "None".
inline constexpr std::array<ConversionCode, 10> kConversionCodes = {{
    {1, "FLOAT", "Float", true, 1, 1},
    {2, "FLOAT * 10", "Float * 10", true, 10, 1},
    {3, "FLOAT * 100", "Float * 100", true, 100, 1},
    {6, "FLOAT * 1000", "Float * 1000", true, 1000, 1},
    {4, "FLOAT / 10", "Float / 10", true, 1, 10},
    {5, "FLOAT / 100", "Float / 100", true, 1, 100},
    {7, "FLOAT / 1000", "Float / 1000", true, 1, 1000},
    {10, "INT * 10", "Int * 10", false, 10, 1},
    {9, "INT * 100", "Int * 100", false, 100, 1},
    {8, "INT * 1000", "Int * 1000", false, 1000, 1},
}};

// The access table's choice for no conversion; the compiler takes it, like any unknown text, as code 0.
inline constexpr std::string_view kNoConversionChoice = "None";

// The entry of a code, null for 0 or an unknown code.
inline const ConversionCode* conversionOf(std::uint8_t code)
{
    for (const ConversionCode& c : kConversionCodes)
        if (c.code == code)
            return &c;
    return nullptr;
}

// A row's Conversion text (trimmed, any letter case) as the record's code, 0 when none.
inline std::uint8_t conversionCode(std::string_view text)
{
    const std::string_view t = trimmed(text);
    for (const ConversionCode& c : kConversionCodes)
        if (equalsIgnoreCase(t, c.name))
            return c.code;
    return 0;
}

// The name of a code ("FLOAT * 10"), empty for 0 or an unknown code.
inline std::string_view conversionText(std::uint8_t code)
{
    const ConversionCode* c = conversionOf(code);
    return c != nullptr ? c->name : std::string_view();
}

// An integer field after its conversion code: FLOAT scales the single and rounds to the nearest integer (halves
// away from zero, clamped to the INTEGER range, NaN gives 0); INT multiplies the field; without a known code the
// field is the number. Integers are served modulo 2^32 as two's complement, so a 32-bit field holding a signed
// number reads back signed.
inline std::int32_t convertedInteger(std::uint64_t field, std::uint8_t code)
{
    const auto wrapped = [](std::uint64_t value) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    };
    const ConversionCode* c = conversionOf(code);
    if (c == nullptr)
        return wrapped(field);
    if (!c->single)
        return wrapped(field * static_cast<std::uint64_t>(c->multiplier));
    const auto single = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(field)));
    const double value = single * c->multiplier / c->divisor;
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

} // namespace cfx
