// Which record of a meter's answer a compiled variable takes, as the converter chooses it, and the decade its post
// operation adds: shared by the simulated converter and the live view, so both read a record alike.
#pragma once

#include "compiler/image_model.h"
#include "scan/telegram_parser.h"

#include <cstdint>
#include <span>

namespace cfx {

// "By Type" (byPosition false): the first record of the same type, function, storage, tariff, subunit, VIFE code
// and, for a plain-text unit, the same text; "By Position": the record at the variable's position (from 1). Null
// when the answer has none.
const DataRecord* selectRecord(bool byPosition, const VariableImage& variable, std::span<const DataRecord> records);

// The post operation as a power of ten: 1..6 divide by 10^n, 7..12 multiply by 10^(n - 6), any other is none.
int postExponent(std::uint8_t operation);

} // namespace cfx
