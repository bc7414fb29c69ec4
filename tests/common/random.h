// A seeded generator for test images: the same values on every run and machine, with each element type's
// special values (extremes, signs, zeros, infinities, NaN payloads, denormals) mixed into random ones.
#pragma once

#include "common/elem.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace vektest {

// One step of a linear congruential generator on `state`: 24 random bits.
inline uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The same generator as an object.
class Rng {
  public:
    explicit Rng(uint32_t seed) : state_(seed) {}
    uint32_t next() { return nextRandom(state_); }
    // Uniform in [lo, hi] (hi - lo below 2^24).
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
    // All 32 bits of an element pattern (the high bits of two steps; the low bits of one step repeat soon).
    uint32_t bits32() {
        const uint32_t hi = next();
        return (hi << 8) | (next() >> 16);
    }
    uint64_t bits64() {
        const uint64_t hi = bits32();
        return (hi << 32) | bits32();
    }
    // Uniform in [lo, hi), 48 bits of fraction.
    double uniform(double lo, double hi) {
        const double hiPart = next();
        const double u = (hiPart * 16777216.0 + next()) * (1.0 / 281474976710656.0);
        return lo + (hi - lo) * u;
    }
    float uniformf(float lo, float hi) { return static_cast<float>(uniform(lo, hi)); }
    uint32_t& state() { return state_; }

  private:
    uint32_t state_;
};

// Values where kernels go wrong: saturation edges, the signed/unsigned boundary, signed zeros, infinities,
// quiet NaNs with payloads and of both signs, the smallest denormal and the largest finite values.
template <class T> std::vector<T> specialValues() {
    if constexpr (std::is_same_v<T, float>) {
        const float inf = std::numeric_limits<float>::infinity();
        return {0.0f,
                -0.0f,
                1.0f,
                -1.0f,
                0.5f,
                -0.5f,
                inf,
                -inf,
                floatOf(0x7FC00001u),
                floatOf(0xFFC12345u),
                1e-45f,
                -1e-45f,
                1e-40f,
                3.4e38f,
                -3.4e38f};
    } else if constexpr (std::is_same_v<T, double>) {
        const double inf = std::numeric_limits<double>::infinity();
        return {0.0,
                -0.0,
                1.0,
                -1.0,
                inf,
                -inf,
                doubleOf(0x7FF8000000000001ull),
                doubleOf(0xFFF8000000012345ull),
                5e-324,
                1.7e308,
                -1.7e308};
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return {0, 1, 2, 127, 128, 129, 254, 255};
    } else if constexpr (std::is_same_v<T, int16_t>) {
        return {0, 1, -1, 2, -2, 255, 256, -256, 16384, -16384, 32766, 32767, -32767, -32768};
    } else {
        static_assert(std::is_same_v<T, uint16_t>, "an element type of the library");
        return {0, 1, 2, 255, 256, 32767, 32768, 32769, 65534, 65535};
    }
}

// One sample: a special value one time in `every`, else random over the type's range (floats in
// [-1000, 1000] with fractions).
template <class T> T randomValue(Rng& rng, int every = 4) {
    static const std::vector<T> special = specialValues<T>();
    const uint32_t r = rng.next();
    if (every > 0 && r % static_cast<uint32_t>(every) == 0) return special[(r >> 4) % special.size()];
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(static_cast<int>(rng.next() % 2000001u) - 1000000) / static_cast<T>(997);
    } else {
        const uint32_t x = (r >> 4) | (rng.next() << 20);
        return static_cast<T>(x);
    }
}

template <class T> std::vector<T> randomValues(Rng& rng, size_t n, int every = 4) {
    std::vector<T> v(n);
    for (T& x : v)
        x = randomValue<T>(rng, every);
    return v;
}

} // namespace vektest
