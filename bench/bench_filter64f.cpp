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

struct Frame {
    int kW, kH, k, aw, ah;
    std::vector<double> src, dst, kernel;
    Frame(int w, int h, int side) : kW(w), kH(h), k(side), aw(w + side - 1), ah(h + side - 1) {
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        src.resize(static_cast<size_t>(aw) * ah);
        for (double& v : src)
            v = d(gen);
        dst.resize(static_cast<size_t>(kW) * kH);
        kernel.resize(static_cast<size_t>(side) * side);
        for (double& v : kernel)
            v = d(gen);
    }
    // The region's first pixel, with the anchor at the kernel's centre.
    const double* origin() const { return src.data() + static_cast<size_t>(k / 2) * aw + k / 2; }
};

void kernelFrames(benchmark::internal::Benchmark* b) {
    frameArgsWith(b, "k", {3, 5});
}

void BM_vekiFilter_64f_C1R(benchmark::State& s) {
    Frame f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    const int kW = f.kW, kH = f.kH;
    ThreadGuard guard(frameThreads(s, 3));
    int size = 0;
    vekiFilterGetBufSize_64f_C1R({f.k, f.k}, kW, &size);
    std::vector<Vek8u> buffer(static_cast<size_t>(size) + 1);
    for (auto _ : s) {
        vekiFilter_64f_C1R(f.origin(), f.aw * 8, f.dst.data(), kW * 8, {kW, kH}, f.kernel.data(), {f.k, f.k},
                           {f.k / 2, f.k / 2}, buffer.data());
        benchmark::ClobberMemory();
    }
    reportPixels(s, int64_t(kW) * kH, 16);
}
BENCHMARK(BM_vekiFilter_64f_C1R)->Apply(kernelFrames);

#ifdef VEK_HAVE_OPENCV
void BM_cv_filter2D_64f(benchmark::State& s) {
    Frame f(frameWidth(s), frameHeight(s), static_cast<int>(s.range(2)));
    const int kW = f.kW, kH = f.kH;
    ThreadGuard guard(frameThreads(s, 3));
    cv::Mat area(f.ah, f.aw, CV_64F, f.src.data());
    const int b = f.k / 2;
    cv::Mat roi = area(cv::Rect(b, b, kW, kH));
    cv::Mat dst(kH, kW, CV_64F, f.dst.data());
    // Ours is a true convolution, filter2D a correlation: flip the kernel both ways.
    cv::Mat kernel(f.k, f.k, CV_64F, f.kernel.data()), flipped;
    cv::flip(kernel, flipped, -1);
    for (auto _ : s) {
        cv::filter2D(roi, dst, CV_64F, flipped, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    reportPixels(s, int64_t(kW) * kH, 16);
    // Both compute the same sums, in other orders.
    std::vector<double> ours(f.dst.size());
    int size = 0;
    vekiFilterGetBufSize_64f_C1R({f.k, f.k}, kW, &size);
    std::vector<Vek8u> buffer(static_cast<size_t>(size) + 1);
    vekiFilter_64f_C1R(f.origin(), f.aw * 8, ours.data(), kW * 8, {kW, kH}, f.kernel.data(), {f.k, f.k},
                       {f.k / 2, f.k / 2}, buffer.data());
    double maxDiff = 0.0;
    for (size_t i = 0; i < ours.size(); ++i)
        maxDiff = std::max(maxDiff, std::fabs(ours[i] - f.dst[i]));
    s.counters["maxdiff"] = maxDiff;
}
BENCHMARK(BM_cv_filter2D_64f)->Apply(kernelFrames);
#endif

} // namespace
