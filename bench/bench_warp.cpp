// 30-degree rotation about the image centre with linear and cubic interpolation (8u, 16u, 32f), one thread
// and the default setting, beside OpenCV's warpAffine with the same map.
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

constexpr double kAngle = 30.0;

template <class T> struct Frame {
    int w, h;
    std::vector<T> src, dst;
    Frame(int w_, int h_) : w(w_), h(h_), src(static_cast<size_t>(w_) * h_), dst(src.size()) {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<T>((i * 2654435761u >> 13) % 251);
    }
    int step() const { return w * static_cast<int>(sizeof(T)); }
};

VekStatus rotate(const Frame<Vek8u>& f, Vek8u* d, int mode, double xs, double ys) {
    return vekiRotate_8u_C1R(f.src.data(), {f.w, f.h}, f.step(), {0, 0, f.w, f.h}, d, f.step(),
                             {0, 0, f.w, f.h}, mode, kAngle, xs, ys);
}
VekStatus rotate(const Frame<Vek16u>& f, Vek16u* d, int mode, double xs, double ys) {
    return vekiRotate_16u_C1R(f.src.data(), {f.w, f.h}, f.step(), {0, 0, f.w, f.h}, d, f.step(),
                              {0, 0, f.w, f.h}, mode, kAngle, xs, ys);
}
VekStatus rotate(const Frame<Vek32f>& f, Vek32f* d, int mode, double xs, double ys) {
    return vekiRotate_32f_C1R(f.src.data(), {f.w, f.h}, f.step(), {0, 0, f.w, f.h}, d, f.step(),
                              {0, 0, f.w, f.h}, mode, kAngle, xs, ys);
}

// Arguments: width, height, interpolation (vekInterLinear or vekInterCubic), threads (0: default), and for
// OpenCV its border.
template <class T> void BM_vekRotate(benchmark::State& s) {
    Frame<T> f(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)));
    const int mode = static_cast<int>(s.range(2));
    const int all = allThreads();
    vekSetNumThreads(s.range(3) ? static_cast<int>(s.range(3)) : all);
    double xs = 0, ys = 0;
    vekiGetRotateShift((f.w - 1) / 2.0, (f.h - 1) / 2.0, kAngle, &xs, &ys);
    for (auto _ : s) {
        benchmark::DoNotOptimize(rotate(f, f.dst.data(), mode, xs, ys));
        benchmark::ClobberMemory();
    }
    vekSetNumThreads(all);
    s.SetItemsProcessed(s.iterations() * f.w * f.h);
}

#ifdef VEK_HAVE_OPENCV
template <class T> int cvType();
template <> int cvType<Vek8u>() {
    return CV_8U;
}
template <> int cvType<Vek16u>() {
    return CV_16U;
}
template <> int cvType<Vek32f>() {
    return CV_32F;
}

template <class T> void BM_cvWarpAffine(benchmark::State& s) {
    Frame<T> f(static_cast<int>(s.range(0)), static_cast<int>(s.range(1)));
    const int flags = s.range(2) == vekInterCubic ? cv::INTER_CUBIC : cv::INTER_LINEAR;
    const int all = allThreads();
    cv::setNumThreads(s.range(3) ? static_cast<int>(s.range(3)) : all);
    cv::Mat src(f.h, f.w, cvType<T>(), f.src.data()), dst(f.h, f.w, cvType<T>(), f.dst.data());
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((f.w - 1) / 2.0f, (f.h - 1) / 2.0f), kAngle, 1.0);
    for (auto _ : s) {
        cv::warpAffine(src, dst, m, dst.size(), flags,
                       s.range(4) ? cv::BORDER_CONSTANT : cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(all);
    s.SetItemsProcessed(s.iterations() * f.w * f.h);
}
#endif

void frameArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int mode : {vekInterLinear, vekInterCubic})
            for (int t : {1, 0})
                b->Args({w, h, mode, t});
    b->ArgNames({"w", "h", "mode", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// OpenCV's border: 0 transparent (pixels outside the map keep their values, as in vek), 1 constant.
void cvArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int mode : {vekInterLinear, vekInterCubic})
            for (int t : {1, 0})
                for (int border : {0, 1})
                    b->Args({w, h, mode, t, border});
    b->ArgNames({"w", "h", "mode", "threads", "border"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK_TEMPLATE(BM_vekRotate, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_vekRotate, Vek16u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_vekRotate, Vek32f)->Apply(frameArgs);
#ifdef VEK_HAVE_OPENCV
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek8u)->Apply(cvArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek16u)->Apply(cvArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek32f)->Apply(cvArgs);
#endif
