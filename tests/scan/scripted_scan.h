// The scan worker run on manual time against a scripted line: no sockets, no real waiting.
#pragma once

#include "scan/scan_worker.h"
#include "sim/line/simulated_line.h"
#include "support/scan_notification.h"
#include "support/telegram.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace cfx::test::scripted {

// Time moves only when the worker sleeps, so every pause and time-out is exact and instant.
class ManualClock : public ScanTime {
public:
    std::uint32_t tick() const override { return m_now.load(); }
    void sleep(std::int32_t milliseconds) const override
    {
        if (milliseconds > 0)
            m_now.fetch_add(static_cast<std::uint32_t>(milliseconds));
    }

private:
    mutable std::atomic<std::uint32_t> m_now{0};
};

using Bytes = std::vector<std::uint8_t>;
// The reply to one datagram, or none for silence.
using Line = std::function<std::optional<Bytes>(const Bytes& sent)>;

struct Sent {
    std::uint32_t at; // manual time of the send
    std::string hex;
};

// Answers every datagram at once through the line it is given and notes what was sent, and when.
class ScriptedTransport : public ScanTransport {
public:
    ScriptedTransport(const ManualClock& clock, Line line) : m_clock(clock), m_line(std::move(line)) {}

    Status open(const std::string&, std::uint16_t) override { return {}; }
    void close() override {}
    void send(std::span<const std::uint8_t> bytes) override { exchange(Bytes(bytes.begin(), bytes.end())); }
    void send(std::string_view text) override { exchange(Bytes(text.begin(), text.end())); }
    bool answerArrived() const override { return m_answer.has_value(); }
    std::vector<std::uint8_t> answer() const override { return m_answer.value_or(Bytes{}); }

    std::vector<Sent> sent;

private:
    void exchange(const Bytes& bytes)
    {
        sent.push_back({m_clock.tick(), test::toHex(bytes)});
        m_answer = m_line(bytes);
    }

    const ManualClock& m_clock;
    Line m_line;
    std::optional<Bytes> m_answer;
};

// The simulated converter's own line: analyzer mode, meters answering, collisions, no-slave replies.
inline Line simulatedLine(const std::vector<std::string>& meters)
{
    test::TempDir dir;
    std::string xml = "<Meters>";
    for (const auto& m : meters)
        xml += m;
    test::writeBytes(dir / "meters.xml", xml + "</Meters>");
    auto loaded = sim::loadMeters(dir / "meters.xml");
    EXPECT_TRUE(loaded) << loaded.error();
    auto line = std::make_shared<sim::SimulatedLine>(loaded ? *loaded : sim::MetersFile{});
    return [line](const Bytes& sent) { return line->handle(sent); };
}

struct Outcome {
    std::vector<Notification> notifications;
    std::vector<Sent> sent;
    std::vector<TSlave_MBus> results;
    int result = -1;
    Capture capture;
};

// Runs one scan to its end; `during` sees each notification on the worker thread and may stop or abort.
inline Outcome scan(ScanSettings settings, Line line,
                    std::function<void(TMBusScanDecode&, const Notification&)> during = {})
{
    auto clock = std::make_unique<ManualClock>();
    auto transport = std::make_unique<ScriptedTransport>(*clock, std::move(line));
    ScriptedTransport* log = transport.get();
    TMBusScanDecode worker(std::move(clock), std::move(transport));
    worker.Event_Run.set();
    Outcome outcome;
    std::mutex mutex;
    settings.ipAddress = "192.0.2.1";
    auto done = worker.Start_Scan(settings, [&](ScanEvent e, std::int64_t id, int found, int kind) {
        const Notification n = test::notificationOf(e, id, found, kind);
        {
            std::lock_guard lock(mutex);
            outcome.notifications.push_back(n);
        }
        if (during)
            during(worker, n);
    });
    EXPECT_TRUE(done.valid());
    if (!done.valid() || done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the scan ends";
        return outcome;
    }
    ScanOutcome ended = done.get();
    EXPECT_FALSE(worker.FInScan.load());
    outcome.sent = log->sent;
    outcome.results = std::move(ended.meters);
    outcome.result = ended.result;
    outcome.capture = std::move(ended.capture);
    return outcome;
}

} // namespace cfx::test::scripted
