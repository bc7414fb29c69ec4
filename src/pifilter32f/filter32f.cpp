// Float-kernel filters of 8u, 16s, 16u and 32f images: argument checks, the per-thread work block, the
// division of the rows into bands, the band routines and the direct loop.
#include "core/variant.h"

#include "core/bands.h"
#include "core/core.h"
#include "core/dispatch.h"
#include "core/rows.h"
#include "pifilter32f/filter32f.h"
#include "pifilter32f/filter_simd.h"

#include <climits>
#include <cmath>
#include <limits>

VEK_NS_BEGIN
namespace {

// Round half to even and saturate, as the direct loop does it: the bounds first, so that infinities
// saturate and NaN falls through both tests.
template <class T> inline T roundSat(float acc) {
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    if (acc >= hi) return std::numeric_limits<T>::max();
    if (acc <= lo) return std::numeric_limits<T>::min();
    if (acc != acc) return 0;
    if (std::fabs(acc) <= 0.5f) return 0;
    // acc +- 0.5 is exact in double for a float inside the range, and the cast truncates toward zero.
    const double a = acc;
    long long t = static_cast<long long>(a > 0 ? a + 0.5 : a - 0.5);
    // A tie rounded away from zero to an odd value moves back toward zero.
    if ((t & 1) && std::fabs(static_cast<double>(t) - a) == 0.5) t += a > 0 ? -1 : 1;
    return static_cast<T>(t);
}

template <class T> inline void storeResult(T* p, float acc) {
    if constexpr (std::is_same<T, Vek32f>::value)
        storeElem(p, acc);
    else
        storeElem(p, roundSat<T>(acc));
}

// NG groups of four consecutive outputs starting at column x.
template <class T, int NG>
inline void directGroups(const T* row, ptrdiff_t sStep, T* dst, int x, const Vek32f* kLast, int kw, int kh) {
    __m128 acc[NG];
    for (int g = 0; g < NG; ++g)
        acc[g] = _mm_setzero_ps();
    const Vek32f* k = kLast;
    for (int i = 0; i < kh; ++i) {
        const T* s = byteOffset(row, i * sStep) + x;
        for (int j = 0; j < kw; ++j, --k) {
            const __m128 c = _mm_set1_ps(*k);
            for (int g = 0; g < NG; ++g)
                acc[g] = mulAdd<T>(acc[g], load4f(s + 4 * g + j), c);
        }
    }
    for (int g = 0; g < NG; ++g) {
        if constexpr (std::is_same<T, Vek32f>::value) {
            _mm_storeu_ps(dst + 4 * g, acc[g]);
        } else {
            alignas(16) float a[4];
            _mm_store_ps(a, acc[g]);
            for (int l = 0; l < 4; ++l)
                storeResult(dst + 4 * g + l, a[l]);
        }
    }
}

// Every output sums its products from +0.0, window row by window row from the top and within a row from
// the left, against the kernel read backwards. Groups of four outputs share each coefficient load; a lane
// of the group follows exactly the order of a lone output.
template <class T>
void directLoop(const T* pSrc, int srcStep, T* pDst, int dstStep, int w, int h, const Vek32f* pKernel, int kw,
                int kh, int ax, int ay) {
    const ptrdiff_t sStep = srcStep, dStep = dstStep;
    const T* origin = byteOffset(pSrc, -(static_cast<ptrdiff_t>(kh) - 1 - ay) * sStep) -
                      (static_cast<ptrdiff_t>(kw) - 1 - ax);
    const Vek32f* kLast = pKernel + (static_cast<ptrdiff_t>(kw) * kh - 1);
    for (int y = 0; y < h; ++y) {
        const T* row = byteOffset(origin, y * sStep);
        T* dst = byteOffset(pDst, y * dStep);
        int x = 0;
        // Four groups side by side while 16 outputs remain, so that four chains of additions overlap.
        for (; x + 16 <= w; x += 16)
            directGroups<T, 4>(row, sStep, dst + x, x, kLast, kw, kh);
        for (; x + 4 <= w; x += 4)
            directGroups<T, 1>(row, sStep, dst + x, x, kLast, kw, kh);
        for (; x < w; ++x) {
            float acc = 0.0f;
            const Vek32f* k = kLast;
            for (int i = 0; i < kh; ++i) {
                const T* s = byteOffset(row, i * sStep) + x;
                for (int j = 0; j < kw; ++j, --k)
                    acc = mulAdd<T>(acc, load1f(s + j), *k);
            }
            storeResult(dst + x, acc);
        }
    }
}

#if VEK_LEVEL >= 1
inline VekStatus fastPath(const Vek8u* s, int ss, Vek8u* d, int ds, VekImageSize roi, const Vek32f* k,
                          VekImageSize ks, VekImagePoint a, Vek32f* slot) {
    return VEK_V(ownCFilter32f_8u_C1R)(s, ss, d, ds, roi, k, ks, a, slot);
}
inline VekStatus fastPath(const Vek16s* s, int ss, Vek16s* d, int ds, VekImageSize roi, const Vek32f* k,
                          VekImageSize ks, VekImagePoint a, Vek32f* slot) {
    return VEK_V(ownCFilter32f_16s_C1R)(s, ss, d, ds, roi, k, ks, a, slot);
}
inline VekStatus fastPath(const Vek16u* s, int ss, Vek16u* d, int ds, VekImageSize roi, const Vek32f* k,
                          VekImageSize ks, VekImagePoint a, Vek32f* slot) {
    return VEK_V(ownCFilter32f_16u_C1R)(s, ss, d, ds, roi, k, ks, a, slot);
}
#endif

// One band of rows: the fast path when it takes the band, else the direct loop.
template <class T>
int piFilter(const T* pSrc, int srcStep, T* pDst, int dstStep, int w, int h, const Vek32f* pKernel, int kw,
             int kh, int ax, int ay, Vek32f* slot) {
#if VEK_LEVEL >= 1
    if constexpr (std::is_same<T, Vek32f>::value) {
        if (kw > 2 && w > 15 && slot) {
            const Vek32f* origin = byteOffset(pSrc, -(static_cast<ptrdiff_t>(kh) - 1 - ay) * srcStep) -
                                   (static_cast<ptrdiff_t>(kw) - 1 - ax);
            if (VEK_V(owniFilter_32f_C1R)(origin, srcStep, pDst, dstStep, w, h,
                                          pKernel + (static_cast<ptrdiff_t>(kw) * kh - 1), kw, kh, slot))
                return 0;
        }
    } else {
        if (fastPath(pSrc, srcStep, pDst, dstStep, {w, h}, pKernel, {kw, kh}, {ax, ay}, slot) >= 0) return 0;
    }
#else
    (void)slot;
#endif
    directLoop(pSrc, srcStep, pDst, dstStep, w, h, pKernel, kw, kh, ax, ay);
    return 0;
}

int piFilter32f_8u_C1R(const Vek8u* s, int ss, Vek8u* d, int ds, int w, int h, const Vek32f* k, int kw,
                       int kh, int ax, int ay, Vek32f* slot) {
    return piFilter(s, ss, d, ds, w, h, k, kw, kh, ax, ay, slot);
}
int piFilter32f_16s_C1R(const Vek16s* s, int ss, Vek16s* d, int ds, int w, int h, const Vek32f* k, int kw,
                        int kh, int ax, int ay, Vek32f* slot) {
    return piFilter(s, ss, d, ds, w, h, k, kw, kh, ax, ay, slot);
}
int piFilter32f_16u_C1R(const Vek16u* s, int ss, Vek16u* d, int ds, int w, int h, const Vek32f* k, int kw,
                        int kh, int ax, int ay, Vek32f* slot) {
    return piFilter(s, ss, d, ds, w, h, k, kw, kh, ax, ay, slot);
}
int piFilter_32f_C1R(const Vek32f* s, int ss, Vek32f* d, int ds, int w, int h, const Vek32f* k, int kw,
                     int kh, int ax, int ay, Vek32f* slot) {
    return piFilter(s, ss, d, ds, w, h, k, kw, kh, ax, ay, slot);
}

template <class T>
using BandFn = int (*)(const T*, int, T*, int, int, int, const Vek32f*, int, int, int, int, Vek32f*);

template <class T>
VekStatus filterEntry(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi,
                      const Vek32f* pKernel, VekImageSize ks, VekImagePoint anchor, BandFn<T> band) {
    if (!pSrc || !pDst || !pKernel) return vekStsNullPtrErr;
    const int w = roi.width, h = roi.height, kw = ks.width, kh = ks.height;
    if (w <= 0 || h <= 0 || kw <= 0 || kh <= 0) return vekStsSizeErr;
    constexpr int64_t es = sizeof(T);
    if (static_cast<int64_t>(srcStep) < (static_cast<int64_t>(w) + kw - 1) * es) return vekStsStepErr;
    if (static_cast<int64_t>(dstStep) < static_cast<int64_t>(w) * es) return vekStsStepErr;

    const int threads = ownGetNumThreads();
    Vek32f* block = nullptr;
    ptrdiff_t slotLen = 0;
#if VEK_LEVEL >= 1
    // Each slot holds the tap vectors and, for the integer types, two accumulator rows; every product is
    // formed in 64 bits, and a count beyond the allocator's int is a failed allocation.
    const uint64_t taps = 4 * static_cast<uint64_t>(kw) * static_cast<uint64_t>(kh);
    const uint64_t len =
        std::is_same<T, Vek32f>::value ? taps : (taps + 2 * static_cast<uint64_t>(w) + 10) & ~uint64_t{3};
    if (len <= static_cast<uint64_t>(INT_MAX) &&
        len * static_cast<uint64_t>(threads) <= static_cast<uint64_t>(INT_MAX)) {
        block = VEK_V(veksMalloc_32f)(static_cast<int>(len * static_cast<uint64_t>(threads)));
        slotLen = static_cast<ptrdiff_t>(len);
    }
#endif

    // The integer fast path pairs rows from each band's first row: bands that start on even rows pair the
    // rows of the one-thread call, so every output is the same at every thread setting.
    constexpr BandPolicy policy =
        std::is_same<T, Vek32f>::value ? BandPolicy::RemainderLast : BandPolicy::EvenStarts;
    forBands(h, threads, w >= 64 && h >= 64 && threads > 1, policy, [&](Band b, int t, int) {
        band(rowAt(pSrc, srcStep, b.first), srcStep, rowAt(pDst, dstStep, b.first), dstStep, w, b.rows,
             pKernel, kw, kh, anchor.x, anchor.y, block ? block + t * slotLen : nullptr);
    });
    if (block) VEK_V(veksFree)(block);
    return vekStsNoErr;
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" VekStatus VEK_V(vekiFilter32f_8u_C1R)(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                                 VekImageSize dstRoiSize, const Vek32f* pKernel,
                                                 VekImageSize kernelSize, VekImagePoint anchor) {
    return filterEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor,
                       piFilter32f_8u_C1R);
}

extern "C" VekStatus VEK_V(vekiFilter32f_16s_C1R)(const Vek16s* pSrc, int srcStep, Vek16s* pDst, int dstStep,
                                                  VekImageSize dstRoiSize, const Vek32f* pKernel,
                                                  VekImageSize kernelSize, VekImagePoint anchor) {
    return filterEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor,
                       piFilter32f_16s_C1R);
}

extern "C" VekStatus VEK_V(vekiFilter32f_16u_C1R)(const Vek16u* pSrc, int srcStep, Vek16u* pDst, int dstStep,
                                                  VekImageSize dstRoiSize, const Vek32f* pKernel,
                                                  VekImageSize kernelSize, VekImagePoint anchor) {
    return filterEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor,
                       piFilter32f_16u_C1R);
}

extern "C" VekStatus VEK_V(vekiFilter_32f_C1R)(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,
                                               VekImageSize dstRoiSize, const Vek32f* pKernel,
                                               VekImageSize kernelSize, VekImagePoint anchor) {
    return filterEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor,
                       piFilter_32f_C1R);
}
