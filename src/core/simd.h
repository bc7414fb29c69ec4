// The lane vocabulary of the SIMD kernels, per variant: alignment tests, loads and stores by alignment,
// partial loads and stores, the pair shift, widening and packing, lane min/max/sort2 whose names say which
// operand wins on NaN and on equal values, their scalar twins, and the two-source row driver.
#pragma once

#include "core/elem.h"
#include "core/variant.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>
#if VEK_LEVEL >= 2
#include <tmmintrin.h>
#endif
#if VEK_LEVEL >= 3
#include <smmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN

// ---- alignment

template <int N> inline bool isAligned(const void* p) {
    static_assert((N & (N - 1)) == 0, "a power of two");
    return (reinterpret_cast<uintptr_t>(p) & (N - 1)) == 0;
}
inline bool aligned16(const void* p) {
    return isAligned<16>(p);
}
inline bool aligned16(intptr_t v) {
    return (v & 15) == 0;
}
// Elements of T from p to the next 16-byte boundary (0 when p is on one). Meaningful only when p is
// aligned to its element: otherwise no whole number of elements reaches the boundary.
template <class T> inline int leadTo16(const T* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return static_cast<int>(((16 - a % 16) % 16) / sizeof(T));
}

// Calls f(a1, a2) with std::bool_constant arguments telling whether a and b are 16-byte aligned, so each of
// the four alignment cases gets its own instantiation of the loop.
template <class F> inline void bySourceAlignment(const void* a, const void* b, F f) {
    if (aligned16(a)) {
        if (aligned16(b))
            f(std::true_type{}, std::true_type{});
        else
            f(std::true_type{}, std::false_type{});
    } else {
        if (aligned16(b))
            f(std::false_type{}, std::true_type{});
        else
            f(std::false_type{}, std::false_type{});
    }
}

// ---- loads and stores: A = 16-byte aligned address, NT = non-temporal where the address is aligned (an
// unaligned store is an ordinary one; callers fence after streaming)

template <class T> struct VecOfT { using type = __m128i; };
template <> struct VecOfT<float> { using type = __m128; };
template <class T> using VecOf = typename VecOfT<T>::type;

template <bool A, class T> inline VecOf<T> load(const T* p) {
    if constexpr (std::is_same_v<T, float>)
        return A ? _mm_load_ps(p) : _mm_loadu_ps(p);
    else
        return A ? _mm_load_si128(reinterpret_cast<const __m128i*>(p))
                 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
template <bool A, bool NT = false> inline void store(float* p, __m128 v) {
    if constexpr (A && NT)
        _mm_stream_ps(p, v);
    else if constexpr (A)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}
template <bool A, bool NT = false, class T> inline void store(T* p, __m128i v) {
    __m128i* q = reinterpret_cast<__m128i*>(p);
    if constexpr (A && NT)
        _mm_stream_si128(q, v);
    else if constexpr (A)
        _mm_store_si128(q, v);
    else
        _mm_storeu_si128(q, v);
}
template <class T> inline VecOf<T> loadu(const T* p) {
    return load<false>(p);
}
template <class T, class V> inline void storeu(T* p, V v) {
    store<false>(p, v);
}

// 2, 4 or 8 bytes at any address into the low lanes, zeros above; they read exactly those bytes.
inline __m128i loadBytes2(const void* p) {
    unsigned short v;
    std::memcpy(&v, p, 2);
    return _mm_cvtsi32_si128(v);
}
inline __m128i loadBytes4(const void* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i loadBytes8(const void* p) {
    long long v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_si128(v);
}
inline void storeBytes8(void* p, __m128i v) {
    const long long x = _mm_cvtsi128_si64(v);
    std::memcpy(p, &x, 8);
}

// The first `bytes` (0 .. 16) bytes at p into the low lanes, zeros above, and the first `bytes` lanes' bytes
// of v stored at p: exactly those bytes are read or written (the short last piece of a row).
inline __m128i loadPart(const void* p, int bytes) {
    alignas(16) uint8_t b[16] = {};
    std::memcpy(b, p, static_cast<size_t>(bytes));
    return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}
inline void storePart(void* p, __m128i v, int bytes) {
    alignas(16) uint8_t b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), v);
    std::memcpy(p, b, static_cast<size_t>(bytes));
}

// ---- the pair shift: the 16 bytes that start K bytes into the 32-byte pair (lo, hi), lo the lower half
// (K = 0 gives lo, K = 16 hi). One byte-align with SSSE3 unless ByteAlign is false; else a shift of each
// half and an or.
template <int K, bool ByteAlign = true> inline __m128i shiftPair(__m128i lo, __m128i hi) {
    static_assert(K >= 0 && K <= 16, "a byte shift within the pair");
    if constexpr (K == 0)
        return lo;
    else if constexpr (K == 16)
        return hi;
#if VEK_LEVEL >= 2
    else if constexpr (ByteAlign)
        return _mm_alignr_epi8(hi, lo, K);
#endif
    else
        return _mm_or_si128(_mm_srli_si128(lo, K), _mm_slli_si128(hi, 16 - K));
}
#if defined(__AVX2__)
// The 256-bit pair: the 32 bytes from byte K of the 64-byte pair (lo, hi). The middle pair (lo's upper half,
// hi's lower half) by one permute, then a byte-align within each 128-bit half; ByteAlign has no other form.
template <int K, bool ByteAlign = true> inline __m256i shiftPair(__m256i lo, __m256i hi) {
    static_assert(K >= 0 && K <= 32, "a byte shift within the pair");
    if constexpr (K == 0)
        return lo;
    else if constexpr (K == 32)
        return hi;
    else {
        const __m256i mid = _mm256_permute2x128_si256(lo, hi, 0x21);
        if constexpr (K == 16)
            return mid;
        else if constexpr (K < 16)
            return _mm256_alignr_epi8(mid, lo, K);
        else
            return _mm256_alignr_epi8(hi, mid, K - 16);
    }
}
#endif
// Float lanes, K a multiple of 4: without SSSE3 one or two lane shuffles.
template <int K> inline __m128 shiftPair(__m128 lo, __m128 hi) {
    static_assert(K % 4 == 0 && K >= 0 && K <= 16, "whole float lanes within the pair");
#if VEK_LEVEL >= 2
    return _mm_castsi128_ps(shiftPair<K>(_mm_castps_si128(lo), _mm_castps_si128(hi)));
#else
    if constexpr (K == 0)
        return lo;
    else if constexpr (K == 16)
        return hi;
    else {
        const __m128 mid = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 3, 2)); // lo2 lo3 hi0 hi1
        if constexpr (K == 8)
            return mid;
        else if constexpr (K == 4)
            return _mm_shuffle_ps(lo, mid, _MM_SHUFFLE(2, 1, 2, 1));
        else
            return _mm_shuffle_ps(mid, hi, _MM_SHUFFLE(2, 1, 2, 1));
    }
#endif
}

// ---- widening (zero- or sign-extending the low or high half) and packing (saturating)

inline __m128i widen8uLo(__m128i x) {
    return _mm_unpacklo_epi8(x, _mm_setzero_si128());
}
inline __m128i widen8uHi(__m128i x) {
    return _mm_unpackhi_epi8(x, _mm_setzero_si128());
}
inline __m128i widen16uLo(__m128i x) {
    return _mm_unpacklo_epi16(x, _mm_setzero_si128());
}
inline __m128i widen16uHi(__m128i x) {
    return _mm_unpackhi_epi16(x, _mm_setzero_si128());
}
inline __m128i widen16sLo(__m128i x) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
}
inline __m128i widen16sHi(__m128i x) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
}
// Bytes 4Q .. 4Q + 3 zero-extended into four 32-bit lanes: one byte shuffle with SSSE3, two interleaving
// steps with zero before.
template <int Q> inline __m128i widen8uQuarter(__m128i x) {
    static_assert(Q >= 0 && Q < 4, "a quarter of 16 bytes");
#if VEK_LEVEL >= 2
    constexpr char b = 4 * Q;
    return _mm_shuffle_epi8(
        x, _mm_setr_epi8(b, -1, -1, -1, b + 1, -1, -1, -1, b + 2, -1, -1, -1, b + 3, -1, -1, -1));
#else
    const __m128i half = Q < 2 ? widen8uLo(x) : widen8uHi(x);
    return Q % 2 == 0 ? widen16uLo(half) : widen16uHi(half);
#endif
}

// Signed 16-bit lanes to 8u, saturating at 0 and 255.
inline __m128i pack16sTo8u(__m128i lo, __m128i hi) {
    return _mm_packus_epi16(lo, hi);
}
// Signed 32-bit lanes to 16s, saturating.
inline __m128i pack32sTo16s(__m128i lo, __m128i hi) {
    return _mm_packs_epi32(lo, hi);
}
// Signed 32-bit lanes to 16u, saturating at 0 and 65535. Without SSE4.1: clamp to [0, 65535], move to the
// signed range by -32768, pack signed, move back.
inline __m128i pack32sTo16u(__m128i lo, __m128i hi) {
#if VEK_LEVEL >= 3
    return _mm_packus_epi32(lo, hi);
#else
    const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(-32768);
    auto clamp = [](__m128i v) {
        v = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
        const __m128i big = _mm_cmpgt_epi32(v, _mm_set1_epi32(65535));
        return _mm_or_si128(_mm_andnot_si128(big, v), _mm_and_si128(big, _mm_set1_epi32(65535)));
    };
    const __m128i l = _mm_sub_epi32(clamp(lo), bias), h = _mm_sub_epi32(clamp(hi), bias);
    return _mm_xor_si128(_mm_packs_epi32(l, h), flip);
#endif
}

// Signed 32-bit lanes known to be at least 0 (below 2^31) to 16u, saturating at 65535: one bias less than
// pack32sTo16u without SSE4.1 (t - 32768 is a valid signed value, adding 32768 back after the signed pack
// gives min(t, 65535)).
inline __m128i packNonNeg32To16u(__m128i lo, __m128i hi) {
#if VEK_LEVEL >= 3
    return _mm_packus_epi32(lo, hi);
#else
    const __m128i satD = _mm_set1_epi32(-32768);
    const __m128i satW = _mm_set1_epi16(static_cast<short>(0x8000));
    return _mm_sub_epi16(_mm_packs_epi32(_mm_add_epi32(lo, satD), _mm_add_epi32(hi, satD)), satW);
#endif
}

// ---- lane min / max / sort2
//
// OrB: a < b ? a : b and a > b ? a : b, lane by lane: b wins whenever the comparison is false, that is on
// a NaN in either operand and on equal values (-0.0 against +0.0), exactly as _mm_min_ps(a, b) and
// _mm_max_ps(a, b). OrA: the mirror, a wins on NaN and equal values. Integer lanes have neither case, so
// both names give the same lanes there. sort2OrB(a, b) leaves minOrB in a and maxOrB in b (a NaN or a tie
// puts the old b in both), sort2OrA the same with OrA.

template <class T> struct Lanes;

template <> struct Lanes<Vek8u> {
    using V = __m128i;
    static V minOrB(V a, V b) { return _mm_min_epu8(a, b); }
    static V maxOrB(V a, V b) { return _mm_max_epu8(a, b); }
    static V minOrA(V a, V b) { return _mm_min_epu8(a, b); }
    static V maxOrA(V a, V b) { return _mm_max_epu8(a, b); }
};
template <> struct Lanes<Vek16s> {
    using V = __m128i;
    static V minOrB(V a, V b) { return _mm_min_epi16(a, b); }
    static V maxOrB(V a, V b) { return _mm_max_epi16(a, b); }
    static V minOrA(V a, V b) { return _mm_min_epi16(a, b); }
    static V maxOrA(V a, V b) { return _mm_max_epi16(a, b); }
};
template <> struct Lanes<Vek16u> {
    using V = __m128i;
#if VEK_LEVEL >= 3
    static V minOrB(V a, V b) {
        return _mm_min_epu16(a, b);
    }
    static V maxOrB(V a, V b) {
        return _mm_max_epu16(a, b);
    }
#else
    // Flipping the top bit maps unsigned order onto signed order.
    static V flip(V x) {
        return _mm_xor_si128(x, _mm_set1_epi16(-32768));
    }
    static V minOrB(V a, V b) {
        return flip(_mm_min_epi16(flip(a), flip(b)));
    }
    static V maxOrB(V a, V b) {
        return flip(_mm_max_epi16(flip(a), flip(b)));
    }
#endif
    static V minOrA(V a, V b) {
        return minOrB(a, b);
    }
    static V maxOrA(V a, V b) {
        return maxOrB(a, b);
    }
};
template <> struct Lanes<Vek32f> {
    using V = __m128;
    static V minOrB(V a, V b) { return _mm_min_ps(a, b); }
    static V maxOrB(V a, V b) { return _mm_max_ps(a, b); }
    static V minOrA(V a, V b) { return _mm_min_ps(b, a); }
    static V maxOrA(V a, V b) { return _mm_max_ps(b, a); }
};

// The scalar twins: the same winner on NaN and equal values as the lanes above.
template <class T> struct ScalarLanes {
    using V = T;
    static V minOrB(V a, V b) { return a < b ? a : b; }
    static V maxOrB(V a, V b) { return a > b ? a : b; }
    static V minOrA(V a, V b) { return b < a ? b : a; }
    static V maxOrA(V a, V b) { return b > a ? b : a; }
};

// Which operand wins on NaN and equal values, for the operation types below.
struct WinsB {};
struct WinsA {};

// An operation type over vectors (VecOps) or single elements (ScalarOps) of T under one winning rule, so
// that one sorting network or window reduction serves vector bodies and scalar edges: Ops::V, Ops::min,
// Ops::max, Ops::sort2 (min into a, max into b), Ops::load and Ops::store at any address, Ops::lanes.
template <class L, class Wins, class T, int N, bool Vector> struct LaneOps {
    using V = typename L::V;
    using Elem = T;
    static constexpr int lanes = N;
    static V min(V a, V b) {
        if constexpr (std::is_same_v<Wins, WinsB>)
            return L::minOrB(a, b);
        else
            return L::minOrA(a, b);
    }
    static V max(V a, V b) {
        if constexpr (std::is_same_v<Wins, WinsB>)
            return L::maxOrB(a, b);
        else
            return L::maxOrA(a, b);
    }
    static void sort2(V& a, V& b) {
        const V lo = min(a, b);
        b = max(a, b);
        a = lo;
    }
    static V load(const T* p) {
        if constexpr (Vector)
            return loadu(p);
        else
            return loadElem(p);
    }
    static void store(T* p, V v) {
        if constexpr (Vector)
            storeu(p, v);
        else
            storeElem(p, v);
    }
};
template <class T, class Wins = WinsB>
using VecOps = LaneOps<Lanes<T>, Wins, T, 16 / static_cast<int>(sizeof(T)), true>;
template <class T, class Wins = WinsB> using ScalarOps = LaneOps<ScalarLanes<T>, Wins, T, 1, false>;

// ---- the two-source row driver
//
// d[i] = op(a[i], b[i]) over len elements: rows shorter than one block plus the longest lead-in run the
// scalar sc; otherwise a scalar lead-in to a 16-byte aligned destination (skipped when d is not aligned
// to its element, which never reaches a boundary), blocks of R registers with one loop copy per alignment
// of the two sources, and a scalar tail. op(va, vb, swapped) gives one result register; `swapped` is a
// bool constant, true in the copy whose first source is aligned and second is not. sc must give each
// element exactly what the lanes give.
template <int R, bool A1, bool A2, bool AD, class T, class Op>
inline void rowBlocks(const T* a, const T* b, T* d, int nb, Op op) {
    constexpr int E = 16 / static_cast<int>(sizeof(T));
    using V = VecOf<T>;
    for (int k = 0; k < nb; ++k, a += R * E, b += R * E, d += R * E) {
        V va[R], vb[R];
        for (int r = 0; r < R; ++r) {
            va[r] = load<A1>(a + r * E);
            vb[r] = load<A2>(b + r * E);
        }
        V vr[R];
        for (int r = 0; r < R; ++r)
            vr[r] = op(va[r], vb[r], std::integral_constant < bool, A1 && !A2 > {});
        for (int r = 0; r < R; ++r)
            store<AD>(d + r * E, vr[r]);
    }
}

template <int R, class T, class Op, class Sc>
inline void binaryRow(const T* a, const T* b, T* d, int len, Op op, Sc sc) {
    constexpr int E = 16 / static_cast<int>(sizeof(T));
    constexpr int B = R * E;
    constexpr int threshold = B + E - 1;
    if (len < threshold) {
        for (int i = 0; i < len; ++i)
            storeElem(d + i, sc(loadElem(a + i), loadElem(b + i)));
        return;
    }
    const bool misaligned = !isAligned<sizeof(T)>(d);
    if (!misaligned) {
        const int k = leadTo16(d);
        for (int i = 0; i < k; ++i)
            storeElem(d + i, sc(loadElem(a + i), loadElem(b + i)));
        a += k;
        b += k;
        d += k;
        len -= k;
    }
    const int nb = len / B;
    bySourceAlignment(a, b, [&](auto a1, auto a2) {
        if (misaligned)
            rowBlocks<R, decltype(a1)::value, decltype(a2)::value, false>(a, b, d, nb, op);
        else
            rowBlocks<R, decltype(a1)::value, decltype(a2)::value, true>(a, b, d, nb, op);
    });
    for (int i = nb * B; i < len; ++i)
        storeElem(d + i, sc(loadElem(a + i), loadElem(b + i)));
}

VEK_NS_END
