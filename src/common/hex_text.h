// Bytes written as hexadecimal pairs, blanks allowed between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cfx {

// Nothing when a character is not a hex digit or a blank, or the digits do not pair up.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);

} // namespace cfx
