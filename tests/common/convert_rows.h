// Runs a conversion kernel on a row whose last source element sits right before an inaccessible page and
// whose destination sits at every element offset from a 16-byte boundary inside a canary, and compares
// each destination element bit for bit with a model.
#pragma once

#include "common/guarded.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vektest {

template <class D> std::string showBits(const D& x) {
    uint64_t u = 0;
    std::memcpy(&u, &x, sizeof(D));
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llx", static_cast<int>(2 * sizeof(D)),
                  static_cast<unsigned long long>(u));
    return buf;
}

// call(src, dst, len) runs the kernel; model(i) gives the expected destination element i.
template <class S, class D, class Call, class Model>
void checkRow(const std::vector<S>& src, Call call, Model model, const std::string& what,
              bool everyOffset = true) {
    const int len = static_cast<int>(src.size());
    GuardedBuffer sb(src.size() * sizeof(S));
    S* s = reinterpret_cast<S*>(sb.data());
    std::memcpy(s, src.data(), src.size() * sizeof(S));
    const int offsets = everyOffset ? static_cast<int>(16 / sizeof(D)) : 1;
    std::vector<D> want(src.size());
    for (int i = 0; i < len; ++i)
        want[i] = model(i);
    for (int off = 0; off < offsets; ++off) {
        const size_t total = (src.size() + 32) * sizeof(D);
        std::vector<uint8_t> raw(total + 16, 0xE7);
        uint8_t* base = raw.data() + (16 - reinterpret_cast<uintptr_t>(raw.data()) % 16) % 16;
        D* d = reinterpret_cast<D*>(base + 16) + off;
        call(s, d, len);
        for (int i = 0; i < len; ++i)
            if (std::memcmp(&d[i], &want[i], sizeof(D)) != 0) {
                ADD_FAILURE() << what << ": element " << i << " of " << len << " at offset " << off << " is "
                              << showBits(d[i]) << ", expected " << showBits(want[i]) << " (source "
                              << showBits(src[i]) << ")";
                return;
            }
        const uint8_t* lo = reinterpret_cast<const uint8_t*>(d);
        const uint8_t* hi = reinterpret_cast<const uint8_t*>(d + len);
        for (size_t k = 0; k < raw.size(); ++k) {
            const uint8_t* p = raw.data() + k;
            if ((p < lo || p >= hi) && *p != 0xE7) {
                ADD_FAILURE() << what << ": byte outside the row written, len " << len << " offset " << off;
                return;
            }
        }
    }
}

} // namespace vektest
