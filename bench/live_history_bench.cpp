// The Live View's history at its working size, 259 objects read once a second: keeping a reading, the table's
// highlight and the trend's repaint after it (together what one refresh adds to the GUI thread, the longest of an
// hour reported), the trend's redraw with an hour and with a day behind it, and an hour written as CSV and as the
// report.
#include "gui_bench_main.h"

#include "app/message_catalogue.h"
#include "gui/live_report.h"
#include "gui/live_trend_pane.h"
#include "live/value_history.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kObjects = 259;
constexpr int kHour = 3600;

cfx::live::LivePlan plan()
{
    cfx::live::LivePlan p;
    p.nodes.resize(64);
    for (std::size_t k = 0; k < kObjects; ++k) {
        cfx::live::PlannedObject o;
        o.name = "value" + std::to_string(k);
        o.oid = {1, 3, 6, 1, 4, 1, 38591, 1, 1, 1, 4, 9, static_cast<std::uint32_t>(k), 0};
        o.integer = true;
        o.role = cfx::live::ObjectRole::Value;
        o.node = static_cast<int>(k % 64);
        o.baseUnit = "Wh";
        o.decade = 3;
        p.objects.push_back(o);
    }
    return p;
}

// Every value moves at every reading, the worst case for the highlight.
cfx::live::AgentReading reading(int second)
{
    cfx::live::AgentReading r;
    r.state = cfx::live::AgentState::Answered;
    for (std::size_t k = 0; k < kObjects; ++k)
        r.objects.push_back({cfx::live::ObjectState::Answered,
                             cfx::ServedValue{true,
                                              1000 + second * static_cast<std::int64_t>(k % 7 + 1) +
                                                  (second % 60) * static_cast<std::int64_t>(k),
                                              {}},
                             {},
                             std::nullopt});
    return r;
}

void fill(cfx::live::ValueHistory& history, int readings)
{
    const auto wall = std::chrono::system_clock::now();
    const auto steady = Clock::now();
    for (int s = 0; s < readings; ++s)
        history.add(reading(s), wall + s * 1s, steady + s * 1s);
}

// One refresh's share of the GUI thread, for each reading of an hour: the longest and the mean.
void BM_HourOfRefreshes(benchmark::State& state)
{
    const cfx::live::LivePlan p = plan();
    for (auto _ : state) {
        cfx::live::ValueHistory history(p);
        QTreeWidget tree;
        std::vector<QTreeWidgetItem*> rows;
        for (std::size_t k = 0; k < kObjects; ++k)
            rows.push_back(new QTreeWidgetItem(&tree, {QString::number(k)}));
        cfx::gui::LiveTrendPane pane;
        pane.resize(1100, 220);
        pane.setSource(&p, &history);
        pane.showObjects({0, 1, 2, 3});
        QImage target(pane.size(), QImage::Format_ARGB32_Premultiplied);
        double longest = 0, total = 0;
        const auto wall = std::chrono::system_clock::now();
        const auto steady = Clock::now();
        for (int s = 0; s < kHour; ++s) {
            const auto start = Clock::now();
            history.add(reading(s), wall + s * 1s, steady + s * 1s);
            cfx::gui::markChangedValues(rows, 2, history);
            pane.appendReading();
            pane.render(&target);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest = std::max(longest, ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000);
        state.counters["longest_ms"] = longest;
        state.counters["mean_ms"] = total / kHour;
    }
}
BENCHMARK(BM_HourOfRefreshes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The trend's redraw of four objects, with an hour or a day of readings behind it.
void BM_TrendRedraw(benchmark::State& state)
{
    const cfx::live::LivePlan p = plan();
    cfx::live::ValueHistory history(p);
    fill(history, static_cast<int>(state.range(0)));
    cfx::gui::LiveTrendPane pane;
    pane.resize(1100, 220);
    pane.setSource(&p, &history);
    pane.showObjects({0, 1, 2, 3});
    QImage target(pane.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const auto start = Clock::now();
        pane.render(&target);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_TrendRedraw)->Arg(kHour)->Arg(24 * kHour)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Export history…" of an hour: 259 × 3600 rows.
void BM_HourAsCsv(benchmark::State& state)
{
    const cfx::live::LivePlan p = plan();
    cfx::live::ValueHistory history(p);
    fill(history, kHour);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = cfx::live::historyCsv(history, p).size();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_HourAsCsv)->Iterations(2)->Unit(benchmark::kMillisecond);

// What "Export history…" and "Print report…" take on the window's thread: a copy of the history, which a task
// then writes.
void BM_HourSnapshot(benchmark::State& state)
{
    const cfx::live::LivePlan p = plan();
    cfx::live::ValueHistory history(p);
    fill(history, kHour);
    for (auto _ : state) {
        cfx::live::ValueHistory copy = history;
        benchmark::DoNotOptimize(copy.size());
    }
}
BENCHMARK(BM_HourSnapshot)->Unit(benchmark::kMillisecond);

// The report of an hour: 259 objects on their pages and the charts of the twelve values that moved most.
void BM_HourReport(benchmark::State& state)
{
    const cfx::live::LivePlan p = plan();
    cfx::live::ValueHistory history(p);
    cfx::live::LiveView view(p);
    const auto wall = std::chrono::system_clock::now();
    const auto steady = Clock::now();
    for (int s = 0; s < kHour; ++s) {
        const cfx::live::AgentReading r = reading(s);
        history.add(r, wall + s * 1s, steady + s * 1s);
        if (s + 1 == kHour)
            view.update(r, steady + s * 1s);
    }
    cfx::MessageCatalogue catalogue;
    catalogue.loadDefaultTexts();
    const auto file = std::filesystem::temp_directory_path() / "cfx_bench_live_report.pdf";
    for (auto _ : state) {
        const cfx::gui::LiveReportData data = cfx::gui::liveReportData(view, history, catalogue, {});
        if (!cfx::gui::writeLiveReport(file, data, catalogue).ok())
            state.SkipWithError("the report could not be written");
    }
    state.counters["kB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e3;
    std::filesystem::remove(file);
}
BENCHMARK(BM_HourReport)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return cfx::bench::runWindowBenchmarks(argc, argv);
}
