// Helpers shared by the conversion kernels: the control-register protocol, packing and saturation of
// converted lanes, and the row walk that keeps every load and store inside the caller's elements.
// Included only by variant sources; everything lives in the variant's namespace.
#pragma once

#include "core/variant.h"

#include <cstring>
#include <emmintrin.h>
#include <pmmintrin.h>

VEK_NS_BEGIN

// Control and status word fields.
constexpr uint32_t kCsrInvalid = 0x0001u;
constexpr uint32_t kCsrDaz = 0x0040u;
constexpr uint32_t kCsrRound = 0x6000u;

// Hides a value from the optimiser, so that a multiplication on it is made at run time under the
// control word in force (constant folding would ignore flush-to-zero, denormals-are-zero and the mode).
static inline __m128 opaque(__m128 x) {
    asm volatile("" : "+x"(x));
    return x;
}
static inline __m128d opaque(__m128d x) {
    asm volatile("" : "+x"(x));
    return x;
}

static inline uint32_t floatBits(const float* p) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
}

// The control word read on entry, and the write-back after the pass: the caller's word returns (with
// DAZ cleared) when the pass changed the rounding field or the invalid flag; otherwise the flags the
// pass raised stay. Returns the word seen after the pass.
static inline uint32_t csrLeave(uint32_t w0) {
    const uint32_t w1 = _mm_getcsr();
    if ((w1 ^ w0) & (kCsrRound | kCsrInvalid)) _mm_setcsr(w0 & ~kCsrDaz);
    return w1;
}

// Zeroes the destination of every NaN source element (exponent all ones, fraction not zero). It runs
// after every call once the caller's invalid flag is set, so rows without NaN cost one vector compare
// per four elements. The magnitude patterns are non-negative, so the signed compare is exact.
template <class T> static inline void nanPass32f(const float* s, T* d, int len) {
    const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF), inf = _mm_set1_epi32(0x7F800000);
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), absMask);
        int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(a, inf)));
        for (int k = 0; m; ++k, m >>= 1)
            if (m & 1) d[i + k] = 0;
    }
    for (; i < len; ++i)
        if ((floatBits(s + i) & 0x7FFFFFFFu) > 0x7F800000u) d[i] = 0;
}

static inline int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Saturating packs of 32-bit lanes to the destination type. p4 packs four vectors (8-bit types),
// p2 two, p1 one; the lanes come out in element order at the bottom of the result.
template <class T> struct Pack;
template <> struct Pack<Vek8u> {
    static __m128i p4(__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    static __m128i p2(__m128i a, __m128i b) {
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
    }
    static __m128i p1(__m128i a) { return p2(a, a); }
    static Vek8u one(int v) { return static_cast<Vek8u>(clampInt(v, 0, 255)); }
};
template <> struct Pack<Vek8s> {
    static __m128i p4(__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    static __m128i p2(__m128i a, __m128i b) {
        return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
    }
    static __m128i p1(__m128i a) { return p2(a, a); }
    static Vek8s one(int v) { return static_cast<Vek8s>(clampInt(v, -128, 127)); }
};
template <> struct Pack<Vek16s> {
    static __m128i p2(__m128i a, __m128i b) { return _mm_packs_epi32(a, b); }
    static __m128i p1(__m128i a) { return _mm_packs_epi32(a, a); }
    static Vek16s one(int v) { return static_cast<Vek16s>(clampInt(v, -32768, 32767)); }
};
// Unsigned 16-bit saturation with the signed pack: shift the range down by 32768 (with 32-bit wrap, so
// the integer indefinite value lands high), pack, and flip bit 15 back.
template <> struct Pack<Vek16u> {
    static __m128i bias(__m128i a) { return _mm_sub_epi32(a, _mm_set1_epi32(32768)); }
    static __m128i p2(__m128i a, __m128i b) {
        return _mm_xor_si128(_mm_packs_epi32(bias(a), bias(b)), _mm_set1_epi16(static_cast<short>(0x8000)));
    }
    static __m128i p1(__m128i a) { return p2(a, a); }
    static Vek16u one(int v) {
        const int t = static_cast<int>(static_cast<uint32_t>(v) - 32768u);
        return static_cast<Vek16u>(clampInt(t, -32768, 32767) ^ 0x8000);
    }
};

// Rows longer than the caches stream from memory; the hardware prefetcher alone leaves the SSE loops
// waiting on loads, so the u8 and y8 builds ask for the source this far ahead. A prefetch never faults,
// so it may point past the row.
static inline void prefetchAhead(const float* p) {
#if VEK_LEVEL >= 2
    _mm_prefetch(reinterpret_cast<const char*>(p) + 2048, _MM_HINT_T0);
#else
    (void)p;
#endif
}

// Walks a row of float sources: full vectors while they last, then one vector of four, then single
// elements through the scalar forms (which touch one lane only, so no absent element raises a flag).
// Op::vec converts four lanes to 32-bit integers, Op::one the bottom lane.
template <class T, class Op> static inline void convertRow32f(const float* s, T* d, int len, const Op& op) {
    int i = 0;
    if constexpr (sizeof(T) == 1) {
        for (; i + 16 <= len; i += 16) {
            prefetchAhead(s + i);
            const __m128i a = op.vec(_mm_loadu_ps(s + i)), b = op.vec(_mm_loadu_ps(s + i + 4));
            const __m128i c = op.vec(_mm_loadu_ps(s + i + 8)), e = op.vec(_mm_loadu_ps(s + i + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Pack<T>::p4(a, b, c, e));
        }
    }
    for (; i + 8 <= len; i += 8) {
        if constexpr (sizeof(T) == 2) prefetchAhead(s + i);
        const __m128i a = op.vec(_mm_loadu_ps(s + i)), b = op.vec(_mm_loadu_ps(s + i + 4));
        if constexpr (sizeof(T) == 1)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), Pack<T>::p2(a, b));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Pack<T>::p2(a, b));
    }
    if (i + 4 <= len) {
        const __m128i r = Pack<T>::p1(op.vec(_mm_loadu_ps(s + i)));
        if constexpr (sizeof(T) == 1) {
            const int32_t w = _mm_cvtsi128_si32(r);
            std::memcpy(d + i, &w, 4);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), r);
        }
        i += 4;
    }
    for (; i < len; ++i)
        d[i] = Pack<T>::one(op.one(_mm_load_ss(s + i)));
}

VEK_NS_END
