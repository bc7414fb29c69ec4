// Median filter of 32f images: the entry, the 3x3 kernel of three sorted columns and the general kernel.
// Results are window values copied bit for bit; what NaN and signed zeros give follows the ordered IEEE
// comparisons of the steps below, so the order of every comparison is part of the result.
#include "core/variant.h"

#include "core/core.h"
#include "core/dispatch.h"
#include "core/simd.h"
#include "pimedian/median_entry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

VEK_NS_BEGIN
namespace median {
namespace {

// Single values and vectors of four: min and max give their second operand on NaN and on equal values
// (+0 == -0), in both.
using SOps = ScalarOps<Vek32f>;
using VOps = VecOps<Vek32f>;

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
                m = med3<SOps>(e[0], e[1], e[2]);
            else
                m = med5<SOps>(e[0], e[1], e[2], e[3], e[4]);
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

// The 3x3 kernel's steps for single outputs: the comparisons are the ordered ones (false on NaN).
//
// Sorts (a0, a1, a2): the larger of a0 and a1 (a1 unless a0 > a1) is exchanged with a2 if it is greater,
// then a0 and a1 are exchanged if a0 > a1.
inline void sortColumn(float* a) {
    const bool g = a[0] > a[1];
    const float p = g ? a[0] : a[1];
    const bool c = p > a[2];
    const float np = c ? a[2] : p;
    a[2] = c ? p : a[2];
    const float b0 = g ? np : a[0], b1 = g ? a[1] : np;
    const bool g2 = b0 > b1;
    a[0] = g2 ? b1 : b0;
    a[1] = g2 ? b0 : b1;
}

// One output from the ring's three slots, always slots 0, 1, 2 in this order, whatever columns they hold.
inline float ring3x3(const float* R) {
    const bool g = R[1] > R[4];
    const float lo = g ? R[4] : R[1], hi = g ? R[1] : R[4];
    const float U = SOps::min(R[8], SOps::min(R[2], R[5]));
    const float M = SOps::max(lo, SOps::min(R[7], hi));
    const float L0 = SOps::max(R[6], SOps::max(R[0], R[3]));
    const bool g2 = L0 > M;
    return SOps::max(g2 ? M : L0, SOps::min(U, g2 ? L0 : M));
}

// Output x of a row (c: the centre of output 0's window) as the ring gives it: column j sits in slot
// (j + 1) mod 3, and each column's sort depends on its own three values only.
inline float exact3x3(const Vek32f* c, ptrdiff_t P, int x) {
    float R[9];
    for (int j = x - 1; j <= x + 1; ++j) {
        float* a = R + 3 * ((j + 1) % 3);
        a[0] = loadElem(c - P + j), a[1] = loadElem(c + j), a[2] = loadElem(c + P + j);
        sortColumn(a);
    }
    return ring3x3(R);
}

// ---- vector blocks: lane k of a block computes output x + k of the same row
//
// In a plain window (no NaN, not both signs of zero) equal values have equal bits, so any sorting network
// gives the exact rule's bits; windows that are not plain take the exact rule lane by lane.

// The lane operations of the blocks, four lanes (F4) or, in AVX2 builds, eight (F8): min and max give
// their second operand on NaN and on equal values.
struct F4 {
    using V = __m128;
    using I = __m128i;
    static constexpr int N = 4;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V zero() { return _mm_setzero_ps(); }
    static V orv(V a, V b) { return _mm_or_ps(a, b); }
    static int mask(V v) { return _mm_movemask_ps(v); }
    // Lanes where p is zero or NaN.
    static V zeroOrNaN(V p) {
        return _mm_cmpngt_ps(_mm_and_ps(p, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), _mm_setzero_ps());
    }
    // Lanes of e that are zero or NaN, by integers: doubling drops the sign, leaving 0 for a zero and more
    // than 0xFF000000 for a NaN; adding 0x00FFFFFF wraps exactly those into 0 .. 0x00FFFFFF, and adding
    // 0x80000000 more lets a signed compare find them below 0x81000000.
    static V zeroOrNaNBits(V e) {
        const I t = _mm_castps_si128(e);
        const I s = _mm_add_epi32(_mm_add_epi32(t, t), _mm_set1_epi32(static_cast<int>(0x80FFFFFFu)));
        return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(0x81000000u)), s));
    }
    // Lanes whose values hold NaN (1), +0 (2) or -0 (4), as bits; plainLanes turns them into a lane mask.
    static I kindsOf(V e) {
        const I nan = _mm_castps_si128(_mm_cmpunord_ps(e, e));
        const I zero = _mm_castps_si128(_mm_cmpeq_ps(e, _mm_setzero_ps()));
        const I neg = _mm_srai_epi32(_mm_castps_si128(e), 31);
        return _mm_or_si128(
            _mm_and_si128(nan, _mm_set1_epi32(1)),
            _mm_and_si128(zero, _mm_add_epi32(_mm_set1_epi32(2), _mm_and_si128(neg, _mm_set1_epi32(2)))));
    }
    static I noKinds() { return _mm_setzero_si128(); }
    static I orKinds(I a, I b) { return _mm_or_si128(a, b); }
    static int plainLanes(I k) {
        const I noNaN = _mm_cmpeq_epi32(_mm_and_si128(k, _mm_set1_epi32(1)), _mm_setzero_si128());
        const I mixed = _mm_cmpeq_epi32(_mm_and_si128(k, _mm_set1_epi32(6)), _mm_set1_epi32(6));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(mixed, noNaN)));
    }
};

#if defined(__AVX2__)
struct F8 {
    using V = __m256;
    using I = __m256i;
    static constexpr int N = 8;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V zero() { return _mm256_setzero_ps(); }
    static V orv(V a, V b) { return _mm256_or_ps(a, b); }
    // Lanes 1 .. 8 of a run of values whose lanes 0 .. 7 are a and 2 .. 9 are b (in-lane: lane 4 of the run
    // is lane 2 of b's lower half).
    static V between(V a, V b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 1, 2, 1)); }
    static int mask(V v) { return _mm256_movemask_ps(v); }
    static V zeroOrNaN(V p) {
        return _mm256_cmp_ps(_mm256_and_ps(p, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                             _mm256_setzero_ps(), _CMP_NGT_UQ);
    }
    static V zeroOrNaNBits(V e) {
        const I t = _mm256_castps_si256(e);
        const I s =
            _mm256_add_epi32(_mm256_add_epi32(t, t), _mm256_set1_epi32(static_cast<int>(0x80FFFFFFu)));
        return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(0x81000000u)), s));
    }
    static I kindsOf(V e) {
        const I nan = _mm256_castps_si256(_mm256_cmp_ps(e, e, _CMP_UNORD_Q));
        const I zero = _mm256_castps_si256(_mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_EQ_OQ));
        const I neg = _mm256_srai_epi32(_mm256_castps_si256(e), 31);
        return _mm256_or_si256(
            _mm256_and_si256(nan, _mm256_set1_epi32(1)),
            _mm256_and_si256(
                zero, _mm256_add_epi32(_mm256_set1_epi32(2), _mm256_and_si256(neg, _mm256_set1_epi32(2)))));
    }
    static I noKinds() { return _mm256_setzero_si256(); }
    static I orKinds(I a, I b) { return _mm256_or_si256(a, b); }
    static int plainLanes(I k) {
        const I noNaN = _mm256_cmpeq_epi32(_mm256_and_si256(k, _mm256_set1_epi32(1)), _mm256_setzero_si256());
        const I mixed = _mm256_cmpeq_epi32(_mm256_and_si256(k, _mm256_set1_epi32(6)), _mm256_set1_epi32(6));
        return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(mixed, noNaN)));
    }
};
using Wide = F8;
#else
using Wide = F4;
#endif

// Outputs per pass: the sorted columns of a pass live in a stack buffer, written by one loop and read by
// the next, so the shifted loads of the second loop never wait on a store still in flight.
constexpr int kChunk = 128;

// Blocks of L::N outputs of one row, nb blocks (1 <= nb <= kChunk / L::N) from t, the top-left cell of the
// first output's window: one loop sorts the window columns 0 .. N nb + S - 2 (reading no further column),
// the next selects the medians; only a pass with a zero or a NaN in its columns looks for the lanes that
// are not plain, and exact(j) rewrites output j of those. `ahead`: the columns of the window rows that
// follow this pass's (those of the next pass).
template <class L, int S, class Exact>
void blocks(const Vek32f* t, ptrdiff_t P, Vek32f* d, int nb, int ahead, Exact exact) {
    using V = typename L::V;
    constexpr int N = L::N;
    alignas(32) float rank[S][kChunk + 8];
    alignas(32) float flag[kChunk + 8];
    const auto columnAt = [&](int j, V* e) {
        for (int i = 0; i < S; ++i)
            e[i] = L::load(t + i * P + j);
    };
    // The last S - 1 columns come from one more vector, overlapping the previous one where S - 1 < N.
    const int end = N * nb, last = end + S - 1 - N;
    // The pass's own test, cheaper: a product of nonzero, non-NaN values is nonzero and not NaN (an
    // underflow only sends a plain pass to the exact test below).
    V any = L::zero();
    for (int j = 0;; j = j + N < end ? j + N : last) {
        V e[S];
        columnAt(j, e);
        V p = e[0];
        for (int i = 1; i < S; ++i)
            p = L::mul(p, e[i]);
        any = L::orv(any, L::zeroOrNaN(p));
        Square<S>::template reduce<L>(e, e);
        for (int i = 0; i < S; ++i)
            L::store(rank[i] + j, e[i]);
        if (j == last) break;
    }
    // While the medians are selected (a loop without loads from the image), the next pass's bottom window
    // row, which no earlier output row has read, is fetched. Eight-lane 3x3 blocks take the columns shifted
    // by one from those at 0 and 2 by a shuffle instead of a third load (half of those loads cross a cache
    // line); with four lanes the load is the faster.
    const Vek32f* next = t + (S - 1) * P + end;
    const int fetch = std::min(ahead, end);
    for (int j = 0; j < end; j += N) {
        if (j < fetch) _mm_prefetch(reinterpret_cast<const char*>(next + j), _MM_HINT_T0);
        L::store(d + j, Square<S>::template combine<L>([&](int i, int k) {
                     if constexpr (S == 3 && N == 8)
                         if (k == 1) return L::between(L::load(rank[i] + j), L::load(rank[i] + j + 2));
                     return L::load(rank[i] + j + k);
                 }));
    }
    if (!L::mask(any)) return;
    // Some window of the pass may not be plain: find its blocks by the column flags, its lanes by kinds.
    for (int j = 0;; j = j + N < end ? j + N : last) {
        V e[S];
        columnAt(j, e);
        V f = L::zeroOrNaNBits(e[0]);
        for (int i = 1; i < S; ++i)
            f = L::orv(f, L::zeroOrNaNBits(e[i]));
        L::store(flag + j, f);
        if (j == last) break;
    }
    for (int j = 0; j < end; j += N) {
        V f = L::load(flag + j);
        for (int k = 1; k < S; ++k)
            f = L::orv(f, L::load(flag + j + k));
        if (!L::mask(f)) continue;
        auto kinds = L::noKinds();
        for (int i = 0; i < S; ++i)
            for (int k = 0; k < S; ++k)
                kinds = L::orKinds(kinds, L::kindsOf(L::load(t + i * P + j + k)));
        const int plain = L::plainLanes(kinds);
        for (int k = 0; k < N; ++k)
            if (!(plain >> k & 1)) exact(j + k);
    }
}

// Rows of outputs in blocks of Wide::N (then one of four where that many remain), kChunk outputs per pass;
// rest(y, x) computes outputs x .. W - 1 of row y that the blocks leave.
template <int S, class Exact, class Rest>
void squareRows(const Vek32f* t, ptrdiff_t P, Vek32f* d, ptrdiff_t Q, int W, int H, Exact exact, Rest rest) {
    const int wide = W & -Wide::N, full = W & ~3;
    for (int y = 0; y < H; ++y) {
        const Vek32f* ty = t + y * P;
        Vek32f* dy = d + y * Q;
        const auto at = [&](int x) { return [&, x](int j) { exact(y, x + j); }; };
        for (int x = 0; x < wide; x += kChunk)
            blocks<Wide, S>(ty + x, P, dy + x, std::min(kChunk, wide - x) / Wide::N,
                            std::max(0, wide - x - kChunk), at(x));
        if (wide < full) blocks<F4, S>(ty + wide, P, dy + wide, 1, 0, at(wide));
        if (full < W) rest(y, full);
    }
}

void square3Float(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize roi) {
    const ptrdiff_t P = srcStep >> 2, Q = dstStep >> 2;
    const auto exact = [&](int y, int x) { storeElem(pDst + y * Q + x, exact3x3(pSrc + y * P, P, x)); };
    squareRows<3>(pSrc - P - 1, P, pDst, Q, roi.width, roi.height, exact, [&](int y, int x) {
        for (; x < roi.width; ++x)
            exact(y, x);
    });
}

// 5x5 outputs x0 .. W - 1 of one row (s: the top-left cell of output 0's window): a ring of five sorted
// columns with the kinds of their values; a plain window takes the median-of-25 selection, any other the
// exact rule.
void row5x5(const Vek32f* s, ptrdiff_t P, Vek32f* d, int x0, int W, Vek32f* v) {
    float rank[5][5];
    int kinds[5];
    const auto column = [&](int k, int c) {
        float e[5];
        kinds[k] = 0;
        for (int i = 0; i < 5; ++i)
            kinds[k] |= kindOf(e[i] = loadElem(s + i * P + c));
        sortColumn5<SOps>(e[0], e[1], e[2], e[3], e[4]);
        for (int i = 0; i < 5; ++i)
            rank[i][k] = e[i];
    };
    for (int k = 0; k < 4; ++k)
        column(k, x0 + k);
    for (int x = x0, k = 4; x < W; ++x, k = k == 4 ? 0 : k + 1) {
        column(k, x + 4);
        if (plainKinds(kinds[0] | kinds[1] | kinds[2] | kinds[3] | kinds[4]))
            storeElem(d + x, med25<SOps>([&](int i, int c) { return rank[i][c]; }));
        else
            storeElem(d + x, exactWindow(s + x, P, 5, 5, v));
    }
}

void com5x5(const Vek32f* pSrc, ptrdiff_t P, Vek32f* pDst, ptrdiff_t Q, int W, int H, Vek32f* v) {
    squareRows<5>(
        pSrc, P, pDst, Q, W, H,
        [&](int y, int x) { storeElem(pDst + y * Q + x, exactWindow(pSrc + y * P + x, P, 5, 5, v)); },
        [&](int y, int x) { row5x5(pSrc + y * P, P, pDst + y * Q, x, W, v); });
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
        return routeRows(centred, srcStep, pDst, dstStep, dstRoiSize, 3,
                         [&](const Vek32f* s, Vek32f* d, VekImageSize r) {
                             return VEK_V(ownvekiFilterMedianSqr_32f_C1R_3x3)(s, srcStep, d, dstStep, r);
                         });
    return routeRows(centred - (w >> 1) - (h >> 1) * P, srcStep, pDst, dstStep, dstRoiSize,
                     3 + static_cast<int64_t>(w) * h / 2, [&](const Vek32f* s, Vek32f* d, VekImageSize r) {
                         return VEK_V(ownvekiFilterMedianCom_32f)(s, srcStep, d, dstStep, r, maskSize);
                     });
}
