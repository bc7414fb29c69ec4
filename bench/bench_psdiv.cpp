// Image division at 1920x1080 and 3840x2160, one thread and all threads, beside OpenCV's divide with the
// operands swapped to match (dst = src2 / src1) and the same scale.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <cstdint>
#include <vector>

#include "core/dispatch.h"
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using vekbench::allThreads;

template <class T> struct Images {
    int w, h;
    std::vector<T> d, n, o;
    // size() is already usable in the initializers because w and h are declared, and therefore
    // set, before the vectors. The divisors are in d, the numerators in n, and o receives the
    // quotients.
    Images(int width, int height) : w(width), h(height), d(size()), n(size()), o(size()) {
        uint32_t x = 12345;
        // One generator step feeds both operands from different bits. Divisors fall in 1..200 and
        // numerators in 0..249, so the values fit 8u as well; the first step gives x = 87628868,
        // hence 108 / 151.
        for (size_t i = 0; i < size(); ++i) {
            x = x * 1664525u + 1013904223u;
            // Divisors never zero, so that both libraries do the same work.
            d[i] = static_cast<T>(1 + (x >> 9) % 200);
            n[i] = static_cast<T>((x >> 3) % 250);
        }
    }
    size_t size() const { return static_cast<size_t>(w) * h; }
};

// The factor 3 counts the two sources read and the destination written.
template <class T> void report(benchmark::State& st, size_t pixels) {
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(pixels));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                         static_cast<int64_t>(pixels * 3 * sizeof(T)));
}

template <class T, class F> void runVek(benchmark::State& st, F div) {
    Images<T> im(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    // The third argument is a flag and not a count: 0 means one thread, anything else all of them.
    const int threads = st.range(2) ? allThreads() : 1;
    vekSetNumThreads(threads);
    const int step = im.w * static_cast<int>(sizeof(T));
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            div(im.d.data(), step, im.n.data(), step, im.o.data(), step, VekImageSize{im.w, im.h}));
        benchmark::ClobberMemory();
    }
    // Goes back to the full count, whatever was set before, so that a one-thread run does not slow
    // what follows.
    vekSetNumThreads(allThreads());
    report<T>(st, im.size());
}

// The argument order must match the range() indices read in runVek and runCv. Both use this list,
// so each division has an OpenCV run with the same size and thread flag.
void sizes(benchmark::internal::Benchmark* b) {
    for (int t : {0, 1}) {
        b->Args({1920, 1080, t});
        b->Args({3840, 2160, t});
    }
    b->ArgNames({"w", "h", "all"})->UseRealTime();
}

void BM_vekiDiv_8u_C1RSfs(benchmark::State& st) {
    // The pack takes the seven arguments runVek passes and the lambda appends a scale factor of 0,
    // which leaves the quotient unscaled. The 32f entry has no such parameter and gets the pack
    // alone.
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
BENCHMARK(BM_vekiDiv_8u_C1RSfs)->Apply(sizes);
BENCHMARK(BM_vekiDiv_16s_C1RSfs)->Apply(sizes);
BENCHMARK(BM_vekiDiv_16u_C1RSfs)->Apply(sizes);
BENCHMARK(BM_vekiDiv_32f_C1R)->Apply(sizes);

#ifdef VEK_HAVE_OPENCV
// type must describe the same element as T: T sizes the buffers and the byte count, while type
// tells OpenCV how to read them.
template <class T> void runCv(benchmark::State& st, int type) {
    Images<T> im(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    cv::setNumThreads(st.range(2) ? allThreads() : 1);
    const cv::Mat d(im.h, im.w, type, im.d.data()), n(im.h, im.w, type, im.n.data());
    cv::Mat o(im.h, im.w, type, im.o.data());
    for (auto _ : st) {
        // Here the numerator comes first, the reverse of the vek call, so both compute n / d; the
        // scale 1.0 corresponds to the factor 0.
        cv::divide(n, d, o, 1.0);
        benchmark::ClobberMemory();
    }
    report<T>(st, im.size());
}
void BM_cv_divide_8u(benchmark::State& st) {
    runCv<uint8_t>(st, CV_8UC1);
}
void BM_cv_divide_16s(benchmark::State& st) {
    runCv<int16_t>(st, CV_16SC1);
}
void BM_cv_divide_16u(benchmark::State& st) {
    runCv<uint16_t>(st, CV_16UC1);
}
void BM_cv_divide_32f(benchmark::State& st) {
    runCv<float>(st, CV_32FC1);
}
BENCHMARK(BM_cv_divide_8u)->Apply(sizes);
BENCHMARK(BM_cv_divide_16s)->Apply(sizes);
BENCHMARK(BM_cv_divide_16u)->Apply(sizes);
BENCHMARK(BM_cv_divide_32f)->Apply(sizes);
#endif

} // namespace
