// Bytes written as hexadecimal pairs, blanks allowed between them.
#include "common/hex_text.h"

#include <cctype>

namespace cfx {

std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair, 0 to 15, until its partner comes; -1 means none is waiting.
    // Blanks leave it alone, so "4 1" is still the byte 0x41.
    int high = -1;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // Setting bit 0x20 turns 'F' into 'f', which gives 15.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

} // namespace cfx
