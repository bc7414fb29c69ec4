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

// 5x5: a ring of five sorted columns with the kinds of their values; a plain window takes the median-of-25
// selection, any other the exact rule.
void com5x5(const Vek32f* pSrc, ptrdiff_t P, Vek32f* pDst, ptrdiff_t Q, int W, int H, Vek32f* v) {
    for (int y = 0; y < H; ++y) {
        const Vek32f* s = pSrc + y * P;
        float rank[5][5];
        int kinds[5];
        const auto column = [&](int k, int c) {
            float e[5];
            int kind = 0;
            for (int i = 0; i < 5; ++i)
                kind |= kindOf(e[i] = loadElem(s + i * P + c));
            sortColumn5<FloatOps>(e[0], e[1], e[2], e[3], e[4]);
            for (int i = 0; i < 5; ++i)
                rank[i][k] = e[i];
            kinds[k] = kind;
        };
        for (int k = 0; k < 4; ++k)
            column(k, k);
        for (int x = 0, k = 4; x < W; ++x, k = k == 4 ? 0 : k + 1) {
            column(k, x + 4);
            const int kind = kinds[0] | kinds[1] | kinds[2] | kinds[3] | kinds[4];
            storeElem(pDst + y * Q + x, plainKinds(kind)
                                            ? med25<FloatOps>([&](int i, int c) { return rank[i][c]; })
                                            : exactWindow(s + x, P, 5, 5, v));
        }
    }
}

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

// Sorts (a0, a1, a2) by the kernel's three exchanges.
inline void sortColumn(float* a) {
    const int p = a[0] > a[1] ? 0 : 1;
    if (a[p] > a[2]) std::swap(a[p], a[2]);
    if (a[0] > a[1]) std::swap(a[0], a[1]);
}

void square3Float(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize roi) {
    const ptrdiff_t P = srcStep >> 2, Q = dstStep >> 2;
    for (int y = 0; y < roi.height; ++y) {
        const Vek32f* c = pSrc + y * P;
        float R[9];
        const auto column = [&](int slot, int j) {
            float* a = R + 3 * slot;
            a[0] = loadElem(c - P + j), a[1] = loadElem(c + j), a[2] = loadElem(c + P + j);
            sortColumn(a);
        };
        column(0, -1);
        column(1, 0);
        for (int x = 0, slot = 2; x < roi.width; ++x, slot = slot == 2 ? 0 : slot + 1) {
            column(slot, x + 1);
            // Always slots 0, 1, 2 in this order, whatever columns they hold.
            float lo = R[1], hi = R[4];
            if (R[1] > R[4]) lo = R[4], hi = R[1];
            const float U = minF(R[8], minF(R[2], R[5]));
            float M = maxF(lo, minF(R[7], hi));
            float L = maxF(R[6], maxF(R[0], R[3]));
            if (L > M) std::swap(L, M);
            storeElem(pDst + y * Q + x, maxF(L, minF(U, M)));
        }
    }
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
