// The 2048-byte parameter block that stores the general record (bank.bin) and the model record (bank1.bin).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cfx {

inline constexpr std::size_t kParameterBlockSize = 2048;
inline constexpr std::size_t kChecksumOffset = 2044;
inline constexpr std::uint8_t kSectionMarker = 0xC0;

// Sum of the bytes 0..2043, each unsigned, in 32 bits.
std::uint32_t blockChecksum(std::span<const std::uint8_t, kParameterBlockSize> block);

// The record, zero padding up to 2044, then the checksum.
std::array<std::uint8_t, kParameterBlockSize> parameterBlock(std::span<const std::uint8_t> record);

} // namespace cfx
