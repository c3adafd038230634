// A scan of the demonstration line through the simulated converter, without and with its capture written; the
// capture's writing alone; and how close a replay of a captured site answers to the delays the capture kept.
#include "bench_support.h"

#include "scan/capture.h"
#include "support/sim_process.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>

namespace {

using cfx::bench::ScratchDir;
using cfx::test::SimProcess;

// The scan's own pauses dominate its time; shortened, a run stays short while every exchange still goes over UDP.
// 300 baud keeps the short time-out (77 ms here) beyond the slowest delay of the delay site below.
const std::vector<std::string> kScan = {"--by", "secondary", "--baud", "300", "--time-scale", "20"};

// One run of cfx4051-cli scan at `address`, its output thrown away; its exit code.
int scan(const std::string& address, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {CFX_CLI, "scan", "--ip", address};
    args.insert(args.end(), kScan.begin(), kScan.end());
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CFX_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const SimProcess& demoLine()
{
    static const SimProcess sim({.address = "127.0.0.191", .meters = CFX_DEMO_METERS});
    return sim;
}

// Arg 0: the scan alone; 1: with --capture FILE, the file written when it ends.
void BM_ScanDemoLine(benchmark::State& state)
{
    const ScratchDir dir;
    const bool capture = state.range(0) == 1;
    const std::vector<std::string> extra =
        capture ? std::vector<std::string>{"--capture", (dir.path() / "capture.xml").string()}
                : std::vector<std::string>{};
    for (auto _ : state) {
        if (scan(demoLine().address(), extra) != 0) {
            state.SkipWithError("cfx4051-cli scan failed");
            return;
        }
    }
    state.SetLabel(capture ? "with capture" : "without capture");
}
BENCHMARK(BM_ScanDemoLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What --capture adds at the end of a scan: the capture of the demonstration line as XML, written atomically.
void BM_WriteCapture(benchmark::State& state)
{
    const ScratchDir dir;
    const auto path = dir.path() / "capture.xml";
    if (scan(demoLine().address(), {"--capture", path.string()}) != 0) {
        state.SkipWithError("cfx4051-cli scan failed");
        return;
    }
    const auto capture = cfx::readCapture(path);
    if (!capture) {
        state.SkipWithError(capture.error().c_str());
        return;
    }
    for (auto _ : state)
        cfx::bench::ensure(cfx::writeCapture(path, *capture));
    state.counters["exchanges"] = static_cast<double>(capture->exchanges.size());
}
BENCHMARK(BM_WriteCapture)->Unit(benchmark::kMillisecond);

// Each demonstration meter with a delay of its own, up to near the scan's short time-out.
std::string delaySite()
{
    std::string xml = cfx::test::readBytes(CFX_DEMO_METERS);
    const int delays[] = {5, 20, 35, 55};
    std::size_t at = 0;
    for (const int delay : delays) {
        at = xml.find("<Meter ", at);
        if (at == std::string::npos)
            break;
        at += 7;
        xml.insert(at, "reply-delay-ms=\"" + std::to_string(delay) + "\" ");
    }
    return xml;
}

// The site scanned with its capture, the capture replayed and scanned with a capture again: per meter the delay
// the first capture kept and the one the replay was seen to answer after, in milliseconds.
void BM_ReplayedDelays(benchmark::State& state)
{
    const ScratchDir dir;
    std::map<std::string, double> worst;
    for (auto _ : state) {
        const SimProcess site({.address = "127.0.0.192", .metersXml = delaySite()});
        const auto captured = dir.path() / "site.xml";
        const auto replayed = dir.path() / "replay.xml";
        if (scan(site.address(), {"--capture", captured.string()}) != 0) {
            state.SkipWithError("the scan of the site failed");
            return;
        }
        const SimProcess replay({.address = "127.0.0.193", .meters = captured});
        if (scan(replay.address(), {"--capture", replayed.string()}) != 0) {
            state.SkipWithError("the scan of the replay failed");
            return;
        }
        const auto first = cfx::readCapture(captured);
        const auto second = cfx::readCapture(replayed);
        if (!first || !second) {
            state.SkipWithError("a capture does not read back");
            return;
        }
        for (const cfx::CapturedMeter& m : first->meters) {
            const auto again = std::ranges::find(second->meters, m.id, &cfx::CapturedMeter::id);
            if (again == second->meters.end()) {
                state.SkipWithError(("the replay lost meter " + m.id).c_str());
                return;
            }
            const std::string name = "meter" + std::to_string(m.primary);
            state.counters[name + "_captured_ms"] = m.replyDelayMs;
            state.counters[name + "_replayed_ms"] = again->replyDelayMs;
            const double off = std::abs(static_cast<double>(again->replyDelayMs) - m.replyDelayMs);
            worst[name] = std::max(worst[name], off);
        }
    }
    double worstOfAll = 0;
    for (const auto& [name, off] : worst)
        worstOfAll = std::max(worstOfAll, off);
    state.counters["worst_off_ms"] = worstOfAll;
}
BENCHMARK(BM_ReplayedDelays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
