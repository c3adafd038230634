// Numbers and dotted IPv4 addresses as the user types them.
#include "common/number_input.h"

#include <limits>

namespace cfx {
namespace {

// Reads user text through one scanner, parse, which skips blanks, takes a sign and an optional
// hexadecimal prefix, then gathers digits up to a bound given by the caller. The public readers
// choose that bound and whether hexadecimal is allowed. The IPv4 reader runs the scanner on each
// dotted part. Failure comes back as an empty optional, which numberOrMinusOne turns into -1.
int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

std::optional<std::int64_t> parse(std::string_view text, bool allowHex, std::int64_t max)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (allowHex) {
        if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
            base = 16;
            ++i;
        } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
    }
    // Nothing is left after blanks, sign and prefix, so "", "-", "$" and "0x" are refused, while a
    // lone "0" stays decimal.
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so the most negative value fits too.
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -max - 1 : -max;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        // Tested before multiplying, so the next step cannot overflow. With a 32-bit bound,
        // "2147483648" stops at its last digit: (-2147483647 + 8) / 10 is -214748363, and
        // -214748364 lies below it. With a minus sign the limit is one lower and the digit fits.
        if (d < 0 || value < (limit + d) / base)
            return std::nullopt;
        value = value * base - d;
    }
    return negative ? value : -value;
}

} // namespace

std::optional<std::int32_t> parseNumber(std::string_view text)
{
    const auto value = parse(text, true, std::numeric_limits<std::int32_t>::max());
    return value ? std::optional<std::int32_t>(static_cast<std::int32_t>(*value)) : std::nullopt;
}

std::optional<std::int64_t> parseNumber64(std::string_view text)
{
    return parse(text, true, std::numeric_limits<std::int64_t>::max());
}

std::optional<std::int64_t> parseDecimal(std::string_view text)
{
    return parse(text, false, std::numeric_limits<std::int64_t>::max());
}

std::int32_t numberOrMinusOne(std::string_view text)
{
    return parseNumber(text).value_or(-1);
}

std::optional<std::array<std::uint8_t, 4>> parseDottedIPv4(std::string_view text)
{
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        // The first three parts need a dot after them and the last must have none, so "1.2.3" and
        // "1.2.3.4.5" both fail.
        if ((part < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        const auto value = parse(text.substr(0, dot), false, 255);
        // The bound of 255 still lets negatives down to -256 through parse, hence the test for
        // below zero.
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        octets[part] = static_cast<std::uint8_t>(*value);
        text = part < 3 ? text.substr(dot + 1) : std::string_view{};
    }
    return octets;
}

std::string dottedIPv4(const std::array<std::uint8_t, 4>& octets)
{
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

} // namespace cfx
