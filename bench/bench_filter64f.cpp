// The double-kernel filter at 1920x1080 with 3x3 and 5x5 kernels, one thread and all, beside OpenCV's
// filter2D on the same interior. Arguments: kernel side, threads (0: all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <omp.h>
#include <random>
#include <vector>

#include "core/dispatch.h"

#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1920, kH = 1080;

struct Frame {
    int k, aw, ah;
    std::vector<double> src, dst, kernel;
    explicit Frame(int side) : k(side), aw(kW + side - 1), ah(kH + side - 1) {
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

int threadsFor(const benchmark::State& s) {
    return s.range(1) ? static_cast<int>(s.range(1)) : omp_get_num_procs();
}

void BM_vekiFilter_64f_C1R(benchmark::State& s) {
    Frame f(static_cast<int>(s.range(0)));
    int saved = 1;
    vekGetNumThreads(&saved);
    vekSetNumThreads(threadsFor(s));
    int size = 0;
    vekiFilterGetBufSize_64f_C1R({f.k, f.k}, kW, &size);
    std::vector<Vek8u> buffer(static_cast<size_t>(size) + 1);
    for (auto _ : s) {
        vekiFilter_64f_C1R(f.origin(), f.aw * 8, f.dst.data(), kW * 8, {kW, kH}, f.kernel.data(), {f.k, f.k},
                           {f.k / 2, f.k / 2}, buffer.data());
        benchmark::ClobberMemory();
    }
    vekSetNumThreads(saved);
    s.SetItemsProcessed(s.iterations() * kW * kH);
}
BENCHMARK(BM_vekiFilter_64f_C1R)
    ->ArgNames({"k", "threads"})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Args({5, 1})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_cv_filter2D_64f(benchmark::State& s) {
    Frame f(static_cast<int>(s.range(0)));
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threadsFor(s));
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
    cv::setNumThreads(saved);
    s.SetItemsProcessed(s.iterations() * kW * kH);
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
BENCHMARK(BM_cv_filter2D_64f)
    ->ArgNames({"k", "threads"})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Args({5, 1})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
