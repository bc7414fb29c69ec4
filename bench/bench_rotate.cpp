// Rotation beside OpenCV: the exact quarter turn beside cv::rotate, the warp by 30 degrees about the centre
// (nearest, linear, cubic) beside cv::warpAffine with the same interpolation.
#include "bench_common.h"

#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace vekbench;

namespace {

// The primary template stays undefined, so a pixel type without a specialisation fails to compile.
// The C entry points differ by name, not by overload, and f lets the benchmarks choose one by T at
// compile time.
template <class T> struct RotateFn;
template <> struct RotateFn<Vek8u> { static constexpr auto f = vekiRotate_8u_C1R; };
template <> struct RotateFn<Vek16u> { static constexpr auto f = vekiRotate_16u_C1R; };
template <> struct RotateFn<Vek32f> { static constexpr auto f = vekiRotate_32f_C1R; };

// 90 degrees: the w x h source lands on an h x w destination (shift 0, w - 1).
template <class T> void BM_vekiRotate90(benchmark::State& st) {
    ThreadGuard guard(frameThreads(st));
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 3);
    std::vector<T> dst(img.a.size());
    // Steps are in bytes. A destination row holds h pixels, since the turn swaps the sides: h =
    // 1080 with Vek32f gives 4320.
    const int dstStep = h * static_cast<int>(sizeof(T));
    for (auto _ : st) {
        // At 90 degrees (x, y) goes to (y, w - 1 - x). With w = 4, h = 3, source (0, 0) lands on
        // (0, 3) and (3, 2) on (2, 0), so the shift w - 1 keeps all rows at 0 or above.
        VekStatus s = RotateFn<T>::f(img.a.data(), {w, h}, img.step(), {0, 0, w, h}, dst.data(), dstStep,
                                     {0, 0, h, w}, vekInterNearest, 90.0, 0.0, w - 1.0);
        benchmark::DoNotOptimize(s);
        // Makes the compiler treat the written pixels as observed, so the stores cannot be dropped
        // between iterations.
        benchmark::ClobberMemory();
    }
    reportPixels(st, img.pixels(), 2 * sizeof(T));
}
BENCHMARK_TEMPLATE(BM_vekiRotate90, Vek8u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_vekiRotate90, Vek32f)->Apply(threeFrameArgs);

// 30 degrees about the centre, same size, with interpolation I (vekInter*).
template <class T, int I> void BM_vekiRotate30(benchmark::State& st) {
    ThreadGuard guard(frameThreads(st));
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 5);
    double xs = 0, ys = 0;
    // Pixel centres run from 0 to w - 1, hence (w - 1) / 2.0, in double to keep the half. For a 4
    // x 4 image the centre is 1.5 and the shift about (-0.549, 0.951). It is computed once,
    // outside the timed loop.
    vekiGetRotateShift((w - 1) / 2.0, (h - 1) / 2.0, 30.0, &xs, &ys);
    for (auto _ : st) {
        VekStatus s = RotateFn<T>::f(img.a.data(), {w, h}, img.step(), {0, 0, w, h}, img.d.data(), img.step(),
                                     {0, 0, w, h}, I, 30.0, xs, ys);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    reportPixels(st, img.pixels(), 2 * sizeof(T));
}
#define VEK_ROTATE30(T)                                                                                      \
    BENCHMARK_TEMPLATE(BM_vekiRotate30, T, vekInterNearest)->Apply(threeFrameArgs);                          \
    BENCHMARK_TEMPLATE(BM_vekiRotate30, T, vekInterLinear)->Apply(threeFrameArgs);                           \
    BENCHMARK_TEMPLATE(BM_vekiRotate30, T, vekInterCubic)->Apply(threeFrameArgs);
VEK_ROTATE30(Vek8u)
VEK_ROTATE30(Vek16u)
VEK_ROTATE30(Vek32f)

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cv_rotate90(benchmark::State& st) {
    ThreadGuard guard(frameThreads(st));
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 3);
    // The source header wraps img.a without copying and assumes rows packed at w pixels. The
    // destination has w rows of h columns, the shape cv::rotate needs, so its buffer is reused in
    // the loop.
    cv::Mat src(h, w, cvType<T>(), img.a.data()), dst(w, h, cvType<T>());
    for (auto _ : st) {
        cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE);
        benchmark::ClobberMemory();
    }
    reportPixels(st, img.pixels(), 2 * sizeof(T));
}
BENCHMARK_TEMPLATE(BM_cv_rotate90, Vek8u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_rotate90, Vek32f)->Apply(threeFrameArgs);

// OpenCV's angle turns counter-clockwise on screen as ours does; the transparent border leaves the pixels
// outside the rotated image alone, as the rotation does.
template <class T, int I> void BM_cv_warpAffine30(benchmark::State& st) {
    ThreadGuard guard(frameThreads(st));
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> img(w, h, 5);
    cv::Mat src(h, w, cvType<T>(), img.a.data()), dst(h, w, cvType<T>(), img.d.data());
    // The same centre as the vek benchmark. A float holds these halves exactly at ordinary frame
    // sizes, and scale 1.0 leaves a pure rotation.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((w - 1) / 2.0f, (h - 1) / 2.0f), 30.0, 1.0);
    for (auto _ : st) {
        // Without WARP_INVERSE_MAP, m is taken as the source-to-destination map and inverted
        // inside each timed call.
        cv::warpAffine(src, dst, m, dst.size(), I, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
    reportPixels(st, img.pixels(), 2 * sizeof(T));
}
// OpenCV numbers its interpolation modes differently from vekInter*, so its own constants must be
// passed here.
#define VEK_CV_ROTATE30(T)                                                                                   \
    BENCHMARK_TEMPLATE(BM_cv_warpAffine30, T, cv::INTER_NEAREST)->Apply(threeFrameArgs);                     \
    BENCHMARK_TEMPLATE(BM_cv_warpAffine30, T, cv::INTER_LINEAR)->Apply(threeFrameArgs);                      \
    BENCHMARK_TEMPLATE(BM_cv_warpAffine30, T, cv::INTER_CUBIC)->Apply(threeFrameArgs);
VEK_CV_ROTATE30(Vek8u)
VEK_CV_ROTATE30(Vek16u)
VEK_CV_ROTATE30(Vek32f)
#endif

} // namespace
