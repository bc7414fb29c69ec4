// Per-pixel formulas of the multiplication classes, shared by the mx entries and the kernels' scalar parts.
// Included only by variant sources: everything lives in the variant's namespace.
#pragma once

#include "core/elem.h"
#include "core/keepfirst.h"
#include "core/simd.h"
#include "core/variant.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace mul {

inline int sat8(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline int sat16(int v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// 8u: p is at most 255 * 255, so every sum below stays far inside 32 bits.
inline Vek8u mul8u(int a, int b) {
    return static_cast<Vek8u>(sat8(a * b));
}
inline Vek8u mul8u1(int a, int b) {
    const int p = a * b;
    return static_cast<Vek8u>(sat8((p + ((p >> 1) & 1)) >> 1));
}
inline Vek8u mul8uPos(int a, int b, int s) {
    const int p = a * b;
    return static_cast<Vek8u>(sat8((p + (1 << (s - 1)) - 1 + ((p >> s) & 1)) >> s));
}
inline Vek8u mul8uNeg(int a, int b, int n) {
    return static_cast<Vek8u>(sat8((a * b) << n));
}
inline Vek8u mul8uBound(int a, int b) {
    return a != 0 && b != 0 ? 255 : 0;
}

// 16s: |p| <= 2^30 and the rounding constant is at most 2^29, so the sums fit 32 bits; >> is arithmetic.
inline Vek16s mul16s(int a, int b) {
    return static_cast<Vek16s>(sat16(a * b));
}
inline Vek16s mul16s1(int a, int b) {
    const int p = a * b;
    return static_cast<Vek16s>(sat16((p + ((p >> 1) & 1)) >> 1));
}
inline Vek16s mul16sPos(int a, int b, int s) {
    const int p = a * b;
    return static_cast<Vek16s>(sat16((p + (1 << (s - 1)) - 1 + ((p >> s) & 1)) >> s));
}
// Saturating first keeps the shifted value inside 32 bits (32767 * 2^14); multiplying avoids shifting a
// negative value left.
inline Vek16s mul16sNeg(int a, int b, int n) {
    return static_cast<Vek16s>(sat16(sat16(a * b) * (1 << n)));
}
inline Vek16s mul16sBound(int a, int b) {
    if (a == 0 || b == 0) return 0;
    return (a ^ b) < 0 ? -32768 : 32767;
}

} // namespace mul
VEK_NS_END
