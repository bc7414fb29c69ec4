// 3x3 erosion and dilation at HD and 4K, one thread and all, beside OpenCV's erode and dilate with a 3x3
// rectangle over the same framed source (the region inside a one-pixel frame, which both read).
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <cstdint>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vekbench;

template <class T> using Entry = VekStatus (*)(const T*, int, T*, int, VekImageSize);

// A (w+2) x (h+2) source whose inner w x h is the region, and a w x h destination.
template <class T> struct Framed {
    int w, h;
    std::vector<T> src, dst;
    Framed(int width, int height) : w(width), h(height), src(size_t(w + 2) * (h + 2)), dst(size_t(w) * h) {
        uint32_t s = 11;
        for (T& x : src) {
            s = s * 1664525u + 1013904223u;
            x = static_cast<T>((s >> 9) % 251);
        }
    }
    int srcStep() const { return (w + 2) * static_cast<int>(sizeof(T)); }
    int dstStep() const { return w * static_cast<int>(sizeof(T)); }
    const T* region() const { return src.data() + (w + 2) + 1; }
    int64_t pixels() const { return int64_t(w) * h; }
};

template <class T> void BM_veki3x3(benchmark::State& st, Entry<T> f) {
    Framed<T> m(frameWidth(st), frameHeight(st));
    ThreadGuard guard(frameThreads(st));
    for (auto _ : st) {
        f(m.region(), m.srcStep(), m.dst.data(), m.dstStep(), {m.w, m.h});
        benchmark::ClobberMemory();
    }
    reportPixels(st, m.pixels(), 2 * sizeof(T));
}

BENCHMARK_CAPTURE(BM_veki3x3, Erode_8u, vekiErode3x3_8u_C1R)->Apply(threeFrameArgs);
BENCHMARK_CAPTURE(BM_veki3x3, Dilate_8u, vekiDilate3x3_8u_C1R)->Apply(threeFrameArgs);
BENCHMARK_CAPTURE(BM_veki3x3, Erode_16u, vekiErode3x3_16u_C1R)->Apply(threeFrameArgs);
BENCHMARK_CAPTURE(BM_veki3x3, Dilate_16u, vekiDilate3x3_16u_C1R)->Apply(threeFrameArgs);
BENCHMARK_CAPTURE(BM_veki3x3, Erode_32f, vekiErode3x3_32f_C1R)->Apply(threeFrameArgs);
BENCHMARK_CAPTURE(BM_veki3x3, Dilate_32f, vekiDilate3x3_32f_C1R)->Apply(threeFrameArgs);

#ifdef VEK_HAVE_OPENCV
// The region is a submatrix of the framed image, so OpenCV reads the frame's real pixels at the edges.
template <class T> void BM_cv3x3(benchmark::State& st, bool dilate) {
    Framed<T> m(frameWidth(st), frameHeight(st));
    cv::Mat whole(m.h + 2, m.w + 2, cvType<T>(), m.src.data());
    const cv::Mat region = whole(cv::Rect(1, 1, m.w, m.h));
    cv::Mat dst(m.h, m.w, cvType<T>(), m.dst.data());
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    ThreadGuard guard(frameThreads(st));
    for (auto _ : st) {
        if (dilate)
            cv::dilate(region, dst, kernel);
        else
            cv::erode(region, dst, kernel);
        benchmark::ClobberMemory();
    }
    reportPixels(st, m.pixels(), 2 * sizeof(T));
}
template <class T> void BM_cv_erode3x3(benchmark::State& st) {
    BM_cv3x3<T>(st, false);
}
template <class T> void BM_cv_dilate3x3(benchmark::State& st) {
    BM_cv3x3<T>(st, true);
}
BENCHMARK_TEMPLATE(BM_cv_erode3x3, Vek8u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_dilate3x3, Vek8u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_erode3x3, Vek16u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_dilate3x3, Vek16u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_erode3x3, Vek32f)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_dilate3x3, Vek32f)->Apply(threeFrameArgs);
#endif

} // namespace
