// Image division at 1920x1080 and 3840x2160, one thread and all, beside OpenCV's divide with the
// operands swapped to match (dst = src2 / src1) and the same scale.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"

#include <cstdint>
#include <vector>

namespace {

using namespace vekbench;

// Builds a divisor image, a numerator image and an output image, then times dividing them with the
// library and with OpenCV. Both sides construct the same DivImages for a given size and type, so
// they work on equal data. The vectors are sized through size(), which reads w and h, so those two
// members must stay declared before them.
template <class T> struct DivImages {
    int w, h;
    std::vector<T> d, n, o;
    DivImages(int width, int height) : w(width), h(height), d(size()), n(size()), o(size()) {
        uint32_t x = 12345;
        for (size_t i = 0; i < size(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which makes the sequence repeatable. Divisors
            // come out as 1 to 200 and numerators as 0 to 249, so both fit every element type used
            // here, 8u included.
            x = x * 1664525u + 1013904223u;
            // Divisors never zero, so that both libraries do the same work.
            d[i] = static_cast<T>(1 + (x >> 9) % 200);
            n[i] = static_cast<T>((x >> 3) % 250);
        }
    }
    size_t size() const { return static_cast<size_t>(w) * h; }
};

// div receives the divisor image first, then the numerator and the output, each with its step in
// bytes. Two images are read and one written, hence 3 * sizeof(T) per pixel: a 1920x1080 16s frame
// counts as 12,441,600 bytes.
template <class T, class F> void runVek(benchmark::State& st, F div) {
    DivImages<T> im(frameWidth(st), frameHeight(st));
    const int step = im.w * static_cast<int>(sizeof(T));
    timePixels(st, frameThreads(st), static_cast<int64_t>(im.size()), 3 * sizeof(T), [&] {
        benchmark::DoNotOptimize(
            div(im.d.data(), step, im.n.data(), step, im.o.data(), step, VekImageSize{im.w, im.h}));
    });
}

// The lambda appends the scale factor 0, which leaves quotients unscaled and gives the integer
// exports the same call shape as the float one, which takes no such argument.
void BM_vekiDiv_8u_C1RSfs(benchmark::State& st) {
    runVek<Vek8u>(st, [](auto... a) { return vekiDiv_8u_C1RSfs(a..., 0); });
}
void BM_vekiDiv_16s_C1RSfs(benchmark::State& st) {
    runVek<Vek16s>(st, [](auto... a) { return vekiDiv_16s_C1RSfs(a..., 0); });
}
void BM_vekiDiv_16u_C1RSfs(benchmark::State& st) {
    runVek<Vek16u>(st, [](auto... a) { return vekiDiv_16u_C1RSfs(a..., 0); });
}
void BM_vekiDiv_32f_C1R(benchmark::State& st) {
    runVek<Vek32f>(st, [](auto... a) { return vekiDiv_32f_C1R(a...); });
}
BENCHMARK(BM_vekiDiv_8u_C1RSfs)->Apply(frameArgs);
BENCHMARK(BM_vekiDiv_16s_C1RSfs)->Apply(frameArgs);
BENCHMARK(BM_vekiDiv_16u_C1RSfs)->Apply(threeFrameArgs);
BENCHMARK(BM_vekiDiv_32f_C1R)->Apply(threeFrameArgs);

#ifdef VEK_HAVE_OPENCV
template <class T> void BM_cv_divide(benchmark::State& st) {
    DivImages<T> im(frameWidth(st), frameHeight(st));
    const int type = cvType<T>();
    // These are headers over the vectors of im, so no pixels are copied. The numerator goes first
    // in cv::divide, the reverse of the library's order.
    const cv::Mat d(im.h, im.w, type, im.d.data()), n(im.h, im.w, type, im.n.data());
    cv::Mat o(im.h, im.w, type, im.o.data());
    timePixels(st, frameThreads(st), static_cast<int64_t>(im.size()), 3 * sizeof(T),
               [&] { cv::divide(n, d, o, 1.0); });
}
BENCHMARK_TEMPLATE(BM_cv_divide, Vek8u)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_cv_divide, Vek16s)->Apply(frameArgs);
BENCHMARK_TEMPLATE(BM_cv_divide, Vek16u)->Apply(threeFrameArgs);
BENCHMARK_TEMPLATE(BM_cv_divide, Vek32f)->Apply(threeFrameArgs);
#endif

} // namespace
