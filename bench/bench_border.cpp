// Border replication beside OpenCV's replicated border; image copy and fill beside memcpy and memset.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "core/dispatch.h"
#include "support/copyset.h"

#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times border replication at three frame sizes, and copies and fills of one fixed 3840x2160 8u
// image. Buffers are set up before the timed loop, so the loop holds just the call under test and
// the memory clobber after it. The replication pair takes its size and thread setting from the
// benchmark arguments; the copy and fill benchmarks call chosen variants directly and set no
// thread count. Rates are derived from the destination image alone, so every result can be
// compared with the memcpy and memset references.
constexpr int kBorder = 2;

// 32-byte aligned buffer, touched once so that the first iteration pays no page faults.
struct Block {
    // aligned_alloc expects a size that is a multiple of the alignment, so n is rounded up to the
    // next 64: 100 bytes become 128, while 128 stays 128. The memset covers just the n bytes asked
    // for.
    explicit Block(size_t n) : p(static_cast<Vek8u*>(std::aligned_alloc(64, (n + 63) / 64 * 64))) {
        std::memset(p, 1, n);
    }
    ~Block() { std::free(p); }
    Vek8u* p;
};

// Both counters hold the amount of one iteration; kIsIterationInvariantRate multiplies it by the
// iteration count and divides by the elapsed time. Callers pass the bytes of the destination, so a
// copy is counted once and not as a read plus a write, unlike reportPixels in bench_common.h.
void setCounters(benchmark::State& s, int w, int h, size_t bytes) {
    s.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(w) * h, benchmark::Counter::kIsIterationInvariantRate);
    s.counters["bytes/s"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate,
                           benchmark::Counter::OneK::kIs1024);
}

// Arguments: source width, height, all (the destination adds the border on every side).
template <class T> void BM_ReplicateBorder(benchmark::State& s) {
    const int w = static_cast<int>(s.range(0)), h = static_cast<int>(s.range(1));
    // The border lies on both sides, hence twice its width: 640x480 grows to 644x484.
    const int W = w + 2 * kBorder, H = h + 2 * kBorder;
    // Must outlive the timed loop; its destructor puts the earlier thread settings back when the
    // function returns.
    vekbench::ThreadGuard guard(vekbench::frameThreads(s));
    Block src(static_cast<size_t>(w) * h * sizeof(T)), dst(static_cast<size_t>(W) * H * sizeof(T));
    // Row steps are in bytes, so widths are scaled by the element size: a 1920 pixel float row has
    // a step of 7680. The 8u call can pass w and W as they are. Rows are packed without padding,
    // in line with the sizes given to the two blocks.
    const int px = static_cast<int>(sizeof(T));
    for (auto _ : s) {
        VekStatus st;
        if constexpr (sizeof(T) == 1)
            st = vekiCopyReplicateBorder_8u_C1R(src.p, w, {w, h}, dst.p, W, {W, H}, kBorder, kBorder);
        else if constexpr (sizeof(T) == 2)
            st = vekiCopyReplicateBorder_16u_C1R(reinterpret_cast<const Vek16u*>(src.p), w * px, {w, h},
                                                 reinterpret_cast<Vek16u*>(dst.p), W * px, {W, H}, kBorder,
                                                 kBorder);
        else
            st = vekiCopyReplicateBorder_32f_C1R(reinterpret_cast<const Vek32f*>(src.p), w * px, {w, h},
                                                 reinterpret_cast<Vek32f*>(dst.p), W * px, {W, H}, kBorder,
                                                 kBorder);
        benchmark::DoNotOptimize(st);
        benchmark::ClobberMemory();
    }
    setCounters(s, W, H, static_cast<size_t>(W) * H * sizeof(T));
}
BENCHMARK_TEMPLATE(BM_ReplicateBorder, Vek8u)->Apply(vekbench::threeFrameArgs);
BENCHMARK_TEMPLATE(BM_ReplicateBorder, Vek16u)->Apply(vekbench::threeFrameArgs);
BENCHMARK_TEMPLATE(BM_ReplicateBorder, Vek32f)->Apply(vekbench::threeFrameArgs);

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_ReplicateBorder_OpenCV(benchmark::State& s) {
    const int w = static_cast<int>(s.range(0)), h = static_cast<int>(s.range(1));
    const int W = w + 2 * kBorder, H = h + 2 * kBorder;
    const int type = vekbench::cvType<T>();
    vekbench::ThreadGuard guard(vekbench::frameThreads(s));
    // dst already has the size and type that copyMakeBorder produces, so OpenCV writes into this
    // buffer instead of allocating one inside the timed loop.
    cv::Mat src(h, w, type, cv::Scalar(1)), dst(H, W, type);
    for (auto _ : s) {
        cv::copyMakeBorder(src, dst, kBorder, kBorder, kBorder, kBorder, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    setCounters(s, W, H, static_cast<size_t>(W) * H * sizeof(T));
}
BENCHMARK_TEMPLATE(BM_ReplicateBorder_OpenCV, Vek8u)->Apply(vekbench::threeFrameArgs);
BENCHMARK_TEMPLATE(BM_ReplicateBorder_OpenCV, Vek16u)->Apply(vekbench::threeFrameArgs);
BENCHMARK_TEMPLATE(BM_ReplicateBorder_OpenCV, Vek32f)->Apply(vekbench::threeFrameArgs);
#endif

// With one byte per pixel and a step equal to the width, the image is a single run of 8,294,400
// bytes, which lets one memcpy or memset cover the same data as a row-based call.
constexpr int kW = 3840, kH = 2160;
constexpr size_t kBytes = static_cast<size_t>(kW) * kH;

// Copy and fill of one 8u 3840x2160 image through each variant; range(0) is the slot.
void BM_Copy8u(benchmark::State& s) {
    // Slots 0 to 3 are mx, m7, u8 and y8. The index is not checked, so the DenseRange of the
    // registration has to match the array's length.
    const auto fn = std::array<decltype(&mx_vekiCopy_8u_C1R), 4>{
        {mx_vekiCopy_8u_C1R, m7_vekiCopy_8u_C1R, u8_vekiCopy_8u_C1R, y8_vekiCopy_8u_C1R}}[s.range(0)];
    Block src(kBytes), dst(kBytes);
    for (auto _ : s) {
        benchmark::DoNotOptimize(fn(src.p, kW, dst.p, kW, {kW, kH}));
        benchmark::ClobberMemory();
    }
    setCounters(s, kW, kH, kBytes);
}
BENCHMARK(BM_Copy8u)->DenseRange(0, 3)->UseRealTime();

// The u8/y8 copy as it runs on a processor whose leaf 2 names a 4 MiB cache: streaming stores.
void BM_Copy8u_Streaming(benchmark::State& s) {
    // Stands in for the processor query, which makes the choice of stores independent of the
    // machine running the benchmark. It has no captures and so converts to a plain function
    // pointer. All four registers are cleared first, so a leaf other than 0 and 2 reads as zeros.
    static const auto cpuid = [](uint32_t r[4], int leaf, int) {
        r[0] = r[1] = r[2] = r[3] = 0;
        if (leaf == 0) {
            std::memcpy(&r[1], "Genu", 4), std::memcpy(&r[3], "ineQ", 4), std::memcpy(&r[2], "uarn", 4);
        } else if (leaf == 2) {
            r[0] = 1, r[1] = 0x49;
        }
    };
    Block src(kBytes), dst(kBytes);
    for (auto _ : s) {
        // kBytes / kH gives the row length in bytes, 3840, equal to both steps.
        y8_owniCopy8uasFrom(src.p, kW, dst.p, kW, kBytes / kH, kH, cpuid);
        benchmark::ClobberMemory();
    }
    setCounters(s, kW, kH, kBytes);
}
BENCHMARK(BM_Copy8u_Streaming)->UseRealTime();

// The reference for the copies above: one call over the whole image, with no per-row work.
void BM_memcpy(benchmark::State& s) {
    Block src(kBytes), dst(kBytes);
    for (auto _ : s) {
        std::memcpy(dst.p, src.p, kBytes);
        benchmark::ClobberMemory();
    }
    setCounters(s, kW, kH, kBytes);
}
BENCHMARK(BM_memcpy)->UseRealTime();

// Uses the same slot order as BM_Copy8u. Just a destination is needed, and the value 7 matches
// BM_memset.
void BM_Set8u(benchmark::State& s) {
    const auto fn = std::array<decltype(&mx_vekiSet_8u_C1R), 4>{
        {mx_vekiSet_8u_C1R, m7_vekiSet_8u_C1R, u8_vekiSet_8u_C1R, y8_vekiSet_8u_C1R}}[s.range(0)];
    Block dst(kBytes);
    for (auto _ : s) {
        benchmark::DoNotOptimize(fn(7, dst.p, kW, {kW, kH}));
        benchmark::ClobberMemory();
    }
    setCounters(s, kW, kH, kBytes);
}
BENCHMARK(BM_Set8u)->DenseRange(0, 3)->UseRealTime();

// The fill with the non-temporal decision taken, as on a processor whose largest cache is below 8 MiB.
void BM_Set8u_NonTemporal(benchmark::State& s) {
    Block dst(kBytes);
    for (auto _ : s) {
        // The last argument, 1, passes the non-temporal decision in directly, so this machine's
        // cache size plays no part in it.
        y8_owniSetRegion_8u_C1R(7, dst.p, kW, {kW, kH}, 1);
        benchmark::ClobberMemory();
    }
    setCounters(s, kW, kH, kBytes);
}
BENCHMARK(BM_Set8u_NonTemporal)->UseRealTime();

// The reference for both fills, writing the same value to the same number of bytes.
void BM_memset(benchmark::State& s) {
    Block dst(kBytes);
    for (auto _ : s) {
        std::memset(dst.p, 7, kBytes);
        benchmark::ClobberMemory();
    }
    setCounters(s, kW, kH, kBytes);
}
BENCHMARK(BM_memset)->UseRealTime();

} // namespace
