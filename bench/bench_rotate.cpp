// Rotation beside OpenCV: the exact quarter turn beside cv::rotate, the nearest-neighbour warp by 30
// degrees about the centre beside cv::warpAffine with INTER_NEAREST.
#include "bench_common.h"

#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace vekbench;

namespace {

template <class T> struct RotateFn;
template <> struct RotateFn<Vek8u> { static constexpr auto f = vekiRotate_8u_C1R; };
template <> struct RotateFn<Vek16u> { static constexpr auto f = vekiRotate_16u_C1R; };
template <> struct RotateFn<Vek32f> { static constexpr auto f = vekiRotate_32f_C1R; };

// 90 degrees: the w x h source lands on an h x w destination (shift 0, w - 1).
template <class T> void BM_vekiRotate90(benchmark::State& st) {
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 3);
    std::vector<T> dst(img.a.size());
    const int dstStep = h * static_cast<int>(sizeof(T));
    timePixels(st, frameThreads(st), img.pixels(), 2 * sizeof(T), [&] {
        VekStatus s = RotateFn<T>::f(img.a.data(), {w, h}, img.step(), {0, 0, w, h}, dst.data(), dstStep,
                                     {0, 0, h, w}, vekInterNearest, 90.0, 0.0, w - 1.0);
        benchmark::DoNotOptimize(s);
    });
}
BENCHMARK_TEMPLATE(BM_vekiRotate90, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_vekiRotate90, Vek32f)->Apply(frameArgs);

// 30 degrees about the centre, same size, nearest neighbour.
template <class T> void BM_vekiRotate30Nearest(benchmark::State& st) {
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 5);
    double xs = 0, ys = 0;
    vekiGetRotateShift((w - 1) / 2.0, (h - 1) / 2.0, 30.0, &xs, &ys);
    timePixels(st, frameThreads(st), img.pixels(), 2 * sizeof(T), [&] {
        VekStatus s = RotateFn<T>::f(img.a.data(), {w, h}, img.step(), {0, 0, w, h}, img.d.data(), img.step(),
                                     {0, 0, w, h}, vekInterNearest, 30.0, xs, ys);
        benchmark::DoNotOptimize(s);
    });
}
BENCHMARK_TEMPLATE(BM_vekiRotate30Nearest, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_vekiRotate30Nearest, Vek32f)->Apply(frameArgs);

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cv_rotate90(benchmark::State& st) {
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 3);
    cv::Mat src(h, w, cvType<T>(), img.a.data()), dst(w, h, cvType<T>());
    timePixels(st, frameThreads(st), img.pixels(), 2 * sizeof(T),
               [&] { cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); });
}
BENCHMARK_TEMPLATE(BM_cv_rotate90, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_cv_rotate90, Vek32f)->Apply(frameArgs);

// OpenCV's angle turns counter-clockwise on screen as ours does; the transparent border leaves the pixels
// outside the rotated image alone, as the rotation does.
template <class T> void BM_cv_warpAffineNearest30(benchmark::State& st) {
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 5);
    cv::Mat src(h, w, cvType<T>(), img.a.data()), dst(h, w, cvType<T>(), img.d.data());
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((w - 1) / 2.0f, (h - 1) / 2.0f), 30.0, 1.0);
    timePixels(st, frameThreads(st), img.pixels(), 2 * sizeof(T),
               [&] { cv::warpAffine(src, dst, m, dst.size(), cv::INTER_NEAREST, cv::BORDER_TRANSPARENT); });
}
BENCHMARK_TEMPLATE(BM_cv_warpAffineNearest30, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_cv_warpAffineNearest30, Vek32f)->Apply(frameArgs);
#endif

} // namespace
