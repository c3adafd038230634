// The simulator's meters file: what it loads, and what it refuses instead of wrapping into another meter.
#include "sim/simulated_line.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;

TEST(MetersFile, LoadsMetersWithTheirTelegramsAddressed)
{
    TempDir folder;
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"0xFA\" id=\"00000042\" manufacturer=\"KAM\" "
                                            "version=\"255\" medium=\"7\"><Telegram>68 03 03 68 08 00 72 00 16"
                                            "</Telegram></Meter><Meter/></Meters>");
    const auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    ASSERT_EQ(meters->size(), 2u);
    EXPECT_EQ((*meters)[0].primary, 250);
    EXPECT_EQ((*meters)[0].manufacturer, 0x2C2D);
    EXPECT_EQ((*meters)[0].version, 255);
    EXPECT_EQ((*meters)[0].telegrams[0], (std::vector<std::uint8_t>{0x68, 3, 3, 0x68, 0x08, 250, 0x72, 0x74, 0x16}));
    EXPECT_EQ((*meters)[1].id, "00000000");
}

TEST(MetersFile, RefusesWhatWouldWrap)
{
    const struct {
        const char* meter;
        const char* message;
    } cases[] = {
        {"primary=\"251\"", "meter 00000000: primary must be a number 0..250: 251"},
        {"primary=\"-1\"", "primary must be a number 0..250: -1"},
        {"primary=\"one\"", "primary must be a number 0..250: one"},
        {"version=\"256\"", "version must be a number 0..255: 256"},
        {"medium=\"0x100\"", "medium must be a number 0..255: 0x100"},
        {"id=\"1234567\"", "a meter id must have eight digits: 1234567"},
        {"id=\"12ab5678\"", "a meter id must have eight digits: 12ab5678"},
        {"manufacturer=\"kam\"", "manufacturer must be three letters A..Z: kam"},
        {"manufacturer=\"KAMS\"", "manufacturer must be three letters A..Z: KAMS"},
    };
    TempDir folder;
    for (const auto& c : cases) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters><Meter ") + c.meter + "/></Meters>");
        const auto meters = sim::loadMeters(folder / "meters.xml");
        ASSERT_FALSE(meters) << c.meter;
        EXPECT_NE(meters.error().find(c.message), std::string::npos) << meters.error();
    }
}
