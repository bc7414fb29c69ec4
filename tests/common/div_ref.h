// Reference model of the divisions: exact rational arithmetic in 128-bit integers, and the placement
// helpers that put vectors against an inaccessible page and destinations inside a canary.
#pragma once

#include "common/elem.h"

#include "common/guarded.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace divref {

// n / d rounded half to even (d != 0): the floor quotient and its remainder 0 <= r < d (d made positive),
// then one up when 2r passes d, or equals it and the floor is odd.
inline __int128 roundDiv(__int128 n, __int128 d) {
    if (d < 0) n = -n, d = -d;
    __int128 q = n / d;
    if (n % d != 0 && n < 0) --q; // truncation rounded a negative quotient up
    const __int128 r = n - q * d;
    if (2 * r > d || (2 * r == d && q % 2 != 0)) ++q;
    return q;
}

// The defined result: n x 2^-s / d exactly, rounded half to even, saturated to lo..hi. |n|, |d| < 2^33.
inline long long scaled(long long n, long long d, int s, long long lo, long long hi) {
    if (n == 0) return 0;
    const bool pos = (n < 0) == (d < 0);
    if (s < -62) return pos ? hi : lo;
    if (s > 62) return 0;
    const __int128 num = s <= 0 ? static_cast<__int128>(n) * (static_cast<__int128>(1) << -s) : n;
    const __int128 den = s > 0 ? static_cast<__int128>(d) * (static_cast<__int128>(1) << s) : d;
    const __int128 q = roundDiv(num, den);
    return q > hi ? hi : q < lo ? lo : static_cast<long long>(q);
}

inline uint32_t bits(float f) {
    return vektest::bitsOf(f);
}
inline uint64_t bits(double d) {
    return vektest::bitsOf(d);
}
inline float f32(uint32_t u) {
    return vektest::floatOf(u);
}
inline double f64(uint64_t u) {
    return vektest::doubleOf(u);
}

// The IEEE single quotient: a 64-bit quotient rounded again to 24 bits cannot differ from it.
inline float ieee32(float n, float d) {
    return static_cast<float>(static_cast<long double>(n) / static_cast<long double>(d));
}

// A vector whose last byte sits right before an inaccessible page.
template <class T> class PageEnd {
  public:
    explicit PageEnd(const std::vector<T>& v) : buf_(v.size() * sizeof(T)) {
        p_ = reinterpret_cast<T*>(buf_.data());
        if (!v.empty()) std::memcpy(static_cast<void*>(p_), v.data(), v.size() * sizeof(T));
    }
    const T* get() const { return p_; }

  private:
    vektest::GuardedBuffer buf_;
    T* p_;
};

// A destination at byte offset `offset` (0..15) from a 16-byte boundary, inside canary bytes.
template <class T> class Canaried {
  public:
    Canaried(int len, int offset) : len_(len), raw_(static_cast<size_t>(len) * sizeof(T) + 64, kCanary) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data());
        const uintptr_t start = ((base + 31) & ~uintptr_t{31}) + static_cast<uintptr_t>(offset);
        p_ = reinterpret_cast<T*>(start);
    }
    T* get() const { return p_; }
    T at(int i) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(p_) + static_cast<size_t>(i) * sizeof(T), sizeof v);
        return v;
    }
    bool intact() const {
        const uint8_t* lo = reinterpret_cast<const uint8_t*>(p_);
        const uint8_t* hi = lo + static_cast<size_t>(len_) * sizeof(T);
        for (const uint8_t& b : raw_)
            if ((&b < lo || &b >= hi) && b != kCanary) return false;
        return true;
    }

  private:
    static constexpr uint8_t kCanary = 0x5A;
    int len_;
    std::vector<uint8_t> raw_;
    T* p_;
};

// A small deterministic generator.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

} // namespace divref
