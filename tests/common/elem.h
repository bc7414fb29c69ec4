// Element access that is safe at any address (rows of 16-bit, float and double pixels may start at odd
// bytes), and the bit patterns of floating-point values for exact comparisons.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vektest {

template <class T> T loadAt(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void storeAt(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

inline uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline uint64_t bitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
inline float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double doubleOf(uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Same bits: for floats this tells -0.0 from +0.0 and one NaN payload from another.
template <class T> bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace vektest
