// The M-Bus link layer through the converter: the frames the scanner builds, how answers are judged,
// and the time-outs (EN 13757-2, FT1.2).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cfx::link {

inline constexpr std::uint16_t kConverterPort = 10000;
inline constexpr std::size_t kAnswerBufferSize = 2051;

// Converter commands and their replies; a reply matches only as a whole (line breaks are LF then CR).
inline constexpr std::string_view kEnableAnalyzer = "Korvex_Enable_Analyzer_Mode";
inline constexpr std::string_view kAnalyzerEnabled = "\n\rAnalyzer_Mode Enabled!\n\r";
inline constexpr std::string_view kDisableAnalyzer = "Korvex_Disable_Analyzer_Mode";
inline constexpr std::string_view kAnalyzerDisabled = "\n\rAnalyzer_Mode Disabled!\n\r";
inline constexpr std::string_view kParametersDone = "\n\rDone!";
inline constexpr std::string_view kNoSlave = "NO_SLAVE\n\r";

inline constexpr std::uint8_t kBroadcastAddress = 0xFF;
inline constexpr std::uint8_t kSelectedAddress = 0xFD; // the meter selected by its secondary address

using Frame = std::vector<std::uint8_t>;

// "Use Fix C Field": off, or the C field fixed to 0x5X or 0x7X.
enum class FixedCField { Off, C5x, C7x };

// The identification-number digits of a secondary search, most significant first; -1 is a wildcard.
using SearchDigits = std::array<std::int8_t, 8>;

Frame Make_SND_NKE(std::uint8_t address);
Frame Make_REQ_UD2(std::uint8_t address, int frameIndex, FixedCField fixedC);
Frame Make_App_Reset(std::uint8_t address, FixedCField fixedC);
Frame Make_Select_Sec_Add(const SearchDigits& digits, FixedCField fixedC);
// Parity index of the dialog: 0 none, 1 even, 2 odd.
Frame Make_Set_MBus_Par(std::uint32_t baudrate, int parity);

bool isSingleAck(std::span<const std::uint8_t> answer);
bool isNoSlave(std::span<const std::uint8_t> answer);
// More than 21 bytes, 68 L L 68 … CS 16 with a matching checksum; the L field is not compared with the length.
bool isValidLongFrame(std::span<const std::uint8_t> answer);
bool replyEquals(std::span<const std::uint8_t> answer, std::string_view expected);

// Milliseconds an exchange may wait for its answer; addTimeout is 10000 for a remote scan.
std::int32_t commandTimeout(std::int32_t addTimeout);
std::int32_t shortAnswerTimeout(std::int32_t baudrate, std::int32_t addTimeout);
std::int32_t longFrameTimeout(std::int32_t baudrate, std::int32_t addTimeout);

// True once now is past start + timeout, and also when the 32-bit tick counter has wrapped since start.
bool Time_Out_Elapsed(std::uint32_t now, std::uint32_t start, std::int32_t timeout);

} // namespace cfx::link
