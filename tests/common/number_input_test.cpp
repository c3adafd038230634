// Numbers and dotted IPv4 addresses as typed.
#include "common/number_input.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cfx;

TEST(NumberInput, ReadsDecimalHexBlanksAndSign)
{
    const struct {
        const char* text;
        int expected; // -1: not a number
    } cases[] = {
        {"0", 0},
        {"1024", 1024},
        {"  17", 17},
        {"+5", 5},
        {"-3", -3},
        {"$1F", 31},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0XfF", 255},
        {"  -$10", -16},
        {"", -1},
        {"   ", -1},
        {"12 ", -1},
        {"1 2", -1},
        {"abc", -1},
        {"$", -1},
        {"0x", -1},
        {"1.5", -1},
        {"$G", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"99999999999999999999", -1},
    };
    // Blanks may come before a number but not after it, and the sign goes before a hex prefix: "
    // -$10" skips two blanks, keeps the minus and reads $10 as 16, so -16. A prefix with no digit
    // behind it is refused.
    for (const auto& c : cases)
        EXPECT_EQ(numberOrMinusOne(c.text), c.expected) << '"' << c.text << '"';
    // The lowest value has no positive counterpart in 32 bits: 2147483648 is refused in the table,
    // yet with a minus it must read.
    EXPECT_EQ(parseNumber("-2147483648"), std::numeric_limits<std::int32_t>::min());
    // The table uses -1 for a refusal, so a typed -1 is checked on parseNumber itself.
    EXPECT_EQ(parseNumber("-1"), -1);
}

TEST(NumberInput, DottedIPv4NeedsFourDecimalPartsInRange)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.1.125", true}, {"0.0.0.0", true},        {"255.255.255.255", true},
        {"192.168.1", false},    {"192.168.1.1.1", false}, {"256.1.1.1", false},
        {"1.2.3.-1", false},     {"1..2.3", false},        {"", false},
        {"a.b.c.d", false},      {"$A.1.1.1", false},      {"1.2.3.4 ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDottedIPv4(c.text), c.valid) << '"' << c.text << '"';
    // The first part typed is the first octet, and writing the octets out gives the same text
    // again.
    const auto octets = parseDottedIPv4("10.0.200.7");
    ASSERT_TRUE(octets);
    EXPECT_EQ(*octets, (std::array<std::uint8_t, 4>{10, 0, 200, 7}));
    EXPECT_EQ(dottedIPv4(*octets), "10.0.200.7");
    EXPECT_EQ(dottedIPv4({255, 0, 0, 1}), "255.0.0.1");
}
