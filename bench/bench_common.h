// Pieces the family benchmarks share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <omp.h>
#include <vector>

#include "vek.h"

namespace vekbench {

// "All threads": the thread setting the library starts with, or VEK_BENCH_THREADS when set (to measure
// scaling on a busy machine). Formed from the runtime rather than read from the library, since benchmarks
// register during static initialisation, possibly before the library's start-up has run.
inline int allThreads() {
    const char* env = std::getenv("VEK_BENCH_THREADS");
    const int t = env ? std::atoi(env) : 0;
    return t > 0 ? t : std::min(omp_get_num_procs(), omp_get_max_threads());
}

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
    int64_t bytes() const { return 3 * int64_t(w) * h * static_cast<int64_t>(sizeof(T)); }
};

} // namespace vekbench
