// The simulator's meters file: what it loads, what it refuses instead of wrapping into another meter, and how its
// meters answer on the line.
#include "scan/link_layer.h"
#include "sim/line/meters_watch.h"
#include "sim/line/simulated_line.h"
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
    ASSERT_EQ(meters->meters.size(), 2u);
    EXPECT_EQ(meters->meters[0].primary, 250);
    EXPECT_EQ(meters->meters[0].manufacturer, 0x2C2D);
    EXPECT_EQ(meters->meters[0].version, 255);
    EXPECT_EQ(meters->meters[0].telegrams[0],
              (std::vector<std::uint8_t>{0x68, 3, 3, 0x68, 0x08, 250, 0x72, 0x74, 0x16}));
    EXPECT_EQ(meters->meters[1].id, "00000000");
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
        {"answers-every=\"0\"", "answers-every must be a number 1..1000: 0"},
        {"answers-every=\"1001\"", "answers-every must be a number 1..1000: 1001"},
    };
    TempDir folder;
    for (const auto& c : cases) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters><Meter ") + c.meter + "/></Meters>");
        const auto meters = sim::loadMeters(folder / "meters.xml");
        ASSERT_FALSE(meters) << c.meter;
        EXPECT_NE(meters.error().find(c.message), std::string::npos) << meters.error();
    }
}

TEST(MetersFile, LoadsFramesWithAlternativesAndSilentMeters)
{
    TempDir folder;
    const std::string t = "<Telegram>68 03 03 68 08 00 72 00 16</Telegram>";
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"7\">" + t + "<Frame>" + t + t +
                                                "</Frame></Meter><Meter silent=\"1\"/></Meters>");
    const auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    ASSERT_EQ(meters->meters.size(), 2u);
    const sim::SimMeter& m = meters->meters[0];
    ASSERT_EQ(m.frames.size(), 2u);
    EXPECT_EQ(m.frames[0].first, 0u);
    EXPECT_EQ(m.frames[0].count, 1u);
    EXPECT_EQ(m.frames[1].first, 1u);
    EXPECT_EQ(m.frames[1].count, 2u);
    ASSERT_EQ(m.telegrams.size(), 3u);
    EXPECT_EQ(m.telegrams[2][5], 7) << "every alternative answers with the meter's address";
    EXPECT_FALSE(m.silent);
    EXPECT_TRUE(meters->meters[1].silent);

    for (const char* bad : {"<Meter silent=\"yes\"/>", "<Meter><Frame/></Meter>"}) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters>") + bad + "</Meters>");
        const auto refused = sim::loadMeters(folder / "meters.xml");
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().find("meter 00000000: "), std::string::npos) << refused.error();
    }
}

TEST(MetersLine, SendsTheAlternativesOfAFrameInTurn)
{
    TempDir folder;
    const auto telegram = [](const char* value) {
        return std::string("<Telegram>68 06 06 68 08 00 72 01 13 ") + value + " 00 16</Telegram>";
    };
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"5\"><Frame>" + telegram("0A") + telegram("0B") +
                                                "</Frame>" + telegram("0C") + "</Meter></Meters>");
    auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    const auto a = meters->meters[0].telegrams[0], b = meters->meters[0].telegrams[1],
               c = meters->meters[0].telegrams[2];
    sim::SimulatedLine line(std::move(*meters));
    const auto fcb1 = link::Make_REQ_UD2(5, 0, link::FixedCField::Off);
    const auto fcb0 = link::Make_REQ_UD2(5, 1, link::FixedCField::Off);
    EXPECT_EQ(line.exchange(fcb1), a);
    EXPECT_EQ(line.exchange(fcb1), a) << "the same bit repeats the answer";
    EXPECT_EQ(line.exchange(fcb0), c);
    EXPECT_EQ(line.exchange(fcb1), b) << "the first frame again, its next alternative";
    EXPECT_EQ(line.exchange(link::Make_SND_NKE(5)), std::vector<std::uint8_t>{0xE5});
    EXPECT_EQ(line.exchange(fcb1), a) << "after a reset the first frame, turning on";
}

TEST(MetersLine, ASilentMeterNeverAnswers)
{
    TempDir folder;
    test::writeBytes(folder / "meters.xml",
                     "<Meters><Meter primary=\"5\" id=\"12345678\" silent=\"1\"><Telegram>68 03 03 68 08 00 72 00 16"
                     "</Telegram></Meter><Meter primary=\"6\" id=\"12345679\"/></Meters>");
    auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    sim::SimulatedLine line(std::move(*meters));
    EXPECT_FALSE(line.exchange(link::Make_SND_NKE(5)));
    EXPECT_FALSE(line.exchange(link::Make_REQ_UD2(5, 0, link::FixedCField::Off)));
    // Both numbers match; only the meter that speaks answers, so nothing collides.
    const link::SearchDigits digits = {1, 2, 3, 4, 5, 6, 7, -1};
    EXPECT_EQ(line.exchange(link::Make_Select_Sec_Add(digits, link::FixedCField::Off)),
              std::vector<std::uint8_t>{0xE5});
    const auto enable =
        std::span(reinterpret_cast<const std::uint8_t*>(link::kEnableAnalyzer.data()), link::kEnableAnalyzer.size());
    ASSERT_TRUE(line.handle(enable));
    const auto reply = line.handle(link::Make_SND_NKE(5));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(link::isNoSlave(*reply)) << "through analyzer mode, silence is the converter's no-slave text";
}

TEST(MetersFile, TheLineDelayIsBounded)
{
    TempDir folder;
    for (const auto& [delay, ok] : {std::pair{"0", true}, {"5000", true}, {"5001", false}, {"-1", false}}) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters reply-delay-ms=\"") + delay + "\"/>");
        const auto file = sim::loadMeters(folder / "meters.xml");
        EXPECT_EQ(file.ok(), ok) << delay;
        if (ok)
            EXPECT_EQ(file->replyDelay.count(), std::stoi(delay));
        else
            EXPECT_NE(file.error().find("reply-delay-ms must be a number 0..5000: "), std::string::npos);
    }
}

TEST(MetersLine, AnIntermittentMeterAnswersOneRequestInN)
{
    TempDir folder;
    test::writeBytes(folder / "meters.xml",
                     "<Meters reply-delay-ms=\"40\"><Meter primary=\"5\" id=\"12345678\" answers-every=\"3\">"
                     "<Telegram>68 03 03 68 08 00 72 00 16</Telegram></Meter></Meters>");
    auto file = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(file) << file.error();
    sim::SimulatedLine line(std::move(*file));
    std::string heard;
    for (int i = 0; i < 9; ++i)
        heard += line.exchange(link::Make_REQ_UD2(5, i % 2, link::FixedCField::Off)) ? 'A' : '-';
    EXPECT_EQ(heard, "--A--A--A");
    // A selection it does not hear leaves it unselected.
    const link::SearchDigits digits = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(line.exchange(link::Make_Select_Sec_Add(digits, link::FixedCField::Off)));
    EXPECT_FALSE(line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 0, link::FixedCField::Off)));

    const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    EXPECT_EQ(line.replyDelay(link::Make_SND_NKE(5)).count(), 40) << "the line's answers wait";
    EXPECT_EQ(line.replyDelay(bytes(link::kEnableAnalyzer)).count(), 0) << "the converter's own do not";
}

TEST(MetersWatch, ReadsTheFileAgainWhenItChangesAndKeepsTheMetersWhenItDoesNotRead)
{
    TempDir folder;
    const auto meter = [](const char* value) {
        return std::string("<Meter primary=\"5\" id=\"12345678\"><Telegram>68 06 06 68 08 00 72 01 13 ") + value +
               " 00 16</Telegram></Meter>";
    };
    test::writeBytes(folder / "meters.xml", "<Meters>" + meter("0A") + "</Meters>");
    sim::SimLog log(folder / "sim.log");
    sim::MetersWatch watch(folder / "meters.xml", log, "line: ");
    auto first = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(first) << first.error();
    sim::SimulatedLine line(std::move(*first));
    const link::SearchDigits digits = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(line.exchange(link::Make_Select_Sec_Add(digits, link::FixedCField::Off)));

    auto t = std::chrono::steady_clock::now();
    EXPECT_FALSE(watch.poll(t)) << "unchanged";
    test::writeBytes(folder / "meters.xml", "<Meters>" + meter("0B") + "<Meter primary=\"6\"/></Meters>");
    t += sim::MetersWatch::kCheckPeriod;
    auto again = watch.poll(t);
    ASSERT_TRUE(again);
    line.replaceMeters(std::move(*again));
    const auto answer = line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 0, link::FixedCField::Off));
    ASSERT_TRUE(answer) << "the selection made before the file changed still holds";
    EXPECT_EQ((*answer)[9], 0x0B);
    EXPECT_NE(test::readBytes(folder / "sim.log")
                  .find("line: meters file " + (folder / "meters.xml").string() + " read again: 2 meters"),
              std::string::npos);

    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"300\"/></Meters>");
    EXPECT_FALSE(watch.poll(t + sim::MetersWatch::kCheckPeriod));
    EXPECT_FALSE(watch.poll(t + 2 * sim::MetersWatch::kCheckPeriod));
    const std::string logged = test::readBytes(folder / "sim.log");
    const auto refused = logged.find("not read again, the meters in use stay: ");
    ASSERT_NE(refused, std::string::npos) << logged;
    EXPECT_EQ(logged.find("not read again", refused + 1), std::string::npos) << "logged once";
    EXPECT_EQ(line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 1, link::FixedCField::Off)), answer);
}
