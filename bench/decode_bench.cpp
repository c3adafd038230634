// Decoding speed over every real meter telegram of the corpus: frames per second and allocations per frame.
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace {

std::atomic<std::size_t> g_allocations{0};

std::vector<std::vector<std::uint8_t>> corpusFrames()
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CFX_CORPUS_DIR)) {
        if (entry.path().extension() != ".hex")
            continue;
        std::ifstream in(entry.path());
        std::vector<std::uint8_t> bytes;
        std::string pair;
        while (in >> pair)
            bytes.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
        if (cfx::link::isValidLongFrame(bytes))
            frames.push_back(std::move(bytes));
    }
    return frames;
}

void BM_DecodeCorpus(benchmark::State& state)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(CFX_CORPUS_DIR, ec)) {
        state.SkipWithError("the telegram corpus is missing: " CFX_CORPUS_DIR
                            " (the shared folder beside the checkout)");
        return;
    }
    const auto frames = corpusFrames();
    std::size_t allocations = 0;
    for (auto _ : state) {
        for (const auto& frame : frames) {
            std::vector<cfx::TSlave_MBus> meters;
            bool last = true;
            const std::size_t before = g_allocations.load(std::memory_order_relaxed);
            benchmark::DoNotOptimize(cfx::Decode_Slave_Frame(meters, frame, 0, 0, last, '.'));
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
            benchmark::ClobberMemory();
        }
    }
    const auto decoded = static_cast<double>(state.iterations() * frames.size());
    state.counters["frames/s"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["allocs/frame"] = decoded > 0 ? static_cast<double>(allocations) / decoded : 0;
}
BENCHMARK(BM_DecodeCorpus);

} // namespace

// Counts every allocation of the process, so the benchmark can report allocations per decoded frame.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // operator new above allocates with malloc
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

BENCHMARK_MAIN();
