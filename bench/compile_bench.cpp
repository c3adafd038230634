// Compiling the largest configurations: through the library, and through cfx4051-cli compile as a whole process.
#include "bench_support.h"

#include "app/projects.h"
#include "compiler/compiler.h"
#include "compiler/snmp_section.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

using cfx::bench::ScratchDir;

// Both configurations, written once per process into a scratch folder.
struct Projects {
    Projects()
    {
        cfx::bench::writeMaximalVariableMapProject(variableMap);
        cfx::bench::writeMaximalFixedMapProject(fixedMap);
    }
    ScratchDir dir;
    std::filesystem::path variableMap = dir.path() / "variable";
    std::filesystem::path fixedMap = dir.path() / "fixed";
};

const Projects& projects()
{
    static const Projects p;
    return p;
}

void compileProject(benchmark::State& state, const std::filesystem::path& folder, std::size_t snmpTableBytes)
{
    const cfx::ProjectFiles files = cfx::projectFilesOf(folder);
    const auto checked = cfx::compileConfiguration(files);
    if (!checked) {
        state.SkipWithError(checked.error().c_str());
        return;
    }
    if (checked->bank3.size() != snmpTableBytes) {
        state.SkipWithError("the SNMP table does not have the expected number of records");
        return;
    }
    const std::uint64_t readBefore = cfx::bench::bytesReadSoFar();
    for (auto _ : state) {
        auto images = cfx::compileConfiguration(files);
        benchmark::DoNotOptimize(images);
    }
    const std::uint64_t read = cfx::bench::bytesReadSoFar() - readBefore;
    // 1.0 means every project file is read once per compile.
    state.counters["reads/file"] =
        static_cast<double>(read) / static_cast<double>(cfx::bench::projectBytes(folder) * state.iterations());
    state.counters["bank_bytes"] = static_cast<double>(checked->bank.size() + checked->bank1.size() +
                                                       checked->bank2.size() + checked->bank3.size());
}

void BM_CompileVariableMap(benchmark::State& state)
{
    compileProject(state, projects().variableMap, 2 * cfx::snmp_record::kReadTableCapacity * cfx::snmp_record::kSize);
}
BENCHMARK(BM_CompileVariableMap)->Unit(benchmark::kMillisecond);

void BM_CompileFixedMap(benchmark::State& state)
{
    compileProject(state, projects().fixedMap, cfx::snmp_record::kFixedMapCapacity * cfx::snmp_record::kSize);
}
BENCHMARK(BM_CompileFixedMap)->Unit(benchmark::kMillisecond);

// One whole run of the companion, started directly (no shell); its output stays on this process's streams.
// Adds the child's processor time to `cpuSeconds`.
int runCli(const std::filesystem::path& folder, double& cpuSeconds)
{
    std::string program = CFX_CLI_PATH;
    std::string command = "compile";
    std::string argument = folder.string();
    char* argv[] = {program.data(), command.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall-clock time per run; most of it beyond the processor time is the bank files' flush to disk.
void cliCompile(benchmark::State& state, const std::filesystem::path& folder)
{
    double cpuSeconds = 0;
    for (auto _ : state) {
        if (runCli(folder, cpuSeconds) != 0) {
            state.SkipWithError("cfx4051-cli compile failed");
            return;
        }
    }
    state.counters["child_cpu_s"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
}

void BM_CliCompileVariableMap(benchmark::State& state)
{
    cliCompile(state, projects().variableMap);
}
BENCHMARK(BM_CliCompileVariableMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CliCompileFixedMap(benchmark::State& state)
{
    cliCompile(state, projects().fixedMap);
}
BENCHMARK(BM_CliCompileFixedMap)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
