// How the simulated converter codes a meter's value into the data area: the post operation's decade, integers,
// IEEE singles, BCD, the six-byte time point, and the fixed map's texts.
#pragma once

#include "compiler/image_model.h"
#include "scan/telegram_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cfx::sim {

// Variable map: the value in the variable's own bytes. A conversion that needs a number or a date applies only
// when the record holds one; otherwise the record's bytes are written as they came.
std::vector<std::uint8_t> codedValue(const VariableImage& v, const DataRecord& record, std::size_t size);

// Fixed map: the same value as a text; dates and texts as Scan & Decode shows them.
std::string valueText(const VariableImage& v, const DataRecord& record);

// A text in a field of `width` bytes, cut or zero-padded.
std::vector<std::uint8_t> textField(std::string_view text, std::size_t width);

// An integer in `size` bytes, least significant first.
std::vector<std::uint8_t> littleEndian(std::int64_t value, std::size_t size);

} // namespace cfx::sim
