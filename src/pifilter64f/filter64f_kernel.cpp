// Vector kernel of the double-kernel filter (SSSE3 and SSE4.1 builds). Four consecutive outputs form a
// group: outputs x and x + 2 take copy A's tap pairs, x + 1 and x + 3 copy B's (A moved one position
// right), so every product is a 2-lane multiplication of aligned source pairs. Each lane sums one parity
// of window columns; the output adds the two lanes at the end.
#include "core/variant.h"

#include "pifilter64f/filter64f.h"

#include <climits>
#include <cstring>
#include <pmmintrin.h>

VEK_NS_BEGIN
namespace {

inline __m128d loadPair(const char* p) { return _mm_loadu_pd(reinterpret_cast<const double*>(p)); }
inline double load(const char* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(char* p, double v) { std::memcpy(p, &v, sizeof v); }
inline void storePair(char* p, __m128d v) {
    if ((reinterpret_cast<uintptr_t>(p) & 15) == 0)
        _mm_store_pd(reinterpret_cast<double*>(p), v);
    else
        _mm_storeu_pd(reinterpret_cast<double*>(p), v);
}

// The padded positions of the copies meet real samples outside the output's window (an infinity there
// would give 0 x inf = NaN), so their products are dropped: lane 1 by adding lane 0 alone, lane 0 by
// masking. Dropping equals adding +0.0 because a sum started at +0.0 is never -0.0.
inline __m128d addHigh(__m128d acc, __m128d prod) {
    return _mm_add_pd(acc, _mm_and_pd(prod, _mm_castsi128_pd(_mm_set_epi64x(-1, 0))));
}
inline __m128d addLow(__m128d acc, __m128d prod) { return _mm_add_sd(acc, prod); }

inline void storeGroup(char* d, __m128d a0, __m128d a1, __m128d a2, __m128d a3) {
    storePair(d, _mm_hadd_pd(a0, a1));
    storePair(d + 16, _mm_hadd_pd(a2, a3));
}

// G adjacent groups at g (the first output's window origin). Pair p of window row r lies at
// g + r * rowAdvance + offsets[-(r * P + p)]; within a row only the first pair (copy B's lane 0) and the
// last pair (copy A's lane 1, or all of copy A's pair and copy B's lane 1 for even kw) hold padding.
template <int G, bool OddKw>
inline void groupGeneral(const char* g, ptrdiff_t rowAdvance, const Vek32s* lastOffset, int P, const double* copyA,
                         const double* copyB, int kh, char* d) {
    __m128d acc[4 * G];
    for (int i = 0; i < 4 * G; ++i) acc[i] = _mm_setzero_pd();
    const int E = 2 * P;
    for (int r = 0; r < kh; ++r) {
        const char* rb = g + r * rowAdvance;
        const Vek32s* off = lastOffset - static_cast<ptrdiff_t>(r) * P;
        const double* a = copyA + static_cast<ptrdiff_t>(r) * E;
        const double* b = copyB + static_cast<ptrdiff_t>(r) * E;
        {
            const __m128d ca = _mm_load_pd(a), cb = _mm_load_pd(b);
            const char* s = rb + off[0];
            for (int q = 0; q < G; ++q) {
                const __m128d v0 = loadPair(s + 32 * q), v1 = loadPair(s + 32 * q + 16);
                acc[4 * q] = _mm_add_pd(acc[4 * q], _mm_mul_pd(ca, v0));
                acc[4 * q + 1] = addHigh(acc[4 * q + 1], _mm_mul_pd(cb, v0));
                acc[4 * q + 2] = _mm_add_pd(acc[4 * q + 2], _mm_mul_pd(ca, v1));
                acc[4 * q + 3] = addHigh(acc[4 * q + 3], _mm_mul_pd(cb, v1));
            }
        }
        for (int p = 1; p < P - 1; ++p) {
            const __m128d ca = _mm_load_pd(a + 2 * p), cb = _mm_load_pd(b + 2 * p);
            const char* s = rb + off[-p];
            for (int q = 0; q < G; ++q) {
                const __m128d v0 = loadPair(s + 32 * q), v1 = loadPair(s + 32 * q + 16);
                acc[4 * q] = _mm_add_pd(acc[4 * q], _mm_mul_pd(ca, v0));
                acc[4 * q + 1] = _mm_add_pd(acc[4 * q + 1], _mm_mul_pd(cb, v0));
                acc[4 * q + 2] = _mm_add_pd(acc[4 * q + 2], _mm_mul_pd(ca, v1));
                acc[4 * q + 3] = _mm_add_pd(acc[4 * q + 3], _mm_mul_pd(cb, v1));
            }
        }
        {
            const int p = P - 1;
            const __m128d ca = _mm_load_pd(a + 2 * p), cb = _mm_load_pd(b + 2 * p);
            const char* s = rb + off[-p];
            for (int q = 0; q < G; ++q) {
                const __m128d v0 = loadPair(s + 32 * q), v1 = loadPair(s + 32 * q + 16);
                if (OddKw) {
                    acc[4 * q] = addLow(acc[4 * q], _mm_mul_pd(ca, v0));
                    acc[4 * q + 1] = _mm_add_pd(acc[4 * q + 1], _mm_mul_pd(cb, v0));
                    acc[4 * q + 2] = addLow(acc[4 * q + 2], _mm_mul_pd(ca, v1));
                    acc[4 * q + 3] = _mm_add_pd(acc[4 * q + 3], _mm_mul_pd(cb, v1));
                } else {
                    acc[4 * q + 1] = addLow(acc[4 * q + 1], _mm_mul_pd(cb, v0));
                    acc[4 * q + 3] = addLow(acc[4 * q + 3], _mm_mul_pd(cb, v1));
                }
            }
        }
    }
    for (int q = 0; q < G; ++q) storeGroup(d + 32 * q, acc[4 * q], acc[4 * q + 1], acc[4 * q + 2], acc[4 * q + 3]);
}

// The 3 x 3 groups: pair 0 holds window columns 0 and 1, pair 1 column 2 and a padded position.
template <int G>
inline void group3x3(const char* g, ptrdiff_t ss, const double* copyA, const double* copyB, char* d) {
    __m128d acc[4 * G];
    for (int i = 0; i < 4 * G; ++i) acc[i] = _mm_setzero_pd();
    for (int r = 0; r < 3; ++r) {
        const char* rb = g + r * ss;
        const __m128d a0 = _mm_load_pd(copyA + 4 * r), a1 = _mm_load_pd(copyA + 4 * r + 2);
        const __m128d b0 = _mm_load_pd(copyB + 4 * r), b1 = _mm_load_pd(copyB + 4 * r + 2);
        for (int q = 0; q < G; ++q) {
            const __m128d l0 = loadPair(rb + 32 * q), l1 = loadPair(rb + 32 * q + 16),
                          l2 = loadPair(rb + 32 * q + 32);
            acc[4 * q] = addLow(_mm_add_pd(acc[4 * q], _mm_mul_pd(a0, l0)), _mm_mul_pd(a1, l1));
            acc[4 * q + 1] = _mm_add_pd(addHigh(acc[4 * q + 1], _mm_mul_pd(b0, l0)), _mm_mul_pd(b1, l1));
            acc[4 * q + 2] = addLow(_mm_add_pd(acc[4 * q + 2], _mm_mul_pd(a0, l1)), _mm_mul_pd(a1, l2));
            acc[4 * q + 3] = _mm_add_pd(addHigh(acc[4 * q + 3], _mm_mul_pd(b0, l1)), _mm_mul_pd(b1, l2));
        }
    }
    for (int q = 0; q < G; ++q) storeGroup(d + 32 * q, acc[4 * q], acc[4 * q + 1], acc[4 * q + 2], acc[4 * q + 3]);
}

// A single output in the direct loop's order, with copy A's first kw coefficients of each row.
inline double singleGeneral(const char* s, ptrdiff_t ss, const double* copyA, int E, int kw, int kh) {
    double acc = 0.0;
    for (int r = 0; r < kh; ++r) {
        const char* rs = s + r * ss;
        const double* a = copyA + static_cast<ptrdiff_t>(r) * E;
        for (int k = 0; k < kw; ++k) acc = acc + load(rs + 8 * k) * a[k];
    }
    return acc;
}

// A 3 x 3 single: columns 0 and 2 pair up within each row, then rows add from the top.
inline double single3x3(const char* s, ptrdiff_t ss, const double* copyA) {
    double e[3], o[3];
    for (int r = 0; r < 3; ++r) {
        const char* rs = s + r * ss;
        const double* c = copyA + 4 * r;
        e[r] = load(rs) * c[0] + load(rs + 16) * c[2];
        o[r] = load(rs + 8) * c[1];
    }
    return ((e[0] + e[1]) + e[2]) + ((o[0] + o[1]) + o[2]);
}

template <bool Is3x3, bool OddKw>
void filterRows(const char* src, ptrdiff_t ss, char* dst, ptrdiff_t ds, int w, int h, const double* copyA,
                int kw, int kh, const Vek32s* lastOffset, ptrdiff_t rowAdvance) {
    const int P = kw / 2 + 1, E = 2 * P;
    const double* copyB = copyA + static_cast<ptrdiff_t>(kh) * E;
    auto groups = [&](const char* s, char* d, int n) {
        for (; n >= 2; n -= 2, s += 64, d += 64) {
            if (Is3x3)
                group3x3<2>(s, ss, copyA, copyB, d);
            else
                groupGeneral<2, OddKw>(s, rowAdvance, lastOffset, P, copyA, copyB, kh, d);
        }
        if (n) {
            if (Is3x3)
                group3x3<1>(s, ss, copyA, copyB, d);
            else
                groupGeneral<1, OddKw>(s, rowAdvance, lastOffset, P, copyA, copyB, kh, d);
        }
    };
    auto single = [&](const char* s) {
        return Is3x3 ? single3x3(s, ss, copyA) : singleGeneral(s, ss, copyA, E, kw, kh);
    };
    for (int y = 0; y < h; ++y) {
        const char* srow = src + y * ss;
        char* drow = dst + y * ds;
        const uintptr_t align = reinterpret_cast<uintptr_t>(drow) & 15;
        int x = 0, n;
        if (Is3x3 && (align & 7) != 0) {
            n = w / 4;
        } else {
            if (align == 8) {
                store(drow, single(srow));
                x = 1;
            }
            // The last 1 to 4 outputs stay singles, so no group reads past the region's last window.
            n = (w - x + 3) / 4 - 1;
        }
        groups(srow + 8 * static_cast<ptrdiff_t>(x), drow + 8 * static_cast<ptrdiff_t>(x), n);
        for (x += 4 * n; x < w; ++x) store(drow + 8 * static_cast<ptrdiff_t>(x), single(srow + 8 * static_cast<ptrdiff_t>(x)));
    }
}

} // namespace
VEK_NS_END

extern "C" void VEK_V(ownFilter_64f_C1R)(const Vek64f* pSrc, int srcStep, Vek64f* pDst, int dstStep, int width,
                                         int height, const Vek64f* pTapPairs, int kw, int kh,
                                         Vek32s* pPairOffsets) {
    using namespace vek::VEK_VARIANT;
    const int P = kw / 2 + 1;
    const int64_t n = static_cast<int64_t>(kh) * P;
    // Offsets past the int32 range keep only the pair's place in its row; the row's start then advances
    // by the step at pointer width.
    const bool wide = static_cast<int64_t>(kh - 1) * srcStep + 16 * static_cast<int64_t>(P - 1) > INT32_MAX;
    for (int r = 0; r < kh; ++r)
        for (int p = 0; p < P; ++p)
            pPairOffsets[n - 1 - (static_cast<int64_t>(r) * P + p)] =
                static_cast<Vek32s>((wide ? 0 : static_cast<int64_t>(r) * srcStep) + 16 * p);
    const ptrdiff_t rowAdvance = wide ? srcStep : 0;
    const Vek32s* lastOffset = pPairOffsets + (n - 1);
    const char* src = reinterpret_cast<const char*>(pSrc);
    char* dst = reinterpret_cast<char*>(pDst);
    if (kw == 3 && kh == 3)
        filterRows<true, true>(src, srcStep, dst, dstStep, width, height, pTapPairs, kw, kh, lastOffset, rowAdvance);
    else if (kw & 1)
        filterRows<false, true>(src, srcStep, dst, dstStep, width, height, pTapPairs, kw, kh, lastOffset, rowAdvance);
    else
        filterRows<false, false>(src, srcStep, dst, dstStep, width, height, pTapPairs, kw, kh, lastOffset,
                                 rowAdvance);
}
