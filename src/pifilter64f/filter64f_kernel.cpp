// Vector kernel of the double-kernel filter (SSSE3 and SSE4.1 builds). A group of four consecutive outputs
// keeps, per output, one sum over its window's even columns and one over its odd columns, each from +0.0
// in visiting order (rows from the top, tap pairs from the left), and stores their sum. Two adjacent
// outputs share a vector: the even columns of outputs x and x + 1 are the source pair at the tap pair's
// offset, their odd columns the pair 8 bytes further, each times one coefficient of copy A broadcast.
// The padded positions of the copies are never multiplied, so a sample outside an output's window
// (an infinity, say) cannot reach it. The AVX2 build holds four consecutive outputs to a vector, each
// column's samples one unaligned load, with the same sums per output.
#include "core/variant.h"

#include "core/elem.h"
#include "core/keepfirst.h"
#include "pifilter64f/filter64f.h"

#include <climits>
#include <cstring>
#include <pmmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {

inline __m128d loadPair(const char* p) {
    return _mm_loadu_pd(reinterpret_cast<const double*>(p));
}
inline void storePair(char* p, __m128d v) {
    if ((reinterpret_cast<uintptr_t>(p) & 15) == 0)
        _mm_store_pd(reinterpret_cast<double*>(p), v);
    else
        _mm_storeu_pd(reinterpret_cast<double*>(p), v);
}

// c * v with the sample's NaN kept where both are NaN; without NaN taps the compiler orders the factors.
template <bool PinProduct, class V> inline V product(V v, V c) {
    if constexpr (PinProduct)
        return mulKeepFirst(v, c);
    else
        return c * v;
}

// G vectors of two outputs each (G = 2: one group) at g, the first output's window origin. Pair p of
// window row r starts at g + r * rowAdvance + offsets[-(r * P + p)]. Only the kw / 2 full pairs and, for
// odd kw, the even column of the last pair hold taps; every load stays inside the outputs' windows.
// Sums keep the running sum's NaN, and the even columns' before the odd ones'.
template <int G, int KW, int KH, bool PinProduct>
inline void group(const char* g, ptrdiff_t rowAdvance, const Vek32s* lastOffset, const double* copyA,
                  int kwRun, int khRun, char* d) {
    const int kw = KW ? KW : kwRun, kh = KH ? KH : khRun;
    const int P = kw / 2 + 1, E = 2 * P, full = kw / 2;
    __m128d even[G], odd[G];
    for (int q = 0; q < G; ++q)
        even[q] = odd[q] = _mm_setzero_pd();
    if constexpr (KW != 0) {
        // A fixed width unrolls to one load per source pair of the row, shared by every output and column
        // parity that uses it: column j of vector q is the pair at 8 * (2q + j), added in ascending j.
        for (int r = 0; r < kh; ++r) {
            const char* s = g + r * rowAdvance + lastOffset[-static_cast<ptrdiff_t>(r) * P];
            const double* a = copyA + static_cast<ptrdiff_t>(r) * E;
#pragma GCC unroll 16
            for (int m = 0; m < 2 * G + KW - 2; ++m) {
                const __m128d v = loadPair(s + 8 * m);
#pragma GCC unroll 4
                for (int q = 0; q < G; ++q) {
                    const int j = m - 2 * q;
                    if (j < 0 || j >= KW) continue;
                    __m128d& acc = j & 1 ? odd[q] : even[q];
                    acc = addKeepFirst(acc, product<PinProduct>(v, _mm_loaddup_pd(a + j)));
                }
            }
        }
        for (int q = 0; q < G; ++q)
            storePair(d + 16 * q, addKeepFirst(even[q], odd[q]));
        return;
    }
    for (int r = 0; r < kh; ++r) {
        const char* rb = g + r * rowAdvance;
        const Vek32s* off = lastOffset - static_cast<ptrdiff_t>(r) * P;
        const double* a = copyA + static_cast<ptrdiff_t>(r) * E;
        for (int p = 0; p < full; ++p) {
            const char* s = rb + off[-p];
            const __m128d ce = _mm_loaddup_pd(a + 2 * p), co = _mm_loaddup_pd(a + 2 * p + 1);
            for (int q = 0; q < G; ++q) {
                even[q] = addKeepFirst(even[q], product<PinProduct>(loadPair(s + 16 * q), ce));
                odd[q] = addKeepFirst(odd[q], product<PinProduct>(loadPair(s + 16 * q + 8), co));
            }
        }
        if (kw & 1) {
            const char* s = rb + off[-full];
            const __m128d ce = _mm_loaddup_pd(a + 2 * full);
            for (int q = 0; q < G; ++q)
                even[q] = addKeepFirst(even[q], product<PinProduct>(loadPair(s + 16 * q), ce));
        }
    }
    for (int q = 0; q < G; ++q)
        storePair(d + 16 * q, addKeepFirst(even[q], odd[q]));
}

#if defined(__AVX2__)
// NQ vectors of four outputs each at g, as group() lays them out: column j of vector q is the four
// samples at 8 * (4q + j) of the row's first pair, added to the even or odd sums by j's parity.
template <int NQ, int KW, int KH, bool PinProduct>
inline void group256(const char* g, ptrdiff_t rowAdvance, const Vek32s* lastOffset, const double* copyA,
                     int kwRun, int khRun, char* d) {
    const int kw = KW ? KW : kwRun, kh = KH ? KH : khRun;
    const int P = kw / 2 + 1, E = 2 * P;
    __m256d even[NQ], odd[NQ];
    for (int q = 0; q < NQ; ++q)
        even[q] = odd[q] = _mm256_setzero_pd();
    for (int r = 0; r < kh; ++r) {
        const char* s = g + r * rowAdvance + lastOffset[-static_cast<ptrdiff_t>(r) * P];
        const double* a = copyA + static_cast<ptrdiff_t>(r) * E;
#pragma GCC unroll 8
        for (int j = 0; j < kw; ++j) {
            const __m256d c = _mm256_broadcast_sd(a + j);
            for (int q = 0; q < NQ; ++q) {
                __m256d& acc = j & 1 ? odd[q] : even[q];
                acc = addKeepFirst(
                    acc, product<PinProduct>(
                             _mm256_loadu_pd(reinterpret_cast<const double*>(s + 8 * (4 * q + j))), c));
            }
        }
    }
    for (int q = 0; q < NQ; ++q)
        _mm256_storeu_pd(reinterpret_cast<double*>(d + 32 * q), addKeepFirst(even[q], odd[q]));
}
#endif

// A single output in the direct loop's order, with copy A's first kw coefficients of each row.
inline double singleGeneral(const char* s, ptrdiff_t ss, const double* copyA, int E, int kw, int kh) {
    double acc = 0.0;
    for (int r = 0; r < kh; ++r) {
        const char* rs = s + r * ss;
        const double* a = copyA + static_cast<ptrdiff_t>(r) * E;
        for (int k = 0; k < kw; ++k)
            acc = addKeepFirst(acc, mulKeepFirst(loadElemAt<double>(rs + 8 * k), a[k]));
    }
    return acc;
}

// A 3 x 3 single: columns 0 and 2 pair up within each row, then rows add from the top.
inline double single3x3(const char* s, ptrdiff_t ss, const double* copyA) {
    double e[3], o[3];
    for (int r = 0; r < 3; ++r) {
        const char* rs = s + r * ss;
        const double* c = copyA + 4 * r;
        e[r] = addKeepFirst(mulKeepFirst(loadElemAt<double>(rs), c[0]),
                            mulKeepFirst(loadElemAt<double>(rs + 16), c[2]));
        o[r] = mulKeepFirst(loadElemAt<double>(rs + 8), c[1]);
    }
    return addKeepFirst(addKeepFirst(addKeepFirst(e[0], e[1]), e[2]),
                        addKeepFirst(addKeepFirst(o[0], o[1]), o[2]));
}

template <int KW, int KH, bool PinProduct>
void filterRows(const char* src, ptrdiff_t ss, char* dst, ptrdiff_t ds, int w, int h, const double* copyA,
                int kwRun, int khRun, const Vek32s* lastOffset, ptrdiff_t rowAdvance) {
    constexpr bool is3x3 = KW == 3 && KH == 3;
    const int kw = KW ? KW : kwRun, kh = KH ? KH : khRun;
    const int E = 2 * (kw / 2 + 1);
    auto single = [&](const char* s) {
        return is3x3 ? single3x3(s, ss, copyA) : singleGeneral(s, ss, copyA, E, kw, kh);
    };
    for (int y = 0; y < h; ++y) {
        const char* srow = src + y * ss;
        char* drow = dst + y * ds;
        const uintptr_t align = reinterpret_cast<uintptr_t>(drow) & 15;
        int x = 0, n;
        if (is3x3 && (align & 7) != 0) {
            n = w / 4;
        } else {
            if (align == 8) {
                storeElemAt(drow, single(srow));
                x = 1;
            }
            // The last 1 to 4 outputs of a row are always singles (none left after the lead-in: no group).
            n = (w - x + 3) / 4 - 1;
        }
        const char* s = srow + 8 * static_cast<ptrdiff_t>(x);
        char* d = drow + 8 * static_cast<ptrdiff_t>(x);
#if defined(__AVX2__)
        // Four groups at a time keep eight independent sums in flight.
        for (; n >= 4; n -= 4, x += 16, s += 128, d += 128)
            group256<4, KW, KH, PinProduct>(s, rowAdvance, lastOffset, copyA, kw, kh, d);
        for (; n > 0; --n, x += 4, s += 32, d += 32)
            group256<1, KW, KH, PinProduct>(s, rowAdvance, lastOffset, copyA, kw, kh, d);
#else
        // Two groups at a time keep eight independent sums in flight.
        for (; n >= 2; n -= 2, x += 8, s += 64, d += 64)
            group<4, KW, KH, PinProduct>(s, rowAdvance, lastOffset, copyA, kw, kh, d);
        if (n > 0) {
            group<2, KW, KH, PinProduct>(s, rowAdvance, lastOffset, copyA, kw, kh, d);
            x += 4;
        }
#endif
        for (; x < w; ++x)
            storeElemAt(drow + 8 * static_cast<ptrdiff_t>(x), single(srow + 8 * static_cast<ptrdiff_t>(x)));
    }
}

// Common widths get unrolled groups; 3 x 3 also has its own singles and lead-in rule.
template <bool PinProduct>
void filterAll(const char* src, ptrdiff_t ss, char* dst, ptrdiff_t ds, int w, int h, const double* copyA,
               int kw, int kh, const Vek32s* lastOffset, ptrdiff_t rowAdvance) {
    if (kw == 3 && kh == 3)
        filterRows<3, 3, PinProduct>(src, ss, dst, ds, w, h, copyA, kw, kh, lastOffset, rowAdvance);
    else if (kw == 3)
        filterRows<3, 0, PinProduct>(src, ss, dst, ds, w, h, copyA, kw, kh, lastOffset, rowAdvance);
    else if (kw == 5)
        filterRows<5, 0, PinProduct>(src, ss, dst, ds, w, h, copyA, kw, kh, lastOffset, rowAdvance);
    else if (kw == 7)
        filterRows<7, 0, PinProduct>(src, ss, dst, ds, w, h, copyA, kw, kh, lastOffset, rowAdvance);
    else
        filterRows<0, 0, PinProduct>(src, ss, dst, ds, w, h, copyA, kw, kh, lastOffset, rowAdvance);
}

} // namespace
VEK_NS_END

extern "C" void VEK_V(ownFilter_64f_C1R)(const Vek64f* pSrc, int srcStep, Vek64f* pDst, int dstStep,
                                         int width, int height, const Vek64f* pTapPairs, int kw, int kh,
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
    // The groups leave the order of a product's factors to the compiler unless a tap is NaN.
    bool nanTap = false;
    for (int r = 0; r < kh; ++r)
        for (int k = 0; k < kw; ++k) {
            const double c = pTapPairs[static_cast<ptrdiff_t>(r) * 2 * P + k];
            nanTap |= c != c;
        }
    if (nanTap)
        filterAll<true>(src, srcStep, dst, dstStep, width, height, pTapPairs, kw, kh, lastOffset, rowAdvance);
    else
        filterAll<false>(src, srcStep, dst, dstStep, width, height, pTapPairs, kw, kh, lastOffset,
                         rowAdvance);
}
