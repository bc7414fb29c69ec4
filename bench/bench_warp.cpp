// 30-degree rotation about the image centre with linear and cubic interpolation (8u, 16u, 32f), one thread
// and the default setting, beside OpenCV's warpAffine with the same map, with a transparent border (what
// the rotation does: pixels outside the quadrangle keep their values) and with a constant one.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <cstdint>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vekbench;

constexpr double kAngle = 30.0;

VekStatus rotate(const Vek8u* s, Vek8u* d, int w, int h, int step, int mode, double xs, double ys) {
    return vekiRotate_8u_C1R(s, {w, h}, step, {0, 0, w, h}, d, step, {0, 0, w, h}, mode, kAngle, xs, ys);
}
VekStatus rotate(const Vek16u* s, Vek16u* d, int w, int h, int step, int mode, double xs, double ys) {
    return vekiRotate_16u_C1R(s, {w, h}, step, {0, 0, w, h}, d, step, {0, 0, w, h}, mode, kAngle, xs, ys);
}
VekStatus rotate(const Vek32f* s, Vek32f* d, int w, int h, int step, int mode, double xs, double ys) {
    return vekiRotate_32f_C1R(s, {w, h}, step, {0, 0, w, h}, d, step, {0, 0, w, h}, mode, kAngle, xs, ys);
}

// Arguments: width, height, interpolation (vekInterLinear or vekInterCubic), all threads.
template <class T> void BM_vekRotate(benchmark::State& st) {
    Images<T> im(frameWidth(st), frameHeight(st), 7);
    const int mode = static_cast<int>(st.range(2));
    double xs = 0, ys = 0;
    vekiGetRotateShift((im.w - 1) / 2.0, (im.h - 1) / 2.0, kAngle, &xs, &ys);
    timePixels(st, frameThreads(st, 3), im.pixels(), 2 * sizeof(T), [&] {
        benchmark::DoNotOptimize(rotate(im.a.data(), im.d.data(), im.w, im.h, im.step(), mode, xs, ys));
    });
}

#ifdef VEK_HAVE_OPENCV
template <class T, int Border> void BM_cvWarpAffine(benchmark::State& st) {
    Images<T> im(frameWidth(st), frameHeight(st), 7);
    const int flags = st.range(2) == vekInterCubic ? cv::INTER_CUBIC : cv::INTER_LINEAR;
    cv::Mat src(im.h, im.w, cvType<T>(), im.a.data()), dst(im.h, im.w, cvType<T>(), im.d.data());
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((im.w - 1) / 2.0f, (im.h - 1) / 2.0f), kAngle, 1.0);
    timePixels(st, frameThreads(st, 3), im.pixels(), 2 * sizeof(T),
               [&] { cv::warpAffine(src, dst, m, dst.size(), flags, Border); });
}
#endif

void warpArgs(benchmark::internal::Benchmark* b) {
    frameArgsWith(b, "mode", {vekInterLinear, vekInterCubic});
}

} // namespace

BENCHMARK_TEMPLATE(BM_vekRotate, Vek8u)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_vekRotate, Vek16u)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_vekRotate, Vek32f)->Apply(warpArgs);
#ifdef VEK_HAVE_OPENCV
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek8u, cv::BORDER_TRANSPARENT)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek16u, cv::BORDER_TRANSPARENT)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek32f, cv::BORDER_TRANSPARENT)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek8u, cv::BORDER_CONSTANT)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek16u, cv::BORDER_CONSTANT)->Apply(warpArgs);
BENCHMARK_TEMPLATE(BM_cvWarpAffine, Vek32f, cv::BORDER_CONSTANT)->Apply(warpArgs);
#endif
