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
template <class T> Bordered<T> framed(const benchmark::State& st) {
    Bordered<T> m(frameWidth(st), frameHeight(st), 1);
    uint32_t s = 11;
    m.fill([&](int, int) {
        s = s * 1664525u + 1013904223u;
        return (s >> 9) % 251;
    });
    return m;
}

template <class T> void BM_veki3x3(benchmark::State& st, Entry<T> f) {
    Bordered<T> m = framed<T>(st);
    timePixels(st, frameThreads(st), m.pixels(), 2 * sizeof(T), [&] {
        return f(m.region(), m.srcStep(), m.out(), m.dstStep(), {m.w, m.h});
    });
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
    Bordered<T> m = framed<T>(st);
    cv::Mat whole(m.h + 2, m.w + 2, cvType<T>(), m.src.data());
    const cv::Mat region = whole(cv::Rect(1, 1, m.w, m.h));
    cv::Mat dst(m.h, m.w, cvType<T>(), m.out());
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    timePixels(st, frameThreads(st), m.pixels(), 2 * sizeof(T), [&] {
        if (dilate)
            cv::dilate(region, dst, kernel);
        else
            cv::erode(region, dst, kernel);
    });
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
