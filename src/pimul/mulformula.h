// Per-pixel formulas of the multiplication classes, shared by the mx entries and the kernels' scalar parts,
// and the 256-bit row of the integer products.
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

#if defined(__AVX2__)
// The 256-bit row of the integer products: a lead-in up to a 32-byte aligned destination (when it is on its
// element), blocks of 32 bytes, a tail. The lead-in and the tail run whole 16 bytes as one block's low
// half and the rest by the scalar formula: per row they would otherwise cost about as much as the blocks'
// memory traffic at these widths. Integer lanes give the scalar formula in whatever block they fall; the
// ops' unpacks and packs stay within each 128-bit half, so the halves come back in their order and a low
// half depends on the low halves of the sources only. Every store follows the loads of its elements, so
// the destination may be a source.
template <class T, class Op, class Sc>
inline void wideRow(const T* a, const T* b, T* d, int len, Op op, Sc sc) {
    constexpr int E = 32 / static_cast<int>(sizeof(T)), H = E / 2;
    const auto half = [&](int i, __m256i va, __m256i vb) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(op(va, vb)));
    };
    const auto load = [](const T* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    const auto loadHalf = [](const T* p) {
        return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    int i = 0;
    if (len >= 2 * E && isAligned<sizeof(T)>(d)) {
        const int k = static_cast<int>((32 - reinterpret_cast<uintptr_t>(d) % 32) % 32 / sizeof(T));
        for (; i < k % H; ++i)
            storeElem(d + i, sc(loadElem(a + i), loadElem(b + i)));
        if (k >= H) half(i, load(a + i), load(b + i)), i += H;
    }
    for (; i + E <= len; i += E)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), op(load(a + i), load(b + i)));
    if (len - i >= H) half(i, loadHalf(a + i), loadHalf(b + i)), i += H;
    for (; i < len; ++i)
        storeElem(d + i, sc(loadElem(a + i), loadElem(b + i)));
}
#endif

} // namespace mul
VEK_NS_END
