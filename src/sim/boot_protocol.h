// The small loading protocol between the stand-in update tool and the simulated converter, on the boot port.
//
// Every datagram starts with the 8 bytes "CFXBOOT1" and a kind byte. The tool sends, per file, data chunks
// (kind 1) and then an end (kind 2):
//   "CFXBOOT1" | kind u8 | start address u32 | offset u32 | total size u32 | name length u8 | name | data (<= 1024)
// and the converter acknowledges each with
//   "CFXBOOT1" | kind u8 | offset u32 | status u8 (0 accepted)
// All numbers are little-endian. The tool repeats an unacknowledged datagram up to three times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfx::boot {

inline constexpr std::string_view kMagic = "CFXBOOT1";
inline constexpr std::uint8_t kData = 1;
inline constexpr std::uint8_t kEnd = 2;
inline constexpr std::size_t kChunk = 1024;

struct Message {
    std::uint8_t kind = kData;
    std::uint32_t startAddress = 0;
    std::uint32_t offset = 0;
    std::uint32_t total = 0;
    std::string name;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> encode(const Message& m);
std::optional<Message> decode(std::span<const std::uint8_t> datagram);

std::vector<std::uint8_t> acknowledge(std::uint8_t kind, std::uint32_t offset, std::uint8_t status);
// The acknowledged kind and offset, when the datagram is an acceptance.
std::optional<std::pair<std::uint8_t, std::uint32_t>> accepted(std::span<const std::uint8_t> datagram);

} // namespace cfx::boot
