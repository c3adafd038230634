// The small loading protocol between the stand-in update tool and the simulated converter, on the boot port.
//
// A load is a session: the tool opens it, sends each file as data chunks and an end, and commits it; only a
// committed session changes what the converter holds. Every datagram starts with the 8 bytes "CFXBOOT2", a kind
// byte and the session number the tool chose:
//   "CFXBOOT2" | kind u8 | session u32 | start address u32 | offset u32 | total size u32 | name length u8 | name
//   | data (<= 1024; chunks start at multiples of 1024 and are whole but for the last)
// and the converter answers each with
//   "CFXBOOT2" | kind u8 | session u32 | offset u32 | status u8 | reason (UTF-8 text, up to the end)
// All numbers are little-endian. The tool repeats an unanswered datagram; the converter answers a repeat as it
// answered the first (a file already ended, a session already committed).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfx::boot {

// The converter's boot port, where the update tool loads it.
inline constexpr std::uint16_t kBootPort = 2008;
inline constexpr std::string_view kMagic = "CFXBOOT2";
inline constexpr std::uint8_t kData = 1;
inline constexpr std::uint8_t kEnd = 2;
inline constexpr std::uint8_t kOpen = 3;
inline constexpr std::uint8_t kCommit = 4;
inline constexpr std::uint8_t kAbort = 5;
inline constexpr std::size_t kChunk = 1024;

enum class Status : std::uint8_t {
    Accepted = 0,
    Refused = 1,      // malformed, a file the converter does not hold, above a size limit, data that does not fit
    Busy = 2,         // another tool's session is open
    Incomplete = 3,   // a file ended before every byte of it arrived
    NoSession = 4,    // no open session has that number
    NotCommitted = 5, // the session's files were not taken: the converter keeps what it held
};

struct Message {
    std::uint8_t kind = kData;
    std::uint32_t session = 0;
    std::uint32_t startAddress = 0;
    std::uint32_t offset = 0;
    std::uint32_t total = 0;
    std::string name;
    std::vector<std::uint8_t> data;
};

// How a NotCommitted answer's reason ends when the converter could not go back to what it had: what runs then.
inline constexpr std::string_view kLoadRunsUnstored = "the one loaded runs, though the store does not hold it";
inline constexpr std::string_view kNothingRuns = "no configuration runs";

struct Answer {
    std::uint8_t kind = 0;
    std::uint32_t session = 0;
    std::uint32_t offset = 0;
    Status status = Status::Refused;
    std::string reason;
};

std::vector<std::uint8_t> encode(const Message& m);
std::optional<Message> decode(std::span<const std::uint8_t> datagram);

std::vector<std::uint8_t> encode(const Answer& a);
std::optional<Answer> decodeAnswer(std::span<const std::uint8_t> datagram);

} // namespace cfx::boot
