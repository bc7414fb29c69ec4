// The float-kernel filters over a full frame (the caller's border around it) with 3x3, 5x5 and 11x11
// kernels, one thread and all, beside OpenCV's filter2D on the same interior with the kernel flipped.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"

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
    std::vector<float> kernel;
    Frame(int w_, int h_, int k_)
        : w(w_), h(h_), k(k_), srcStep((w_ + k_ - 1) * static_cast<int>(sizeof(T))),
          dstStep(w_ * static_cast<int>(sizeof(T))), src(static_cast<size_t>(w_ + k_ - 1) * (h_ + k_ - 1)),
          dst(static_cast<size_t>(w_) * h_), kernel(static_cast<size_t>(k_) * k_) {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<T>((i * 2654435761u >> 13) % 200);
        for (size_t i = 0; i < kernel.size(); ++i)
            kernel[i] = (1.0f + 0.01f * static_cast<float>(i % 7)) / kernel.size();
    }
    const T* interior() const { return src.data() + static_cast<size_t>(k / 2) * (w + k - 1) + k / 2; }
};

VekStatus run(const Frame<Vek8u>& f, Vek8u* d) {
    return vekiFilter32f_8u_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, f.kernel.data(),
                                {f.k, f.k}, {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek16s>& f, Vek16s* d) {
    return vekiFilter32f_16s_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, f.kernel.data(),
                                 {f.k, f.k}, {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek16u>& f, Vek16u* d) {
    return vekiFilter32f_16u_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, f.kernel.data(),
                                 {f.k, f.k}, {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek32f>& f, Vek32f* d) {
    return vekiFilter_32f_C1R(f.interior(), f.srcStep, d, f.dstStep, {f.w, f.h}, f.kernel.data(), {f.k, f.k},
                              {f.k / 2, f.k / 2});
}

// Arguments: width, height, kernel side, all.
template <class T> void BM_vekFilter(benchmark::State& s) {
    Frame<T> f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    ThreadGuard guard(frameThreads(s, 3));
    for (auto _ : s) {
        benchmark::DoNotOptimize(run(f, f.dst.data()));
        benchmark::ClobberMemory();
    }
    reportPixels(s, int64_t(f.w) * f.h, 2 * sizeof(T));
}

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cvFilter2D(benchmark::State& s) {
    Frame<T> f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    ThreadGuard guard(frameThreads(s, 3));
    cv::Mat whole(f.h + f.k - 1, f.w + f.k - 1, cvType<T>(), f.src.data());
    // A region inside the whole frame: filter2D reads the real pixels around it.
    cv::Mat roi = whole(cv::Rect(f.k / 2, f.k / 2, f.w, f.h));
    cv::Mat dst(f.h, f.w, cvType<T>(), f.dst.data());
    cv::Mat kernel(f.k, f.k, CV_32F, f.kernel.data()), flipped;
    cv::flip(kernel, flipped, -1); // ours is a true convolution, filter2D a correlation
    for (auto _ : s) {
        cv::filter2D(roi, dst, -1, flipped, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    reportPixels(s, int64_t(f.w) * f.h, 2 * sizeof(T));
}
#endif

void kernelFrames(benchmark::internal::Benchmark* b) {
    frameArgsWith(b, "k", {3, 5, 11});
}

} // namespace

BENCHMARK_TEMPLATE(BM_vekFilter, Vek8u)->Apply(kernelFrames);
BENCHMARK_TEMPLATE(BM_vekFilter, Vek16s)->Apply(kernelFrames);
BENCHMARK_TEMPLATE(BM_vekFilter, Vek16u)->Apply(kernelFrames);
BENCHMARK_TEMPLATE(BM_vekFilter, Vek32f)->Apply(kernelFrames);
#ifdef VEK_HAVE_OPENCV
BENCHMARK_TEMPLATE(BM_cvFilter2D, Vek8u)->Apply(kernelFrames);
BENCHMARK_TEMPLATE(BM_cvFilter2D, Vek16s)->Apply(kernelFrames);
BENCHMARK_TEMPLATE(BM_cvFilter2D, Vek16u)->Apply(kernelFrames);
BENCHMARK_TEMPLATE(BM_cvFilter2D, Vek32f)->Apply(kernelFrames);
#endif
