// Bytes as the tests read them: "C0 09 00 00".
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace cfx::test {

// Turns bytes into upper-case hex pairs separated by single blanks, and such text back into bytes;
// an empty input gives an empty result.
inline std::string toHex(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Room for a blank, two digits and the terminator.
    char part[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(part, sizeof part, out.empty() ? "%02X" : " %02X", b);
        out += part;
    }
    return out;
}

inline std::vector<std::uint8_t> fromHex(const std::string& text)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Blanks are optional: C009 and C0 09 both give two bytes.
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

} // namespace cfx::test
