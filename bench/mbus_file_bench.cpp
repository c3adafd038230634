// M_Bus.xml of a large network: loading, writing and Calcola_Byte_Usati, over growing meter counts so that
// the time per meter shows whether a path grows faster than the network.
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using cfx::bench::ScratchDir;

constexpr int kValuesPerMeter = 8;

// The network of `meters` meters and its file, written once per size.
struct NetworkFile {
    explicit NetworkFile(int meters) : network(cfx::bench::benchNetwork(meters, kValuesPerMeter, 2, true))
    {
        cfx::bench::ensure(cfx::saveNetworkFile(file, network));
    }
    ScratchDir dir;
    std::filesystem::path file = dir.path() / "M_Bus.xml";
    cfx::Network network;
};

const NetworkFile& networkFile(int meters)
{
    static std::map<int, NetworkFile> files;
    return files.try_emplace(meters, meters).first->second;
}

// Flat across the sizes means linear; it rises a little once the network no longer fits the CPU's caches.
void perMeter(benchmark::State& state)
{
    state.counters["s/meter"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void meterCounts(benchmark::internal::Benchmark* b)
{
    for (int meters : {125, 250, 500, 1000, 2000})
        b->Arg(meters);
}

void BM_LoadNetworkFile(benchmark::State& state)
{
    const NetworkFile& f = networkFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto loaded = cfx::loadNetworkFile(f.file);
        if (!loaded) {
            state.SkipWithError(loaded.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(f.file));
    perMeter(state);
}
BENCHMARK(BM_LoadNetworkFile)->Apply(meterCounts)->Unit(benchmark::kMillisecond);

// The document as saved, without the disk.
void BM_NetworkXml(benchmark::State& state)
{
    const NetworkFile& f = networkFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cfx::networkXml(f.network));
    perMeter(state);
}
BENCHMARK(BM_NetworkXml)->Apply(meterCounts)->Unit(benchmark::kMillisecond);

// The whole save, including the atomic replacement and its flush to disk.
void BM_SaveNetworkFile(benchmark::State& state)
{
    const NetworkFile& f = networkFile(static_cast<int>(state.range(0)));
    const ScratchDir out;
    for (auto _ : state) {
        if (const cfx::Status saved = cfx::saveNetworkFile(out.path() / "M_Bus.xml", f.network); !saved) {
            state.SkipWithError(saved.error().c_str());
            return;
        }
    }
    perMeter(state);
}
BENCHMARK(BM_SaveNetworkFile)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Calcola_Byte_Usati(benchmark::State& state)
{
    const NetworkFile& f = networkFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cfx::data_area::Calcola_Byte_Usati(f.network));
    perMeter(state);
}
BENCHMARK(BM_Calcola_Byte_Usati)->Apply(meterCounts)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
