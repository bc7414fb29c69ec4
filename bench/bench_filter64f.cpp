// The double-kernel filter at 1920x1080 and 3840x2160 with 3x3 and 5x5 kernels, one thread and all,
// beside OpenCV's filter2D on the same interior.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/dispatch.h"

#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vekbench;

// The frame of a kernel of side k (a border of k / 2) and the kernel, values in [-1, 1].
struct Frame : Bordered<double> {
    int k;
    std::vector<double> kernel;
    Frame(int w, int h, int side) : Bordered<double>(w, h, side / 2), k(side) {
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        fill([&](int, int) { return d(gen); });
        kernel.resize(static_cast<size_t>(side) * side);
        for (double& v : kernel)
            v = d(gen);
    }
    VekStatus filter(double* out, std::vector<Vek8u>& buffer) const {
        return vekiFilter_64f_C1R(region(), srcStep(), out, dstStep(), {w, h}, kernel.data(), {k, k},
                                  {k / 2, k / 2}, buffer.data());
    }
    std::vector<Vek8u> buffer() const {
        int size = 0;
        vekiFilterGetBufSize_64f_C1R({k, k}, w, &size);
        return std::vector<Vek8u>(static_cast<size_t>(size) + 1);
    }
};

void kernelFrames(benchmark::internal::Benchmark* b) {
    frameArgsWith(b, "k", {3, 5});
}

void BM_vekiFilter_64f_C1R(benchmark::State& s) {
    Frame f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    std::vector<Vek8u> buffer = f.buffer();
    timePixels(s, frameThreads(s, 3), f.pixels(), 16, [&] { return f.filter(f.out(), buffer); });
}
BENCHMARK(BM_vekiFilter_64f_C1R)->Apply(kernelFrames);

#ifdef VEK_HAVE_OPENCV
void BM_cv_filter2D_64f(benchmark::State& s) {
    Frame f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    cv::Mat area(f.h + f.k - 1, f.w + f.k - 1, CV_64F, f.src.data());
    const int b = f.k / 2;
    cv::Mat roi = area(cv::Rect(b, b, f.w, f.h));
    cv::Mat dst(f.h, f.w, CV_64F, f.out());
    // Ours is a true convolution, filter2D a correlation: flip the kernel both ways.
    cv::Mat kernel(f.k, f.k, CV_64F, f.kernel.data()), flipped;
    cv::flip(kernel, flipped, -1);
    timePixels(s, frameThreads(s, 3), f.pixels(), 16,
               [&] { cv::filter2D(roi, dst, CV_64F, flipped, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    // Both compute the same sums, in other orders.
    std::vector<double> ours(f.dst.size());
    std::vector<Vek8u> buffer = f.buffer();
    f.filter(ours.data(), buffer);
    double maxDiff = 0.0;
    for (size_t i = 0; i < ours.size(); ++i)
        maxDiff = std::max(maxDiff, std::fabs(ours[i] - f.dst[i]));
    s.counters["maxdiff"] = maxDiff;
}
BENCHMARK(BM_cv_filter2D_64f)->Apply(kernelFrames);
#endif

} // namespace
