// Image multiplication at HD and 4K, one thread and all, beside OpenCV's multiply with the matching scale,
// and a memcpy moving the same bytes (two images read, one written) as the bandwidth reference.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <string>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using vekbench::allThreads;

using vekbench::Images;

void finish(benchmark::State& st, int64_t bytes) {
    st.SetBytesProcessed(st.iterations() * bytes);
}

template <class T, class F> void runVek(benchmark::State& st, int w, int h, int threads, F f) {
    Images<T> im(w, h, 1);
    // The caller's thread setting is read before it is changed and put back after the loop, so
    // that one run's count does not leak into the next; 1 is the value kept if the call stores
    // nothing.
    int saved = 1;
    vekGetNumThreads(&saved);
    vekSetNumThreads(threads);
    for (auto _ : st) {
        f(im);
        benchmark::ClobberMemory();
    }
    vekSetNumThreads(saved);
    finish(st, im.bytes());
}

#ifdef VEK_HAVE_OPENCV
// Declared without a body, so a pixel type that has no specialization fails to build instead of
// running with a wrong Mat type.
template <class T> int cvType();
template <> int cvType<Vek8u>() {
    return CV_8U;
}
template <> int cvType<Vek16s>() {
    return CV_16S;
}
template <> int cvType<Vek32f>() {
    return CV_32F;
}

template <class T> void runCv(benchmark::State& st, int w, int h, int threads, double scale) {
    Images<T> im(w, h, 1);
    cv::Mat a(h, w, cvType<T>(), im.a.data()), b(h, w, cvType<T>(), im.b.data()),
        d(h, w, cvType<T>(), im.d.data());
    // OpenCV keeps a thread count of its own, apart from the one vekSetNumThreads changes, so it
    // is saved and restored separately.
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads);
    for (auto _ : st) {
        cv::multiply(a, b, d, scale);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(saved);
    finish(st, im.bytes());
}
#endif

// Copies 1.5 image sizes, so that it reads and writes as many bytes as a two-source operation.
void runMemcpy(benchmark::State& st, int64_t imageBytes, int threads) {
    // The bytes copied are read once and written once, so 1.5 images here match the 3 * imageBytes
    // reported below. A 3840x2160 image of 4-byte pixels has 33177600 bytes, and n is 49766400.
    const size_t n = static_cast<size_t>(imageBytes * 3 / 2);
    std::vector<uint8_t> src(n, 1), dst(n, 0);
    int team = 0;
    for (auto _ : st) {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num(), k = omp_get_num_threads();
            // Both bounds come from the same formula, with k the team actually granted, so
            // neighbouring slices meet exactly and the last one ends at n.
            const size_t lo = n * t / k, hi = n * (t + 1) / k;
            std::memcpy(dst.data() + lo, src.data() + lo, hi - lo);
            if (t == 0) team = k;
        }
        benchmark::ClobberMemory();
    }
    finish(st, 3 * imageBytes);
    st.counters["team"] = team;
}

const int kSizes[][2] = {{1920, 1080}, {3840, 2160}};

// A count other than 1 is written as "all", so the name does not tell the number of threads: 8
// threads at 1920x1080 give "vek/Mul_32f/1920x1080/threads:all".
std::string name(const char* op, int w, int h, int threads) {
    return std::string(op) + "/" + std::to_string(w) + "x" + std::to_string(h) +
           "/threads:" + (threads == 1 ? std::string("1") : std::string("all"));
}

// Real time is used because the work is spread over threads whose CPU time the calling thread's
// clock does not include.
template <class F> void reg(const std::string& n, F f) {
    benchmark::RegisterBenchmark(n.c_str(), f)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// The lambda runs while the program's static objects are initialized, so the benchmarks are
// registered before main starts to select and run them. The bool merely gives it something to
// initialize.
const bool registered = [] {
    for (auto& sz : kSizes) {
        const int w = sz[0], h = sz[1];
        for (int threads : {1, allThreads()}) {
            for (int s : {0, 8}) {
                const std::string op = "Mul_8u_s" + std::to_string(s);
                // The captures must be copies: the benchmark body runs long after these loops have
                // ended, when references to w, h, threads or s would dangle.
                reg(name(("vek/" + op).c_str(), w, h, threads), [=](benchmark::State& st) {
                    runVek<Vek8u>(st, w, h, threads, [s](Images<Vek8u>& m) {
                        vekiMul_8u_C1RSfs(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(),
                                          {m.w, m.h}, s);
                    });
                });
#ifdef VEK_HAVE_OPENCV
                // The scale is the factor's power of two inverted: s = 0 gives 1.0 and s = 8 gives
                // 1 / 256.
                reg(name(("opencv/" + op).c_str(), w, h, threads),
                    [=](benchmark::State& st) { runCv<Vek8u>(st, w, h, threads, 1.0 / (1 << s)); });
#endif
            }
            reg(name("vek/Mul_16s_s0", w, h, threads), [=](benchmark::State& st) {
                runVek<Vek16s>(st, w, h, threads, [](Images<Vek16s>& m) {
                    vekiMul_16s_C1RSfs(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(),
                                       {m.w, m.h}, 0);
                });
            });
            reg(name("vek/Mul_32f", w, h, threads), [=](benchmark::State& st) {
                runVek<Vek32f>(st, w, h, threads, [](Images<Vek32f>& m) {
                    vekiMul_32f_C1R(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(),
                                    {m.w, m.h});
                });
            });
#ifdef VEK_HAVE_OPENCV
            reg(name("opencv/Mul_16s_s0", w, h, threads),
                [=](benchmark::State& st) { runCv<Vek16s>(st, w, h, threads, 1.0); });
            reg(name("opencv/Mul_32f", w, h, threads),
                [=](benchmark::State& st) { runCv<Vek32f>(st, w, h, threads, 1.0); });
#endif
            // The pixel sizes of 8u, 16s and 32f, so that each multiplication has a copy of equal
            // traffic to be read against. The cast to int64_t makes the byte count a 64-bit
            // product.
            for (int e : {1, 2, 4})
                reg(name(("memcpy/bytes_of_" + std::to_string(e) + "B_pixels").c_str(), w, h, threads),
                    [=](benchmark::State& st) { runMemcpy(st, int64_t(w) * h * e, threads); });
        }
    }
    return true;
}();

} // namespace
