// Md5Hex throughput over inputs from a URL-sized string to a large buffer.
#include <benchmark/benchmark.h>

#include <string>

#include "support/md5.h"

static void BM_Md5Hex(benchmark::State& state) {
    const std::string input(static_cast<size_t>(state.range(0)), 'k');
    for (auto _ : state) benchmark::DoNotOptimize(Md5Hex(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Hex)->Arg(64)->Arg(1024)->Arg(1 << 20)->Arg(64 << 20);

BENCHMARK_MAIN();
