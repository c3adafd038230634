// The configurator's start against a bare Qt window of the same size, each a fresh process: from exec to the
// window painted, and the peak memory when it is. Runs offscreen unless a platform is chosen (xvfb-run for X).
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
    double ms = 0;
    double peakMb = 0;
    double libraries = 0;
    std::string width, height;
};

// Starts the program, waits for its report of the painted window and for its end.
Start timedStart(const std::vector<std::string>& command)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + command[0]);
    }
    std::FILE* report = fdopen(out[0], "r");
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, report) != nullptr;
    const auto shown = Clock::now();
    std::fclose(report);
    int status = 0;
    waitpid(pid, &status, 0);
    Start s;
    long peakKb = 0;
    long libraries = 0;
    char width[16] = {}, height[16] = {};
    if (!got || std::sscanf(line, "shown %ld %15s %15s %ld", &peakKb, width, height, &libraries) != 4)
        throw std::runtime_error(command[0] + " did not report its window");
    s.ms = std::chrono::duration<double, std::milli>(shown - start).count();
    s.peakMb = static_cast<double>(peakKb) / 1024;
    s.libraries = static_cast<double>(libraries);
    s.width = width;
    s.height = height;
    return s;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The starts alternate, so a busy moment of the machine falls on all; the counters are the medians and the
// configurator's ratios to the empty window (_x) and to the window with one line of text (_xt); _libs counts the
// shared libraries each has loaded when its window is shown.
void BM_StartAgainstBareWindow(benchmark::State& state)
{
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); !platform || !*platform)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<double> mainMs, bareMs, textMs, mainMb, bareMb, textMb;
    double mainLibs = 0, textLibs = 0;
    try {
        // Each start gets a fresh program folder holding only the shipped language files, as a first start does.
        auto configurator = [] {
            const cfx::bench::ScratchDir folder;
            std::filesystem::copy(CFX_LANGUAGE_DIR, folder.path() / "LANGUAGE",
                                  std::filesystem::copy_options::recursive);
            return timedStart({CFX_START_PROBE, folder.path().string()});
        };
        const Start first = configurator(); // the size of the bare windows; loads the files into the page cache
        for (auto _ : state) {
            const Start bare = timedStart({CFX_START_BARE, first.width, first.height});
            const Start text = timedStart({CFX_START_BARE, first.width, first.height, "text"});
            const Start main = configurator();
            bareMs.push_back(bare.ms);
            bareMb.push_back(bare.peakMb);
            textMs.push_back(text.ms);
            textMb.push_back(text.peakMb);
            mainMs.push_back(main.ms);
            mainMb.push_back(main.peakMb);
            mainLibs = main.libraries;
            textLibs = text.libraries;
            state.SetIterationTime(main.ms / 1000);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["main_ms"] = median(mainMs);
    state.counters["bare_ms"] = median(bareMs);
    state.counters["text_ms"] = median(textMs);
    state.counters["time_x"] = median(mainMs) / median(bareMs);
    state.counters["time_xt"] = median(mainMs) / median(textMs);
    state.counters["main_MB"] = median(mainMb);
    state.counters["bare_MB"] = median(bareMb);
    state.counters["text_MB"] = median(textMb);
    state.counters["memory_x"] = median(mainMb) / median(bareMb);
    state.counters["memory_xt"] = median(mainMb) / median(textMb);
    state.counters["main_libs"] = mainLibs;
    state.counters["text_libs"] = textLibs;
}
BENCHMARK(BM_StartAgainstBareWindow)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
