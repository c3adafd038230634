// A capture's trace: each exchange as the lines the window and its CSV show, which meter each went to, and where a
// meter's records lie in its frames.
#pragma once

#include "scan/capture.h"
#include "scan/telegram_decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

enum class TraceDirection {
    Out,     // the master's request
    In,      // the answer
    TimeOut, // no answer: the line where the wait ended
};

// "out", "in", "time-out": the CSV's words.
std::string_view directionName(TraceDirection direction);

struct TraceRow {
    std::size_t exchange = 0; // in the capture's exchanges
    std::uint32_t atMs = 0;   // since the scan started
    TraceDirection direction = TraceDirection::Out;
    std::string bytes;                      // hexadecimal pairs; empty for a time-out
    std::optional<ExchangeMeaning> meaning; // of the answer; none on a request's line
    std::optional<std::size_t> meter;       // in the trace's meters

    bool operator==(const TraceRow&) const = default;
};

struct ScanTrace {
    std::vector<CapturedMeter> meters; // as the capture's exchanges show them
    std::vector<TraceRow> rows;        // in time order within each exchange, exchanges as captured
};

ScanTrace scanTrace(const std::vector<CapturedExchange>& exchanges);

// The rows of one meter's exchanges; every row for none.
std::vector<TraceRow> rowsOfMeter(const std::vector<TraceRow>& rows, std::optional<std::size_t> meter);

// The trace's meter that a meter of the scan result is: the same primary address, identification number and
// manufacturer.
std::optional<std::size_t> traceMeterOf(const std::vector<CapturedMeter>& meters, const TSlave_MBus& meter);

// Where one decoded record lies: its meter's frame, and the bytes from its DIF to its last data byte.
struct RecordBytes {
    std::size_t telegram = 0;
    std::size_t begin = 0;
    std::size_t end = 0; // one past the last byte

    bool operator==(const RecordBytes&) const = default;
};

// The record at this index of the meter's records as its frames decode them in order; none past the last one.
std::optional<RecordBytes> recordBytes(const CapturedMeter& meter, std::size_t record);

// RFC 4180: one header line, then one line per row, CRLF-ended; times in whole milliseconds, so a spreadsheet in
// any locale reads them as numbers.
std::string traceCsv(const std::vector<TraceRow>& rows);

} // namespace cfx
