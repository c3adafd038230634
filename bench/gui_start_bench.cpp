// The configurator's start to its first paint: program state, main window (with the windows it owns), show,
// events until the window has painted. Runs offscreen unless a platform is chosen.
#include "bench_support.h"

#include "app/app_state.h"
#include "gui/TFMeter_Bus.h"
#include "gui/TFVendrixeFirmWare.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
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

// The main window and every window it owns, built but not shown; their destruction is counted apart
// (it waits for the scan worker's thread to end).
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

// A configuration whose network has `meters` meters of eight values each, below the program folder.
std::string networkConfiguration(int meters)
{
    const std::string name = "net" + std::to_string(meters);
    const std::filesystem::path folder = programFolder() / "PROJECTS" / name;
    std::error_code ec;
    if (!std::filesystem::exists(folder / "M_Bus.xml", ec)) {
        std::filesystem::create_directories(folder / "bin");
        cfx::bench::ensure(cfx::saveParGen(folder / "ParGen.xml", cfx::ParGen{}));
        cfx::bench::ensure(cfx::saveNetworkFile(folder / "M_Bus.xml", cfx::bench::benchNetwork(meters, 8, 2, true)));
    }
    return name;
}

// The M-Bus Network window opening on a large network: file loaded, tree filled, used bytes counted, painted.
void BM_NetworkWindowOpen(benchmark::State& state)
{
    const int meters = static_cast<int>(state.range(0));
    cfx::AppState appState(programFolder());
    appState.openConfiguration(networkConfiguration(meters));
    cfx::gui::TFVendrixeFirmWare main(appState);
    QWidget* window = main.FMeter_Bus;
    PaintWatch watch;
    watch.window = window;
    qApp->installEventFilter(&watch);
    for (auto _ : state) {
        watch.painted = false;
        const auto start = Clock::now();
        window->show();
        const auto deadline = start + std::chrono::seconds(10);
        while (!watch.painted && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto end = Clock::now();
        window->hide();
        if (!watch.painted || main.FMeter_Bus->network().size() != static_cast<std::size_t>(meters)) {
            state.SkipWithError("the network window did not show the network");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    qApp->removeEventFilter(&watch);
    state.counters["s/meter"] = benchmark::Counter(
        static_cast<double>(meters), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetworkWindowOpen)->Arg(125)->Arg(500)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Verdana")); // as the configurator sets it
    font.setPointSize(8);
    QApplication::setFont(font);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
