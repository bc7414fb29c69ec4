// Float rows to 8u and 16s, to nearest even with scale 1, beside OpenCV's convertTo; 8 Mi elements.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "support/convert.h"

#include <cstring>
#include <random>
#include <vector>

#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Measures single-threaded conversion of one long float row to 8u and 16s, with memcpy as the
// bandwidth reference. The library and OpenCV runners both draw their input from source(), which
// refills one shared buffer whenever the requested range changes, and hand the loop to timePixels.
constexpr int kLen = 8 << 20;

// The fixed seed gives both libraries identical values for the same range, even after a refill in
// between. The returned reference is to the static buffer, so a call with another range overwrites
// what an earlier caller still holds; use one range at a time.
const std::vector<float>& source(float lo, float hi) {
    static std::vector<float> v;
    static float cachedLo = 0, cachedHi = 0;
    if (v.empty() || cachedLo != lo || cachedHi != hi) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(lo, hi);
        v.resize(kLen);
        for (float& x : v)
            x = u(rng);
        cachedLo = lo;
        cachedHi = hi;
    }
    return v;
}

template <class T, class F> void runVek(benchmark::State& st, F fn, float lo, float hi) {
    const std::vector<float>& s = source(lo, hi);
    std::vector<T> d(kLen);
    vekbench::timePixels(st, 1, kLen, sizeof(float) + sizeof(T),
                         [&] { return fn(s.data(), d.data(), kLen, vekRoundNearestEven, 0); });
}

// The range reaches past 0..255 on both sides, so about 27% of the inputs lie outside what 8u can
// hold.
void BM_veksConvert_32f8u_Sfs(benchmark::State& st) {
    runVek<Vek8u>(st, y8_veksConvert_32f8u_Sfs, -50.0f, 300.0f);
}
// About 18% of these inputs lie outside the 16s range.
void BM_veksConvert_32f16s_Sfs(benchmark::State& st) {
    runVek<Vek16s>(st, y8_veksConvert_32f16s_Sfs, -40000.0f, 40000.0f);
}
BENCHMARK(BM_veksConvert_32f8u_Sfs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_veksConvert_32f16s_Sfs)->Unit(benchmark::kMillisecond);

// The same bytes read and written by memcpy: the bandwidth bound of the conversions.
void BM_memcpy_32f8u_bytes(benchmark::State& st) {
    // A conversion reads 4 bytes and writes 1 per element. memcpy reads and writes equally, so it
    // copies 5 / 2 bytes per element: 20,971,520 in and as many out.
    std::vector<char> a(static_cast<size_t>(kLen) * 5 / 2), b(a.size());
    vekbench::timePixels(st, 1, kLen, sizeof(float) + sizeof(Vek8u),
                         [&] { std::memcpy(b.data(), a.data(), a.size()); });
}
BENCHMARK(BM_memcpy_32f8u_bytes)->Unit(benchmark::kMillisecond);

#ifdef VEK_HAVE_OPENCV
template <class T> void runCv(benchmark::State& st, int type, float lo, float hi) {
    const std::vector<float>& s = source(lo, hi);
    // Wraps the shared buffer without copying it. The const_cast is needed because Mat takes a
    // mutable pointer; convertTo just reads from it.
    cv::Mat src(1, kLen, CV_32F, const_cast<float*>(s.data()));
    cv::Mat dst(1, kLen, type);
    vekbench::timePixels(st, 1, kLen, sizeof(float) + sizeof(T), [&] { src.convertTo(dst, type, 1.0); });
}
void BM_OpenCV_convertTo_8U(benchmark::State& st) {
    runCv<Vek8u>(st, CV_8U, -50.0f, 300.0f);
}
void BM_OpenCV_convertTo_16S(benchmark::State& st) {
    runCv<Vek16s>(st, CV_16S, -40000.0f, 40000.0f);
}
BENCHMARK(BM_OpenCV_convertTo_8U)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_convertTo_16S)->Unit(benchmark::kMillisecond);
#endif

} // namespace
