// The general record (bank.bin) and the model record (bank1.bin), and the 2048-byte block that stores a record.
#pragma once

#include "common/byte_writer.h"
#include "compiler/record_layout.h"

#include <array>
#include <cstdint>
#include <span>

namespace cfx {

inline constexpr std::size_t kBlockSize = 2048;
inline constexpr std::size_t kChecksumOffset = 2044;
inline constexpr std::uint8_t kSectionMarker = 0xC0;

// Both records with their initial values.
struct ImageRecords {
    ImageRecords();

    std::array<std::uint8_t, general::kSize> general{};
    std::array<std::uint8_t, model::kSize> model{};
};

// Writes each field's value at its offset.
void writeFixedFields(ByteWriter& out, std::span<const FixedField> fields);

// Sum of the bytes 0..2043, each unsigned, in 32 bits.
std::uint32_t blockChecksum(std::span<const std::uint8_t, kBlockSize> block);

// The record, zero padding up to 2044, then the checksum.
std::array<std::uint8_t, kBlockSize> parameterBlock(std::span<const std::uint8_t> record);

} // namespace cfx
