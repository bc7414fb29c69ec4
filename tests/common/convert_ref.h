// Plain models of the conversions' per-element results, and helpers to run a call under a chosen
// control and status word.
#pragma once

#include "common/elem.h"
#include "common/random.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace vektest {

constexpr uint32_t kInvalid = 0x0001, kDaz = 0x0040, kFtz = 0x8000, kDefaultCsr = 0x1F80;
constexpr uint32_t kRoundNearest = 0x0000, kRoundDown = 0x2000, kRoundUp = 0x4000, kRoundZero = 0x6000;
constexpr uint32_t kFlags = 0x003F;

inline float f32(uint32_t u) {
    return floatOf(u);
}
inline uint32_t bits(float f) {
    return bitsOf(f);
}
inline double f64(uint64_t u) {
    return doubleOf(u);
}
inline uint64_t bits(double d) {
    return bitsOf(d);
}
inline bool isNan32(float f) {
    return (bits(f) & 0x7FFFFFFFu) > 0x7F800000u;
}

// Runs fn() with the control and status word set to `word`; returns the word found afterwards. The
// test's own word is restored.
template <class F> uint32_t underCsr(uint32_t word, F fn) {
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(word);
    fn();
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(saved);
    return after;
}

// Rounding of an exact value by mode: 0 toward zero, 1 to nearest even, 2 half away from zero.
inline double roundBy(double v, int mode) {
    if (mode == 0) return std::trunc(v);
    if (mode == 1) {
        const double fl = std::floor(v), diff = v - fl;
        if (diff > 0.5) return fl + 1;
        if (diff < 0.5) return fl;
        return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
    }
    return std::copysign(std::floor(std::fabs(v) + 0.5), v);
}

inline double saturate(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A mix of values that exercise rounding and saturation: ties, values near the bounds, specials.
inline std::vector<float> mixedFloats(Rng& rng, size_t n, float range) {
    std::vector<float> v(n);
    for (float& x : v) {
        switch (rng.range(0, 15)) {
        case 0:
            x = std::floor(rng.uniformf(-range, range)) + 0.5f;
            break;
        case 1:
            x = std::floor(rng.uniformf(-range, range));
            break;
        case 2:
            x = f32(0x7FC00000u | (rng.bits32() & 0x803FFFFFu));
            break; // NaN of either sign, quiet
        case 3:
            x = (rng.next() & 1) ? INFINITY : -INFINITY;
            break;
        case 4:
            x = f32(rng.bits32());
            break; // any pattern
        case 5:
            x = std::ldexp(rng.uniformf(-range, range), -20);
            break;
        default:
            x = rng.uniformf(-range, range);
            break;
        }
    }
    return v;
}

} // namespace vektest
