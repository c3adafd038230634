// What one published SNMP object serves: its value read from the data area as its record of the SNMP table says.
#pragma once

#include "compiler/image_model.h"
#include "compiler/record_layout.h"
#include "snmp/served_value.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cfx::sim {

// The field of `bits` bits (at most 64) that starts at bit `firstBit` of byte `address`, the data area read as one
// little-endian bit stream: bit 0 of the field is the lowest bit of its first byte, bit 8 the lowest bit of the
// next. Bits past the end of the area read as 0.
std::uint64_t readBitField(std::span<const std::uint8_t> area, std::size_t address, std::size_t firstBit,
                           std::size_t bits);

// An integer record: its field after its conversion code (snmp/conversion_codes.h); a string record: its bytes
// (size in bits / 8, rounded up) without trailing zero bytes, cut at the end of the area.
ServedValue objectValue(const SnmpRecord& record, std::span<const std::uint8_t> area);

} // namespace cfx::sim
