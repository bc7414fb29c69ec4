// Pieces the family benchmarks share: the thread settings and their guard, the standard frame sizes,
// source images and bordered frames, the OpenCV type of an element type, one timing loop and one way to
// report pixels and bytes per second.
// Every benchmark registers with BENCHMARK / BENCHMARK_CAPTURE / BENCHMARK_TEMPLATE and ->Apply(frameArgs)
// (or its own Args where the sizes are not frames), so that arguments read the same everywhere.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <omp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "vek.h"
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace vekbench {

// "All threads": the thread setting the library starts with, or VEK_BENCH_THREADS when set (to measure
// scaling on a busy machine). Formed from the runtime rather than read from the library, since benchmarks
// register during static initialisation, possibly before the library's start-up has run.
inline int allThreads() {
    const char* env = std::getenv("VEK_BENCH_THREADS");
    const int t = env ? std::atoi(env) : 0;
    return t > 0 ? t : std::min(omp_get_num_procs(), omp_get_max_threads());
}

// VEK_BENCH_BUSY=k (or "all", one per processor): k processes that spin on a core each for as long as
// the benchmark runs, to measure a machine whose cores run other work. Started before any benchmark runs.
class BusyLoad {
  public:
    BusyLoad() {
        const char* env = std::getenv("VEK_BENCH_BUSY");
        if (!env) return;
        const int k = std::strcmp(env, "all") == 0 ? omp_get_num_procs() : std::atoi(env);
        const pid_t parent = getpid();
        for (int i = 0; i < k; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Ends with the benchmark, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                volatile uint64_t x = 0;
                for (;;)
                    x = x + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (pid_t pid : children_)
            kill(pid, SIGKILL);
        for (pid_t pid : children_)
            waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

  private:
    std::vector<pid_t> children_;
};
inline BusyLoad busyLoad;

// The standard arguments: {width, height, all} for 640x480, 1920x1080 and 3840x2160, with one thread
// (all = 0) and with the default setting (all = 1), timed in real time. The small frame is where a
// threshold shows whether threads pay.
inline void frameArgs(benchmark::internal::Benchmark* b) {
    for (int all : {0, 1}) {
        b->Args({640, 480, all});
        b->Args({1920, 1080, all});
        b->Args({3840, 2160, all});
    }
    b->ArgNames({"w", "h", "all"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
// The same with one more argument before "all" (a kernel side, a scale factor): every value at every
// frame size and thread setting.
inline void frameArgsWith(benchmark::internal::Benchmark* b, const char* name,
                          std::initializer_list<int> values) {
    for (int all : {0, 1})
        for (int v : values) {
            b->Args({640, 480, v, all});
            b->Args({1920, 1080, v, all});
            b->Args({3840, 2160, v, all});
        }
    b->ArgNames({"w", "h", name, "all"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
// frameArgs and frameArgsWith with 640x480 before the two frames, for the exports whose threads start
// at an image size.
inline void threeFrameArgs(benchmark::internal::Benchmark* b) {
    for (int all : {0, 1})
        for (auto wh : {std::pair<int, int>{640, 480}, {1920, 1080}, {3840, 2160}})
            b->Args({wh.first, wh.second, all});
    b->ArgNames({"w", "h", "all"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
inline void threeFrameArgsWith(benchmark::internal::Benchmark* b, const char* name,
                               std::initializer_list<int> values) {
    for (int all : {0, 1})
        for (int v : values)
            for (auto wh : {std::pair<int, int>{640, 480}, {1920, 1080}, {3840, 2160}})
                b->Args({wh.first, wh.second, v, all});
    b->ArgNames({"w", "h", name, "all"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
// The thread count of either form: the last argument.
inline int frameThreads(const benchmark::State& st, int index) {
    return st.range(index) ? allThreads() : 1;
}
inline int frameWidth(const benchmark::State& st) {
    return static_cast<int>(st.range(0));
}
inline int frameHeight(const benchmark::State& st) {
    return static_cast<int>(st.range(1));
}
inline int frameThreads(const benchmark::State& st) {
    return st.range(2) ? allThreads() : 1;
}

// Sets the library's thread setting (and OpenCV's) for the scope, restoring both after.
class ThreadGuard {
  public:
    explicit ThreadGuard(int n) {
        vekGetNumThreads(&saved_);
        vekSetNumThreads(n);
#ifdef VEK_HAVE_OPENCV
        cvSaved_ = cv::getNumThreads();
        cv::setNumThreads(n);
#endif
    }
    ~ThreadGuard() {
        vekSetNumThreads(saved_);
#ifdef VEK_HAVE_OPENCV
        cv::setNumThreads(cvSaved_);
#endif
    }
    ThreadGuard(const ThreadGuard&) = delete;
    ThreadGuard& operator=(const ThreadGuard&) = delete;

  private:
    int saved_ = 1;
#ifdef VEK_HAVE_OPENCV
    int cvSaved_ = 1;
#endif
};

// Pixels per second as items, and the bytes that the pixels move (every image read or written) per second.
// No bytes where a pass count is unknown (bytesPerPixel 0).
inline void reportPixels(benchmark::State& st, int64_t pixels, int64_t bytesPerPixel) {
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * pixels);
    if (bytesPerPixel > 0)
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * pixels * bytesPerPixel);
}

// No untimed step before each iteration.
struct NoPrepare {};

// The timing loop of every benchmark: the thread setting `threads` for the loop, body() once per
// iteration (its result, if any, kept from the optimiser) with memory clobbered after it, then pixels
// and bytes per second reported. prepare(), when given, runs before each body() outside the timing (to
// restore an image that body() changes in place).
template <class Prepare, class Body>
inline void timePixels(benchmark::State& st, int threads, int64_t pixels, int64_t bytesPerPixel,
                       Prepare prepare, Body body) {
    ThreadGuard guard(threads);
    for (auto _ : st) {
        if constexpr (!std::is_same_v<Prepare, NoPrepare>) {
            st.PauseTiming();
            prepare();
            st.ResumeTiming();
        }
        if constexpr (std::is_void_v<decltype(body())>)
            body();
        else
            benchmark::DoNotOptimize(body());
        benchmark::ClobberMemory();
    }
    reportPixels(st, pixels, bytesPerPixel);
}
template <class Body>
inline void timePixels(benchmark::State& st, int threads, int64_t pixels, int64_t bytesPerPixel, Body body) {
    timePixels(st, threads, pixels, bytesPerPixel, NoPrepare{}, body);
}

// A w x h region of C-channel pixels inside a border of `border` pixels on every side, tightly packed,
// and a w x h destination. fill(f) sets every source element, in memory order, to f(x, y) of its
// element column and row in the bordered source (x counts elements, C per pixel).
template <class T> struct Bordered {
    int w, h, border, C;
    std::vector<T> src, dst;
    Bordered(int width, int height, int borderPixels, int channels = 1)
        : w(width), h(height), border(borderPixels), C(channels),
          src(size_t(w + 2 * border) * (h + 2 * border) * C), dst(size_t(w) * h * C) {}
    template <class F> Bordered& fill(F f) {
        const int rowElems = (w + 2 * border) * C;
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<T>(f(static_cast<int>(i % rowElems), static_cast<int>(i / rowElems)));
        return *this;
    }
    int srcStep() const { return (w + 2 * border) * C * static_cast<int>(sizeof(T)); }
    int dstStep() const { return w * C * static_cast<int>(sizeof(T)); }
    // The region's first pixel (the centre of its window).
    const T* region() const { return src.data() + (size_t(border) * (w + 2 * border) + border) * C; }
    T* out() { return dst.data(); }
    int64_t pixels() const { return int64_t(w) * h; }
};

// Two source images and a destination of w x h pixels, tightly packed, with pseudo-random contents.
template <class T> struct Images {
    int w, h;
    std::vector<T> a, b, d;
    Images(int width, int height, uint32_t seed)
        : w(width), h(height), a(size_t(w) * h), b(a.size()), d(a.size()) {
        uint32_t s = seed;
        for (size_t i = 0; i < a.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            a[i] = static_cast<T>((s >> 9) % 251);
            b[i] = static_cast<T>((s >> 17) % 241);
        }
    }
    int step() const { return w * static_cast<int>(sizeof(T)); }
    int64_t pixels() const { return int64_t(w) * h; }
    int64_t bytes() const { return 3 * pixels() * static_cast<int64_t>(sizeof(T)); }
};

#ifdef VEK_HAVE_OPENCV
// The OpenCV depth of an element type.
template <class T> constexpr int cvType() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return CV_8U;
    else if constexpr (std::is_same_v<T, int16_t>)
        return CV_16S;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return CV_16U;
    else if constexpr (std::is_same_v<T, float>)
        return CV_32F;
    else
        return CV_64F;
}
#endif

} // namespace vekbench
