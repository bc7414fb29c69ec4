// The one-channel 3x3 and 5x5 medians (8u, 16u, 32f) over a full frame with the caller's border around it,
// one thread and the default setting, beside OpenCV's medianBlur on the same interior.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <cstdint>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using vekbench::allThreads;

// A w x h interior inside a border of k / 2 pixels on every side, tightly packed.
template <class T> struct MedianFrame {
    int w, h, k, srcStep, dstStep;
    std::vector<T> src, dst;
    // The border adds k / 2 pixels on both sides, k - 1 in all for an odd k, and both steps are in
    // bytes. At w = 1920 and k = 5 a 16u source row is 1924 pixels or 3848 bytes, a destination
    // row 3840 bytes.
    MedianFrame(int w_, int h_, int k_)
        : w(w_), h(h_), k(k_), srcStep((w_ + k_ - 1) * static_cast<int>(sizeof(T))),
          dstStep(w_ * static_cast<int>(sizeof(T))), src(static_cast<size_t>(w_ + k_ - 1) * (h_ + k_ - 1)),
          dst(static_cast<size_t>(w_) * h_) {
        // The contents depend on the index alone, so runs repeat and OpenCV gets the same pixels.
        // The modulus keeps 8u below 251 and the wider types below 60013, which 16 bits still
        // hold; index 1 gives 324027, hence 237 in 8u.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<T>((i * 2654435761u >> 13) % (sizeof(T) == 1 ? 251 : 60013));
    }
    // Skips k / 2 rows and k / 2 pixels: 2 * 1924 + 2 = 3850 elements at w = 1920, k = 5. From
    // here a centred mask stays inside src at the image edges too.
    const T* interior() const { return src.data() + static_cast<size_t>(k / 2) * (w + k - 1) + k / 2; }
};

VekStatus runMedian(const MedianFrame<Vek8u>& f, Vek8u* d) {
    return vekiFilterMedian_8u_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                   {f.k / 2, f.k / 2});
}
VekStatus runMedian(const MedianFrame<Vek16u>& f, Vek16u* d) {
    return vekiFilterMedian_16u_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                    {f.k / 2, f.k / 2});
}
VekStatus runMedian(const MedianFrame<Vek32f>& f, Vek32f* d) {
    return vekiFilterMedian_32f_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, {f.k, f.k},
                                    {f.k / 2, f.k / 2});
}

// Arguments: width, height, mask side, threads (0: the default setting).
template <class T> void BM_vekMedianVec(benchmark::State& s) {
    MedianFrame<T> f(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)),
                     static_cast<int>(s.range(2)));
    // Serves both as the count for a threads argument of 0 and as the setting put back after the
    // loop.
    const int all = allThreads();
    vekSetNumThreads(s.range(3) ? static_cast<int>(s.range(3)) : all);
    for (auto _ : s) {
        benchmark::DoNotOptimize(runMedian(f, f.dst.data()));
        benchmark::ClobberMemory();
    }
    vekSetNumThreads(all);
    s.SetItemsProcessed(s.iterations() * f.w * f.h);
}

#ifdef VEK_HAVE_OPENCV
// Tells the types apart by size alone, which is enough for the three registered below; a signed
// 16-bit type would come out as CV_16U.
template <class T> int cvMedianType() {
    return sizeof(T) == 1 ? CV_8U : sizeof(T) == 2 ? CV_16U : CV_32F;
}

template <class T> void BM_cvMedianBlurVec(benchmark::State& s) {
    MedianFrame<T> f(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)),
                     static_cast<int>(s.range(2)));
    const int all = allThreads();
    cv::setNumThreads(s.range(3) ? static_cast<int>(s.range(3)) : all);
    cv::Mat whole(f.h + f.k - 1, f.w + f.k - 1, cvMedianType<T>(), f.src.data());
    // A view into f.src that starts at the pixel interior() returns and keeps the step of the
    // whole image, so both libraries filter the same region without a copy.
    cv::Mat roi = whole(cv::Rect(f.k / 2, f.k / 2, f.w, f.h));
    cv::Mat dst(f.h, f.w, cvMedianType<T>(), f.dst.data());
    for (auto _ : s) {
        cv::medianBlur(roi, dst, f.k);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(all);
    s.SetItemsProcessed(s.iterations() * f.w * f.h);
}
#endif

// The order must match the range() indices the benchmarks read. Real time is measured because the
// calling thread's CPU time would leave out the work of the other threads.
void medianArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int k : {3, 5})
            for (int t : {1, 0})
                b->Args({w, h, k, t});
    b->ArgNames({"w", "h", "k", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK_TEMPLATE(BM_vekMedianVec, Vek8u)->Apply(medianArgs);
BENCHMARK_TEMPLATE(BM_vekMedianVec, Vek16u)->Apply(medianArgs);
BENCHMARK_TEMPLATE(BM_vekMedianVec, Vek32f)->Apply(medianArgs);
#ifdef VEK_HAVE_OPENCV
BENCHMARK_TEMPLATE(BM_cvMedianBlurVec, Vek8u)->Apply(medianArgs);
BENCHMARK_TEMPLATE(BM_cvMedianBlurVec, Vek16u)->Apply(medianArgs);
BENCHMARK_TEMPLATE(BM_cvMedianBlurVec, Vek32f)->Apply(medianArgs);
#endif
