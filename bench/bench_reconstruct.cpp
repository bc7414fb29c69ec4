// Reconstruction by dilation at HD and 4K, 8u and 32f, one thread and all, on a natural-looking mask
// (smoothed noise) with the marker the mask minus a constant, with a few seeds and with the mask's border;
// beside it OpenCV's nearest operation, geodesic dilation (3x3 dilate, then the minimum with the mask)
// repeated until nothing changes; and reconstruction by erosion on the dual images (255 - x): h-minima (the
// mask plus the constant) and hole filling (the maximum inside, the mask on the border).
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include "core/dispatch.h"
#include "vekcvreconstruct/reconstruct.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using vekbench::allThreads;

// Dilation: Offset, Seeds, Border; erosion: their duals Raised (of Offset) and Holes (of Border).
enum Case { Offset, Seeds, Border, Raised, Holes };
const char* const kCaseNames[] = {"/minus40/", "/seeds/", "/border/", "/plus40/", "/holes/"};
constexpr bool erodes(Case c) {
    return c == Raised || c == Holes;
}

// Mask: noise blurred by three passes of a 15-wide box in each direction (hills and valleys tens of
// pixels across), 255 minus that for erosion; marker: the mask minus 40, zero with eight seeds at 255, or
// zero inside the mask's border; for erosion the mask plus 40, or 255 inside the mask's border.
template <class T> struct Scene {
    int w, h;
    bool erode;
    std::vector<T> mask, marker, work;
    std::vector<Vek8u> buffer;
    Scene(int width, int height, Case c) : w(width), h(height), erode(erodes(c)) {
        std::vector<float> a(size_t(w) * h), b(a.size());
        uint32_t s = 12345;
        for (float& v : a) {
            s = s * 1664525u + 1013904223u;
            v = float(s >> 24);
        }
        const int r = 7;
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    float sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += a[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
                    b[size_t(y) * w + x] = sum / (2 * r + 1);
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    float sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += b[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
                    a[size_t(y) * w + x] = sum / (2 * r + 1);
                }
        }
        // Stretch the narrow range the blur leaves back to 0..255.
        const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
        const float l = *lo, span = std::max(*hi - *lo, 1.0f);
        mask.resize(a.size());
        marker.assign(a.size(), T(0));
        for (size_t i = 0; i < a.size(); ++i) {
            const float v = (a[i] - l) * 255.0f / span;
            mask[i] = static_cast<T>(std::is_same_v<T, float> ? v : float(int(v)));
            if (erode) mask[i] = static_cast<T>(255 - mask[i]);
            if (c == Offset) marker[i] = static_cast<T>(std::max(float(mask[i]) - 40.0f, 0.0f));
            if (c == Raised) marker[i] = static_cast<T>(std::min(float(mask[i]) + 40.0f, 255.0f));
            const size_t x = i % size_t(w), y = i / size_t(w);
            const bool edge = x == 0 || y == 0 || x == size_t(w) - 1 || y == size_t(h) - 1;
            if (c == Border || c == Holes) marker[i] = edge ? mask[i] : T(c == Holes ? 255 : 0);
        }
        if (c == Seeds)
            for (int k = 0; k < 8; ++k)
                marker[size_t((k * 2 + 1) * h / 16) * w + size_t((k * 5 + 3) % 16) * w / 16] = T(255);
        work = marker;
        int size = 0;
        if constexpr (std::is_same_v<T, float>)
            vekiMorphReconstructGetBufferSize_32f_C1({w, h}, &size);
        else
            vekiMorphReconstructGetBufferSize_8u_C1({w, h}, &size);
        buffer.resize(size_t(size));
    }
    int step() const { return w * int(sizeof(T)); }
};

template <class T> VekStatus reconstruct(Scene<T>& s, VekNorm norm) {
    auto call = [&](auto f) {
        return f(s.mask.data(), s.step(), s.work.data(), s.step(), {s.w, s.h}, s.buffer.data(), norm);
    };
    if constexpr (std::is_same_v<T, float>)
        return s.erode ? call(vekiMorphReconstructErode_32f_C1IR) : call(vekiMorphReconstructDilate_32f_C1IR);
    else
        return s.erode ? call(vekiMorphReconstructErode_8u_C1IR) : call(vekiMorphReconstructDilate_8u_C1IR);
}
// The y8 build's internal entry with the team opened from teamFrom pixels on (INT64_MAX: the serial loop
// at every setting); returns the cycles of checking passes run.
template <class T> int reconstructOwn(Scene<T>& s, VekNorm norm, int64_t teamFrom) {
    int cycles = 0;
    auto own = [&](auto f) {
        f(s.mask.data(), s.step(), s.work.data(), s.step(), {s.w, s.h}, s.buffer.data(), norm, teamFrom,
          &cycles);
    };
    if constexpr (std::is_same_v<T, float>)
        s.erode ? own(y8_ownMorphReconstructErode_32f_C1IR) : own(y8_ownMorphReconstructDilate_32f_C1IR);
    else
        s.erode ? own(y8_ownMorphReconstructErode_8u_C1IR) : own(y8_ownMorphReconstructDilate_8u_C1IR);
    return cycles;
}
// Cycles the scene takes at the current thread setting, in the form the benchmark times.
template <class T> int cyclesOf(Scene<T>& s, VekNorm norm, bool serial) {
    s.work = s.marker;
    return reconstructOwn(s, norm, serial ? INT64_MAX : 0);
}

// The marker is restored before each call, outside the timing. serial times the serial loop, which 32f
// images of these sizes take at no thread setting, beside the export's one-thread two-band form.
template <class T>
void runVek(benchmark::State& st, int w, int h, Case c, VekNorm norm, int threads, bool serial = false) {
    Scene<T> s(w, h, c);
    {
        vekbench::ThreadGuard guard(threads);
        st.counters["cycles"] = cyclesOf(s, norm, serial);
    }
    vekbench::timePixels(
        st, threads, int64_t(w) * h, 0,
        [&] { std::memcpy(s.work.data(), s.marker.data(), s.marker.size() * sizeof(T)); },
        [&] {
            if (serial)
                reconstructOwn(s, norm, INT64_MAX);
            else
                reconstruct(s, norm);
        });
}

#ifdef VEK_HAVE_OPENCV
template <class T> void runCv(benchmark::State& st, int w, int h, Case c, VekNorm norm, int threads) {
    Scene<T> s(w, h, c);
    const int type = std::is_same_v<T, float> ? CV_32F : CV_8U;
    cv::Mat mask(h, w, type, s.mask.data()), cur(h, w, type), next(h, w, type);
    const cv::Mat kernel =
        cv::getStructuringElement(norm == vekNormInf ? cv::MORPH_RECT : cv::MORPH_CROSS, {3, 3});
    int steps = 0;
    vekbench::timePixels(
        st, threads, int64_t(w) * h, 0, [&] { cv::Mat(h, w, type, s.marker.data()).copyTo(cur); },
        [&] {
            cv::min(cur, mask, cur);
            for (steps = 0;; ++steps) {
                cv::dilate(cur, next, kernel);
                cv::min(next, mask, next);
                if (cv::norm(next, cur, cv::NORM_INF) == 0) break;
                std::swap(cur, next);
            }
        });
    st.counters["steps"] = steps;
}
#endif

template <class F> void reg(const std::string& n, F f, int iterations) {
    auto* b = benchmark::RegisterBenchmark(n.c_str(), f)->UseRealTime()->Unit(benchmark::kMillisecond);
    if (iterations) b->Iterations(iterations);
}

template <class T> void regType(const char* tname) {
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (Case c : {Offset, Raised, Border, Holes, Seeds})
        for (VekNorm norm : {vekNormInf, vekNormL1})
            for (auto& sz : sizes)
                for (int threads : {1, allThreads()}) {
                    const int w = sz[0], h = sz[1];
                    const std::string tail = std::string(tname) + kCaseNames[c] +
                                             (norm == vekNormInf ? "Inf/" : "L1/") + std::to_string(w) + "x" +
                                             std::to_string(h) + "/threads:" + (threads == 1 ? "1" : "all");
                    reg(
                        std::string(erodes(c) ? "vek/MorphReconstructErode_" : "vek/MorphReconstruct_") +
                            tail,
                        [=](benchmark::State& st) { runVek<T>(st, w, h, c, norm, threads); }, 0);
                    if (std::is_same_v<T, float> && threads == 1)
                        reg(
                            std::string(erodes(c) ? "vek/MorphReconstructErodeSerialLoop_"
                                                  : "vek/MorphReconstructSerialLoop_") +
                                tail,
                            [=](benchmark::State& st) { runVek<T>(st, w, h, c, norm, 1, true); }, 0);
#ifdef VEK_HAVE_OPENCV
                    // Thousands of geodesic steps for the seeds: one timed run is enough, and one norm.
                    if (norm == vekNormInf && (c == Offset || c == Seeds))
                        reg(
                            "opencv/GeodesicDilateToFixpoint_" + tail,
                            [=](benchmark::State& st) { runCv<T>(st, w, h, c, norm, threads); },
                            c == Seeds ? 1 : 0);
#endif
                }
}

const bool registered = [] {
    regType<Vek8u>("8u");
    regType<Vek32f>("32f");
    return true;
}();

} // namespace
