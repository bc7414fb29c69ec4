// "The same bytes and status at every thread setting": a call is run at thread settings 1, 2, 3 and the
// default (and any extra ones) and each outcome compared with the one-thread outcome.
#pragma once

#include "common/variants.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <omp.h>
#include <string>
#include <vector>

namespace vektest {

// What a call leaves behind: its status and the bytes it wrote (or any bytes the caller wants compared).
struct Outcome {
    VekStatus status = vekStsNoErr;
    std::vector<uint8_t> bytes;
    bool operator==(const Outcome& o) const { return status == o.status && bytes == o.bytes; }
};

// The default setting is the one start-up chose (the processor count, bounded by OpenMP's maximum).
inline int defaultThreads() {
    return ownDefaultThreads(omp_get_num_procs(), omp_get_max_threads());
}

inline std::vector<int> standardThreadSettings(std::vector<int> extra = {}) {
    std::vector<int> s = {1, 2, 3, defaultThreads()};
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

// Runs run() (returning an Outcome) at each setting; every outcome must equal the first (setting 1).
template <class F>
void expectSameAtThreadSettings(F run, std::vector<int> extra = {}, const std::string& what = "") {
    Outcome first;
    bool have = false;
    for (int n : standardThreadSettings(extra)) {
        ScopedThreads scoped(n);
        const Outcome o = run();
        if (!have) {
            first = o;
            have = true;
            continue;
        }
        EXPECT_EQ(o.status, first.status) << what << " at " << n << " threads";
        if (o.bytes != first.bytes) {
            size_t i = 0;
            while (i < o.bytes.size() && i < first.bytes.size() && o.bytes[i] == first.bytes[i])
                ++i;
            ADD_FAILURE() << what << " at " << n << " threads: bytes differ from one thread's, first at " << i
                          << " of " << first.bytes.size();
        }
    }
}

} // namespace vektest
