// Plain reference model of the pixel multiplications and absolute differences: exact products in 64 bits,
// scaled by 2^-s, rounded half to even and saturated. Slow and obvious on purpose.
#pragma once

#include "common/elem.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vektest {

// round-half-even(p * 2^-s), clamped to [lo, hi]; |p| < 2^32, so p * 2^30 still fits 64 bits.
inline int64_t refScale(int64_t p, int s, int64_t lo, int64_t hi) {
    int64_t v;
    if (s <= 0) {
        if (p == 0)
            v = 0;
        else if (s < -30) // any non-zero product then passes every bound
            v = p > 0 ? hi : lo;
        else
            v = p * (int64_t{1} << -s);
    } else if (s >= 40) {
        v = 0; // |p| < 2^32 lies below half of 2^s
    } else {
        const int64_t unit = int64_t{1} << s;
        int64_t q = p / unit;
        int64_t r = p - q * unit;
        if (r < 0) { // floor division
            q -= 1;
            r += unit;
        }
        const int64_t half = unit / 2;
        if (r > half || (r == half && (q & 1))) q += 1;
        v = q;
    }
    return v < lo ? lo : (v > hi ? hi : v);
}

inline uint8_t refMul8u(int a, int b, int s) {
    return static_cast<uint8_t>(refScale(int64_t{a} * b, s, 0, 255));
}
inline int16_t refMul16s(int a, int b, int s) {
    return static_cast<int16_t>(refScale(int64_t{a} * b, s, -32768, 32767));
}
inline uint16_t refMul16u(unsigned a, unsigned b, int s) {
    return static_cast<uint16_t>(refScale(static_cast<int64_t>(uint64_t{a} * b), s, 0, 65535));
}
inline float refMul32f(float a, float b) {
    volatile float x = a, y = b;
    return x * y;
}

// |a - b| in int, then back: the true difference of two 8- or 16-bit values fits.
inline uint8_t refAbsDiff(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::abs(static_cast<int>(a) - static_cast<int>(b)));
}
inline uint16_t refAbsDiff(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(std::abs(static_cast<int>(a) - static_cast<int>(b)));
}
// The IEEE single difference with its sign cleared: fabs only clears the sign bit, so a NaN keeps its
// payload.
inline float refAbsDiff(float a, float b) {
    volatile float x = a, y = b;
    const float d = x - y;
    return std::fabs(d);
}

} // namespace vektest
