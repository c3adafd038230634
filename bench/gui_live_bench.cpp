// The Live View window refreshing once a second against the simulated converter running a 256-object
// variable-map configuration: the longest the GUI thread's event loop goes without running, with values that stay
// and with every value changing at every refresh. Runs offscreen unless a platform is chosen.
#include "gui_bench_main.h"
#include "live_agent.h"

#include "app/app_state.h"
#include "common/atomic_file.h"
#include "gui/TFLive.h"
#include "live/live_settings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
using cfx::gui::TFLive;

constexpr std::uint16_t kSnmpPort = 16441;
constexpr int kMeters = 64;
constexpr int kStorageNumbers = 4; // each object holds one byte of each
constexpr int kRefreshes = 10;
// After a reading is shown, the repaint it asked for comes within this, before the next refresh.
constexpr auto kSettle = std::chrono::milliseconds(200);
constexpr auto kReadingWait = std::chrono::seconds(5);

// A 1 ms timer on the GUI thread: the longest time between two of its timeouts is the longest the event loop did
// not run. The benchmark's own work between refreshes is left out by restart().
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        restart();
        m_timer.start();
    }

    void restart() { m_last = Clock::now(); }
    // The longest gap since the last take, in seconds.
    double take()
    {
        const double seconds = std::chrono::duration<double>(std::max(m_longest, Clock::now() - m_last)).count();
        m_longest = {};
        return seconds;
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

// Counts the paints of the watched window's widgets, to show that each refresh is drawn within its stall watch.
class PaintCount : public QObject {
public:
    explicit PaintCount(const QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    PaintCount(const PaintCount&) = delete;
    PaintCount& operator=(const PaintCount&) = delete;

    int paints = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window() == m_window)
            ++paints;
        return false;
    }

private:
    const QWidget* m_window;
};

// The value byte of storage number `storage` of meter `meter` at `generation`: each generation moves every byte.
std::uint8_t meterByte(int generation, int meter, int storage)
{
    return static_cast<std::uint8_t>(generation + meter + storage);
}

// The meters of the configuration's line: each answers one telegram of four one-byte energy records (unit 3,
// storage numbers 0..3), the records its four objects are made of.
std::string metersText(int generation)
{
    std::string text = "<Meters>";
    std::array<char, 64> hex{};
    for (int m = 0; m < kMeters; ++m) {
        text += "<Meter primary=\"" + std::to_string(m + 1) + "\" id=\"" + std::to_string(10000000 + m) + "\">";
        text += "<Telegram>68 23 23 68 08 00 72 01 00 00 10 2D 2C 01 04 00 00 00 00";
        for (int s = 0; s < kStorageNumbers; ++s) {
            // DIF: 8-bit integer, storage bit 0; DIFE: storage bits 1.., subunit bit 0; DIFE: subunit bit 1; VIF J.
            std::snprintf(hex.data(), hex.size(), " %02X %02X 40 08 %02X", 0x81 | ((s & 1) << 6), 0xC0 | (s >> 1),
                          meterByte(generation, m, s));
            text += hex.data();
        }
        text += " 00 16</Telegram></Meter>";
    }
    return text + "</Meters>";
}

// Object k of the access table (from 0): the four bytes of meter k / 4, as a little-endian integer.
std::string expectedValue(std::optional<int> generation, std::size_t k)
{
    if (!generation)
        return "0";
    std::uint32_t value = 0;
    for (int s = kStorageNumbers - 1; s >= 0; --s)
        value = value << 8 | meterByte(*generation, static_cast<int>(k / 4), s);
    return std::to_string(static_cast<std::int32_t>(value));
}

// A program folder with the shipped language files, and a configuration run by a simulated converter of its own,
// read by the window once a second.
class Site {
public:
    Site(const std::string& address, const std::string& name)
        // The line is polled every 0.1 s, so new meter values are served before the next refresh.
        : m_agent(address, kSnmpPort, false, m_program.path() / "PROJECTS" / name, "0.001")
    {
        cfx::bench::ensure(cfx::live::saveLiveSettings(m_agent.project(), {address, kSnmpPort, 1, kSnmpPort + 2}));
        std::filesystem::copy(CFX_LANGUAGE_DIR, m_program.path() / "LANGUAGE",
                              std::filesystem::copy_options::recursive);
        m_state.emplace(m_program.path());
        m_state->openConfiguration(name);
    }

    cfx::AppState& state() { return *m_state; }
    const cfx::bench::LiveAgent& agent() const { return m_agent; }

private:
    cfx::bench::ScratchDir m_program;
    cfx::bench::LiveAgent m_agent;
    std::optional<cfx::AppState> m_state;
};

// Runs the event loop until the window has shown one more reading and repainted; false when none came.
bool nextReading(const TFLive& window)
{
    const int before = window.readingsShown();
    const auto deadline = Clock::now() + kReadingWait;
    while (window.readingsShown() == before && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto settled = Clock::now() + kSettle;
    while (Clock::now() < settled)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return window.readingsShown() > before;
}

std::vector<QString> valueTexts(const TFLive& window)
{
    std::vector<QString> texts;
    for (std::size_t k = 0; window.objectItem(k); ++k)
        texts.push_back(window.objectItem(k)->text(TFLive::ColValue));
    return texts;
}

// The rows of the access table whose value is not what the meters of `generation` give.
int wrongValues(const TFLive& window, const cfx::live::LivePlan& plan, std::optional<int> generation)
{
    int wrong = 0;
    for (std::size_t k = 0; k < plan.objects.size(); ++k)
        if (plan.objects[k].rank > 0 && window.objectItem(k)->text(TFLive::ColValue).toStdString() !=
                                            expectedValue(generation, plan.objects[k].rank - 1))
            ++wrong;
    return wrong;
}

// Each iteration is one refresh; its time is the longest stall of the event loop during it.
void measureRefreshes(benchmark::State& state, Site& site, bool changing)
{
    const cfx::live::LivePlan& plan = site.agent().plan();
    const auto& meters = site.agent().metersFile();
    int generation = 0;
    if (changing)
        cfx::bench::ensure(cfx::writeFileAtomic(meters, metersText(generation)));
    TFLive window(site.state());
    StallWatch watch;
    window.show();
    // The first reading fills every row; then the values of the meters written must come.
    watch.restart();
    bool shown = nextReading(window);
    const double firstStall = watch.take();
    const std::optional<int> served = changing ? std::optional(generation) : std::nullopt;
    const auto ready = Clock::now() + std::chrono::seconds(20);
    while (shown && wrongValues(window, plan, served) > 0 && Clock::now() < ready)
        shown = nextReading(window);
    if (!shown) {
        state.SkipWithError("the window shows no reading");
        return;
    }
    if (const int wrong = wrongValues(window, plan, served); wrong > 0) {
        state.SkipWithError((std::to_string(wrong) + " values differ from the meters").c_str());
        return;
    }

    double longest = 0;
    double changed = 0;
    int readings = 0;
    Clock::duration elapsed{};
    std::vector<QString> before = valueTexts(window);
    const PaintCount paintCount(&window);
    for (auto _ : state) {
        if (changing)
            cfx::bench::ensure(cfx::writeFileAtomic(meters, metersText(++generation)));
        const int readingsBefore = window.readingsShown();
        const auto start = Clock::now();
        watch.restart();
        if (!nextReading(window)) {
            state.SkipWithError("the window shows no reading");
            return;
        }
        const double stall = watch.take();
        elapsed += Clock::now() - start;
        readings += window.readingsShown() - readingsBefore;
        state.SetIterationTime(stall);
        longest = std::max(longest, stall);
        const std::vector<QString> after = valueTexts(window);
        for (std::size_t k = 0; k < after.size(); ++k)
            changed += after[k] != before[k] ? 1 : 0;
        before = after;
    }
    state.counters["max_stall_ms"] = longest * 1000;
    state.counters["first_stall_ms"] = firstStall * 1000;
    state.counters["readings/s"] = readings / std::chrono::duration<double>(elapsed).count();
    state.counters["changed"] = benchmark::Counter(changed, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = static_cast<double>(before.size());
    state.counters["paints"] = benchmark::Counter(paintCount.paints, benchmark::Counter::kAvgIterations);
}

// Only countin moves between refreshes: the meters file is empty and every object reads 0.
void BM_LiveWindowRefresh(benchmark::State& state)
{
    static Site site("127.0.0.141", "live256");
    measureRefreshes(state, site, false);
}
BENCHMARK(BM_LiveWindowRefresh)->Iterations(kRefreshes)->UseManualTime()->Unit(benchmark::kMillisecond);

// The meters file is rewritten after each refresh, so every value the next one reads has changed.
void BM_LiveWindowRefreshChanging(benchmark::State& state)
{
    static Site site("127.0.0.142", "live256changing");
    measureRefreshes(state, site, true);
}
BENCHMARK(BM_LiveWindowRefreshChanging)->Iterations(kRefreshes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return cfx::bench::runWindowBenchmarks(argc, argv);
}
