// The median filters over a full frame (the caller's border around it): 8u at 3x3 to 9x9, 16u and 32f at
// 3x3 and 5x5, 16s and 16u at 7x7 (the general, threaded 16-bit median), one thread and all, beside
// OpenCV's medianBlur where it has the case.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <cstdint>
#include <type_traits>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vekbench;

// The frame of a mask of side k (a border of k / 2): a smooth ramp with noise, so that medians move a little
// from pixel to pixel, as in real images.
template <class T> Bordered<T> frame(const benchmark::State& s) {
    const int k = static_cast<int>(s.range(2));
    Bordered<T> f(frameWidth(s), frameHeight(s), k / 2);
    uint32_t r = 12345;
    f.fill([&](int x, int y) {
        r = r * 1664525u + 1013904223u;
        const uint32_t v = static_cast<uint32_t>((x / 8 + y / 8) % 160) + ((r >> 20) % 64);
        return sizeof(T) == 1 ? v : v * 211;
    });
    return f;
}

template <class T> VekStatus run(Bordered<T>& f, int k) {
    const VekImageSize roi{f.w, f.h}, mask{k, k};
    const VekImagePoint anchor{k / 2, k / 2};
    if constexpr (std::is_same_v<T, Vek8u>)
        return vekiFilterMedian_8u_C1R(f.region(), f.srcStep(), f.out(), f.dstStep(), roi, mask, anchor);
    else if constexpr (std::is_same_v<T, Vek16s>)
        return vekiFilterMedian_16s_C1R(f.region(), f.srcStep(), f.out(), f.dstStep(), roi, mask, anchor);
    else if constexpr (std::is_same_v<T, Vek16u>)
        return vekiFilterMedian_16u_C1R(f.region(), f.srcStep(), f.out(), f.dstStep(), roi, mask, anchor);
    else
        return vekiFilterMedian_32f_C1R(f.region(), f.srcStep(), f.out(), f.dstStep(), roi, mask, anchor);
}

// Arguments: width, height, mask side, all.
template <class T> void BM_vekMedian(benchmark::State& s) {
    Bordered<T> f = frame<T>(s);
    const int k = static_cast<int>(s.range(2));
    timePixels(s, frameThreads(s, 3), f.pixels(), 2 * sizeof(T), [&] { return run(f, k); });
}

#ifdef VEK_HAVE_OPENCV
// medianBlur has no region form: it filters the frame with its border replicated, the same number of
// outputs as ours.
template <class T> void BM_cvMedianBlur(benchmark::State& s) {
    Bordered<T> f = frame<T>(s);
    const int k = static_cast<int>(s.range(2));
    cv::Mat src(f.h, f.w, cvType<T>(), f.src.data(), static_cast<size_t>(f.srcStep()));
    cv::Mat dst(f.h, f.w, cvType<T>(), f.out());
    timePixels(s, frameThreads(s, 3), f.pixels(), 2 * sizeof(T), [&] { cv::medianBlur(src, dst, k); });
}
#endif

void masks8u(benchmark::internal::Benchmark* b) {
    threeFrameArgsWith(b, "k", {3, 5, 7, 9});
}
void masksSmall(benchmark::internal::Benchmark* b) {
    threeFrameArgsWith(b, "k", {3, 5});
}
void masksGeneral16(benchmark::internal::Benchmark* b) {
    threeFrameArgsWith(b, "k", {7});
}

} // namespace

BENCHMARK_TEMPLATE(BM_vekMedian, Vek8u)->Apply(masks8u);
BENCHMARK_TEMPLATE(BM_vekMedian, Vek16u)->Apply(masksSmall);
BENCHMARK_TEMPLATE(BM_vekMedian, Vek32f)->Apply(masksSmall);
BENCHMARK_TEMPLATE(BM_vekMedian, Vek16u)->Apply(masksGeneral16);
BENCHMARK_TEMPLATE(BM_vekMedian, Vek16s)->Apply(masksGeneral16);
#ifdef VEK_HAVE_OPENCV
BENCHMARK_TEMPLATE(BM_cvMedianBlur, Vek8u)->Apply(masks8u);
BENCHMARK_TEMPLATE(BM_cvMedianBlur, Vek16u)->Apply(masksSmall);
BENCHMARK_TEMPLATE(BM_cvMedianBlur, Vek32f)->Apply(masksSmall);
#endif
