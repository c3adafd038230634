// Checked reads and writes of numbers and fields, in both byte orders, and what happens at the end of the area.
#include "common/byte_reader.h"
#include "common/byte_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace cfx;

// Exercises reads and writes of numbers and fixed fields at given positions in a byte area. A
// field's offset is added to a base, and its type sets width and byte order, little-endian unless
// Big is named. An access that does not fit gives zero or writes nothing, and ok() then reports
// false.
TEST(ByteReader, ReadsNumbersInBothOrders)
{
    const std::array<std::uint8_t, 6> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
    ByteReader r(bytes);
    EXPECT_EQ(r.u8(5), 0x00);
    EXPECT_EQ(r.u16(0), 0x0201);
    EXPECT_EQ(r.u32(1), 0x05040302u);
    EXPECT_EQ(r.u32be(1), 0x02030405u);
    EXPECT_EQ(r.get(2, Field<std::uint16_t, ByteOrder::Big>{1}), 0x0405);
    // Base 1 and offset 2 lead to position 3, where the three bytes are 04 05 00. The text ends
    // before the zero.
    EXPECT_EQ(r.text(1, BytesField{2, 3}), "\x04\x05");
    EXPECT_TRUE(r.ok());
}

TEST(ByteReader, AReadPastTheEndGivesZeroAndFails)
{
    // Every byte is FF, so a read that took even part of the area would not give zero.
    const std::array<std::uint8_t, 4> bytes = {0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char* what;
        std::uint32_t (*read)(ByteReader&);
    } cases[] = {
        {"u8 at the end", [](ByteReader& r) -> std::uint32_t { return r.u8(4); }},
        {"u16 across the end", [](ByteReader& r) -> std::uint32_t { return r.u16(3); }},
        {"u32 one byte short", [](ByteReader& r) { return r.u32(1); }},
        {"a position beyond any size", [](ByteReader& r) { return r.u32be(~std::size_t{0} - 1); }},
        {"a field beyond its base", [](ByteReader& r) { return r.get(2, Field<std::uint32_t>{0}); }},
        {"bytes across the end", [](ByteReader& r) { return static_cast<std::uint32_t>(r.bytes(2, 3).size()); }},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so that ok() speaks for this read alone.
        ByteReader r(bytes);
        EXPECT_EQ(c.read(r), 0u) << c.what;
        EXPECT_FALSE(r.ok()) << c.what;
    }
}

TEST(ByteWriter, FieldsTakeTheirWidthAndOrder)
{
    std::vector<std::uint8_t> area(8, 0xAA);
    ByteWriter w(area);
    w.put(1, Field<std::uint16_t>{0}, 0x12345678); // the low bytes only
    w.put(3, Field<std::uint32_t, ByteOrder::Big>{0}, 0x01020304);
    // An empty text still fills its field: the AA at position 7 becomes 00.
    w.put(0, BytesField{7, 1}, std::string_view{});
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(area, (std::vector<std::uint8_t>{0xAA, 0x78, 0x56, 0x01, 0x02, 0x03, 0x04, 0x00}));

    w.put(6, Field<std::uint32_t>{0}, 0);
    // Two characters do not fit a field of one byte. The write is refused as a whole instead of
    // storing just the "a".
    w.put(0, BytesField{6, 1}, std::string_view("ab"));
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(area[6], 0x04) << "a refused write leaves the area as it was";
}
