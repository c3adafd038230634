// The scan worker's state machine on manual time against a scripted line: no sockets, no real waiting.
#include "scan/scripted_scan.h"
#include "support/scan_notification.h"
#include "support/telegram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace cfx;
using cfx::test::meterXml;
using cfx::test::Notification;
using cfx::test::telegram;
using namespace cfx::test::scripted;

namespace {

ScanSettings primary(int cutAfter = 1)
{
    ScanSettings s;
    s.cutAfter = cutAfter;
    return s;
}

ScanSettings secondary()
{
    ScanSettings s;
    s.scanType = TScanType::saSecondaryAddress;
    s.cutAfter = 1;
    return s;
}

// Whole datagrams are compared, checksum included; a frame that merely begins with the given bytes
// does not count.
std::size_t count(const std::vector<Sent>& sent, const std::string& hex)
{
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.hex == hex; }));
}

// A 32-bit integer record with a volume in thousandths of a cubic metre: E8 03 00 00 is 1000, so 1
// m3.
const std::string kVolume = "04 13 E8 03 00 00";
// The converter commands in the form the log uses, so they can be compared with Sent::hex.
const std::string kEnable = test::toHex(Bytes(link::kEnableAnalyzer.begin(), link::kEnableAnalyzer.end()));
const std::string kDisable = test::toHex(Bytes(link::kDisableAnalyzer.begin(), link::kDisableAnalyzer.end()));

} // namespace

TEST(ScanWorker, PrimarySearchAsksEveryAddressAndFindsMetersAtBothEnds)
{
    const auto o = scan(
        primary(), simulatedLine({meterXml(0, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)}),
                                  meterXml(250, "22222222", "ELS", {telegram("22222222", "ELS", 1, 3, kVolume)})}));
    // One notification for the beginning, 251 for addresses 0 to 250 and one for the end. The
    // entry for an address therefore stands at the address plus one, and its third number tells
    // whether a meter was found.
    ASSERT_EQ(o.notifications.size(), 253u);
    EXPECT_EQ(o.notifications.front(), (Notification{1, 0, 0, 1}));
    EXPECT_EQ(o.notifications[1], (Notification{2, 0, 1, 1}));
    EXPECT_EQ(o.notifications[2], (Notification{2, 1, 0, 1}));
    EXPECT_EQ(o.notifications[251], (Notification{2, 250, 1, 1}));
    EXPECT_EQ(o.notifications.back(), (Notification{3, 0, 0, 1}));
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_EQ(o.results[1].Secondary_Addresss, "22222222");
    EXPECT_EQ(o.result, 1);
    // Enable, line parameters (2400 baud, even parity), SND_NKE to all, then REQ_UD2 from address 0.
    ASSERT_GE(o.sent.size(), 4u);
    EXPECT_EQ(o.sent[0].hex, kEnable);
    EXPECT_EQ(o.sent[1].hex, "4B 6F 72 76 65 78 5F 53 5F 4D 3A 00 00 09 60 2C 02");
    EXPECT_EQ(o.sent[2].hex, "10 40 FF 3F 16");
    EXPECT_EQ(o.sent[3].hex, "10 7B 00 7B 16");
    EXPECT_EQ(o.sent.back().hex, kDisable);
}

TEST(ScanWorker, AnAddressNobodyAnswersWaitsOutTheLongTimeOut)
{
    const Line commands = simulatedLine({});
    const auto o = scan(
        primary(),
        [&](const Bytes& sent) {
            // Converter commands begin with K (4B) and M-Bus frames with 10 or 68, so the first
            // byte is enough to tell them apart. Without answers to its commands the scan would
            // fail before it asked an address.
            return sent[0] == 'K' ? commands(sent) : std::nullopt; // the converter answers, the line stays silent
        },
        [](TMBusScanDecode& w, const Notification& n) {
            // Two addresses are enough to measure one full wait, so the scan is aborted after the
            // second.
            if (n.event == 2 && n.id == 1)
                w.Abort_Scan();
        });
    // REQ_UD2 to 0 and to 1, each waiting 1802 ms at 2400 baud after its 500 ms pause.
    ASSERT_GE(o.sent.size(), 5u);
    EXPECT_EQ(o.sent[3].hex, "10 7B 00 7B 16");
    EXPECT_EQ(o.sent[4].hex, "10 7B 01 7C 16");
    // The distance between the two requests is the whole time-out plus the pause, at least 2302
    // ms.
    EXPECT_GE(o.sent[4].at - o.sent[3].at, 1802u + 500u);
}

TEST(ScanWorker, SeveralTelegramsAreReadUpToCutAfter)
{
    std::vector<std::string> telegrams;
    for (int i = 0; i < 4; ++i)
        telegrams.push_back(telegram("12345678", "KAM", 1, 4, "04 13 0" + std::to_string(i) + " 00 00 00", true));
    ScanSettings settings = primary(3);
    const auto o = scan(settings, simulatedLine({meterXml(8, "12345678", "KAM", telegrams)}),
                        [](TMBusScanDecode& w, const Notification& n) {
                            if (n.event == 2 && n.id == 8)
                                w.Stop_Scan();
                        });
    EXPECT_EQ(count(o.sent, "10 7B 08 83 16"), 2u);
    EXPECT_EQ(count(o.sent, "10 5B 08 63 16"), 1u);
    const auto first = [&](const std::string& hex) {
        return std::ranges::find_if(o.sent, [&](const Sent& s) { return s.hex == hex; });
    };
    EXPECT_LT(first("10 7B 08 83 16"), first("10 5B 08 63 16")) << "the first request has the frame count bit set";
    ASSERT_EQ(o.results.size(), 1u);
    ASSERT_EQ(o.results[0].List_Var.size(), 3u) << "three telegrams in one meter record";
    EXPECT_EQ(o.results[0].List_Var[2].totdati, "02000000");
    EXPECT_EQ(o.notifications.back(), (Notification{3, 0, 0, 1})) << "a stopped primary search still ends";
    EXPECT_EQ(count(o.sent, kDisable), 1u);
}

TEST(ScanWorker, SecondarySearchResolvesACollisionDigitByDigit)
{
    // The two IDs differ in the last digit alone, so each shorter mask selects both meters and
    // collides. The search has to fix all eight digits before one answers by itself.
    const auto o = scan(secondary(),
                        simulatedLine({meterXml(1, "12345678", "KAM", {telegram("12345678", "KAM", 1, 4, kVolume)}),
                                       meterXml(2, "12345679", "KAM", {telegram("12345679", "KAM", 1, 4, kVolume)})}));
    // The ID is reported as its digits read in hex, so 12345678 arrives as 0x12345678. Collisions
    // on the way down send no notification.
    const std::vector<Notification> expected = {
        {1, 0, 0, 2}, {2, 0x12345678, 1, 2}, {2, 0x12345679, 1, 2}, {3, 0, 0, 2}};
    EXPECT_EQ(o.notifications, expected);
    const auto selects = [&](const std::string& mask) {
        // Masks are matched as prefixes, which leaves the checksum out of the comparison.
        return std::ranges::any_of(o.sent, [&](const Sent& s) { return s.hex.starts_with(mask); });
    };
    // With the ID sent low byte first, 7F 56 34 12 means 1234567 and a free last digit. The 8F
    // below shows the search going on with the next seventh digit after both meters were found.
    EXPECT_TRUE(selects("68 0B 0B 68 73 FD 52 7F 56 34 12 FF FF FF FF")) << "down to digit H";
    EXPECT_TRUE(selects("68 0B 0B 68 73 FD 52 8F 56 34 12 FF FF FF FF")) << "back up: G = 8";
    EXPECT_EQ(o.results.size(), 2u);
}

TEST(ScanWorker, SecondarySearchFindsMetersUnderEveryPrefixInOrder)
{
    const auto o = scan(secondary(),
                        simulatedLine({meterXml(1, "90000001", "ABB", {telegram("90000001", "ABB", 1, 2, kVolume)}),
                                       meterXml(2, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)}),
                                       meterXml(3, "22222222", "ELS", {telegram("22222222", "ELS", 1, 3, kVolume)})}));
    std::vector<std::string> found;
    for (const TSlave_MBus& m : o.results)
        found.push_back(m.Secondary_Addresss);
    EXPECT_EQ(found, (std::vector<std::string>{"11111111", "22222222", "90000001"}));
}

TEST(ScanWorker, SecondarySearchRestsAfterItsResetsUnlessAMeterAcknowledges)
{
    ScanSettings settings = secondary();
    settings.sndNke = settings.appReset = true;
    struct Case {
        const char* name;
        std::optional<Bytes> reply;
        bool waitsOut;
    };
    // Only E5 ends the wait early. A no-slave text and two stray bytes are answers too, yet they
    // must be waited out like silence.
    const Case cases[] = {
        {"no slave", Bytes(link::kNoSlave.begin(), link::kNoSlave.end()), true},
        {"noise", Bytes{0x68, 0x01}, true},
        {"silence", std::nullopt, true},
        {"acknowledge", Bytes{0xE5}, false},
    };
    for (const Case& c : cases) {
        const Line commands = simulatedLine({});
        const auto o = scan(
            settings, [&](const Bytes& sent) { return sent[0] == 'K' ? commands(sent) : c.reply; },
            [](TMBusScanDecode& w, const Notification& n) {
                // Stopping at the first notification keeps the search short; the resets checked
                // below are sent all the same.
                if (n.event == 1)
                    w.Stop_Scan();
            });
        ASSERT_GE(o.sent.size(), 5u) << c.name;
        EXPECT_EQ(o.sent[2].hex, "10 40 FD 3D 16") << c.name;
        EXPECT_EQ(o.sent[4].hex, "10 40 FF 3F 16") << c.name;
        // The 800 ms pause, after the short time-out (587 ms at 2400 baud) where the wait is waited out.
        const std::uint32_t rest = c.waitsOut ? 800 + 587 : 800;
        EXPECT_GE(o.sent[3].at - o.sent[2].at, rest) << c.name;
        EXPECT_GE(o.sent[4].at - o.sent[3].at, rest) << c.name;
        // The upper bound is what proves that the acknowledged case does not also wait 587 ms; the
        // lower bounds alone would accept it.
        EXPECT_LT(o.sent[4].at - o.sent[3].at, rest + 100) << c.name;
    }
}

TEST(ScanWorker, EndStates)
{
    const Bytes disabled(link::kAnalyzerDisabled.begin(), link::kAnalyzerDisabled.end());
    struct Case {
        const char* name;
        Line line;
        std::function<void(TMBusScanDecode&, const Notification&)> during;
        int result;
        std::size_t disables;
        std::optional<Notification> last;
        std::size_t sent = 0; // every datagram sent, where the case says
    };
    const Line simulated = simulatedLine({});
    const Case cases[] = {
        {"silent converter: three disables, failed",
         [](const Bytes&) { return std::optional<Bytes>(); },
         {},
         2,
         3,
         std::nullopt,
         4},
        {"abort: no end notification", simulated,
         [](TMBusScanDecode& w, const Notification& n) {
             if (n.event == 2 && n.id == 3)
                 w.Abort_Scan();
         },
         1, 1, Notification{2, 3, 0, 1}},
        {"stop: the end notification", simulated,
         [](TMBusScanDecode& w, const Notification& n) {
             if (n.event == 2 && n.id == 3)
                 w.Stop_Scan();
         },
         1, 1, Notification{3, 0, 0, 1}},
        {"a wrong answer to disable is tried again",
         [&](const Bytes& sent) {
             return sent == Bytes(link::kDisableAnalyzer.begin(), link::kDisableAnalyzer.end())
                        ? std::optional<Bytes>(Bytes{'?'})
                        : simulated(sent);
         },
         [](TMBusScanDecode& w, const Notification& n) {
             if (n.event == 1)
                 w.Abort_Scan();
         },
         1, 3, Notification{1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const auto o = scan(primary(), c.line, c.during);
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(count(o.sent, kDisable), c.disables) << c.name;
        if (c.sent) {
            EXPECT_EQ(o.sent.size(), c.sent) << c.name;
            EXPECT_EQ(o.sent.front().hex, kEnable) << c.name;
        }
        if (c.last) {
            ASSERT_FALSE(o.notifications.empty()) << c.name;
            EXPECT_EQ(o.notifications.back(), *c.last) << c.name;
        } else {
            EXPECT_TRUE(o.notifications.empty()) << c.name;
        }
    }
}

// A stop completes the meter in hand and asks no further one; only the primary search then notifies its end.
TEST(ScanWorker, AStoppedSearchEndsWithTheMeterInHand)
{
    const Line line = simulatedLine({meterXml(1, "12345678", "KAM", {telegram("12345678", "KAM", 1, 4, kVolume)}),
                                     meterXml(2, "12345679", "KAM", {telegram("12345679", "KAM", 1, 4, kVolume)})});
    const auto stopAtFirstMeter = [](TMBusScanDecode& w, const Notification& n) {
        if (n.event == 2 && n.found)
            w.Stop_Scan();
    };
    const auto p = scan(primary(), line, stopAtFirstMeter);
    ASSERT_GE(p.notifications.size(), 2u);
    EXPECT_EQ(p.notifications[p.notifications.size() - 2], (Notification{2, 1, 1, 1}));
    EXPECT_EQ(p.notifications.back(), (Notification{3, 0, 0, 1}));
    EXPECT_FALSE(std::ranges::any_of(p.sent, [](const Sent& s) {
        return s.hex.starts_with("10 7B 02") || s.hex.starts_with("10 5B 02");
    })) << "address 2 is not asked";
    EXPECT_EQ(count(p.sent, kDisable), 1u);

    const auto s = scan(secondary(), line, stopAtFirstMeter);
    ASSERT_FALSE(s.notifications.empty());
    EXPECT_EQ(s.notifications.back(), (Notification{2, 0x12345678, 1, 2})) << "no end notification";
    EXPECT_EQ(count(s.sent, kDisable), 1u);
}

// The end notification belongs to the scan: a start while it runs or from inside the end is refused, and once the
// future is ready the notification was delivered whole, the flag is clear and the next scan starts at once with an
// empty result.
TEST(ScanWorker, AScanEndsOnlyAfterItsLastNotification)
{
    auto clock = std::make_unique<ManualClock>();
    auto transport = std::make_unique<ScriptedTransport>(
        *clock, simulatedLine({meterXml(0, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)})}));
    TMBusScanDecode worker(std::move(clock), std::move(transport));
    worker.Event_Run.set();
    ScanSettings settings = primary();
    settings.ipAddress = "192.0.2.1";
    bool refusedWhileScanning = false;
    bool startRefused = false;
    bool endDelivered = false;
    auto first = worker.Start_Scan(settings, [&](ScanEvent e, std::int64_t id, int, int) {
        if (e == ScanEvent::MeterDone && id == 0) {
            refusedWhileScanning = !worker.Start_Scan(settings, {}).valid();
            worker.Stop_Scan();
        }
        if (e == ScanEvent::ScanEnded) {
            startRefused = !worker.Start_Scan(settings, {}).valid();
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a slow window still ends the scan
            endDelivered = true;
        }
    });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(endDelivered);
    EXPECT_TRUE(refusedWhileScanning);
    EXPECT_TRUE(startRefused);
    EXPECT_FALSE(worker.FInScan.load());
    EXPECT_EQ(first.get().meters.size(), 1u);

    auto second = worker.Start_Scan(settings, [&](ScanEvent e, std::int64_t, int, int) {
        if (e == ScanEvent::SearchBegun)
            worker.Abort_Scan();
    });
    ASSERT_TRUE(second.valid());
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(second.get().meters.empty()) << "the first scan's meters went with its outcome";
}
