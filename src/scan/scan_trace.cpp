// A capture's trace: each exchange as the lines the window and its CSV show, which meter each went to, and where a
// meter's records lie in its frames.
#include "scan/scan_trace.h"

#include "scan/telegram_parser.h"

#include <algorithm>
#include <array>

namespace cfx {
namespace {

// The bytes of a record from its DIF to its last data byte, as the parser read them.
std::size_t recordLength(const DataRecord& r)
{
    const bool unitText = (r.vif & 0x7F) == 0x7C;
    return 1 + r.difes.count + 1 + (unitText ? 1 + r.unitText.size() : 0) + r.vifes.count +
           (r.dataField() == kDataFieldVariable ? 1 : 0) + r.data.size();
}

} // namespace

std::string_view directionName(TraceDirection direction)
{
    constexpr std::array<std::string_view, 3> kWords{"out", "in", "time-out"};
    return kWords[static_cast<std::size_t>(direction)];
}

ScanTrace scanTrace(const std::vector<CapturedExchange>& exchanges)
{
    ExchangeOwners owners = exchangeOwners(exchanges);
    ScanTrace trace;
    trace.meters = std::move(owners.meters);
    trace.rows.reserve(exchanges.size() * 2);
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const CapturedExchange& e = exchanges[i];
        const auto meter = owners.meterOf[i];
        trace.rows.push_back({i, e.atMs, TraceDirection::Out, hexText(e.request), std::nullopt, meter});
        trace.rows.push_back({i, e.atMs + e.afterMs, e.answer ? TraceDirection::In : TraceDirection::TimeOut,
                              e.answer ? hexText(*e.answer) : std::string(), e.meaning, meter});
    }
    return trace;
}

std::vector<TraceRow> rowsOfMeter(const std::vector<TraceRow>& rows, std::optional<std::size_t> meter)
{
    if (!meter)
        return rows;
    std::vector<TraceRow> of;
    std::ranges::copy_if(rows, std::back_inserter(of), [&](const TraceRow& r) { return r.meter == meter; });
    return of;
}

std::optional<std::size_t> traceMeterOf(const std::vector<CapturedMeter>& meters, const TSlave_MBus& meter)
{
    // The result writes the identification number without its leading zeros.
    const auto number = [](const std::string& digits) {
        const auto first = digits.find_first_not_of('0');
        return first == std::string::npos ? std::string() : digits.substr(first);
    };
    const auto same = [&](const CapturedMeter& m) {
        return !m.silent && number(m.id) == number(meter.Secondary_Addresss) && m.manufacturer == meter.descManufacture;
    };
    // A meter whose frame names another address than it was asked at is still found by its identity.
    auto found = std::ranges::find_if(
        meters, [&](const CapturedMeter& m) { return same(m) && m.primary == meter.Primary_Addresss; });
    if (found == meters.end())
        found = std::ranges::find_if(meters, same);
    return found == meters.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found - meters.begin()));
}

std::optional<RecordBytes> recordBytes(const CapturedMeter& meter, std::size_t record)
{
    for (std::size_t t = 0; t < meter.telegrams.size(); ++t) {
        const std::vector<std::uint8_t>& frame = meter.telegrams[t];
        const ParsedTelegram parsed = parseTelegram(frame);
        if (record >= parsed.records.size()) {
            record -= parsed.records.size();
            continue;
        }
        const DataRecord& r = parsed.records[record];
        const auto end = static_cast<std::size_t>(r.data.data() - frame.data()) + r.data.size();
        return RecordBytes{t, end - recordLength(r), end};
    }
    return std::nullopt;
}

std::string traceCsv(const std::vector<TraceRow>& rows)
{
    // No field holds a comma, a quote or a line break, so none needs quoting.
    std::string csv = "Time (ms),Direction,Bytes,Meaning\r\n";
    for (const TraceRow& r : rows) {
        csv += std::to_string(r.atMs) + ',' + std::string(directionName(r.direction)) + ',' + r.bytes + ',' +
               std::string(r.meaning ? meaningName(*r.meaning) : std::string_view()) + "\r\n";
    }
    return csv;
}

} // namespace cfx
