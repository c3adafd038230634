// The general record (bank.bin) and the model record (bank1.bin), and the 2048-byte block that stores a record.
#pragma once

#include "common/byte_writer.h"

#include <array>
#include <cstdint>
#include <span>

namespace cfx {

inline constexpr std::size_t kGeneralRecordSize = 332;
inline constexpr std::size_t kModelRecordSize = 880;
inline constexpr std::size_t kBlockSize = 2048;
inline constexpr std::size_t kChecksumOffset = 2044;
inline constexpr std::uint8_t kSectionMarker = 0xC0;

// Model record offsets written by other parts of the compile.
namespace model {
inline constexpr std::size_t kReadTableCount = 760;
inline constexpr std::size_t kWriteTableCount = 764;
inline constexpr std::size_t kSnmpTableAddress = 768;
inline constexpr std::size_t kSnmpTableAddress2 = 772;
inline constexpr std::size_t kMapStyle = 876;
} // namespace model

// Both records with their initial values.
struct ImageRecords {
    ImageRecords();

    std::array<std::uint8_t, kGeneralRecordSize> general{};
    std::array<std::uint8_t, kModelRecordSize> model{};
};

// Sum of the bytes 0..2043, each unsigned, in 32 bits.
std::uint32_t blockChecksum(std::span<const std::uint8_t, kBlockSize> block);

// The record, zero padding up to 2044, then the checksum.
std::array<std::uint8_t, kBlockSize> parameterBlock(std::span<const std::uint8_t> record);

} // namespace cfx
