// The median filters over a full frame (the caller's border around it): 8u at 3x3 to 9x9, 16u and 32f at
// 3x3 and 5x5, 16s and 16u at 7x7 (the general, threaded 16-bit median), one thread and all, beside
// OpenCV's medianBlur where it has the case.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <cstdint>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vekbench;

template <class T> struct Frame {
    int w, h, k, srcStep, dstStep;
    std::vector<T> src, dst;
    Frame(int w_, int h_, int k_)
        : w(w_), h(h_), k(k_), srcStep((w_ + k_ - 1) * static_cast<int>(sizeof(T))),
          dstStep(w_ * static_cast<int>(sizeof(T))), src(static_cast<size_t>(w_ + k_ - 1) * (h_ + k_ - 1)),
          dst(static_cast<size_t>(w_) * h_) {
        uint32_t s = 12345;
        for (size_t i = 0; i < src.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            // A smooth ramp with noise: medians move a little from pixel to pixel, as in real images.
            const size_t x = i % static_cast<size_t>(w + k - 1), y = i / static_cast<size_t>(w + k - 1);
            const uint32_t v = static_cast<uint32_t>((x / 8 + y / 8) % 160) + ((s >> 20) % 64);
            src[i] = static_cast<T>(sizeof(T) == 1 ? v : v * 211);
        }
    }
    const T* interior() const { return src.data() + static_cast<size_t>(k / 2) * (w + k - 1) + k / 2; }
};

VekStatus run(const Frame<Vek8u>& f, Vek8u* d) {
    return vekiFilterMedian_8u_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                   {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek16s>& f, Vek16s* d) {
    return vekiFilterMedian_16s_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                    {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek16u>& f, Vek16u* d) {
    return vekiFilterMedian_16u_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                    {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek32f>& f, Vek32f* d) {
    return vekiFilterMedian_32f_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                    {f.k / 2, f.k / 2});
}

// Arguments: width, height, mask side, all.
template <class T> void BM_vekMedian(benchmark::State& s) {
    Frame<T> f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    ThreadGuard guard(frameThreads(s, 3));
    for (auto _ : s) {
        benchmark::DoNotOptimize(run(f, f.dst.data()));
        benchmark::ClobberMemory();
    }
    reportPixels(s, int64_t(f.w) * f.h, 2 * sizeof(T));
}

#ifdef VEK_HAVE_OPENCV
// medianBlur has no region form: it filters the frame with its border replicated, the same number of
// outputs as ours.
template <class T> void BM_cvMedianBlur(benchmark::State& s) {
    Frame<T> f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    ThreadGuard guard(frameThreads(s, 3));
    cv::Mat src(f.h, f.w, cvType<T>(), f.src.data(), static_cast<size_t>(f.srcStep));
    cv::Mat dst(f.h, f.w, cvType<T>(), f.dst.data());
    for (auto _ : s) {
        cv::medianBlur(src, dst, f.k);
        benchmark::ClobberMemory();
    }
    reportPixels(s, int64_t(f.w) * f.h, 2 * sizeof(T));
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
