// The scan trace: the lines of each exchange, which meter each went to, where a record lies in its frame, the CSV.
#include "scan/scan_trace.h"
#include "scan/scripted_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cfx;
using namespace cfx::test::scripted;
using cfx::test::fromHex;
using cfx::test::meterXml;
using cfx::test::telegram;

namespace {

const std::string kVolume = "04 13 E8 03 00 00";

// Where a master's frame goes on the line; -1 for the converter's own commands.
int addressOf(const std::vector<std::uint8_t>& request)
{
    if (request.size() == 5 && request[0] == 0x10)
        return request[2];
    if (request.size() > 6 && request[0] == 0x68)
        return request[5];
    return -1;
}

} // namespace

// A primary search: every exchange to an address is its meter's, answered or not; the converter's commands and
// addresses where nobody answered are nobody's.
TEST(ScanTrace, PrimarySearchRowsAndTheirMeters)
{
    ScanSettings settings;
    settings.cutAfter = 1;
    const Line meters = simulatedLine({meterXml(1, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)}),
                                       meterXml(3, "33333333", "ELS", {telegram("33333333", "ELS", 2, 3, kVolume)})});
    const auto o = scan(settings, [&](const Bytes& sent) -> std::optional<Bytes> {
        return addressOf(sent) == 6 ? std::nullopt : meters(sent);
    });
    const std::vector<CapturedExchange>& exchanges = o.capture.exchanges;
    const ScanTrace trace = scanTrace(exchanges);
    EXPECT_EQ(trace.meters, metersOf(exchanges));
    ASSERT_EQ(trace.meters.size(), 2u);

    // Two lines each: the request when it went out, the answer (or the end of the wait) when it came.
    ASSERT_EQ(trace.rows.size(), 2 * exchanges.size());
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const CapturedExchange& e = exchanges[i];
        const TraceRow& out = trace.rows[2 * i];
        const TraceRow& back = trace.rows[2 * i + 1];
        EXPECT_EQ(out, (TraceRow{i, e.atMs, TraceDirection::Out, hexText(e.request), std::nullopt, out.meter}));
        EXPECT_EQ(back.atMs, e.atMs + e.afterMs);
        EXPECT_EQ(back.direction, e.answer ? TraceDirection::In : TraceDirection::TimeOut);
        EXPECT_EQ(back.bytes, e.answer ? hexText(*e.answer) : "");
        EXPECT_EQ(back.meaning, e.meaning);
        EXPECT_EQ(back.meter, out.meter);
        const int address = addressOf(e.request);
        const std::optional<std::size_t> expected = address == 1   ? std::optional<std::size_t>(0)
                                                    : address == 3 ? std::optional<std::size_t>(1)
                                                                   : std::nullopt;
        EXPECT_EQ(out.meter, expected) << hexText(e.request);
    }
    EXPECT_TRUE(std::ranges::any_of(trace.rows, [](const TraceRow& r) {
        return r.direction == TraceDirection::TimeOut && r.meaning == ExchangeMeaning::TimeOut;
    }));

    // The filter keeps one meter's lines in order; none keeps them all.
    const auto ofSecond = rowsOfMeter(trace.rows, 1);
    ASSERT_FALSE(ofSecond.empty());
    EXPECT_TRUE(std::ranges::all_of(ofSecond,
                                    [&](const TraceRow& r) { return addressOf(exchanges[r.exchange].request) == 3; }));
    EXPECT_TRUE(std::ranges::is_sorted(ofSecond, {}, &TraceRow::exchange));
    EXPECT_TRUE(
        std::ranges::any_of(ofSecond, [](const TraceRow& r) { return r.meaning == ExchangeMeaning::LongFrame; }));
    EXPECT_EQ(rowsOfMeter(trace.rows, std::nullopt), trace.rows);

    // Each meter of the scan's result is found in the trace.
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_EQ(traceMeterOf(trace.meters, o.results[0]), 0u);
    EXPECT_EQ(traceMeterOf(trace.meters, o.results[1]), 1u);
}

// A secondary search: the selection and the data requests to the selected address are the selected meter's; a
// collision is nobody's, and a meter selected again in a deeper search keeps its first place.
TEST(ScanTrace, SecondarySearchSelectionsAndCollisions)
{
    ScanSettings settings;
    settings.scanType = TScanType::saSecondaryAddress;
    settings.cutAfter = 1;
    const auto o = scan(settings, simulatedLine({
                                      meterXml(7, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)}),
                                      meterXml(8, "11111112", "ELS", {telegram("11111112", "ELS", 2, 3, kVolume)}),
                                  }));
    const ScanTrace trace = scanTrace(o.capture.exchanges);
    ASSERT_EQ(trace.meters.size(), 2u);
    for (const TraceRow& r : trace.rows) {
        if (r.meaning == ExchangeMeaning::Collision || r.meaning == ExchangeMeaning::Reply) {
            EXPECT_EQ(r.meter, std::nullopt) << r.bytes;
        }
    }
    for (std::size_t m = 0; m < 2; ++m) {
        const auto rows = rowsOfMeter(trace.rows, m);
        const auto answered = [&](ExchangeMeaning meaning) {
            return std::ranges::any_of(rows, [&](const TraceRow& r) { return r.meaning == meaning; });
        };
        EXPECT_TRUE(answered(ExchangeMeaning::Acknowledge)) << "its selection";
        EXPECT_TRUE(answered(ExchangeMeaning::LongFrame)) << "its data";
    }
    ASSERT_EQ(o.results.size(), 2u);
    for (const TSlave_MBus& result : o.results) {
        const auto meter = traceMeterOf(trace.meters, result);
        ASSERT_TRUE(meter) << result.Secondary_Addresss;
        EXPECT_EQ(trace.meters[*meter].id, result.Secondary_Addresss);
    }
    TSlave_MBus stranger = o.results[0];
    stranger.descManufacture = "ELS";
    EXPECT_EQ(traceMeterOf(trace.meters, stranger), std::nullopt);
    // The result writes the number without leading zeros; a frame naming another address is still its meter's.
    CapturedMeter leadingZeros;
    leadingZeros.primary = 4;
    leadingZeros.id = "00001234";
    leadingZeros.manufacturer = "KAM";
    leadingZeros.telegrams = {{0x68}};
    TSlave_MBus read;
    read.Primary_Addresss = 9;
    read.Secondary_Addresss = "1234";
    read.descManufacture = "KAM";
    EXPECT_EQ(traceMeterOf({leadingZeros}, read), 0u);
}

// A record's bytes from its DIF to its last data byte, across the meter's frames, past fillers, a plain-text
// unit and variable-length data.
TEST(ScanTrace, RecordBytesInTheirFrame)
{
    const std::string records = "04 13 E8 03 00 00 "          // volume: 19..25
                                "02 5A 2C 01 "                // flow temperature: 25..29
                                "2F "                         // filler
                                "02 FC 03 48 52 4B 74 0A 00 " // plain-text unit with a VIFE: 30..39
                                "0D 13 C2 34 12";             // variable-length BCD: 39..44
    CapturedMeter meter;
    meter.telegrams = {fromHex(telegram("11111111", "KAM", 1, 4, records, true)),
                       fromHex(telegram("11111111", "KAM", 1, 4, "01 FD 17 04"))};
    const struct {
        std::size_t record;
        std::optional<RecordBytes> expected;
    } cases[] = {
        {0, RecordBytes{0, 19, 25}}, {1, RecordBytes{0, 25, 29}}, {2, RecordBytes{0, 30, 39}},
        {3, RecordBytes{0, 39, 44}}, {4, RecordBytes{1, 19, 23}}, {5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordBytes(meter, c.record), c.expected) << c.record;
    EXPECT_EQ(recordBytes(CapturedMeter{}, 0), std::nullopt) << "a silent meter has no frame";
}

TEST(ScanTrace, CsvOneLinePerRowInMilliseconds)
{
    const std::vector<TraceRow> rows = {
        {0, 0, TraceDirection::Out, "10 40 05 45 16", std::nullopt, 0},
        {0, 96, TraceDirection::In, "E5", ExchangeMeaning::Acknowledge, 0},
        {1, 1200, TraceDirection::Out, "10 5B FE 59 16", std::nullopt, std::nullopt},
        {1, 3002, TraceDirection::TimeOut, "", ExchangeMeaning::TimeOut, std::nullopt},
    };
    EXPECT_EQ(traceCsv(rows), "Time (ms),Direction,Bytes,Meaning\r\n"
                              "0,out,10 40 05 45 16,\r\n"
                              "96,in,E5,acknowledge\r\n"
                              "1200,out,10 5B FE 59 16,\r\n"
                              "3002,time-out,,time-out\r\n");
    EXPECT_EQ(traceCsv({}), "Time (ms),Direction,Bytes,Meaning\r\n");
}
