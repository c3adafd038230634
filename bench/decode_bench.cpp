// Decoding speed over every real meter telegram of the corpus: frames per second and allocations per frame, and
// the parse stage's speed alone.
// With --once it decodes every frame once through decodeOnce and says how many, for bench/instructions to count
// the instructions that decoding takes under callgrind.
#include "scan/link_layer.h"
#include "scan/telegram_decoder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string_view>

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

bool corpusPresent()
{
    std::error_code ec;
    return std::filesystem::is_directory(CFX_CORPUS_DIR, ec);
}

// One frame from nothing to a decoded meter and back: every text made, every allocation freed.
[[gnu::noinline]] void decodeOnce(const std::vector<std::uint8_t>& frame)
{
    std::vector<cfx::TSlave_MBus> meters;
    bool last = true;
    benchmark::DoNotOptimize(cfx::Decode_Slave_Frame(meters, frame, 0, 0, last, '.'));
    benchmark::ClobberMemory();
}

void BM_DecodeCorpus(benchmark::State& state)
{
    if (!corpusPresent()) {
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

// The parse stage alone, as the simulated converter uses it: codes and numbers, no text.
void BM_ParseCorpus(benchmark::State& state)
{
    if (!corpusPresent()) {
        state.SkipWithError("the telegram corpus is missing: " CFX_CORPUS_DIR
                            " (the shared folder beside the checkout)");
        return;
    }
    const auto frames = corpusFrames();
    for (auto _ : state)
        for (const auto& frame : frames)
            benchmark::DoNotOptimize(cfx::parseTelegram(frame));
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseCorpus);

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

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--once") {
        if (!corpusPresent()) {
            std::cerr << "the telegram corpus is missing: " CFX_CORPUS_DIR "\n";
            return 1;
        }
        const auto frames = corpusFrames();
        for (const auto& frame : frames)
            decodeOnce(frame);
        std::cout << frames.size() << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
