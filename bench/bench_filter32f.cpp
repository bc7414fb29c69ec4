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

// The frame of a kernel of side k (a border of k / 2) and the kernel, a smoothing one.
template <class T> struct Frame : Bordered<T> {
    int k;
    std::vector<float> kernel;
    Frame(int w, int h, int k_) : Bordered<T>(w, h, k_ / 2), k(k_), kernel(static_cast<size_t>(k_) * k_) {
        const size_t rowElems = static_cast<size_t>(w + k_ - 1);
        this->fill([&](int x, int y) {
            return ((static_cast<size_t>(y) * rowElems + x) * 2654435761u >> 13) % 200;
        });
        for (size_t i = 0; i < kernel.size(); ++i)
            kernel[i] = (1.0f + 0.01f * static_cast<float>(i % 7)) / kernel.size();
    }
};

VekStatus run(const Frame<Vek8u>& f, Vek8u* d) {
    return vekiFilter32f_8u_C1R(f.region(), f.srcStep(), d, f.dstStep(), {f.w, f.h}, f.kernel.data(),
                                {f.k, f.k}, {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek16s>& f, Vek16s* d) {
    return vekiFilter32f_16s_C1R(f.region(), f.srcStep(), d, f.dstStep(), {f.w, f.h}, f.kernel.data(),
                                 {f.k, f.k}, {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek16u>& f, Vek16u* d) {
    return vekiFilter32f_16u_C1R(f.region(), f.srcStep(), d, f.dstStep(), {f.w, f.h}, f.kernel.data(),
                                 {f.k, f.k}, {f.k / 2, f.k / 2});
}
VekStatus run(const Frame<Vek32f>& f, Vek32f* d) {
    return vekiFilter_32f_C1R(f.region(), f.srcStep(), d, f.dstStep(), {f.w, f.h}, f.kernel.data(),
                              {f.k, f.k}, {f.k / 2, f.k / 2});
}

// Arguments: width, height, kernel side, all.
template <class T> void BM_vekFilter(benchmark::State& s) {
    Frame<T> f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    timePixels(s, frameThreads(s, 3), f.pixels(), 2 * sizeof(T), [&] { return run(f, f.out()); });
}

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cvFilter2D(benchmark::State& s) {
    Frame<T> f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    cv::Mat whole(f.h + f.k - 1, f.w + f.k - 1, cvType<T>(), f.src.data());
    // A region inside the whole frame: filter2D reads the real pixels around it.
    cv::Mat roi = whole(cv::Rect(f.k / 2, f.k / 2, f.w, f.h));
    cv::Mat dst(f.h, f.w, cvType<T>(), f.out());
    cv::Mat kernel(f.k, f.k, CV_32F, f.kernel.data()), flipped;
    cv::flip(kernel, flipped, -1); // ours is a true convolution, filter2D a correlation
    timePixels(s, frameThreads(s, 3), f.pixels(), 2 * sizeof(T),
               [&] { cv::filter2D(roi, dst, -1, flipped, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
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
