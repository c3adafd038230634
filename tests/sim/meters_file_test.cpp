// The simulator's meters file: what it loads, what it refuses instead of wrapping into another meter, and how its
// meters answer on the line.
#include "scan/link_layer.h"
#include "sim/line/meters_watch.h"
#include "sim/line/simulated_line.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;

// Two meters cover both ends of the loader: the first has primary and version at the top of their
// ranges, the second has no attributes at all, so its defaults show.
TEST(MetersFile, LoadsMetersWithTheirTelegramsAddressed)
{
    TempDir folder;
    // The telegram is written with address 00 and checksum 00. The loader has to put in the
    // meter's own address and then work out the checksum again, because the address byte is part
    // of the sum.
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"0xFA\" id=\"00000042\" manufacturer=\"KAM\" "
                                            "version=\"255\" medium=\"7\"><Telegram>68 03 03 68 08 00 72 00 16"
                                            "</Telegram></Meter><Meter/></Meters>");
    const auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    ASSERT_EQ(meters->meters.size(), 2u);
    // Numbers may be written in hexadecimal: 0xFA is 250, the highest primary address the loader
    // takes.
    EXPECT_EQ(meters->meters[0].primary, 250);
    // The three letters are packed five bits each, with A as 1: K = 11, A = 1, M = 13, so 11 *
    // 1024 + 1 * 32 + 13 = 11309, which is 0x2C2D.
    EXPECT_EQ(meters->meters[0].manufacturer, 0x2C2D);
    EXPECT_EQ(meters->meters[0].version, 255);
    // The checksum is the low byte of the sum from the C field to the last data byte: 0x08 + 0xFA
    // + 0x72 = 0x174, which leaves 0x74.
    EXPECT_EQ(meters->meters[0].telegrams[0],
              (std::vector<std::uint8_t>{0x68, 3, 3, 0x68, 0x08, 250, 0x72, 0x74, 0x16}));
    EXPECT_EQ(meters->meters[1].id, "00000000");
}

// Each case is one attribute on an otherwise empty meter, so the refusal can come only from that
// attribute. Several values sit one past a limit: 256 kept in a single byte would come out as 0, a
// valid version, and nobody would notice.
TEST(MetersFile, RefusesWhatWouldWrap)
{
    // The message is a part of the expected error, not the whole. Two cases include the "meter
    // 00000000: " prefix, which names the meter by its default id because the case gives none.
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
        {"reply-delay-ms=\"5001\"", "meter 00000000: reply-delay-ms must be a number 0..5000: 5001"},
        {"reply-delay-ms=\"-1\"", "reply-delay-ms must be a number 0..5000: -1"},
        {"reply-delay-ms=\"118.5\"", "reply-delay-ms must be a number 0..5000: 118.5"},
        {"reply-delay-ms=\"\"", "reply-delay-ms must be a number 0..5000: "},
    };
    TempDir folder;
    for (const auto& c : cases) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters><Meter ") + c.meter + "/></Meters>");
        const auto meters = sim::loadMeters(folder / "meters.xml");
        // A load that succeeds must end the test here, since the next line reads the error, which
        // only a refused load has.
        ASSERT_FALSE(meters) << c.meter;
        EXPECT_NE(meters.error().find(c.message), std::string::npos) << meters.error();
    }
}

TEST(MetersFile, LoadsFramesWithAlternativesAndSilentMeters)
{
    TempDir folder;
    const std::string t = "<Telegram>68 03 03 68 08 00 72 00 16</Telegram>";
    // The first telegram stands alone and the next two share a Frame, so the file describes two
    // frames with three telegrams between them.
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"7\">" + t + "<Frame>" + t + t +
                                                "</Frame></Meter><Meter silent=\"1\"/></Meters>");
    const auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    ASSERT_EQ(meters->meters.size(), 2u);
    const sim::SimMeter& m = meters->meters[0];
    ASSERT_EQ(m.frames.size(), 2u);
    // A frame is a range in the meter's flat list of telegrams: first is an index and count is how
    // many alternatives follow from there. The lone telegram is range 0 with count 1, and the
    // Frame element is range 1 with count 2, covering telegrams 1 and 2.
    EXPECT_EQ(m.frames[0].first, 0u);
    EXPECT_EQ(m.frames[0].count, 1u);
    EXPECT_EQ(m.frames[1].first, 1u);
    EXPECT_EQ(m.frames[1].count, 2u);
    ASSERT_EQ(m.telegrams.size(), 3u);
    EXPECT_EQ(m.telegrams[2][5], 7) << "every alternative answers with the meter's address";
    EXPECT_FALSE(m.silent);
    EXPECT_TRUE(meters->meters[1].silent);

    // The silent attribute does not take the word yes, and a Frame needs at least one Telegram,
    // since an empty one would leave the meter with nothing to send for it.
    for (const char* bad : {"<Meter silent=\"yes\"/>", "<Meter><Frame/></Meter>"}) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters>") + bad + "</Meters>");
        const auto refused = sim::loadMeters(folder / "meters.xml");
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().find("meter 00000000: "), std::string::npos) << refused.error();
    }
}

// Two turns run side by side here. A changed frame count bit moves the meter to its next frame,
// and each time a frame comes round again it sends its next alternative. With frames {A, B} and
// {C} the new answers run A, C, B.
TEST(MetersLine, SendsTheAlternativesOfAFrameInTurn)
{
    TempDir folder;
    // The value lands at index 9 of the telegram, the one byte in which the three telegrams differ
    // apart from their checksums.
    const auto telegram = [](const char* value) {
        return std::string("<Telegram>68 06 06 68 08 00 72 01 13 ") + value + " 00 16</Telegram>";
    };
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"5\"><Frame>" + telegram("0A") + telegram("0B") +
                                                "</Frame>" + telegram("0C") + "</Meter></Meters>");
    auto meters = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(meters) << meters.error();
    // Copies are taken now because the meters are moved into the line below, and the loaded object
    // must not be read after that.
    const auto a = meters->meters[0].telegrams[0], b = meters->meters[0].telegrams[1],
               c = meters->meters[0].telegrams[2];
    sim::SimulatedLine line(std::move(*meters));
    // The second argument chooses the frame count bit. The two requests differ in nothing else, so
    // the bit alone tells the meter whether to repeat its answer or go on.
    const auto fcb1 = link::Make_REQ_UD2(5, 0, link::FixedCField::Off);
    const auto fcb0 = link::Make_REQ_UD2(5, 1, link::FixedCField::Off);
    EXPECT_EQ(line.exchange(fcb1), a);
    EXPECT_EQ(line.exchange(fcb1), a) << "the same bit repeats the answer";
    EXPECT_EQ(line.exchange(fcb0), c);
    EXPECT_EQ(line.exchange(fcb1), b) << "the first frame again, its next alternative";
    EXPECT_EQ(line.exchange(link::Make_SND_NKE(5)), std::vector<std::uint8_t>{0xE5});
    // Without the reset this would be the same bit as the last data request and would repeat B.
    // The reset makes it a new request for the first frame, and with A and B both used the turn
    // comes round to A.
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
    // A digit of -1 matches any digit, so 1234567 and a wildcard fit both 12345678 and 12345679.
    // The plain E5 shows that the silent meter does not even disturb the other's answer.
    EXPECT_EQ(line.exchange(link::Make_Select_Sec_Add(digits, link::FixedCField::Off)),
              std::vector<std::uint8_t>{0xE5});
    // The command that turns analyzer mode on is text, while the line takes bytes. The span views
    // the same characters without copying them.
    const auto enable =
        std::span(reinterpret_cast<const std::uint8_t*>(link::kEnableAnalyzer.data()), link::kEnableAnalyzer.size());
    // This has to come before the next request: exchange() gave nothing for the silent meter,
    // whereas handle() in analyzer mode must give a reply that says so.
    ASSERT_TRUE(line.handle(enable));
    const auto reply = line.handle(link::Make_SND_NKE(5));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(link::isNoSlave(*reply)) << "through analyzer mode, silence is the converter's no-slave text";
}

TEST(MetersFile, TheLineDelayIsBounded)
{
    TempDir folder;
    // Only the first pair is spelled out. It settles the element type, and the braces after it are
    // converted to that type.
    for (const auto& [delay, ok] : {std::pair{"0", true}, {"5000", true}, {"5001", false}, {"-1", false}}) {
        test::writeBytes(folder / "meters.xml", std::string("<Meters reply-delay-ms=\"") + delay + "\"/>");
        const auto file = sim::loadMeters(folder / "meters.xml");
        EXPECT_EQ(file.ok(), ok) << delay;
        // The delay can be read only from a file that loaded, and the error only from one that was
        // refused, so the two outcomes need separate checks.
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
    // The bit alternates so that every request is a new one. With answers-every at 3 the meter
    // answers the third, sixth and ninth requests and misses those between.
    for (int i = 0; i < 9; ++i)
        heard += line.exchange(link::Make_REQ_UD2(5, i % 2, link::FixedCField::Off)) ? 'A' : '-';
    EXPECT_EQ(heard, "--A--A--A");
    // A selection it does not hear leaves it unselected.
    const link::SearchDigits digits = {1, 2, 3, 4, 5, 6, 7, 8};
    // This is the tenth request to reach the meter, and 10 is no multiple of 3, so it is missed.
    // The request to the selected address then finds no meter selected.
    EXPECT_FALSE(line.exchange(link::Make_Select_Sec_Add(digits, link::FixedCField::Off)));
    EXPECT_FALSE(line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 0, link::FixedCField::Off)));

    const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    EXPECT_EQ(line.replyDelay(link::Make_SND_NKE(5)).count(), 40) << "the line's answers wait";
    EXPECT_EQ(line.replyDelay(bytes(link::kEnableAnalyzer)).count(), 0) << "the converter's own do not";
}

// A selected meter hears a later selection once, as any meter it matches, so a deeper search that fixes one digit
// more reaches it on the next request it hears.
TEST(MetersLine, AnIntermittentMeterHearsEachSelectionOnce)
{
    TempDir folder;
    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"5\" id=\"56000006\" answers-every=\"2\">"
                                            "<Telegram>68 03 03 68 08 00 72 00 16</Telegram></Meter></Meters>");
    auto file = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(file) << file.error();
    sim::SimulatedLine line(std::move(*file));
    // The first two digits are given and the other six are wildcards. The id 56000006 therefore
    // fits (5, -1) and (5, 6) but not (5, 0).
    const auto select = [&line](std::int8_t first, std::int8_t second) {
        return line.exchange(link::Make_Select_Sec_Add({first, second, -1, -1, -1, -1, -1, -1}, link::FixedCField::Off))
                   ? 'A'
                   : '-';
    };
    std::string heard;
    heard += select(5, -1); // its first request: missed
    heard += select(5, -1);
    heard += line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 0, link::FixedCField::Off)) ? 'A' : '-';
    heard += select(5, 0); // another meter's digits: not heard, and it lets go
    heard += select(5, 6);
    // The meter counts four requests: missed, answered, missed, answered. The selection with
    // another meter's digits is not counted; if it were, the last selection would be the fifth
    // request and would be missed too.
    EXPECT_EQ(heard, "-A--A");
}

// A capture of a scan as the scan writes it: its settings, its meters, every exchange.
const char* const kCapture = R"(<Meters>
  <Scan converter="192.168.1.125" by="secondary" baud="2400" parity="even" options="app-reset snd-nke"
        started="2027-01-03T09:45:12.345Z" ended="2027-01-03T09:55:40.120Z" result="stopped"/>
  <Meter primary="5" id="12345678" manufacturer="KAM" version="1" medium="4" reply-delay-ms="118" answers-every="2">
    <Telegram>68 06 06 68 08 05 72 01 13 0A 9D 16</Telegram>
    <Telegram>68 06 06 68 08 05 72 01 13 0B 9E 16</Telegram>
  </Meter>
  <Meter primary="6" id="12345679" manufacturer="KAM" silent="1"/>
  <Meter primary="7" id="00000007" reply-delay-ms="0"><Telegram>68 03 03 68 08 07 72 81 16</Telegram></Meter>
  <Meter primary="8" id="00000008" reply-delay-ms="40"/>
  <Exchanges>
    <Exchange at-ms="0" request="10 40 05 45 16" answer="E5" after-ms="96" meaning="acknowledge"/>
    <Exchange at-ms="1210" request="10 7B 05 80 16" answer="68 06 06 68 08 05 72 01 13 0A 9D 16" after-ms="118"
              meaning="long frame"/>
    <Exchange at-ms="2905" request="10 40 06 46 16" after-ms="1800" meaning="time-out"/>
  </Exchanges>
</Meters>)";

TEST(MetersLine, ACaptureReplaysItsMetersAsTheyWereSeen)
{
    TempDir folder;
    test::writeBytes(folder / "capture.xml", kCapture);
    auto file = sim::loadMeters(folder / "capture.xml");
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->meters.size(), 4u) << "the scan's settings and exchanges are no meters";
    // The Meters element of the capture has no delay of its own, so the line's is 0 and the delays
    // checked below come from the meters.
    EXPECT_EQ(file->replyDelay.count(), 0);
    sim::SimulatedLine line(std::move(*file));

    // The intermittent meter hears every second request, answers after its own delay, its frames in turn: each
    // frame asked for again after a miss, as a master does.
    std::string heard;
    for (int i = 0; i < 4; ++i) {
        // Dividing by 2 gives the bits 0, 0, 1, 1, so each request is sent twice and the second
        // sending is heard. With i % 2 both heard requests would carry the same bit, and the meter
        // would repeat its first frame instead of going on.
        const auto answer = line.exchange(link::Make_REQ_UD2(5, i / 2, link::FixedCField::Off));
        // Byte 9 holds 0x0A in the first frame and 0x0B in the second, so subtracting 0x0A turns
        // them into the digits 0 and 1.
        heard += answer ? static_cast<char>('0' + (*answer)[9] - 0x0A) : '-';
        if (answer) {
            // Without an argument replyDelay() speaks of the exchange just made, so it has to be
            // read before the next one.
            EXPECT_EQ(line.replyDelay().count(), 118);
        }
    }
    EXPECT_EQ(heard, "-0-1");
    // The silent one answers nothing, not even a selection that only it matches.
    EXPECT_FALSE(line.exchange(link::Make_SND_NKE(6)));
    EXPECT_FALSE(line.exchange(link::Make_REQ_UD2(6, 0, link::FixedCField::Off)));
    EXPECT_FALSE(line.exchange(link::Make_Select_Sec_Add({1, 2, 3, 4, 5, 6, 7, 9}, link::FixedCField::Off)));
    EXPECT_EQ(line.exchange(link::Make_REQ_UD2(7, 0, link::FixedCField::Off)),
              (std::vector<std::uint8_t>{0x68, 3, 3, 0x68, 0x08, 7, 0x72, 0x81, 0x16}));
    EXPECT_EQ(line.replyDelay().count(), 0);
    // One that acknowledged but never sent a frame does so again.
    EXPECT_EQ(line.exchange(link::Make_SND_NKE(8)), std::vector<std::uint8_t>{0xE5});
    EXPECT_EQ(line.replyDelay().count(), 40);
    // The meter has no telegram to send, so it acknowledges a reset but leaves a data request
    // unanswered.
    EXPECT_FALSE(line.exchange(link::Make_REQ_UD2(8, 0, link::FixedCField::Off)));
}

TEST(MetersLine, EachMeterAnswersAfterItsOwnDelay)
{
    TempDir folder;
    const std::string t = "<Telegram>68 03 03 68 08 00 72 00 16</Telegram>";
    const auto meter = [&t](const char* attributes) {
        return std::string("<Meter ") + attributes + ">" + t + "</Meter>";
    };
    // Meters 8 and 9 differ only in the last digit of their ids, so a wildcard there makes them
    // collide, while 8 in that place selects one of them.
    test::writeBytes(folder / "meters.xml",
                     "<Meters reply-delay-ms=\"40\">" + meter("primary=\"5\" reply-delay-ms=\"300\"") +
                         meter("primary=\"6\"") + meter("primary=\"7\" reply-delay-ms=\"0\"") +
                         meter("primary=\"8\" id=\"12345678\" reply-delay-ms=\"120\"") +
                         meter("primary=\"9\" id=\"12345679\" reply-delay-ms=\"200\"") + "</Meters>");
    auto file = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(file) << file.error();
    sim::SimulatedLine line(std::move(*file));
    const std::string_view enable = link::kEnableAnalyzer;
    const std::vector<std::uint8_t> enableBytes(enable.begin(), enable.end());
    const auto req = [](std::uint8_t address) { return link::Make_REQ_UD2(address, 0, link::FixedCField::Off); };
    const auto select = [](std::int8_t last) {
        return link::Make_Select_Sec_Add({1, 2, 3, 4, 5, 6, 7, last}, link::FixedCField::Off);
    };
    // The order of the cases matters, since they share one line. The first turns analyzer mode on,
    // which gives even an unanswered request a reply to time. Selecting meter 8 must come before
    // the two cases that use the selected address, and its release before the last.
    const struct {
        std::vector<std::uint8_t> datagram;
        int delay;
        const char* what;
    } cases[] = {
        {enableBytes, 0, "the converter's own reply goes out at once"},
        {req(5), 300, "a meter's own delay over the line's"},
        {req(6), 40, "a meter without one answers as fast as the line"},
        {req(7), 0, "an own delay of 0 too"},
        {req(20), 40, "the no-slave reply where nobody answers: the line's"},
        {select(-1), 200, "a collision lasts until the slowest has answered"},
        {select(8), 120, "the selection is answered by the selected meter"},
        {req(link::kSelectedAddress), 120, "so is a request to the selected address"},
        {link::Make_SND_NKE(link::kSelectedAddress), 120, "and its release"},
        {req(link::kSelectedAddress), 40, "after which nobody answers there"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(line.handle(c.datagram)) << c.what;
        // The delay is asked for after the datagram has been handled. For the release it is still
        // the 120 ms of the meter that answered, although that meter is no longer selected by
        // then.
        EXPECT_EQ(line.replyDelay(c.datagram).count(), c.delay) << c.what;
    }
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
    // The file must already be there with its first content: the watch takes that state as known,
    // which is why the first poll reports nothing.
    sim::MetersWatch watch(folder / "meters.xml", log, "line: ");
    auto first = sim::loadMeters(folder / "meters.xml");
    ASSERT_TRUE(first) << first.error();
    sim::SimulatedLine line(std::move(*first));
    const link::SearchDigits digits = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(line.exchange(link::Make_Select_Sec_Add(digits, link::FixedCField::Off)));

    auto t = std::chrono::steady_clock::now();
    EXPECT_FALSE(watch.poll(t)) << "unchanged";
    test::writeBytes(folder / "meters.xml", "<Meters>" + meter("0B") + "<Meter primary=\"6\"/></Meters>");
    // The time is passed in, so the test moves t on by one check period instead of sleeping until
    // the next check is due.
    t += sim::MetersWatch::kCheckPeriod;
    auto again = watch.poll(t);
    ASSERT_TRUE(again);
    // Only the meters are exchanged; the line itself stays, and with it the selection made above.
    line.replaceMeters(std::move(*again));
    const auto answer = line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 0, link::FixedCField::Off));
    ASSERT_TRUE(answer) << "the selection made before the file changed still holds";
    EXPECT_EQ((*answer)[9], 0x0B);
    EXPECT_NE(test::readBytes(folder / "sim.log")
                  .find("line: meters file " + (folder / "meters.xml").string() + " read again: 2 meters"),
              std::string::npos);

    test::writeBytes(folder / "meters.xml", "<Meters><Meter primary=\"300\"/></Meters>");
    // A primary of 300 is out of range, so the load fails and poll() returns nothing. The second
    // poll finds the same refused file and must not log it again.
    EXPECT_FALSE(watch.poll(t + sim::MetersWatch::kCheckPeriod));
    EXPECT_FALSE(watch.poll(t + 2 * sim::MetersWatch::kCheckPeriod));
    const std::string logged = test::readBytes(folder / "sim.log");
    const auto refused = logged.find("not read again, the meters in use stay: ");
    ASSERT_NE(refused, std::string::npos) << logged;
    EXPECT_EQ(logged.find("not read again", refused + 1), std::string::npos) << "logged once";
    // The changed bit makes this a new request, not a repeat. The meter has a single frame, so the
    // next one is that frame again, and an equal answer shows that the meters read before the
    // refused file are still in use.
    EXPECT_EQ(line.exchange(link::Make_REQ_UD2(link::kSelectedAddress, 1, link::FixedCField::Off)), answer);
}
