// Absolute difference at HD and 4K, one thread and all, beside OpenCV's absdiff; the memcpy reference of
// the same bytes is registered in bench_pimul.cpp (memcpy/bytes_of_<E>B_pixels).
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"
#include "vekcvabsdiff/absdiff.h"

#include <cstdint>
#include <cstdlib>
#include <omp.h>
#include <string>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using vekbench::allThreads;

using vekbench::Images;

void finish(benchmark::State& st, int64_t bytes, int elem) {
    st.SetBytesProcessed(st.iterations() * bytes);
    st.counters["px/s"] =
        benchmark::Counter(double(st.iterations()) * double(bytes) / 3.0 / elem, benchmark::Counter::kIsRate);
}

template <class T> using Entry = VekStatus (*)(const T*, int, const T*, int, T*, int, VekImageSize);

template <class T> void runVek(benchmark::State& st, int w, int h, int threads, Entry<T> f) {
    Images<T> m(w, h, 7);
    int saved = 1;
    vekGetNumThreads(&saved);
    vekSetNumThreads(threads);
    for (auto _ : st) {
        f(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(), {m.w, m.h});
        benchmark::ClobberMemory();
    }
    vekSetNumThreads(saved);
    finish(st, m.bytes(), sizeof(T));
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

template <class T> void runCv(benchmark::State& st, int w, int h, int threads) {
    Images<T> m(w, h, 7);
    cv::Mat a(h, w, cvType<T>(), m.a.data()), b(h, w, cvType<T>(), m.b.data()),
        d(h, w, cvType<T>(), m.d.data());
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads);
    for (auto _ : st) {
        cv::absdiff(a, b, d);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(saved);
    finish(st, m.bytes(), sizeof(T));
}
#endif

std::string name(const char* op, int w, int h, int threads) {
    return std::string(op) + "/" + std::to_string(w) + "x" + std::to_string(h) +
           "/threads:" + (threads == 1 ? std::string("1") : std::string("all"));
}

template <class F> void reg(const std::string& n, F f) {
    benchmark::RegisterBenchmark(n.c_str(), f)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

template <class T> void regType(const char* tname, Entry<T> f, bool withOpenCv = true) {
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (auto& sz : sizes)
        for (int threads : {1, allThreads()}) {
            const int w = sz[0], h = sz[1];
            reg(name((std::string("vek/AbsDiff_") + tname).c_str(), w, h, threads),
                [=](benchmark::State& st) { runVek<T>(st, w, h, threads, f); });
#ifdef VEK_HAVE_OPENCV
            if (withOpenCv)
                reg(name((std::string("opencv/AbsDiff_") + tname).c_str(), w, h, threads),
                    [=](benchmark::State& st) { runCv<T>(st, w, h, threads); });
#else
            (void)withOpenCv;
#endif
        }
}

// The largest-cache query reports no size on current processors, so the exports always stream; these
// feed in this machine's 32 MiB last-level cache to show the ordinary-store kernels beside them.
VekStatus fed16u(const Vek16u* a, int sa, const Vek16u* b, int sb, Vek16u* d, int sd, VekImageSize r) {
    return y8_ownAbsDiffCache_16u_C1R(a, sa, b, sb, d, sd, r, 32 << 20);
}
VekStatus fed32f(const Vek32f* a, int sa, const Vek32f* b, int sb, Vek32f* d, int sd, VekImageSize r) {
    return y8_ownAbsDiffCache_32f_C1R(a, sa, b, sb, d, sd, r, 32 << 20);
}

const bool registered = [] {
    regType<Vek8u>("8u", vekiAbsDiff_8u_C1R);
    regType<Vek16u>("16u", vekiAbsDiff_16u_C1R);
    regType<Vek32f>("32f", vekiAbsDiff_32f_C1R);
    regType<Vek16u>("16u_cache32M", fed16u, false);
    regType<Vek32f>("32f_cache32M", fed32f, false);
    return true;
}();

} // namespace
