// Absolute difference at HD and 4K, one thread and all, beside OpenCV's absdiff; the memcpy reference of
// the same bytes is registered in bench_mul.cpp (BM_memcpy_two_sources).
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"
#include "vekcvabsdiff/absdiff.h"

#include <cstdint>

namespace {

using namespace vekbench;

template <class T> using Entry = VekStatus (*)(const T*, int, const T*, int, T*, int, VekImageSize);

template <class T> void BM_vekiAbsDiff(benchmark::State& st, Entry<T> f) {
    Images<T> m(frameWidth(st), frameHeight(st), 7);
    timePixels(st, frameThreads(st), m.pixels(), 3 * sizeof(T), [&] {
        f(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(), {m.w, m.h});
    });
}

// The largest-cache query reports no size on current processors, so the exports always stream; these
// feed in a cache size instead (this machine's 32 MiB last-level cache, or one no band reaches) to show the
// ordinary-store kernels beside them, in the variant the run selects (y8 below a2).
template <int MiB>
VekStatus fed16u(const Vek16u* a, int sa, const Vek16u* b, int sb, Vek16u* d, int sd, VekImageSize r) {
    const auto f = vekJumpIndexForMergedLibs >= 4 ? a2_ownAbsDiffCache_16u_C1R : y8_ownAbsDiffCache_16u_C1R;
    return f(a, sa, b, sb, d, sd, r, MiB << 20);
}
template <int MiB>
VekStatus fed32f(const Vek32f* a, int sa, const Vek32f* b, int sb, Vek32f* d, int sd, VekImageSize r) {
    const auto f = vekJumpIndexForMergedLibs >= 4 ? a2_ownAbsDiffCache_32f_C1R : y8_ownAbsDiffCache_32f_C1R;
    return f(a, sa, b, sb, d, sd, r, MiB << 20);
}

BENCHMARK_CAPTURE(BM_vekiAbsDiff, 8u, vekiAbsDiff_8u_C1R)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiAbsDiff, 16u, vekiAbsDiff_16u_C1R)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiAbsDiff, 32f, vekiAbsDiff_32f_C1R)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiAbsDiff, 16u_cache32M, fed16u<32>)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiAbsDiff, 32f_cache32M, fed32f<32>)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiAbsDiff, 16u_ordinary, fed16u<1024>)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiAbsDiff, 32f_ordinary, fed32f<1024>)->Apply(frameArgs);

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cv_absdiff(benchmark::State& st) {
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> m(w, h, 7);
    cv::Mat a(h, w, cvType<T>(), m.a.data()), b(h, w, cvType<T>(), m.b.data()),
        d(h, w, cvType<T>(), m.d.data());
    timePixels(st, frameThreads(st), m.pixels(), 3 * sizeof(T), [&] { cv::absdiff(a, b, d); });
}
BENCHMARK_TEMPLATE(BM_cv_absdiff, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_cv_absdiff, Vek16u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_cv_absdiff, Vek32f)->Apply(frameArgs);
#endif

} // namespace
