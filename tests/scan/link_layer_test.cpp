// The link layer: frames byte for byte, answer tests, time-outs.
#include "scan/link_layer.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace cfx;
using namespace cfx::link;
using cfx::test::fromHex;
using cfx::test::toHex;

// Expected frames are written out in full, so a change to a length, checksum or stop byte shows up
// here. The checksum is the low byte of the sum from the C field on: 40 + FF = 13F gives 3F.
TEST(LinkLayer, Frames)
{
    EXPECT_EQ(toHex(Make_SND_NKE(kBroadcastAddress)), "10 40 FF 3F 16");
    EXPECT_EQ(toHex(Make_App_Reset(5, FixedCField::Off)), "68 03 03 68 73 05 50 C8 16");
    EXPECT_EQ(toHex(Make_App_Reset(5, FixedCField::C5x)), "68 03 03 68 53 05 50 A8 16");
    EXPECT_EQ(toHex(Make_App_Reset(5, FixedCField::C7x)), "68 03 03 68 73 05 50 C8 16");
    // With FixedCField::Off the C field alternates with the request count, 7B for even and 5B for
    // odd. C5x and C7x hold it at one value whatever the count.
    const char* sequence[] = {"10 7B 01 7C 16", "10 5B 01 5C 16", "10 7B 01 7C 16"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(toHex(Make_REQ_UD2(1, i, FixedCField::Off)), sequence[i]) << i;
    EXPECT_EQ(toHex(Make_REQ_UD2(1, 0, FixedCField::C5x)), "10 5B 01 5C 16");
    EXPECT_EQ(toHex(Make_REQ_UD2(1, 1, FixedCField::C7x)), "10 7B 01 7C 16");
}

TEST(LinkLayer, SecondarySelection)
{
    // A digit of -1 goes out as the wildcard F. Digit 0 is the most significant and the ID travels
    // low byte first, so a 3 there lands in the fourth ID byte as 3F.
    SearchDigits digits;
    digits.fill(-1);
    digits[0] = 3;
    EXPECT_EQ(toHex(Make_Select_Sec_Add(digits, FixedCField::Off)),
              "68 0B 0B 68 73 FD 52 FF FF FF 3F FF FF FF FF FA 16");
    const SearchDigits all = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first 35 characters are twelve bytes: header, selection fields, the reversed ID and the
    // first wildcard after it.
    EXPECT_EQ(toHex(Make_Select_Sec_Add(all, FixedCField::C5x)).substr(0, 35), "68 0B 0B 68 53 FD 52 78 56 34 12 FF");
}

TEST(LinkLayer, LineParameters)
{
    // The baud rate is sent as four bytes, most significant first: 2400 is 00 00 09 60. Parity 1
    // becomes 02 in the last byte.
    EXPECT_EQ(toHex(Make_Set_MBus_Par(2400, 1)), toHex(fromHex("4B 6F 72 76 65 78 5F 53 5F 4D 3A 00 00 09 60 2C 02")));
    EXPECT_EQ(Make_Set_MBus_Par(38400, 2).back(), 1) << "odd is 1 to the converter";
    EXPECT_EQ(Make_Set_MBus_Par(300, 0).back(), 0);
}

TEST(LinkLayer, AnswerTests)
{
    EXPECT_TRUE(isSingleAck(fromHex("E5")));
    EXPECT_FALSE(isSingleAck(fromHex("E5 E5")));
    const std::string noSlave = "NO_SLAVE\n\r";
    EXPECT_TRUE(isNoSlave(std::span(reinterpret_cast<const std::uint8_t*>(noSlave.data()), noSlave.size())));
    const std::string enabled = "\n\rAnalyzer_Mode Enabled!";
    EXPECT_FALSE(replyEquals(std::span(reinterpret_cast<const std::uint8_t*>(enabled.data()), enabled.size()),
                             kAnalyzerEnabled));

    // 22 bytes: 68 0F 0F 68, user data, checksum, 16.
    const auto frame = fromHex("68 0F 0F 68 08 05 72 78 56 34 12 2D 2C 01 04 01 00 00 00 " /* CS */ "00 16");
    std::vector<std::uint8_t> good(frame);
    // The sum runs from the C field to the byte before the checksum, giving F2 here.
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i + 2 < good.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + good[i]);
    good[good.size() - 2] = sum;
    ASSERT_EQ(good.size(), 21u);
    EXPECT_FALSE(isValidLongFrame(good)) << "21 bytes are never valid";
    good.insert(good.end() - 2, 0x00); // one more data byte keeps the checksum; L is not compared
    EXPECT_TRUE(isValidLongFrame(good));
    for (std::size_t i : {0u, 1u, 3u}) {
        auto bad = good;
        bad[i] ^= 1;
        EXPECT_FALSE(isValidLongFrame(bad)) << i;
    }
    auto badSum = good;
    badSum[badSum.size() - 2] ^= 1;
    EXPECT_FALSE(isValidLongFrame(badSum));
    auto badStop = good;
    badStop.back() = 0x17;
    EXPECT_FALSE(isValidLongFrame(badStop));
}

TEST(LinkLayer, TimeOuts)
{
    // The expected values fit 450 ms plus 330 bit times for a short answer and 3245 for a long
    // frame, rounded down: at 2400 baud 587 and 1802. The second argument is added on top.
    EXPECT_EQ(shortAnswerTimeout(300, 0), 1550);
    EXPECT_EQ(longFrameTimeout(300, 0), 11266);
    EXPECT_EQ(shortAnswerTimeout(38400, 0), 458);
    EXPECT_EQ(longFrameTimeout(38400, 0), 534);
    EXPECT_EQ(shortAnswerTimeout(2400, 10000), 10587);
    EXPECT_EQ(longFrameTimeout(2400, 0), 1802);
    EXPECT_EQ(commandTimeout(10000), 11000);

    // The limit itself has not elapsed yet: a difference of exactly 500 is still in time, 501 is
    // not.
    EXPECT_FALSE(Time_Out_Elapsed(1500, 1000, 500));
    EXPECT_TRUE(Time_Out_Elapsed(1501, 1000, 500));
    // Just 266 ticks lie between the two values, yet a counter below its start ends the wait at
    // once.
    EXPECT_TRUE(Time_Out_Elapsed(10, 0xFFFFFF00u, 500)) << "the counter wrapped";
    // Start plus 500 would overflow to 244 in 32 bits, and a plain comparison with that sum would
    // report a time-out after 240 ticks.
    EXPECT_FALSE(Time_Out_Elapsed(0xFFFFFFF0u, 0xFFFFFF00u, 500)) << "no early time-out near the top";
}
