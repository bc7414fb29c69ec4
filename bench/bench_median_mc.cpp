// Multi-channel and cross-shaped median kernels (y8 build) at HD and 4K beside OpenCV's medianBlur with the
// nearest mask: the same square for C3 and BC4 (OpenCV filters all four channels), the enclosing square for
// the crosses. The kernels run on the caller's thread at either thread setting; the kernel argument of the
// OpenCV runs only names the element type.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "pimedian/median_mc.h"

#include <cstdint>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vekbench;

template <class T> using Kernel = void (*)(const T*, int, T*, int, int, int);

// A source with a two-pixel border on every side and a destination, C channels, pseudo-random contents.
template <class T> Bordered<T> frame(const benchmark::State& st, int C) {
    Bordered<T> m(frameWidth(st), frameHeight(st), 2, C);
    uint32_t s = 12345;
    m.fill([&](int, int) {
        s = s * 1664525u + 1013904223u;
        return s >> 16;
    });
    return m;
}

template <class T> void BM_median_mc(benchmark::State& st, Kernel<T> f, int C, int /*ksize*/) {
    Bordered<T> m = frame<T>(st, C);
    timePixels(st, frameThreads(st), m.pixels(), 2 * C * sizeof(T),
               [&] { f(m.region(), m.srcStep(), m.out(), m.dstStep(), m.w, m.h); });
}

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cv_medianBlur(benchmark::State& st, Kernel<T>, int C, int ksize) {
    Bordered<T> m = frame<T>(st, C);
    const int type = CV_MAKETYPE(cvType<T>(), C);
    cv::Mat a(m.h, m.w, type, const_cast<T*>(m.region()), m.srcStep()), d(m.h, m.w, type, m.out());
    timePixels(st, frameThreads(st), m.pixels(), 2 * C * sizeof(T), [&] { cv::medianBlur(a, d, ksize); });
}
#define VEK_BENCH_MEDIAN_MC(tag, kernel, C, ksize)                                                           \
    BENCHMARK_CAPTURE(BM_median_mc, tag, kernel, C, ksize)->Apply(frameArgs);                                \
    BENCHMARK_CAPTURE(BM_cv_medianBlur, tag, kernel, C, ksize)->Apply(frameArgs);
#else
#define VEK_BENCH_MEDIAN_MC(tag, kernel, C, ksize)                                                           \
    BENCHMARK_CAPTURE(BM_median_mc, tag, kernel, C, ksize)->Apply(frameArgs);
#endif

VEK_BENCH_MEDIAN_MC(8u_C3R_3x3, y8_ownvekiFilterMedian_8u_C3R_3x3, 3, 3)
VEK_BENCH_MEDIAN_MC(8u_BC4R_3x3, y8_ownvekiFilterMedian_8u_BC4R_3x3, 4, 3)
VEK_BENCH_MEDIAN_MC(8u_C3R_5x5, y8_ownvekiFilterMedian_8u_C3R_5x5, 3, 5)
VEK_BENCH_MEDIAN_MC(8u_BC4R_5x5, y8_ownvekiFilterMedian_8u_BC4R_5x5, 4, 5)
VEK_BENCH_MEDIAN_MC(16u_C3R_3x3, y8_ownvekiFilterMedian_16u_C3R_3x3, 3, 3)
VEK_BENCH_MEDIAN_MC(16s_BC4R_5x5, y8_ownvekiFilterMedian_16s_BC4R_5x5, 4, 5)
VEK_BENCH_MEDIAN_MC(Cross_8u_C1R_3x3, y8_ownvekiFilterMedianCross_8u_C1R_3x3, 1, 3)
VEK_BENCH_MEDIAN_MC(Cross_8u_C3R_5x5, y8_ownvekiFilterMedianCross_8u_C3R_5x5, 3, 5)

} // namespace
