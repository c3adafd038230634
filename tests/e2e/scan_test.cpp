// Whole scans over the wire: the real worker, transport and clock against the simulated converter on its own
// loopback address, and the command line's scan. The scan's rules are held by the worker's own suite.
#include "scan/capture.h"
#include "scan/scan_worker.h"
#include "support/fake_converter.h"
#include "support/scan_notification.h"
#include "support/sim_process.h"
#include "support/telegram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <sys/wait.h>

using namespace cfx;
using cfx::test::meterXml;
using cfx::test::Notification;
using cfx::test::SimProcess;
using cfx::test::telegram;

namespace {

// ScanClock gets this factor in the Scan helper. The command-line test passes the same 40 as an
// argument string, so a change here does not reach it.
constexpr double kTimeScale = 40;

// Runs one scan to its end and keeps every notification and the outcome.
class Scan {
public:
    // worker is the last member and so already constructed when the body runs. Event_Run is set
    // before the first Start_Scan, as the test that builds its own worker also does.
    explicit Scan(ScanSettings settings) : m_settings(std::move(settings)) { worker.Event_Run.set(); }

    // onNotify runs on the worker thread after each notification is recorded.
    bool run(std::function<void(const Notification&)> onNotify = {})
    {
        // The callback holds this, so the Scan must stay alive and in place while the worker can
        // still notify.
        auto done = worker.Start_Scan(m_settings, [this, onNotify](ScanEvent e, std::int64_t id, int f, int k) {
            const Notification n = test::notificationOf(e, id, f, k);
            {
                // The lock covers only the push and is released before onNotify runs. The mutex is
                // not recursive, so a callback that called notifications() under it would
                // deadlock.
                std::lock_guard lock(m_mutex);
                m_notifications.push_back(n);
            }
            if (onNotify)
                onNotify(n);
        });
        // An invalid future means the start was refused. The 30 seconds are real time, not scaled.
        // In both failing cases m_outcome keeps its default value.
        if (!done.valid() || done.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return false;
        // True says only that the scan ended, not that it succeeded: a scan with result 2 also
        // gets here.
        m_outcome = done.get();
        return true;
    }

    // Returns a copy taken under the lock, so a test can walk it even while the worker is still
    // adding entries.
    std::vector<Notification> notifications()
    {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }

    // Read without the lock, so it is meaningful only after run() has returned true.
    const ScanOutcome& outcome() const { return m_outcome; }

private:
    ScanSettings m_settings;
    std::mutex m_mutex;
    std::vector<Notification> m_notifications;
    ScanOutcome m_outcome;

public:
    // Last, so its thread has stopped before what the callback uses goes.
    TMBusScanDecode worker{ScanClock(kTimeScale)};
};

ScanSettings settingsFor(const SimProcess& sim, TScanType type, int cutAfter = 3)
{
    ScanSettings s;
    s.scanType = type;
    s.ipAddress = sim.address();
    s.cutAfter = cutAfter;
    return s;
}

std::string meters(const std::vector<std::string>& list)
{
    std::string xml = "<Meters>";
    for (const auto& m : list)
        xml += m;
    return xml + "</Meters>";
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // in "aaa" gives 2.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// "RX" lines of the simulator's log carrying this text.
std::size_t received(const SimProcess& sim, std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The log shows datagrams as hex, so the text is converted first. The closing newline ties the
    // match to the end of the line, and a longer datagram that merely starts with these bytes is
    // not counted.
    return count(sim.log(), "RX " + test::toHex(bytes) + "\n");
}

// A 32-bit integer volume record: E8 03 00 00 is low byte first, 0x3E8 = 1000, in units of a
// litre.
const std::string kVolume = "04 13 E8 03 00 00";

struct CliRun {
    int exitCode = -1; // -1 when it did not end by itself within a minute
    std::string out;
    std::string err;
};

CliRun runCli(const std::vector<std::string>& args)
{
    test::TempDir dir;
    const std::string out = (dir / "out").string();
    const std::string err = (dir / "err").string();
    std::vector<char*> argv{const_cast<char*>(CFX_CLI)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            ::_exit(127);
        ::execv(CFX_CLI, argv.data());
        ::_exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 3000 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {-1, test::readBytes(out), test::readBytes(err)};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readBytes(out), test::readBytes(err)};
}

// The demonstration meters as a scan receives them: each telegram with the meter's address in its A field and its
// checksum set, as the simulator sends it.
std::vector<CapturedMeter> demoMeters()
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(CFX_SOURCE_DIR "/data/sim/demo_meters.xml"));
    std::vector<CapturedMeter> meters;
    for (const pugi::xml_node m : doc.document_element().children("Meter")) {
        CapturedMeter meter{.primary = static_cast<std::uint8_t>(m.attribute("primary").as_uint()),
                            .id = m.attribute("id").value(),
                            .manufacturer = m.attribute("manufacturer").value(),
                            .version = static_cast<std::uint8_t>(m.attribute("version").as_uint()),
                            .medium = static_cast<std::uint8_t>(m.attribute("medium").as_uint()),
                            .telegrams = {},
                            .replyDelayMs = 0,
                            .answersEvery = 1,
                            .silent = false};
        for (const pugi::xml_node t : m.children("Telegram")) {
            auto frame = test::fromHex(t.text().get());
            frame[5] = meter.primary;
            std::uint8_t sum = 0;
            for (std::size_t i = 4; i + 2 < frame.size(); ++i)
                sum = static_cast<std::uint8_t>(sum + frame[i]);
            frame[frame.size() - 2] = sum;
            meter.telegrams.push_back(frame);
        }
        meters.push_back(std::move(meter));
    }
    return meters;
}

} // namespace

TEST(ScanE2E, PrimaryScanFindsMetersAtBothEnds)
{
    SimProcess sim(
        {.address = "127.0.0.2",
         .metersXml = meters({meterXml(0, "12345678", "KAM", {telegram("12345678", "KAM", 1, 4, kVolume)}),
                              meterXml(250, "87654321", "ELS", {telegram("87654321", "ELS", 2, 3, kVolume)})})});
    Scan scan(settingsFor(sim, TScanType::saPrimaryAddress));
    ASSERT_TRUE(scan.run());
    EXPECT_EQ(scan.outcome().result, 1);
    const auto n = scan.notifications();
    ASSERT_EQ(n.size(), 1u + 251u + 1u);
    EXPECT_EQ(n.front(), (Notification{1, 0, 0, 1}));
    EXPECT_EQ(n[1], (Notification{2, 0, 1, 1}));
    EXPECT_EQ(n[251], (Notification{2, 250, 1, 1}));
    EXPECT_EQ(std::count_if(n.begin(), n.end(), [](const Notification& x) { return x.event == 2 && !x.found; }), 249);
    EXPECT_EQ(n.back(), (Notification{3, 0, 0, 1}));
    ASSERT_EQ(scan.outcome().meters.size(), 2u);
    EXPECT_EQ(scan.outcome().meters[1].Secondary_Addresss, "87654321");
    EXPECT_EQ(received(sim, link::kDisableAnalyzer), 1u);
    EXPECT_EQ(count(sim.log(), "RX 4B 6F 72 76 65 78 5F 53 5F 4D 3A 00 00 09 60 2C 02\n"), 1u)
        << "2400 baud, even parity";
}

TEST(ScanE2E, SecondaryScanWithThreePrefixes)
{
    SimProcess sim(
        {.address = "127.0.0.4",
         .metersXml = meters({meterXml(1, "90000001", "ABB", {telegram("90000001", "ABB", 1, 2, kVolume)}),
                              meterXml(2, "11111111", "KAM", {telegram("11111111", "KAM", 1, 4, kVolume)}),
                              meterXml(3, "22222222", "ELS", {telegram("22222222", "ELS", 1, 3, kVolume)})})});
    Scan scan(settingsFor(sim, TScanType::saSecondaryAddress));
    ASSERT_TRUE(scan.run());
    std::vector<std::string> found;
    for (const TSlave_MBus& m : scan.outcome().meters)
        found.push_back(m.Secondary_Addresss);
    EXPECT_EQ(found, (std::vector<std::string>{"11111111", "22222222", "90000001"}));
}

// After the reset and SND_NKE that open a secondary search only an acknowledge ends the wait: a no-slave reply or
// noise is waited out for the short time-out, so the line rests before the next command. Real time: the pauses
// are what is checked.
TEST(ScanE2E, SecondarySearchWaitsOutAnythingButAnAcknowledge)
{
    using Bytes = test::FakeConverter::Bytes;
    // The first reply is the converter's own no-slave text, the second a frame that breaks off
    // after two bytes.
    for (const Bytes& reply : {test::FakeConverter::text(link::kNoSlave), Bytes{0x68, 0x01}}) {
        test::FakeConverter converter("127.0.0.40", [&](auto, const auto&) { return std::vector<Bytes>{reply}; });
        ASSERT_TRUE(converter.bound());
        TMBusScanDecode worker{ScanClock(1)};
        worker.Event_Run.set();
        ScanSettings settings;
        settings.scanType = TScanType::saSecondaryAddress;
        settings.ipAddress = "127.0.0.40";
        settings.sndNke = settings.appReset = true;
        auto done = worker.Start_Scan(settings, {});
        ASSERT_TRUE(done.valid());
        // Waits up to 10 seconds for the third request, which completes both gaps measured below.
        // The abort then spares a whole search in real time.
        for (int i = 0; i < 1000 && converter.requests().size() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        worker.Abort_Scan();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto requests = converter.requests();
        // At least three, since a further request may go out before the abort takes effect.
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(test::toHex(requests[0].bytes), "10 40 FD 3D 16") << "SND_NKE to the selected meter";
        EXPECT_EQ(test::toHex(requests[2].bytes), "10 40 FF 3F 16") << "SND_NKE to all";
        // 800 ms pause after the short time-out of 587 ms at 2400 baud.
        const auto minimum = std::chrono::milliseconds(800 + 587 - 20);
        EXPECT_GE(requests[1].at - requests[0].at, minimum) << "after SND_NKE";
        EXPECT_GE(requests[2].at - requests[1].at, minimum) << "after the application reset";
    }
}

// The command line prints the meters only once the scan has ended: its progress closes with the end notification
// after the last address, and the meter found there is in the result.
TEST(ScanE2E, TheCommandLinePrintsTheMetersAfterTheEnd)
{
    SimProcess sim(
        {.address = "127.0.0.32",
         .metersXml = meters({meterXml(250, "87654321", "ELS", {telegram("87654321", "ELS", 2, 3, kVolume)})})});
    const CliRun run =
        runCli({"scan", "--ip", "127.0.0.32", "--by", "primary", "--cut-after", "1", "--time-scale", "40"});
    ASSERT_NE(run.exitCode, -1) << "the scan did not end";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.ends_with("ID = 250\nFinish Scan By Primary Address\n")) << run.err;
    const auto printed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(printed.is_array() && printed.size() == 1u) << run.out;
    EXPECT_EQ(printed[0]["Secondary_Addresss"], "87654321");
}

// A scan's capture holds the site: every demonstration meter with its telegrams as received, and a simulator
// started from it answers a second scan as the first site did.
TEST(ScanE2E, ACaptureReplaysTheSite)
{
    // Time shortened ten times only: the replay answers after the delays it captured, which a slow (sanitized) run
    // makes longer, within the scan's shortened time-outs.
    SimProcess site({.address = "127.0.0.33", .meters = CFX_SOURCE_DIR "/data/sim/demo_meters.xml", .timeScale = "10"});
    test::TempDir dir;
    const std::string capturePath = (dir / "capture.xml").string();
    const CliRun first =
        runCli({"scan", "--ip", "127.0.0.33", "--by", "secondary", "--time-scale", "10", "--capture", capturePath});
    ASSERT_EQ(first.exitCode, 0) << first.err;

    const auto capture = readCapture(capturePath);
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_EQ(capture->result, CaptureResult::Complete);
    EXPECT_EQ(capture->settings.ipAddress, "127.0.0.33");
    auto seen = capture->meters;
    auto expected = demoMeters();
    for (auto* list : {&seen, &expected})
        std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].primary, expected[i].primary) << expected[i].id;
        EXPECT_EQ(seen[i].id, expected[i].id);
        EXPECT_EQ(seen[i].manufacturer, expected[i].manufacturer) << expected[i].id;
        EXPECT_EQ(seen[i].version, expected[i].version) << expected[i].id;
        EXPECT_EQ(seen[i].medium, expected[i].medium) << expected[i].id;
        EXPECT_EQ(seen[i].telegrams, expected[i].telegrams) << expected[i].id;
        EXPECT_FALSE(seen[i].silent);
        EXPECT_EQ(seen[i].answersEvery, 1u);
    }

    const CliRun decoded = runCli({"decode", "--capture", capturePath});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const auto frames = nlohmann::json::parse(decoded.out, nullptr, false);
    ASSERT_TRUE(frames.is_array() && frames.size() == 5u) << decoded.out;
    for (const auto& frame : frames)
        EXPECT_EQ(frame["primary"], frame["Primary_Addresss"]);
    EXPECT_EQ(runCli({"decode", "--capture", CFX_SOURCE_DIR "/data/sim/demo_meters.xml"}).exitCode, 2)
        << "a meters file without a scan is no capture";

    SimProcess replay({.address = "127.0.0.34", .meters = capturePath, .timeScale = "10"});
    const CliRun second = runCli({"scan", "--ip", "127.0.0.34", "--by", "secondary", "--time-scale", "10"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out, nullptr, false), nlohmann::json::parse(first.out, nullptr, false));
}
