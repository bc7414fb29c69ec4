// Row copy and fill building blocks shared by the copy, fill and border sources of one variant.
#pragma once

#include "core/variant.h"

#include <cstring>
#include <emmintrin.h>
#if defined(__SSE3__)
#include <pmmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

VEK_NS_BEGIN

inline bool aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}
inline size_t toBoundary16(const void* p) {
    return (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
}

inline __m128i loadu(const void* p) {
#if defined(__SSE3__)
    return _mm_lddqu_si128(static_cast<const __m128i*>(p));
#else
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
#endif
}
inline __m128i loada(const void* p) {
    return _mm_load_si128(static_cast<const __m128i*>(p));
}
inline void storeu(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
inline void storea(void* p, __m128i v) {
    _mm_store_si128(static_cast<__m128i*>(p), v);
}
inline void stream(void* p, __m128i v) {
    _mm_stream_si128(static_cast<__m128i*>(p), v);
}

template <size_t N> inline void piece(const Vek8u* s, Vek8u* d) {
    if constexpr (N >= 16) {
        for (size_t i = 0; i < N; i += 16)
            storeu(d + i, loadu(s + i));
    } else {
        Vek8u t[N];
        std::memcpy(t, s, N);
        std::memcpy(d, t, N);
    }
}

// Forward pieces of 32, 16, 8, 4, 2 and 1 bytes for the last n < 64 bytes.
inline void copyPiecesForward(const Vek8u* s, Vek8u* d, size_t n) {
    if (n & 32) piece<32>(s, d), s += 32, d += 32;
    if (n & 16) piece<16>(s, d), s += 16, d += 16;
    if (n & 8) piece<8>(s, d), s += 8, d += 8;
    if (n & 4) piece<4>(s, d), s += 4, d += 4;
    if (n & 2) piece<2>(s, d), s += 2, d += 2;
    if (n & 1) *d = *s;
}

// 64-byte blocks with aligned stores: the loads follow the source's alignment.
enum class Load { Aligned, Halves, Unaligned };
template <Load L> inline void copyBlocks64(const Vek8u*& s, Vek8u*& d, size_t& n) {
    for (; n >= 64; s += 64, d += 64, n -= 64) {
        __m128i v[4];
        for (int k = 0; k < 4; ++k) {
            if constexpr (L == Load::Aligned) {
                v[k] = loada(s + 16 * k);
            } else if constexpr (L == Load::Halves) {
                const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16 * k));
                v[k] = _mm_castpd_si128(
                    _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(s + 16 * k + 8)));
            } else {
                v[k] = loadu(s + 16 * k);
            }
        }
        for (int k = 0; k < 4; ++k)
            storea(d + 16 * k, v[k]);
    }
}

inline void streamBlocks64(const Vek8u*& s, Vek8u*& d, size_t& n) {
    for (; n >= 64; s += 64, d += 64, n -= 64) {
        const __m128i a = loadu(s), b = loadu(s + 16), c = loadu(s + 32), e = loadu(s + 48);
        stream(d, a), stream(d + 16, b), stream(d + 32, c), stream(d + 48, e);
    }
}

#if defined(__SSSE3__)
// Source 4-byte aligned at offset OFF within 16 bytes, destination aligned: aligned loads joined by
// byte alignment. The first 16 bytes are copied unaligned so that the aligned load below the source
// stays inside the row, and blocks run only while the load beyond them stays inside it too.
template <int OFF> inline void copyJoined(const Vek8u*& s, Vek8u*& d, size_t& n) {
    storea(d, loadu(s));
    s += 16, d += 16, n -= 16;
    if (n < 80) return;
    __m128i prev = loada(s - OFF);
    for (; n >= 80; s += 64, d += 64, n -= 64) {
        const __m128i a1 = loada(s - OFF + 16), a2 = loada(s - OFF + 32), a3 = loada(s - OFF + 48),
                      a4 = loada(s - OFF + 64);
        storea(d, _mm_alignr_epi8(a1, prev, OFF));
        storea(d + 16, _mm_alignr_epi8(a2, a1, OFF));
        storea(d + 32, _mm_alignr_epi8(a3, a2, OFF));
        storea(d + 48, _mm_alignr_epi8(a4, a3, OFF));
        prev = a4;
    }
}

// Cached copy of one row of n >= 64 bytes, ordinary stores.
inline void copyRowCached(const Vek8u* s, Vek8u* d, size_t n) {
    if (!aligned16(d)) {
        storeu(d, loadu(s));
        const size_t a = toBoundary16(d);
        s += a, d += a, n -= a;
    }
    if (aligned16(s)) {
        // A destination 1 to 160 bytes above the source modulo 4096 makes forward loads wait on the
        // stores just issued (4 KiB aliasing); copying from the end avoids it.
        const ptrdiff_t diff = static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(s) & 0xFFF) -
                               static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(d) & 0xFFF);
        if (diff >= 0xF60 || (diff >= -160 && diff <= -1)) {
            const Vek8u* se = s + n;
            Vek8u* de = d + n;
            if (n & 1) se -= 1, de -= 1, *de = *se;
            if (n & 2) se -= 2, de -= 2, piece<2>(se, de);
            if (n & 4) se -= 4, de -= 4, piece<4>(se, de);
            if (n & 8) se -= 8, de -= 8, piece<8>(se, de);
            if (n & 16) se -= 16, de -= 16, storea(de, loada(se));
            if (n & 32) {
                se -= 32, de -= 32;
                const __m128i a = loada(se), b = loada(se + 16);
                storea(de, a), storea(de + 16, b);
            }
            for (size_t k = n >> 6; k; --k) {
                se -= 64, de -= 64;
                const __m128i a = loada(se), b = loada(se + 16), c = loada(se + 32), e = loada(se + 48);
                storea(de, a), storea(de + 16, b), storea(de + 32, c), storea(de + 48, e);
            }
            return;
        }
        copyBlocks64<Load::Aligned>(s, d, n);
    } else {
        switch (reinterpret_cast<uintptr_t>(s) & 15) {
        case 4:
            copyJoined<4>(s, d, n);
            break;
        case 8:
            copyJoined<8>(s, d, n);
            break;
        case 12:
            copyJoined<12>(s, d, n);
            break;
        default:
            break;
        }
        copyBlocks64<Load::Unaligned>(s, d, n);
    }
    copyPiecesForward(s, d, n);
}

// Rows shorter than 64 bytes: pieces of 32, 16, 8 and 4 bytes, then up to three bytes from the end.
inline void copyRowShort(const Vek8u* s, Vek8u* d, size_t n) {
    size_t i = 0;
    if (n & 32) piece<32>(s, d), i = 32;
    if (n & 16) piece<16>(s + i, d + i), i += 16;
    if (n & 8) piece<8>(s + i, d + i), i += 8;
    if (n & 4) piece<4>(s + i, d + i), i += 4;
    for (size_t j = n; j > i; --j)
        d[j - 1] = s[j - 1];
}
#endif

VEK_NS_END
