// A scan's capture: its settings, the meters it found with their frames, and every exchange on the line, kept as
// a simulator meters file with more in it.
#pragma once

#include "common/result.h"
#include "scan/scan_settings.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

// What an answer was; each with the word the file uses for it.
enum class ExchangeMeaning {
    Reply,       // the converter's reply to one of its own commands
    Acknowledge, // E5
    LongFrame,   // a valid RSP_UD long frame
    NoSlave,     // the converter's NO_SLAVE: nobody answered on the line
    Garbled,     // bytes that are none of the above
    Collision,   // the same, to a selection or the selected meter: several meters answered at once
    TimeOut,     // no answer in time
};

std::string_view meaningName(ExchangeMeaning meaning);
std::optional<ExchangeMeaning> meaningNamed(std::string_view name);

// The meaning of an answer (none for a time-out) to a request.
ExchangeMeaning exchangeMeaning(std::span<const std::uint8_t> request,
                                const std::optional<std::vector<std::uint8_t>>& answer);

struct CapturedExchange {
    std::uint32_t atMs = 0; // since the scan started
    std::vector<std::uint8_t> request;
    std::optional<std::vector<std::uint8_t>> answer;
    std::uint32_t afterMs = 0; // how long the answer took, or how long was waited for none
    ExchangeMeaning meaning = ExchangeMeaning::TimeOut;

    bool operator==(const CapturedExchange&) const = default;
};

// The longest answer delay a meters file takes, in milliseconds.
inline constexpr std::uint32_t kLongestReplyDelayMs = 5000;

// A meter as the meters file has it; identity fields a silent meter never told keep the file's defaults.
struct CapturedMeter {
    std::uint8_t primary = 0;
    std::string id = "00000000";
    std::string manufacturer = "AAA";
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    std::vector<std::vector<std::uint8_t>> telegrams; // in frame-count order, as received
    std::uint32_t replyDelayMs = 0;
    std::uint32_t answersEvery = 1;
    bool silent = false; // acknowledged, but never sent a frame

    bool operator==(const CapturedMeter&) const = default;
};

enum class CaptureResult { Complete, Stopped, Failed };

using CaptureTime = std::chrono::sys_time<std::chrono::milliseconds>;

struct Capture {
    ScanSettings settings; // all but the decimal separator, which is not the line's
    CaptureTime started{};
    CaptureTime ended{};
    CaptureResult result = CaptureResult::Complete;
    std::vector<CapturedMeter> meters;
    std::vector<CapturedExchange> exchanges;
};

// The meters the exchanges show, in the order they were first seen: by the address a primary search asked, or
// by the selection a secondary search made.
std::vector<CapturedMeter> metersOf(const std::vector<CapturedExchange>& exchanges);

// The meters as metersOf has them, and which of them each exchange went to: none for the converter's own commands,
// a reset, an address where nobody answered, or a collision.
struct ExchangeOwners {
    std::vector<CapturedMeter> meters;
    std::vector<std::optional<std::size_t>> meterOf; // one per exchange, an index into meters
};
ExchangeOwners exchangeOwners(const std::vector<CapturedExchange>& exchanges);

// A scan run on a clock shortened by timeScale (the command line's --time-scale) counted scaled milliseconds; the
// capture keeps real ones, the delays the simulator's line waits.
void unscaleCaptureTimes(Capture& capture, double timeScale);

// "2027-01-03T09:45:12.345Z", and back.
std::string isoTime(CaptureTime time);
std::optional<CaptureTime> parseIsoTime(std::string_view text);

// Bytes as upper-case hexadecimal pairs separated by blanks.
std::string hexText(std::span<const std::uint8_t> bytes);

std::string captureXml(const Capture& capture);
Status writeCapture(const std::filesystem::path& path, const Capture& capture);
// Fails, naming the file and what is wrong, for anything but a whole capture.
Result<Capture> readCapture(const std::filesystem::path& path);

} // namespace cfx
