// Image multiplication at HD and 4K, one thread and all, beside OpenCV's multiply with the matching scale,
// and a memcpy moving the same bytes (two images read, one written) as the bandwidth reference.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"

#include <cstdint>
#include <cstring>
#include <omp.h>
#include <vector>

namespace {

using namespace vekbench;

// Allocation and filling happen before the timing starts. The 3 * sizeof(T) counts two source
// pixels read and one written, so 8u reports 3 bytes a pixel and 32f 12.
template <class T, class F> void runVek(benchmark::State& st, F f) {
    Images<T> im(frameWidth(st), frameHeight(st), 1);
    timePixels(st, frameThreads(st), im.pixels(), 3 * sizeof(T), [&] { f(im); });
}

// The scale factor s pairs with an OpenCV scale of 2^-s below: 0 with 1.0, and 8 with 1.0 / 256.
// Keep the two lists in step when adding a factor.
void BM_vekiMul_8u_C1RSfs(benchmark::State& st, int s) {
    runVek<Vek8u>(st, [s](Images<Vek8u>& m) {
        vekiMul_8u_C1RSfs(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(), {m.w, m.h}, s);
    });
}
void BM_vekiMul_16s_C1RSfs(benchmark::State& st) {
    runVek<Vek16s>(st, [](Images<Vek16s>& m) {
        vekiMul_16s_C1RSfs(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(), {m.w, m.h}, 0);
    });
}
void BM_vekiMul_32f_C1R(benchmark::State& st) {
    runVek<Vek32f>(st, [](Images<Vek32f>& m) {
        vekiMul_32f_C1R(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(), {m.w, m.h});
    });
}
void BM_vekiMul_16u_C1RSfs(benchmark::State& st) {
    runVek<Vek16u>(st, [](Images<Vek16u>& m) {
        vekiMul_16u_C1RSfs(m.a.data(), m.step(), m.b.data(), m.step(), m.d.data(), m.step(), {m.w, m.h}, 0);
    });
}
BENCHMARK_CAPTURE(BM_vekiMul_8u_C1RSfs, s0, 0)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_vekiMul_8u_C1RSfs, s8, 8)->Apply(frameArgs);
BENCHMARK(BM_vekiMul_16s_C1RSfs)->Apply(frameArgs);
BENCHMARK(BM_vekiMul_32f_C1R)->Apply(frameArgs);
// 16u takes a different argument set from the other types, and its OpenCV counterpart takes the
// same one, so the two can still be compared run by run.
BENCHMARK(BM_vekiMul_16u_C1RSfs)->Apply(threeFrameArgs);

#ifdef VEK_HAVE_OPENCV
// The unnamed T parameter carries no data; a value such as Vek8u{} in the capture lets the
// compiler deduce the pixel type.
template <class T> void BM_cv_multiply(benchmark::State& st, T, double scale) {
    const int w = frameWidth(st), h = frameHeight(st);
    Images<T> im(w, h, 1);
    // The Mats wrap the vectors of im with rows taken as tightly packed. Since d already has the
    // result's size and type, multiply writes into it and allocates no destination inside the
    // timing.
    cv::Mat a(h, w, cvType<T>(), im.a.data()), b(h, w, cvType<T>(), im.b.data()),
        d(h, w, cvType<T>(), im.d.data());
    timePixels(st, frameThreads(st), im.pixels(), 3 * sizeof(T), [&] { cv::multiply(a, b, d, scale); });
}
BENCHMARK_CAPTURE(BM_cv_multiply, 8u_s0, Vek8u{}, 1.0)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_cv_multiply, 8u_s8, Vek8u{}, 1.0 / 256)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_cv_multiply, 16s_s0, Vek16s{}, 1.0)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_cv_multiply, 32f, Vek32f{}, 1.0)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_cv_multiply, 16u_s0, Vek16u{}, 1.0)->Apply(threeFrameArgs);
#endif

// Copies 1.5 image sizes of e-byte pixels, so that it reads and writes as many bytes as a two-source
// operation.
void BM_memcpy_two_sources(benchmark::State& st, int e) {
    const int64_t pixels = int64_t(frameWidth(st)) * frameHeight(st);
    // At 1920x1080 with e = 1 this is 3110400 bytes; read once and written once they make 6220800,
    // three images of 2073600, which is the 3 * e reported per pixel.
    const size_t n = static_cast<size_t>(pixels * e * 3 / 2);
    const int threads = frameThreads(st);
    std::vector<uint8_t> src(n, 1), dst(n, 0);
    int team = 0;
    for (auto _ : st) {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num(), k = omp_get_num_threads();
            // One thread's hi is the next one's lo, so the slices cover the buffer without gap or
            // overlap even when k does not divide n: 10 bytes over 4 threads split at 0, 2, 5, 7
            // and 10.
            const size_t lo = n * t / k, hi = n * (t + 1) / k;
            std::memcpy(dst.data() + lo, src.data() + lo, hi - lo);
            // OpenMP may grant fewer threads than asked for, so the real team size is reported. A
            // single thread writes it, which avoids a race.
            if (t == 0) team = k;
        }
        benchmark::ClobberMemory();
    }
    reportPixels(st, pixels, 3 * e);
    st.counters["team"] = team;
}
BENCHMARK_CAPTURE(BM_memcpy_two_sources, 1B_pixels, 1)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_memcpy_two_sources, 2B_pixels, 2)->Apply(frameArgs);
BENCHMARK_CAPTURE(BM_memcpy_two_sources, 4B_pixels, 4)->Apply(frameArgs);

} // namespace
