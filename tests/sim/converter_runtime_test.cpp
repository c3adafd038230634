// The simulated converter at work: what it puts on the M-Bus line and what it makes of the answers in its data area.
#include "sim/image/converter_runtime.h"
#include "sim/line/simulated_line.h"
#include "support/hex.h"
#include "support/telegram.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace cfx;
using cfx::test::telegram;
using cfx::test::TempDir;
using cfx::test::toHex;

namespace {

// A value whose two notations are easy to tell apart: the variable map holds the single byte EE,
// the fixed map the text "238" for the same number.
constexpr std::uint8_t kErrorCode = 0xEE;

// Meters on a simulated line; every frame the converter puts on it is recorded, and the line can be cut.
struct Line {
    // Goes through a real meters file, so the XML is parsed by the simulator's own loader. A
    // failed load is recorded as a test failure but does not end the test; the empty MetersFile
    // then keeps the line pointer from being null when a frame is exchanged.
    explicit Line(const std::string& meters)
    {
        test::writeBytes(folder / "meters.xml", "<Meters>" + meters + "</Meters>");
        auto loaded = sim::loadMeters(folder / "meters.xml");
        EXPECT_TRUE(loaded) << loaded.error();
        line = std::make_unique<sim::SimulatedLine>(loaded ? std::move(*loaded) : sim::MetersFile{});
    }

    // The callback keeps a pointer to this Line, so the Line must stay where it is and outlive the
    // runtime that was given the callback.
    sim::ConverterRuntime::Exchange exchange()
    {
        return [this](std::span<const std::uint8_t> frame) -> std::optional<std::vector<std::uint8_t>> {
            // Recorded before the cut is looked at, so a request sent into a cut line still shows
            // up in the list of frames.
            sent.push_back(toHex(frame));
            if (cut)
                return std::nullopt;
            return line->exchange(frame);
        };
    }

    TempDir folder;
    std::unique_ptr<sim::SimulatedLine> line;
    std::vector<std::string> sent;
    bool cut = false;
};

// The default number is the one the secondary-address tests select, 12345678. The records are hex
// text and go into a single telegram, so a reading of this meter ends after one frame.
std::string meter(int primary, const std::string& records, const std::string& id = "12345678")
{
    return test::meterXml(primary, id, "KAM", {telegram(id, "KAM", 1, 4, records)});
}

// The end is exclusive: start 4 and size 4 give end 8, where the next slot may begin. A size of 0
// makes an empty slot, for a variable that is meant to be missed. Positions count from 1.
VariableImage variable(std::uint16_t start, std::uint16_t size, std::uint8_t position = 1)
{
    VariableImage v;
    v.start = start;
    v.end = static_cast<std::uint16_t>(start + size);
    v.position = position;
    return v;
}

// With list type 1 a variable is found by its position in the answer, with 0 by its type,
// function, storage number and the other attributes. Up to four frames are read unless a test
// lowers the limit.
NodeImage node(std::uint32_t address, std::vector<VariableImage> variables, std::uint8_t listType = 1)
{
    NodeImage n;
    n.address = address;
    n.listType = listType;
    n.framesToRead = 4;
    n.variables = std::move(variables);
    return n;
}

// Value-initialised, so what is not set here is zero or its default. The delay of 3600 matters
// where run() pauses between cycles; tests that call runCycle() themselves never wait for it.
ConfigurationImage image(std::vector<NodeImage> nodes, bool variableMap = true)
{
    ConfigurationImage i{};
    i.model.variableMap = variableMap;
    i.section.nodes = std::move(nodes);
    TrailerImage trailer{};
    trailer.requestDelay = 3600;
    trailer.nodeStateErrorCode = kErrorCode;
    i.section.trailer = trailer;
    return i;
}

// The snapshot is kept in a local because the span points into it until toHex is done. The range
// asked for has to lie within the data area, since subspan does not check it.
std::string area(const sim::DataArea& a, std::size_t start, std::size_t size)
{
    const auto bytes = a.snapshot();
    return toHex(std::span(bytes).subspan(start, size));
}

// Built from a pair of iterators, so NUL bytes stay in the string and the padding of a text can be
// compared too.
std::string text(const sim::DataArea& a, std::size_t start, std::size_t size)
{
    const auto bytes = a.snapshot();
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
}

// One node on primary address 5 with the variables given, one cycle over a meter sending the records.
struct OneCycle {
    // The runtime is initialised from line, data and log, and members are constructed in the order
    // they are declared, not in the order of this list. It therefore has to stay the last member;
    // moved up, it would be given objects that do not exist yet.
    OneCycle(const std::string& records, std::vector<VariableImage> variables, bool variableMap = true)
        : line(meter(5, records)),
          runtime(image({node(5, std::move(variables))}, variableMap), data, log, line.exchange(), 0)
    {
        runtime.runCycle();
    }
    Line line;
    sim::DataArea data;
    sim::SimLog log;
    sim::ConverterRuntime runtime;
};

} // namespace

// Runs each row in a converter of its own, with one variable at position 1. Since the record is
// found by position, the type does not select it here but still matters for the conversion: the
// same date record gives six time point bytes with type 20 and its raw number with the default
// type 2. Where flags compete, the table fixes the winner: kForceInt32 beats kFloat, and a text
// ignores both kBcdToInt and kFloat.
TEST(ConverterRuntime, CodesValuesInTheVariableMapAsTheirConversionsSay)
{
    using namespace variable_flags;
    // The post operations seen in this table and the fixed map's are powers of ten: 1, 2 and 3
    // divide by 10, 100 and 1000, while 7, 8 and 9 multiply by the same. The time point is
    // unpacked from bit fields: in 1E 0C 4F 23 the minute is 1E (30), the hour 0C (12), the day
    // the low five bits of 4F (15), the month the low four bits of 23 (3), and the year 18 is put
    // together from the high bits of both. They are stored year first, with 00 as the sixth byte.
    const struct {
        const char* record;
        std::uint16_t size;
        std::uint8_t flags;
        std::uint8_t postOperation;
        const char* expected;
        std::uint8_t type = 2;
    } cases[] = {
        {"04 13 E8 03 00 00", 4, 0, 0, "E8 03 00 00"},
        {"04 13 E8 03 00 00", 4, 0, 2, "0A 00 00 00"},         // : 100
        {"04 13 E6 FB FF FF", 4, 0, 2, "F5 FF FF FF"},         // -1050 : 100 is -10.5, rounded away from 0
        {"04 13 E8 03 00 00", 4, 0, 8, "A0 86 01 00"},         // * 100
        {"04 13 78 56 34 12", 4, kSwap, 0, "12 34 56 78"},     // the slot's bytes reversed
        {"04 13 78 56 34 12", 2, 0, 0, "78 56"},               // a smaller slot keeps the low bytes
        {"02 13 FE FF", 4, 0, 0, "FE FF FF FF"},               // a larger one the sign
        {"0C 13 78 56 34 12", 4, 0, 0, "78 56 34 12"},         // BCD stays BCD
        {"0C 13 78 56 34 12", 4, kBcdToInt, 0, "4E 61 BC 00"}, // 12345678
        {"0C 13 78 56 34 12", 4, 0, 2, "57 34 12 00"},         // 123456.78 rounded, in BCD again
        {"0A 13 34 F2", 2, kBcdToInt, 0, "16 FF"},             // -234
        {"02 13 FE FF", 4, kForceInt32, 0, "FE FF FF FF"},     // -2
        {"04 13 E8 03 00 00", 4, kFloat, 0, "00 00 7A 44"},    // 1000.0f
        {"04 13 E8 03 00 00", 4, kFloat, 3, "00 00 80 3F"},    // 1.0f after : 1000
        {"04 13 E8 03 00 00", 4, kForceInt32 | kFloat, 0, "E8 03 00 00"},
        {"05 13 00 00 C0 3F", 4, 0, 0, "00 00 C0 3F"},                     // a real stays a float
        {"05 13 00 00 C0 3F", 4, 0, 7, "00 00 70 41"},                     // 15.0f after * 10
        {"05 13 00 00 C0 3F", 4, kForceInt32, 0, "02 00 00 00"},           // 1.5 rounded away from 0
        {"04 6D 1E 0C 4F 23", 6, kTimePoint6, 0, "12 03 0F 0C 1E 00", 20}, // 15/03/18 12:30
        {"04 6D 1E 0C 4F 23", 6, kTimePoint6 | kSwap, 0, "00 1E 0C 0F 03 12", 20},
        {"02 6C 2F 23", 6, kTimePoint6, 0, "11 03 0F 00 00 00", 20},    // a date alone: 15/03/17
        {"04 6D 1E 0C 4F 23", 4, kTimePoint6, 0, "1E 0C 4F 23"},        // not a time point variable: the number
        {"0D 78 03 43 42 41", 4, kBcdToInt | kFloat, 0, "43 42 41 00"}, // a text: its bytes as sent
        {"0D 13 C2 34 12", 4, 0, 2, "12 00 00 00"},                     // variable-length BCD is BCD: 1234 : 100
        {"0D 13 D2 34 12", 4, kBcdToInt, 0, "2E FB FF FF"},             // negative by its LVAR: -1234
        {"0D 13 E2 34 12", 4, kBcdToInt, 0, "34 12 00 00"},             // variable-length binary: as sent
    };
    for (const auto& c : cases) {
        VariableImage v = variable(0, c.size);
        v.flags = c.flags;
        v.postOperation = c.postOperation;
        v.type = c.type;
        const OneCycle run(c.record, {v});
        EXPECT_EQ(area(run.data, 0, c.size), c.expected)
            << c.record << " flags " << int{c.flags} << " post " << int{c.postOperation};
        // A new data area reads as zeros, so a value written wider than its slot would show in
        // these four bytes, as the upper half of 78 56 34 12 would in the slot of two.
        EXPECT_EQ(area(run.data, c.size, 4), "00 00 00 00") << "nothing beyond the slot: " << c.record;
    }
}

// Without the variable map a value is written as decimal text and a division moves the decimal
// point instead of rounding: 1234 with post operation 2 becomes "12.34", where the variable map
// would keep 12. The largest 64-bit number must come out digit for digit, which a detour through a
// double would not allow.
TEST(ConverterRuntime, WritesTextsInTheFixedMap)
{
    const struct {
        const char* record;
        std::uint8_t postOperation;
        const char* expected;
    } cases[] = {
        {"04 13 E8 03 00 00", 0, "1000"},
        {"04 13 D2 04 00 00", 2, "12.34"},
        {"04 13 2E FB FF FF", 1, "-123.4"},
        {"04 13 E8 03 00 00", 9, "1000000"},
        {"0C 13 78 56 34 12", 0, "12345678"},
        {"05 13 00 00 C0 3F", 0, "1.5"},
        {"04 6D 1E 0C 4F 23", 0, "15/03/18 12:30"},
        {"07 13 FF FF FF FF FF FF FF 7F", 0, "9223372036854775807"},
        {"0D 78 03 43 42 41", 0, "ABC"},
        {"0D 13 D2 34 12", 0, "-1234"}, // the number without its unit's scale, as for fixed lengths
    };
    for (const auto& c : cases) {
        VariableImage v = variable(0, 20);
        v.postOperation = c.postOperation;
        const OneCycle run(c.record, {v}, false);
        // The whole slot is compared, so the rest after the text must be NUL. An expected text
        // longer than 20 characters would make the unsigned padding length wrap round, so new rows
        // have to fit the slot.
        EXPECT_EQ(text(run.data, 0, 20), std::string(c.expected) + std::string(20 - std::strlen(c.expected), '\0'))
            << c.record;
    }
}

// One answer carries all the records and one node asks for all the cases, so a wrong match shows
// by its value, which is different for each record. An expected 0 means that nothing matched and
// the slot was left alone: no record has type 3 or function 3, and "Vk" must not be satisfied by
// the unit text "V".
TEST(ConverterRuntime, FindsVariablesByType)
{
    // Records told apart by type, function, storage number, tariff, unit, extension code and unit text.
    const std::string records = "04 13 E8 03 00 00 "          // volume 1000
                                "14 13 D0 07 00 00 "          // maximum 2000
                                "24 13 B8 0B 00 00 "          // minimum 3000
                                "44 13 A0 0F 00 00 "          // storage 1: 4000
                                "84 10 13 88 13 00 00 "       // tariff 1: 5000
                                "84 40 13 70 17 00 00 "       // unit 1: 6000
                                "04 93 3B 58 1B 00 00 "       // forward flow only (extension code 95): 7000
                                "04 FD 17 40 1F 00 00 "       // error flags (type 19, extension code 18): 8000
                                "03 7C 03 68 57 6B 28 23 00 " // unit text "kWh": 9000
                                "03 7C 01 56 10 27 00 "       // unit text "V": 10000
                                "03 6F 11 27 00";             // no type (a scan saves 65535): 10001
    const struct {
        std::uint8_t type, function;
        std::uint32_t storage, tariff;
        std::uint8_t unit, vife;
        const char* vifText; // as the image holds it: last character first
        std::uint32_t expected;
    } cases[] = {
        {2, 0, 0, 0, 0, 0, "", 1000},    {2, 1, 0, 0, 0, 0, "", 2000},   {2, 2, 0, 0, 0, 0, "", 3000},
        {2, 0, 1, 0, 0, 0, "", 4000},    {2, 0, 0, 1, 0, 0, "", 5000},   {2, 0, 0, 0, 1, 0, "", 6000},
        {2, 0, 0, 0, 0, 95, "", 7000},   {19, 0, 0, 0, 0, 18, "", 8000}, {21, 0, 0, 0, 0, 0, "hWk", 9000},
        {21, 0, 0, 0, 0, 0, "V", 10000}, {3, 0, 0, 0, 0, 0, "", 0},      {2, 3, 0, 0, 0, 0, "", 0},
        {255, 0, 0, 0, 0, 0, "", 10001}, {21, 0, 0, 0, 0, 0, "Vk", 0},
    };
    std::vector<VariableImage> variables;
    for (const auto& c : cases) {
        // Slots of four bytes back to back: the variable of case i starts at 4 * i, which is where
        // the check below reads it.
        VariableImage v = variable(static_cast<std::uint16_t>(4 * variables.size()), 4);
        v.type = c.type;
        v.function = c.function; // M-Bus coding: a Fun_Field of 1 (Minimum) reaches the image as 2
        v.storageNumber = c.storage;
        v.tariff = c.tariff;
        v.unit = c.unit;
        v.vife = c.vife;
        v.vifText.assign(c.vifText, c.vifText + std::strlen(c.vifText));
        variables.push_back(v);
    }
    Line line(meter(5, records));
    sim::DataArea data;
    sim::SimLog log;
    sim::ConverterRuntime runtime(image({node(5, variables, 0)}), data, log, line.exchange(), 0);
    runtime.runCycle();
    const auto bytes = data.snapshot();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Puts the low three bytes together, least significant first: 10 27 00 is 0x2710, or
        // 10000. That is enough for the largest value here, 10001; the fourth byte is not looked
        // at.
        const std::uint32_t value = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16;
        EXPECT_EQ(value, cases[i].expected) << "variable " << i + 1;
    }
}

// Positions run on across the frames of one reading: the first telegram holds positions 1 and 2,
// the second 3 and the third 4. With a limit of four frames the reading stops after three, because
// the third no longer announces more. With a limit of one, positions 3 and 4 are out of reach as
// well and their slots stay 0.
TEST(ConverterRuntime, FindsVariablesByPositionOverTheFramesRead)
{
    const std::string meters = test::meterXml(5, "12345678", "KAM",
                                              {telegram("12345678", "KAM", 1, 4, "01 13 01 01 13 02", true),
                                               telegram("12345678", "KAM", 1, 4, "01 13 03", true),
                                               telegram("12345678", "KAM", 1, 4, "01 13 04")});
    for (const std::uint8_t frames : {4, 1}) {
        Line line(meters);
        sim::DataArea data;
        sim::SimLog log;
        NodeImage n = node(5, {variable(0, 1, 1), variable(1, 1, 3), variable(2, 1, 4), variable(3, 1, 5)});
        n.framesToRead = frames;
        sim::ConverterRuntime runtime(image({n}), data, log, line.exchange(), 0);
        runtime.runCycle();
        if (frames == 4) {
            EXPECT_EQ(area(data, 0, 4), "01 03 04 00") << "position 5 is beyond the answer";
            EXPECT_EQ(line.sent, (std::vector<std::string>{"10 7B 05 80 16", "10 5B 05 60 16", "10 7B 05 80 16"}))
                << "the frame-count bit toggles; the last telegram ends the reading";
        } else {
            EXPECT_EQ(area(data, 0, 4), "01 00 00 00") << "a node cut after one frame reads only that";
            EXPECT_EQ(line.sent.size(), 1u);
        }
    }
}

// Five nodes, each with five bytes of the data area: the state at 5 * i and the identification
// number in the four bytes after it. The first meter is silent, the other four go through the
// combinations of bcdToInt and swap. For 12345678 the number is either its BCD digits, low byte
// first, or the integer 0x00BC614E, and swap reverses those four bytes.
TEST(ConverterRuntime, PublishesNodeStateAndIdentificationNumber)
{
    const struct {
        std::uint8_t bcdToInt, swap;
        const char* expected;
    } idents[] = {{0, 0, "78 56 34 12"}, {1, 0, "4E 61 BC 00"}, {0, 1, "12 34 56 78"}, {1, 1, "00 BC 61 4E"}};
    // Position 7 is just behind "<Meter ", so the attribute lands inside the opening tag. This
    // depends on meterXml starting its text with exactly that.
    std::string meters = test::meterXml(1, "87654321", "KAM", {}).insert(7, "silent=\"1\" ");
    std::vector<NodeImage> nodes;
    for (std::uint8_t i = 0; i <= std::size(idents); ++i) {
        const std::uint16_t at = 5 * i;
        // The variable asks for position 2 of a meter that sends one record, so the log has a
        // missing variable to report. Its slot is empty and lies at the start of the next node's
        // bytes, which it must not disturb.
        NodeImage n = node(i + 1u, {variable(at + 5u, 0, 2)});
        n.nodeState = n.identNum = true;
        n.nodeStateAddress = at;
        n.identAddress = at + 1u;
        if (i > 0) {
            n.bcdToInt = idents[i - 1].bcdToInt;
            n.swap = idents[i - 1].swap;
            meters += meter(i + 1, "01 13 07");
        }
        nodes.push_back(n);
    }
    Line line(meters);
    sim::DataArea data;
    // Filled with a value that is neither 0 nor the error code, so that a number left alone can be
    // told from one that was cleared.
    data.write(0, std::vector<std::uint8_t>(5, 0x11));
    TempDir folder;
    sim::SimLog log(folder / "sim.log");
    sim::ConverterRuntime runtime(image(nodes), data, log, line.exchange(), 0);
    runtime.runCycle();
    EXPECT_EQ(area(data, 0, 5), "EE 11 11 11 11") << "a silent meter: the error code, its number kept";
    for (std::size_t i = 0; i < std::size(idents); ++i) {
        EXPECT_EQ(area(data, 5 * (i + 1), 1), "00");
        EXPECT_EQ(area(data, 5 * (i + 1) + 1, 4), idents[i].expected) << "bcd " << int{idents[i].bcdToInt};
    }
    // The log object is still open at this point, so the checks need its lines to have reached the
    // file already.
    const std::string logged = test::readBytes(folder / "sim.log");
    EXPECT_NE(logged.find("poll node 1 (primary 1): no answer\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("poll node 2 (primary 2): 1 frame, 0 of 1 variables\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("poll node 2 (primary 2): variable 1 not in the answer\n"), std::string::npos) << logged;
}

// In the fixed map the state takes three characters at 0, the number eight at 3, and the variable
// follows at 11. The first cycle fails and leaves "238"; the second must overwrite all three
// characters, since a lone "0" without its padding would read as "038".
TEST(ConverterRuntime, FixedMapStateAndNumberAreTexts)
{
    Line line(meter(5, "01 13 07"));
    line.cut = true;
    sim::DataArea data;
    sim::SimLog log;
    NodeImage n = node(5, {variable(11, 20)});
    n.nodeState = n.identNum = true;
    n.identAddress = 3;
    sim::ConverterRuntime runtime(image({n}, false), data, log, line.exchange(), 0);
    runtime.runCycle();
    EXPECT_EQ(text(data, 0, 3), std::string("238"));
    line.cut = false;
    runtime.runCycle();
    // The literal is split because "\0" followed directly by "12" would be read as the octal
    // escape \012, a single character. The length is given because the text contains NULs.
    EXPECT_EQ(text(data, 0, 11), std::string("0\0\0"
                                             "12345678",
                                             11));
    EXPECT_EQ(text(data, 11, 2), std::string("7\0", 2));
}

// A failed reading changes the state byte and nothing else: 00 07 becomes EE 07, so whoever reads
// the data area has to look at the state to know that the value is old.
TEST(ConverterRuntime, KeepsTheLastValuesOfANodeThatStopsAnswering)
{
    Line line(meter(5, "01 13 07"));
    sim::DataArea data;
    sim::SimLog log;
    NodeImage n = node(5, {variable(1, 1)});
    n.nodeState = true;
    sim::ConverterRuntime runtime(image({n}), data, log, line.exchange(), 0);
    runtime.runCycle();
    EXPECT_EQ(area(data, 0, 2), "00 07");
    line.cut = true;
    runtime.runCycle();
    EXPECT_EQ(area(data, 0, 2), "EE 07");
}

// The turn advances once per reading, so the first variable alternates between 1 and 2 while the
// second stays at 3. The four combinations show that neither selecting the meter by its number nor
// an SND_NKE before the request starts the rotation over.
TEST(ConverterRuntime, ValuesChangeFromCycleToCycle)
{
    // The first answer frame turns between two telegrams, the second (after "more follows") stays.
    const auto t = [](const char* records, bool more) {
        return "<Telegram>" + telegram("12345678", "KAM", 1, 4, records, more) + "</Telegram>";
    };
    const std::string meters = "<Meter primary=\"5\" id=\"12345678\" manufacturer=\"KAM\" version=\"1\" medium=\"4\">"
                               "<Frame>" +
                               t("01 13 01", true) + t("01 13 02", true) + "</Frame>" + t("01 13 03", false) +
                               "</Meter>";
    for (const bool secondary : {false, true})
        for (const bool sndNke : {false, true}) {
            Line line(meters);
            sim::DataArea data;
            sim::SimLog log;
            NodeImage n = node(secondary ? 12345678 : 5, {variable(0, 1, 1), variable(1, 1, 2)});
            n.secondary = secondary;
            n.sendSndNke = sndNke;
            sim::ConverterRuntime runtime(image({n}), data, log, line.exchange(), 0);
            std::string seen;
            for (int cycle = 0; cycle < 4; ++cycle) {
                runtime.runCycle();
                seen += area(data, 0, 2) + " | ";
            }
            EXPECT_EQ(seen, "01 03 | 02 03 | 01 03 | 02 03 | ") << "secondary " << secondary << ", SND_NKE " << sndNke;
        }
}

// The order within a cycle is SND_NKE, selection, application reset, request; a selected meter is
// then addressed as FD. The frame-count bit carries over from cycle to cycle (7B, then 5B), but an
// SND_NKE to the meter's own address makes the next request 7B again, while in the last case,
// where it goes to FD, the bit still toggles. The byte before the closing 16 is the low byte of a
// sum: 7B + 05 is 80, and 40 + FD is 13D, so 3D.
TEST(ConverterRuntime, PutsTheNodesRequestsOnTheLine)
{
    const struct {
        bool secondary, sndNke, reset;
        std::vector<std::string> frames; // two cycles
    } cases[] = {
        {false, false, false, {"10 7B 05 80 16", "10 5B 05 60 16"}},
        {false,
         true,
         true,
         {"10 40 05 45 16", "68 03 03 68 73 05 50 C8 16", "10 7B 05 80 16", "10 40 05 45 16",
          "68 03 03 68 73 05 50 C8 16", "10 7B 05 80 16"}},
        {true,
         false,
         false,
         {"68 0B 0B 68 73 FD 52 78 56 34 12 FF FF FF FF D2 16", "10 7B FD 78 16",
          "68 0B 0B 68 73 FD 52 78 56 34 12 FF FF FF FF D2 16", "10 5B FD 58 16"}},
        {true,
         true,
         true,
         {"10 40 FD 3D 16", "68 0B 0B 68 73 FD 52 78 56 34 12 FF FF FF FF D2 16", "68 03 03 68 73 FD 50 C0 16",
          "10 7B FD 78 16", "10 40 FD 3D 16", "68 0B 0B 68 73 FD 52 78 56 34 12 FF FF FF FF D2 16",
          "68 03 03 68 73 FD 50 C0 16", "10 5B FD 58 16"}},
    };
    for (const auto& c : cases) {
        Line line(meter(5, "01 13 07"));
        sim::DataArea data;
        sim::SimLog log;
        NodeImage n = node(c.secondary ? 12345678 : 5, {variable(0, 1)});
        n.secondary = c.secondary;
        n.sendSndNke = c.sndNke;
        n.resetApp = c.reset;
        sim::ConverterRuntime runtime(image({n}), data, log, line.exchange(), 0);
        runtime.runCycle();
        runtime.runCycle();
        EXPECT_EQ(line.sent, c.frames) << "secondary " << c.secondary << ", SND_NKE " << c.sndNke;
        EXPECT_EQ(area(data, 0, 1), "07");
    }
}

// The number differs from the meter's in its last digit, so the selection stays unanswered. The
// converter must then send no request to FD, and the node gets the error code as if its meter had
// been silent.
TEST(ConverterRuntime, AnUnknownSecondaryAddressIsNotAsked)
{
    Line line(meter(5, "01 13 07"));
    sim::DataArea data;
    sim::SimLog log;
    NodeImage n = node(12345679, {variable(1, 1)});
    n.secondary = n.nodeState = true;
    sim::ConverterRuntime runtime(image({n}), data, log, line.exchange(), 0);
    runtime.runCycle();
    EXPECT_EQ(line.sent, std::vector<std::string>{"68 0B 0B 68 73 FD 52 79 56 34 12 FF FF FF FF D3 16"});
    EXPECT_EQ(area(data, 0, 2), "EE 00");
}

TEST(ConverterRuntime, AStopEndsThePauseBetweenCycles)
{
    Line line(meter(5, "01 13 07"));
    sim::DataArea data;
    sim::SimLog log;
    // The final argument is 1.0 here, where the tests that call runCycle() pass 0; together with
    // the image's delay of 3600 it gives the long pause that this test is about.
    sim::ConverterRuntime runtime(image({node(5, {variable(0, 1)})}), data, log, line.exchange(), 1.0);
    // Declared after the runtime and everything it uses, so that leaving the test early would stop
    // and join the thread before any of them is destroyed.
    std::jthread worker([&runtime](const std::stop_token& stop) { runtime.run(stop); });
    // Waits for the first cycle, but no longer than about five seconds (500 times 10 ms), so a
    // converter that never writes the value fails the check below instead of hanging the test.
    for (int i = 0; i < 500 && data.snapshot()[0] != 7; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(data.snapshot()[0], 7);
    // The pause is an hour long: the join below returns only because the stop ends it.
    worker.request_stop();
    // The join also has to come before the frames are counted: the worker appends to line.sent
    // without a lock, so it may be read only once the thread has ended. One frame then means that
    // the stop did not start another cycle.
    worker.join();
    EXPECT_EQ(line.sent.size(), 1u);
}
