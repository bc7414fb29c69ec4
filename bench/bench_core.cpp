// The cost of an exported entry against a direct call of its variant, and the aligned allocator.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "core/dispatch.h"

// Pairs each library call with a baseline: a trivial export against its y8 variant called
// directly, then the library's allocator against malloc. The difference within the first pair is
// the cost of going through the export.
static void BM_ExportCall(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(vekiGetLibVersion());
}
BENCHMARK(BM_ExportCall);

static void BM_DirectY8Call(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(y8_vekiGetLibVersion());
}
BENCHMARK(BM_DirectY8Call);

// Times an allocation together with its release, at 64 bytes and 1 MiB. The block is never
// written, so the cost of touching its pages is left out.
static void BM_veksMalloc_8u(benchmark::State& s) {
    const int n = static_cast<int>(s.range(0));
    for (auto _ : s) {
        Vek8u* p = veksMalloc_8u(n);
        benchmark::DoNotOptimize(p);
        veksFree(p);
    }
}
BENCHMARK(BM_veksMalloc_8u)->Arg(64)->Arg(1 << 20);

static void BM_malloc(benchmark::State& s) {
    const size_t n = static_cast<size_t>(s.range(0));
    for (auto _ : s) {
        // Passing p to DoNotOptimize matters here, since a compiler may otherwise remove an unused
        // malloc and free pair entirely.
        void* p = std::malloc(n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_malloc)->Arg(64)->Arg(1 << 20);
