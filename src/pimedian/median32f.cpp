// Median filter of 32f images: the entry, the 3x3 kernel of three sorted columns and the general kernel.
// Results are window values copied bit for bit; what NaN and signed zeros give follows the ordered IEEE
// comparisons of the steps below, so the order of every comparison is part of the result.
#include "core/variant.h"

#include "core/core.h"
#include "core/dispatch.h"
#include "pimedian/median_entry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

VEK_NS_BEGIN
namespace median {
namespace {

// The second operand wins on NaN and on equal values (+0 == -0).
inline float minF(float a, float b) {
    return a < b ? a : b;
}
inline float maxF(float a, float b) {
    return a > b ? a : b;
}

// Exchange sort of values[0 .. n - 1], passes 0 .. last: pass i leaves position i final, so stopping after
// pass `last` gives positions 0 .. last as the full sort gives them. A NaN never moves.
inline void exchangeSort(Vek32f* v, int n, int last) {
    for (int i = 0; i <= last && i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (v[i] > v[j]) std::swap(v[i], v[j]);
}

// The value the exchange sort leaves at position n / 2. In a plain window (no NaN, not both signs of zero)
// equal values have equal bits, so any selection of the (n / 2 + 1)-th smallest gives the same bits.
inline Vek32f centreOfSorted(Vek32f* v, int n, bool plain) {
    if (plain) {
        std::nth_element(v, v + n / 2, v + n, [](float a, float b) { return a < b; });
        return v[n / 2];
    }
    exchangeSort(v, n, n / 2);
    return v[n / 2];
}

// Kinds of value that decide whether a window is plain: NaN, +0 and -0.
inline int kindOf(float e) {
    return e != e ? 1 : e == 0.0f ? (std::signbit(e) ? 4 : 2) : 0;
}
inline bool plainKinds(int k) {
    return !(k & 1) && (k & 6) != 6;
}

// The exact rule for one window: copied in row order into v, sorted by the exchange passes.
inline Vek32f exactWindow(const Vek32f* s, ptrdiff_t P, int w, int h, Vek32f* v) {
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w; ++i)
            v[r * w + i] = loadElem(s + r * P + i);
    return centreOfSorted(v, w * h, false);
}

using FloatOps = ScalarOps<float>;

void com5x5(const Vek32f* pSrc, ptrdiff_t P, Vek32f* pDst, ptrdiff_t Q, int W, int H, Vek32f* v);

// Windows of three or five values in a row or a column (d: the element distance between them).
template <int N>
void comLine(const Vek32f* pSrc, ptrdiff_t P, ptrdiff_t d, Vek32f* pDst, ptrdiff_t Q, int W, int H, int w,
             int h, Vek32f* v) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Vek32f* s = pSrc + y * P + x;
            float e[N];
            int kind = 0;
            for (int i = 0; i < N; ++i)
                kind |= kindOf(e[i] = loadElem(s + i * d));
            float m;
            if (!plainKinds(kind))
                m = exactWindow(s, P, w, h, v);
            else if constexpr (N == 3)
                m = med3<FloatOps>(e[0], e[1], e[2]);
            else
                m = med5<FloatOps>(e[0], e[1], e[2], e[3], e[4]);
            storeElem(pDst + y * Q + x, m);
        }
}

VekStatus comFloat(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize roi,
                   VekImageSize mask) {
    const int64_t area = static_cast<int64_t>(mask.width) * mask.height;
    if (area > INT_MAX) return vekStsMemAllocErr;
    const int n = static_cast<int>(area), w = mask.width, h = mask.height;
    Vek32f* v = VEK_V(veksMalloc_32f)(n);
    if (!v) return vekStsMemAllocErr;
    const ptrdiff_t P = srcStep >> 2, Q = dstStep >> 2;
    const int W = roi.width, H = roi.height;
    if (w == 5 && h == 5) {
        com5x5(pSrc, P, pDst, Q, W, H, v);
    } else if ((w == 1 || h == 1) && (n == 3 || n == 5)) {
        const ptrdiff_t d = h == 1 ? 1 : P;
        (n == 3 ? comLine<3> : comLine<5>)(pSrc, P, d, pDst, Q, W, H, w, h, v);
    } else {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Vek32f* s = pSrc + y * P + x;
                int kind = 0;
                for (int r = 0; r < h; ++r)
                    for (int i = 0; i < w; ++i)
                        kind |= kindOf(v[r * w + i] = loadElem(s + r * P + i));
                storeElem(pDst + y * Q + x, centreOfSorted(v, n, plainKinds(kind)));
            }
    }
    VEK_V(veksFree)(v);
    return vekStsNoErr;
}

// The 3x3 kernel's steps over one row (a float) or four rows at once (lane k of a vector is row y + k):
// comparisons are the ordered ones (false on NaN), min and max give their second operand on NaN and on
// equal values, so every lane takes exactly the exchanges a lone row takes.
struct OneRow {
    using V = float;
    using M = bool;
    static constexpr int rows = 1;
    static M gt(V a, V b) { return a > b; }
    static V sel(M m, V a, V b) { return m ? a : b; }
    static V min(V a, V b) { return minF(a, b); }
    static V max(V a, V b) { return maxF(a, b); }
    static V load(const Vek32f* p, ptrdiff_t) { return loadElem(p); }
    static void store(Vek32f* d, ptrdiff_t, V v) { storeElem(d, v); }
    // Kinds of value (NaN 1, +0 2, -0 4) and the rows whose kinds make a plain window, as bits.
    using K = int;
    static K kinds(V e) { return kindOf(e); }
    static K orK(K a, K b) { return a | b; }
    static int plainRows(K k) { return plainKinds(k) ? 1 : 0; }
};
struct FourRows {
    using V = __m128;
    using M = __m128;
    static constexpr int rows = 4;
    static M gt(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static V sel(M m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V load(const Vek32f* p, ptrdiff_t P) {
        return _mm_setr_ps(loadElem(p), loadElem(p + P), loadElem(p + 2 * P), loadElem(p + 3 * P));
    }
    static void store(Vek32f* d, ptrdiff_t Q, V v) {
        alignas(16) float t[4];
        _mm_store_ps(t, v);
        for (int k = 0; k < 4; ++k)
            storeElem(d + k * Q, t[k]);
    }
    using K = __m128i;
    static K kinds(V e) {
        const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(e, e));
        const __m128i zero = _mm_castps_si128(_mm_cmpeq_ps(e, _mm_setzero_ps()));
        const __m128i neg = _mm_srai_epi32(_mm_castps_si128(e), 31);
        return _mm_or_si128(
            _mm_and_si128(nan, _mm_set1_epi32(1)),
            _mm_and_si128(zero, _mm_add_epi32(_mm_set1_epi32(2), _mm_and_si128(neg, _mm_set1_epi32(2)))));
    }
    static K orK(K a, K b) { return _mm_or_si128(a, b); }
    static int plainRows(K k) {
        const __m128i noNaN = _mm_cmpeq_epi32(_mm_and_si128(k, _mm_set1_epi32(1)), _mm_setzero_si128());
        const __m128i mixed = _mm_cmpeq_epi32(_mm_and_si128(k, _mm_set1_epi32(6)), _mm_set1_epi32(6));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(mixed, noNaN)));
    }
};

// Sorts (a0, a1, a2): the larger of a0 and a1 (a1 unless a0 > a1) is exchanged with a2 if it is greater,
// then a0 and a1 are exchanged if a0 > a1.
template <class L> inline void sortColumn(typename L::V* a) {
    const typename L::M g = L::gt(a[0], a[1]);
    const typename L::V p = L::sel(g, a[0], a[1]);
    const typename L::M c = L::gt(p, a[2]);
    const typename L::V np = L::sel(c, a[2], p);
    a[2] = L::sel(c, p, a[2]);
    const typename L::V b0 = L::sel(g, np, a[0]), b1 = L::sel(g, a[1], np);
    const typename L::M g2 = L::gt(b0, b1);
    a[0] = L::sel(g2, b1, b0);
    a[1] = L::sel(g2, b0, b1);
}

// L::rows destination rows from c, the centre of the first output's window; the ring starts afresh.
template <class L> void rows3x3(const Vek32f* c, ptrdiff_t P, Vek32f* d, ptrdiff_t Q, int W) {
    using V = typename L::V;
    V R[9];
    const auto column = [&](int slot, int j) {
        V* a = R + 3 * slot;
        a[0] = L::load(c - P + j, P), a[1] = L::load(c + j, P), a[2] = L::load(c + P + j, P);
        sortColumn<L>(a);
    };
    column(0, -1);
    column(1, 0);
    for (int x = 0, slot = 2; x < W; ++x, slot = slot == 2 ? 0 : slot + 1) {
        column(slot, x + 1);
        // Always slots 0, 1, 2 in this order, whatever columns they hold.
        const typename L::M g = L::gt(R[1], R[4]);
        const V lo = L::sel(g, R[4], R[1]), hi = L::sel(g, R[1], R[4]);
        const V U = L::min(R[8], L::min(R[2], R[5]));
        const V M = L::max(lo, L::min(R[7], hi));
        const V L0 = L::max(R[6], L::max(R[0], R[3]));
        const typename L::M g2 = L::gt(L0, M);
        L::store(d + x, Q, L::max(L::sel(g2, M, L0), L::min(U, L::sel(g2, L0, M))));
    }
}

void square3Float(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize roi) {
    const ptrdiff_t P = srcStep >> 2, Q = dstStep >> 2;
    int y = 0;
    for (; y + 4 <= roi.height; y += 4)
        rows3x3<FourRows>(pSrc + y * P, P, pDst + y * Q, Q, roi.width);
    for (; y < roi.height; ++y)
        rows3x3<OneRow>(pSrc + y * P, P, pDst + y * Q, Q, roi.width);
}

// 5x5: a ring of five sorted columns with the kinds of their values, for one row or four side by side;
// a plain window takes the median-of-25 selection, any other the exact rule.
template <class L> void rows5x5(const Vek32f* s, ptrdiff_t P, Vek32f* d, ptrdiff_t Q, int W, Vek32f* v) {
    using V = typename L::V;
    V rank[5][5];
    typename L::K kinds[5];
    const auto column = [&](int k, int c) {
        V e[5];
        for (int i = 0; i < 5; ++i)
            e[i] = L::load(s + i * P + c, P);
        kinds[k] =
            L::orK(L::orK(L::orK(L::kinds(e[0]), L::kinds(e[1])), L::orK(L::kinds(e[2]), L::kinds(e[3]))),
                   L::kinds(e[4]));
        sortColumn5<L>(e[0], e[1], e[2], e[3], e[4]);
        for (int i = 0; i < 5; ++i)
            rank[i][k] = e[i];
    };
    for (int k = 0; k < 4; ++k)
        column(k, k);
    constexpr int all = (1 << L::rows) - 1;
    for (int x = 0, k = 4; x < W; ++x, k = k == 4 ? 0 : k + 1) {
        column(k, x + 4);
        const int plain =
            L::plainRows(L::orK(L::orK(L::orK(kinds[0], kinds[1]), L::orK(kinds[2], kinds[3])), kinds[4]));
        if (plain) L::store(d + x, Q, med25<L>([&](int i, int c) { return rank[i][c]; }));
        if (plain != all)
            for (int r = 0; r < L::rows; ++r)
                if (!(plain >> r & 1)) storeElem(d + r * Q + x, exactWindow(s + r * P + x, P, 5, 5, v));
    }
}

void com5x5(const Vek32f* pSrc, ptrdiff_t P, Vek32f* pDst, ptrdiff_t Q, int W, int H, Vek32f* v) {
    int y = 0;
    for (; y + 4 <= H; y += 4)
        rows5x5<FourRows>(pSrc + y * P, P, pDst + y * Q, Q, W, v);
    for (; y < H; ++y)
        rows5x5<OneRow>(pSrc + y * P, P, pDst + y * Q, Q, W, v);
}

} // namespace
} // namespace median
VEK_NS_END

using namespace vek::VEK_VARIANT::median;

extern "C" void VEK_V(ownSort_32f)(Vek32f* values, int n) {
    exchangeSort(values, n, n - 1);
}

extern "C" VekStatus VEK_V(ownvekiFilterMedianCom_32f)(const Vek32f* pSrc, int srcStep, Vek32f* pDst,
                                                       int dstStep, VekImageSize dstRoiSize,
                                                       VekImageSize maskSize) {
    return comFloat(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize);
}

extern "C" VekStatus VEK_V(ownvekiFilterMedianSqr_32f_C1R_3x3)(const Vek32f* pSrc, int srcStep, Vek32f* pDst,
                                                               int dstStep, VekImageSize dstRoiSize) {
    square3Float(pSrc, srcStep, pDst, dstStep, dstRoiSize);
    return vekStsNoErr;
}

// The same tests as the integer entries; 3x3 has its own kernel, every other shape (1x1 included) goes to
// the general kernel.
extern "C" VekStatus VEK_V(vekiFilterMedian_32f_C1R)(const Vek32f* pSrc, int srcStep, Vek32f* pDst,
                                                     int dstStep, VekImageSize dstRoiSize,
                                                     VekImageSize maskSize, VekImagePoint anchor) {
    const VekStatus st = entryChecks(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
    if (st != vekStsNoErr) return st;
    const int w = maskSize.width, h = maskSize.height;
    const ptrdiff_t P = srcStep >> 2;
    const Vek32f* centred = pSrc + ((w >> 1) - anchor.x) + ((h >> 1) - anchor.y) * P;
    if (w == 3 && h == 3)
        return VEK_V(ownvekiFilterMedianSqr_32f_C1R_3x3)(centred, srcStep, pDst, dstStep, dstRoiSize);
    return VEK_V(ownvekiFilterMedianCom_32f)(centred - (w >> 1) - (h >> 1) * P, srcStep, pDst, dstStep,
                                             dstRoiSize, maskSize);
}
