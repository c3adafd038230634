// What one published SNMP object serves: its value read from the data area as its record of the SNMP table says.
#pragma once

#include "compiler/snmp_section.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cfx::sim {

struct ObjectValue {
    bool integer = false;
    std::int32_t number = 0;         // integer objects
    std::vector<std::uint8_t> bytes; // string objects

    bool operator==(const ObjectValue&) const = default;
};

// The field of `bits` bits (at most 64) that starts at bit `firstBit` of byte `address`, the data area read as one
// little-endian bit stream: bit 0 of the field is the lowest bit of its first byte, bit 8 the lowest bit of the
// next. Bits past the end of the area read as 0.
std::uint64_t readBitField(std::span<const std::uint8_t> area, std::size_t address, std::size_t firstBit,
                           std::size_t bits);

// An integer field after its conversion code: the FLOAT codes take the field's low 32 bits as an IEEE 754 single,
// scale it and round to the nearest integer (halves away from zero, clamped to the INTEGER range, NaN gives 0); the
// INT codes multiply the field; without a code the field is the number. Integers are served modulo 2^32 as
// two's complement, so a 32-bit field holding a signed number reads back signed.
std::int32_t convertedInteger(std::uint64_t field, std::uint8_t conversion);

// An integer record: its field converted; a string record: its bytes (size in bits / 8, rounded up) without
// trailing zero bytes, cut at the end of the area.
ObjectValue objectValue(const SnmpRecord& record, std::span<const std::uint8_t> area);

} // namespace cfx::sim
