// Reference pieces for the extrema and 3x3 morphology tests: the challenger rule on scalars, random values
// that mix in every special a 32f comparison can meet, and guarded vectors.
#pragma once

#include "common/elem.h"
#include "common/guarded.h"
#include "common/random.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace vektest {

// x if x beats y strictly, else y (all bits of it): y wins equal values and NaN.
template <class T> T refMax(T x, T y) {
    return x > y ? x : y;
}
template <class T> T refMin(T x, T y) {
    return x < y ? x : y;
}

// Quiet and signalling NaNs of both signs with distinct payloads, zeros of both signs, infinities, extremes.
inline const std::vector<float>& floatSpecials() {
    static const std::vector<float> v = {floatOf(0x7FC00001u),
                                         floatOf(0xFFC12345u),
                                         floatOf(0x7F800001u),
                                         floatOf(0xFF812345u),
                                         0.0f,
                                         -0.0f,
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::max(),
                                         -std::numeric_limits<float>::max(),
                                         std::numeric_limits<float>::denorm_min(),
                                         -std::numeric_limits<float>::denorm_min()};
    return v;
}

// Random elements; floats take a special value with probability 1/specialsOneIn (0: never), and otherwise
// small integers so that equal values are frequent.
template <class T> std::vector<T> randomElems(size_t n, Rng& g, int specialsOneIn = 4) {
    std::vector<T> v(n);
    for (auto& e : v) {
        if constexpr (std::is_same_v<T, float>) {
            const auto& sp = floatSpecials();
            if (specialsOneIn && g.next() % specialsOneIn == 0)
                e = sp[g.next() % sp.size()];
            else
                e = static_cast<float>(static_cast<int>(g.next() % 41) - 20) * 0.5f;
        } else if constexpr (sizeof(T) == 2) {
            const uint32_t r = g.next() % 8;
            e = r == 0 ? 0 : r == 1 ? 65535 : static_cast<T>(g.bits32());
        } else {
            e = static_cast<T>(g.bits32());
        }
    }
    return v;
}

// n elements of T whose first element sits `offset` bytes past a 16-byte boundary (-1: the last element
// touches an inaccessible page instead), with 32 canary bytes in front and, for an offset, 32 behind.
template <class T> class GuardedVec {
  public:
    GuardedVec(size_t n, int offset, uint8_t canary = 0x5A)
        : n_(n), canary_(canary), buf_(bytesFor(n, offset)) {
        std::memset(buf_.data(), canary_, buf_.size());
        uint8_t* base = buf_.data();
        if (offset < 0) {
            p_ = reinterpret_cast<T*>(base + kLead);
        } else {
            const uintptr_t at = reinterpret_cast<uintptr_t>(base + kLead);
            p_ = reinterpret_cast<T*>(base + kLead + ((offset - static_cast<int>(at & 15u)) & 15));
        }
    }
    T* data() const { return p_; }
    void set(const std::vector<T>& v) { std::memcpy(p_, v.data(), n_ * sizeof(T)); }
    std::vector<T> get() const {
        std::vector<T> v(n_);
        std::memcpy(v.data(), p_, n_ * sizeof(T));
        return v;
    }
    // Every byte outside the n elements still holds the canary.
    bool intact() const {
        const uint8_t* lo = reinterpret_cast<const uint8_t*>(p_);
        const uint8_t* hi = lo + n_ * sizeof(T);
        for (const uint8_t* q = buf_.data(); q < buf_.data() + buf_.size(); ++q)
            if ((q < lo || q >= hi) && *q != canary_) return false;
        return true;
    }

  private:
    static constexpr size_t kLead = 32;
    static size_t bytesFor(size_t n, int offset) { return kLead + n * sizeof(T) + (offset < 0 ? 0 : 48); }
    size_t n_;
    uint8_t canary_;
    GuardedBuffer buf_;
    T* p_ = nullptr;
};

} // namespace vektest
