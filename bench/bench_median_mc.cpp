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
template <class T> struct Frame {
    int w, h, C;
    std::vector<T> src, dst;
    Frame(int width, int height, int channels)
        : w(width), h(height), C(channels), src(size_t(w + 4) * (h + 4) * C), dst(size_t(w) * h * C) {
        uint32_t s = 12345;
        for (auto& v : src) {
            s = s * 1664525u + 1013904223u;
            v = static_cast<T>(s >> 16);
        }
    }
    int srcStep() const { return (w + 4) * C * static_cast<int>(sizeof(T)); }
    int dstStep() const { return w * C * static_cast<int>(sizeof(T)); }
    const T* centre() const { return src.data() + size_t(2) * (w + 4) * C + 2 * C; }
    int64_t pixels() const { return int64_t(w) * h; }
};

template <class T> void BM_median_mc(benchmark::State& st, Kernel<T> f, int C, int /*ksize*/) {
    Frame<T> m(frameWidth(st), frameHeight(st), C);
    ThreadGuard guard(frameThreads(st));
    for (auto _ : st) {
        f(m.centre(), m.srcStep(), m.dst.data(), m.dstStep(), m.w, m.h);
        benchmark::ClobberMemory();
    }
    reportPixels(st, m.pixels(), 2 * C * sizeof(T));
}

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cv_medianBlur(benchmark::State& st, Kernel<T>, int C, int ksize) {
    Frame<T> m(frameWidth(st), frameHeight(st), C);
    const int type = CV_MAKETYPE(cvType<T>(), C);
    cv::Mat a(m.h, m.w, type, const_cast<T*>(m.centre()), m.srcStep()), d(m.h, m.w, type, m.dst.data());
    ThreadGuard guard(frameThreads(st));
    for (auto _ : st) {
        cv::medianBlur(a, d, ksize);
        benchmark::ClobberMemory();
    }
    reportPixels(st, m.pixels(), 2 * C * sizeof(T));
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
