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

// The value the exchange sort leaves at position n / 2. Without NaN and without both signs of zero, equal
// values have equal bits, so any selection of the (n / 2 + 1)-th smallest gives the same bits.
inline Vek32f centreOfSorted(Vek32f* v, int n, bool plain) {
    if (plain) {
        std::nth_element(v, v + n / 2, v + n, [](float a, float b) { return a < b; });
        return v[n / 2];
    }
    exchangeSort(v, n, n / 2);
    return v[n / 2];
}

VekStatus comFloat(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize roi,
                   VekImageSize mask) {
    const int64_t area = static_cast<int64_t>(mask.width) * mask.height;
    if (area > INT_MAX) return vekStsMemAllocErr;
    const int n = static_cast<int>(area), w = mask.width, h = mask.height;
    Vek32f* v = VEK_V(veksMalloc_32f)(n);
    if (!v) return vekStsMemAllocErr;
    const ptrdiff_t P = srcStep >> 2, Q = dstStep >> 2;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            const Vek32f* s = pSrc + y * P + x;
            bool nan = false, pos = false, neg = false;
            for (int r = 0; r < h; ++r)
                for (int i = 0; i < w; ++i) {
                    const float e = loadElem(s + r * P + i);
                    v[r * w + i] = e;
                    nan |= e != e;
                    if (e == 0.0f) (std::signbit(e) ? neg : pos) = true;
                }
            storeElem(pDst + y * Q + x, centreOfSorted(v, n, !nan && !(pos && neg)));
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
