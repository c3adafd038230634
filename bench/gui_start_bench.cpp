// In one process: the configurator's start to its first paint (program state, main window, show, events until
// it has painted), and the M-Bus Network window opening and saving large networks. Runs offscreen unless a
// platform is chosen.
#include "bench_support.h"
#include "gui_bench_main.h"

#include "app/app_state.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFVendrixeFirmWare.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Notes the first paint of any widget of the watched window; the whole frame is drawn in the same pass.
class PaintWatch : public QObject {
public:
    QWidget* window = nullptr;
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && window && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window() == window)
            painted = true;
        return false;
    }
};

// A program folder with the shipped language files, as a fresh install has it.
const std::filesystem::path& programFolder()
{
    static const cfx::bench::ScratchDir dir;
    static const bool prepared = [] {
        std::filesystem::copy(CFX_LANGUAGE_DIR, dir.path() / "LANGUAGE", std::filesystem::copy_options::recursive);
        return true;
    }();
    (void)prepared;
    return dir.path();
}

// Seconds from the start of AppState to the end of the first paint; nothing painted within 10 s is -1.
double startToFirstPaint(PaintWatch& watch)
{
    const auto start = Clock::now();
    auto state = std::make_unique<cfx::AppState>(programFolder());
    auto window = std::make_unique<cfx::gui::TFVendrixeFirmWare>(*state);
    watch.window = window.get();
    watch.painted = false;
    window->show();
    const auto deadline = start + std::chrono::seconds(10);
    while (!watch.painted && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const auto end = Clock::now();
    const bool painted = watch.painted;
    watch.window = nullptr;
    window.reset();
    state.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return painted ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    static const double coldStart = startToFirstPaint(watch); // the first start in this process, as a user sees it
    for (auto _ : state) {
        const double seconds = startToFirstPaint(watch);
        if (seconds < 0) {
            state.SkipWithError("the main window did not paint");
            break;
        }
        state.SetIterationTime(seconds);
    }
    qApp->removeEventFilter(&watch);
    state.counters["cold_ms"] = coldStart * 1000;
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program state alone: folders, settings and the language file.
void BM_AppState(benchmark::State& state)
{
    for (auto _ : state) {
        cfx::AppState s(programFolder());
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AppState)->Unit(benchmark::kMillisecond);

// The main window built but not shown (the windows of the steps are built on their first use).
void BM_MainWindowConstruct(benchmark::State& state)
{
    cfx::AppState s(programFolder());
    double destroySeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto window = std::make_unique<cfx::gui::TFVendrixeFirmWare>(s);
        const auto built = Clock::now();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        destroySeconds += std::chrono::duration<double>(Clock::now() - built).count();
        state.SetIterationTime(std::chrono::duration<double>(built - start).count());
    }
    state.counters["destroy_s"] = benchmark::Counter(destroySeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MainWindowConstruct)->UseManualTime()->Unit(benchmark::kMillisecond);

// A configuration whose network has `meters` meters and `variables` values spread evenly over them, below the
// program folder. The first 256 values publish four bytes each, filling the data area, so OK can save it.
std::string networkConfiguration(int meters, int variables)
{
    const std::string name = "net" + std::to_string(meters) + "x" + std::to_string(variables);
    const std::filesystem::path folder = programFolder() / "PROJECTS" / name;
    std::error_code ec;
    if (!std::filesystem::exists(folder / "M_Bus.xml", ec)) {
        std::filesystem::create_directories(folder / "bin");
        cfx::bench::ensure(cfx::saveParGen(folder / "ParGen.xml", cfx::ParGen{}));
        const int perMeter = (variables + meters - 1) / meters;
        cfx::Network network = cfx::bench::benchNetwork(meters, perMeter, 2, false);
        for (int extra = meters * perMeter - variables, m = 0; extra > 0; --extra, ++m)
            network[static_cast<std::size_t>(m)].Var_List.pop_back();
        int published = 0;
        for (cfx::TNodo& node : network)
            for (cfx::TVariabile& v : node.Var_List)
                v.Enable = published++ < cfx::data_area::kSize / 4;
        if (cfx::data_area::Calcola_Byte_Usati(network) > cfx::data_area::kSize)
            throw std::logic_error("the benchmark network must fit the data area");
        cfx::bench::ensure(cfx::saveNetworkFile(folder / "M_Bus.xml", network));
    }
    return name;
}

// Shows the window and waits for its first paint; false when nothing painted within 10 s.
bool showPainted(QWidget* window, PaintWatch& watch)
{
    watch.window = window;
    watch.painted = false;
    window->show();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!watch.painted && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return watch.painted;
}

// The M-Bus Network window opening on a large network: file loaded, tree filled, used bytes counted, painted.
void BM_NetworkWindowOpen(benchmark::State& state)
{
    const int meters = static_cast<int>(state.range(0));
    cfx::AppState appState(programFolder());
    appState.openConfiguration(networkConfiguration(meters, static_cast<int>(state.range(1))));
    cfx::gui::TFVendrixeFirmWare main(appState);
    cfx::gui::TFMeter_Bus* window = main.FMeter_Bus();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool painted = showPainted(window, watch);
        const auto end = Clock::now();
        window->hide();
        if (!painted || window->network().size() != static_cast<std::size_t>(meters)) {
            state.SkipWithError("the network window did not show the network");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    qApp->removeEventFilter(&watch);
    state.counters["s/meter"] = benchmark::Counter(
        static_cast<double>(meters), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetworkWindowOpen)
    ->Args({125, 1000})
    ->Args({500, 4000})
    ->Args({2000, 16000})
    ->Args({2000, 7500})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The M-Bus Network window's OK on a large network: the network shown written to M_Bus.xml, the window closed.
void BM_NetworkWindowSave(benchmark::State& state)
{
    cfx::AppState appState(programFolder());
    appState.openConfiguration(
        networkConfiguration(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    cfx::gui::TFVendrixeFirmWare main(appState);
    cfx::gui::TFMeter_Bus* window = main.FMeter_Bus();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    for (auto _ : state) {
        if (!showPainted(window, watch)) {
            state.SkipWithError("the network window did not show");
            break;
        }
        const auto start = Clock::now();
        window->Btn_OK->click();
        const auto end = Clock::now();
        if (window->isVisible() || window->result() != QDialog::Accepted) {
            state.SkipWithError("OK did not save the network");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    qApp->removeEventFilter(&watch);
}
BENCHMARK(BM_NetworkWindowSave)->Args({2000, 7500})->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return cfx::bench::runWindowBenchmarks(argc, argv);
}
