// The telegram parser: header fields, record codes, data spans and numbers, without any display text.
#include "scan/telegram_parser.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cfx;
using cfx::test::fromHex;
using cfx::test::toHex;

namespace {

// An RSP_UD long frame from address 5 with the 12 header bytes and the data area given; the checksum is not read.
std::vector<std::uint8_t> longFrame(const std::string& headerHex, const std::string& dataAreaHex)
{
    // C field, address and CI field come first, so behind the four start bytes they take frame
    // offsets 4 to 6, the header 7 to 18, and the data area begins at 19.
    auto body = fromHex("08 05 72 " + headerHex + " " + dataAreaHex);
    // Counts from the C field through the last data byte. It has to fit in one byte, so header and
    // data area together may take at most 252 bytes.
    const auto length = static_cast<std::uint8_t>(body.size());
    std::vector<std::uint8_t> frame = {0x68, length, length, 0x68};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.insert(frame.end(), {0x00, 0x16});
    return frame;
}

// Numbers of more than one byte go low byte first: 78 56 34 12 is the identification number
// 12345678, 2D 2C the manufacturer 0x2C2D and CD AB the signature 0xABCD.
const std::string kHeader = "78 56 34 12 2D 2C 01 04 2A 10 CD AB";

std::vector<DataRecord> parse(const std::string& dataAreaHex, bool* lastTelegram = nullptr)
{
    // Static and never emptied, so the bytes outlive this call and the returned records stay
    // readable. When the outer vector grows it moves the inner ones, whose buffers keep their
    // address.
    static std::vector<std::vector<std::uint8_t>> areas; // the records point into their data area
    std::vector<DataRecord> records;
    const bool last = parseDataRecords(areas.emplace_back(fromHex(dataAreaHex)), records);
    if (lastTelegram)
        *lastTelegram = last;
    return records;
}

DataRecord single(const std::string& dataAreaHex)
{
    auto records = parse(dataAreaHex);
    // A function that returns a value cannot use ASSERT, so a wrong count is reported and an empty
    // record handed back, on which the caller's comparisons can still run.
    if (records.size() != 1) {
        ADD_FAILURE() << dataAreaHex << " parses to " << records.size() << " records";
        return {};
    }
    return records[0];
}

} // namespace

TEST(TelegramParser, HeaderAndRecordsPointIntoTheFrame)
{
    const auto frame = longFrame(kHeader, "04 13 E8 03 00 00  2F  0D 7C 02 42 41 03 31 32 33  1F");
    const ParsedTelegram t = parseTelegram(frame);
    EXPECT_EQ(t.header.address, 5);
    EXPECT_EQ(toHex(t.header.identification), "78 56 34 12");
    EXPECT_EQ(t.header.manufacturer, 0x2C2D);
    EXPECT_EQ(t.header.version, 1);
    EXPECT_EQ(t.header.medium, 4);
    EXPECT_EQ(t.header.accessNumber, 0x2A);
    EXPECT_EQ(t.header.status, 0x10);
    EXPECT_EQ(t.header.signature, 0xABCD);
    EXPECT_FALSE(t.lastTelegram) << "1F: more telegrams follow";
    ASSERT_EQ(t.records.size(), 2u) << "the filler is no record";
    // Comparing addresses proves that the data is a view of the frame and no copy. Offset 21 is
    // the 19 bytes before the data area plus the DIF 04 and the VIF 13.
    EXPECT_EQ(t.records[0].data.data(), frame.data() + 21);
    EXPECT_EQ(toHex(t.records[0].data), "E8 03 00 00");
    const DataRecord& text = t.records[1];
    EXPECT_EQ(text.vif, 0x7C);
    EXPECT_EQ(toHex(text.unitText), "42 41") << "the unit as sent, last character first";
    EXPECT_EQ(text.lvar, 3);
    EXPECT_EQ(text.dataField(), kDataFieldVariable);
    EXPECT_EQ(toHex(text.data), "31 32 33");
    EXPECT_EQ(text.number.kind, RecordNumber::Kind::None);
}

TEST(TelegramParser, ShortFrameGivesTheHeaderBytesItHolds)
{
    const auto whole = longFrame(kHeader, "01 13 07");
    // The sizes cut at telling places: 9 leaves two identification bytes, 13 the whole number, 18
    // only the low signature byte CD, and 21 the full header with a record 01 13 that lacks its
    // data byte and is dropped.
    for (const std::size_t size : {0, 9, 13, 18, 21}) {
        const ParsedTelegram t = parseTelegram(std::span(whole).first(size));
        EXPECT_TRUE(t.records.empty()) << size;
        EXPECT_TRUE(t.lastTelegram) << size;
        EXPECT_EQ(t.header.address, size > 5 ? 5 : 0) << size;
        EXPECT_EQ(toHex(t.header.identification), size == 9    ? "78 56 00 00"
                                                  : size >= 13 ? "78 56 34 12"
                                                               : "00 00 00 00")
            << size;
        EXPECT_EQ(t.header.signature, size == 21 ? 0xABCD : size == 18 ? 0xCD : 0) << size;
    }
}

TEST(TelegramParser, DifAndDifesGiveFunctionStorageTariffAndSubunit)
{
    // The DIF gives the function in bits 4 and 5 and the lowest storage bit in bit 6; each DIFE
    // adds four storage bits, two tariff bits and one subunit bit above those before it. C1 5F:
    // storage 1 + (15 << 1) = 31, tariff 1, subunit 1. In the tenth DIFE, F0, tariff 3 lands at
    // bit 18 and the subunit at bit 9; its extension bit is set, yet the next byte is read as the
    // VIF.
    const struct {
        const char* record;
        std::uint8_t function;
        std::int64_t storage;
        std::uint32_t tariff;
        std::uint16_t subunit;
        std::size_t difes;
    } cases[] = {
        {"01 13 07", 0, 0, 0, 0, 0},
        {"31 13 07", 3, 0, 0, 0, 0},
        {"41 13 07", 0, 1, 0, 0, 0},
        {"C1 5F 13 07", 0, 31, 1, 1, 1},
        {"81 80 80 80 80 80 80 80 80 80 F0 13 07", 0, 0, 3u << 18, 1u << 9, 10},
        {"C1 8F 8F 8F 8F 8F 8F 8F 8F 8F 0F 13 07", 0, (std::int64_t{1} << 41) - 1, 0, 0, 10},
    };
    for (const auto& c : cases) {
        const DataRecord r = single(c.record);
        EXPECT_EQ(r.functionField, c.function) << c.record;
        EXPECT_EQ(r.storageNumber, c.storage) << c.record;
        EXPECT_EQ(r.tariff, c.tariff) << c.record;
        EXPECT_EQ(r.subunit, c.subunit) << c.record;
        EXPECT_EQ(r.difes.count, c.difes) << c.record;
        EXPECT_EQ(r.vif, 0x13) << c.record;
        EXPECT_EQ(toHex(r.data), "07") << c.record;
    }
}

TEST(TelegramParser, VifAndVifesGiveTheDataTypeCodes)
{
    // -1 stands for no code. The extension bit does not change the type, so 13 and 93 both give 2;
    // the VIFEs behind are searched in order for the second code.
    const struct {
        const char* record;
        int type, vife;
    } cases[] = {
        {"01 13 07", 2, -1},          {"01 6F 07", -1, -1}, // a VIF without a type
        {"01 93 3B 07", 2, 95},                             // a combinable VIFE
        {"01 93 80 3B 07", 2, 108},                         // the first VIFE that gives a code
        {"01 93 FC 81 3B 07", 2, 95},                       // after 7C the next VIFE selects a text only
        {"01 FD 17 07", 19, 18},                            // an FD extension
        {"01 FB 81 00 07", 19, 51},                         // an FB extension; a later VIFE gives no second code
        {"01 FD FF 3B 07", 19, 95},                         // a reserved extension leaves the code to the VIFEs
        {"01 FF 81 3B 07", -1, -1},                         // manufacturer-specific VIFEs
        {"01 7C 01 41 07", 21, -1},                         // plain-text unit
        {"01 EC 3B 07", 20, 95},
    };
    for (const auto& c : cases) {
        const DataRecord r = single(c.record);
        EXPECT_EQ(r.typeCode, c.type) << c.record;
        EXPECT_EQ(r.vifeCode, c.vife) << c.record;
    }
}

TEST(TelegramParser, NumbersAreReadOnceByDataField)
{
    using Kind = RecordNumber::Kind;
    // Integers are two's complement at their own width: 00 00 80 is -2^23 in 24 bits. In BCD a top
    // digit F is the minus sign, so 34 F2 is -234. An LVAR of C2 or D2 means two BCD bytes,
    // positive or negative. With CA the value itself, 10^18, would fit 64 bits; the ten-byte
    // length decides for None.
    const struct {
        const char* record;
        Kind kind;
        std::int64_t integer;
        double real = 0;
    } cases[] = {
        {"01 13 FF", Kind::Integer, -1},
        {"03 13 00 00 80", Kind::Integer, -(1 << 23)},
        {"06 13 01 00 00 00 00 80", Kind::Integer, -(std::int64_t{1} << 47) + 1},
        {"07 13 FF FF FF FF FF FF FF 7F", Kind::Integer, std::numeric_limits<std::int64_t>::max()},
        {"05 13 00 00 C0 BF", Kind::Real, 0, -1.5},
        {"0A 13 34 12", Kind::Bcd, 1234},
        {"0A 13 34 F2", Kind::Bcd, -234},
        {"0E 13 90 78 56 34 12 00", Kind::Bcd, 1234567890},
        {"0D 13 C2 34 12", Kind::Bcd, 1234},
        {"0D 13 D2 34 12", Kind::Bcd, -1234},
        {"0D 13 D1 00", Kind::Bcd, 0},
        {"0D 13 CA 00 00 00 00 00 00 00 00 00 01", Kind::None, 0}, // 20 digits: more than 64 bits hold
        {"0D 13 E2 34 12", Kind::None, 0},
        {"0D 13 F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01", Kind::None, 0},
        {"0D 13 02 41 42", Kind::None, 0},
        {"00 13", Kind::None, 0},
    };
    for (const auto& c : cases) {
        const RecordNumber n = single(c.record).number;
        EXPECT_EQ(n.kind, c.kind) << c.record;
        EXPECT_EQ(n.integer, c.integer) << c.record;
        EXPECT_EQ(n.real, c.real) << c.record;
        EXPECT_EQ(n.value(), c.kind == Kind::Real ? c.real : static_cast<double>(c.integer)) << c.record;
    }
}

TEST(TelegramParser, EndsAndSkipsAsTheDifSays)
{
    // Only 1F clears the last-telegram flag. BF is 3F with the extension bit: its DIFE 00 and VIF
    // 13 are passed over and no data byte is taken, so 01 opens the next record.
    const struct {
        const char* area;
        std::size_t records;
        bool last;
    } cases[] = {
        {"01 13 07 2F 2F 01 13 08", 2, true},    // fillers
        {"01 13 07 1F 01 13 08", 1, false},      // more telegrams follow
        {"01 13 07 0F 01 13 08", 1, true},       // manufacturer data up to the end
        {"01 13 07 3F 01 13 08", 1, true},       // a reserved DIF that ends
        {"01 13 07 BF 00 13 01 13 08", 2, true}, // one that is skipped
        {"01 13 07 08 13 01 13 08", 1, true},    // a selection for readout
        {"01 13 07 01 7E 07 01 13 08", 1, true}, // any VIF
        {"01 13 07 04 13 01 02", 1, true},       // a record past the end is dropped
        {"01 13 07 01 FC 05 41", 1, true},       // so is a unit text past the end
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so a flag left untouched would fail the
        // test.
        bool last = !c.last;
        EXPECT_EQ(parse(c.area, &last).size(), c.records) << c.area;
        EXPECT_EQ(last, c.last) << c.area;
    }
}
