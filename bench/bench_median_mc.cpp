// Multi-channel and cross-shaped median kernels (y8 build) at HD and 4K beside OpenCV's medianBlur with the
// nearest mask: the same square for C3 and BC4 (OpenCV filters all four channels), the enclosing square for
// the crosses. The kernels run on the caller's thread; OpenCV runs at one thread and at all.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "pimedian/median_mc.h"

#include <cstdint>
#include <string>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using vekbench::allThreads;

template <class T> using Kernel = void (*)(const T*, int, T*, int, int, int);

// A source with a two-pixel border on every side and a destination, C channels, pseudo-random contents.
template <class T> struct Frame {
    int w, h, C;
    std::vector<T> src, dst;
    Frame(int width, int height, int channels)
        : w(width), h(height), C(channels), src(size_t(w + 4) * (h + 4) * C), dst(size_t(w) * h * C) {
        uint32_t s = 12345;
        for (auto& v : src) {
            s = s * 1664525u + 1013904223u;
            v = static_cast<T>(s >> 16);
        }
    }
    int srcStep() const { return (w + 4) * C * static_cast<int>(sizeof(T)); }
    int dstStep() const { return w * C * static_cast<int>(sizeof(T)); }
    const T* centre() const { return src.data() + size_t(2) * (w + 4) * C + 2 * C; }
};

void finish(benchmark::State& st, int w, int h) {
    st.counters["px/s"] = benchmark::Counter(double(st.iterations()) * w * h, benchmark::Counter::kIsRate);
}

template <class T> void runVek(benchmark::State& st, int w, int h, int C, Kernel<T> f) {
    Frame<T> m(w, h, C);
    for (auto _ : st) {
        f(m.centre(), m.srcStep(), m.dst.data(), m.dstStep(), w, h);
        benchmark::ClobberMemory();
    }
    finish(st, w, h);
}

#ifdef VEK_HAVE_OPENCV
template <class T> void runCv(benchmark::State& st, int w, int h, int C, int ksize, int threads) {
    Frame<T> m(w, h, C);
    const int type = CV_MAKETYPE(cv::DataType<T>::depth, C);
    cv::Mat a(h, w, type, const_cast<T*>(m.centre()), m.srcStep()), d(h, w, type, m.dst.data());
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads);
    for (auto _ : st) {
        cv::medianBlur(a, d, ksize);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(saved);
    finish(st, w, h);
}
#endif

template <class F> void reg(const std::string& n, F f) {
    benchmark::RegisterBenchmark(n.c_str(), f)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

template <class T> void regKernel(const char* op, Kernel<T> f, int C, int ksize) {
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (auto& sz : sizes) {
        const int w = sz[0], h = sz[1];
        const std::string size = "/" + std::to_string(w) + "x" + std::to_string(h);
        reg(std::string("vek/Median_") + op + size + "/threads:1",
            [=](benchmark::State& st) { runVek<T>(st, w, h, C, f); });
#ifdef VEK_HAVE_OPENCV
        for (int threads : {1, allThreads()})
            reg(std::string("opencv/Median_") + op + size + "/threads:" + (threads == 1 ? "1" : "all"),
                [=](benchmark::State& st) { runCv<T>(st, w, h, C, ksize, threads); });
#else
        (void)ksize;
#endif
    }
}

const bool registered = [] {
    regKernel<Vek8u>("8u_C3R_3x3", y8_ownvekiFilterMedian_8u_C3R_3x3, 3, 3);
    regKernel<Vek8u>("8u_BC4R_3x3", y8_ownvekiFilterMedian_8u_BC4R_3x3, 4, 3);
    regKernel<Vek8u>("8u_C3R_5x5", y8_ownvekiFilterMedian_8u_C3R_5x5, 3, 5);
    regKernel<Vek8u>("8u_BC4R_5x5", y8_ownvekiFilterMedian_8u_BC4R_5x5, 4, 5);
    regKernel<Vek16u>("16u_C3R_3x3", y8_ownvekiFilterMedian_16u_C3R_3x3, 3, 3);
    regKernel<Vek16s>("16s_BC4R_5x5", y8_ownvekiFilterMedian_16s_BC4R_5x5, 4, 5);
    regKernel<Vek8u>("Cross_8u_C1R_3x3", y8_ownvekiFilterMedianCross_8u_C1R_3x3, 1, 3);
    regKernel<Vek8u>("Cross_8u_C3R_5x5", y8_ownvekiFilterMedianCross_8u_C3R_5x5, 3, 5);
    return true;
}();

} // namespace
