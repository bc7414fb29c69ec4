// The median entries written once for every element type: the argument tests, the anchor moves, the
// routing by mask shape, the general kernels' buffers and the 16-bit median's row bands. The per-type C
// names are thin instantiations (VEK_MEDIAN_FUNCTIONS), made in the 8u/16s and the 16u families.
#pragma once

#include "core/bands.h"
#include "core/core.h"
#include "core/dispatch.h"
#include "core/rows.h"
#include "core/split.h"
#include "core/variant.h"
#include "pimedian/median.h"
#include "pimedian/median_kernels.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <omp.h>

VEK_NS_BEGIN
namespace median {

// Row pitch in elements, the remainder of an odd step dropped.
template <class T> inline ptrdiff_t pitch(int step) {
    return static_cast<ptrdiff_t>(step >> (sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2));
}

// The byte step the fixed-shape kernels move by: the SSE2 build's 16-bit kernels move by whole elements,
// the SIMD builds' kernels by the step itself.
template <class T> inline ptrdiff_t kernelStep(int step) {
    return VEK_LEVEL == 0 ? pitch<T>(step) * static_cast<ptrdiff_t>(sizeof(T)) : static_cast<ptrdiff_t>(step);
}

// The tests of the row and column functions; the entries' own tests make them pass.
template <class T>
inline VekStatus lineChecks(const T* pSrc, int srcStep, const T* pDst, int dstStep, VekImageSize roi,
                            int code, int code3, int code5) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return vekStsSizeErr;
    if (srcStep <= 0 || dstStep <= 0) return vekStsStepErr;
    if (code != code3 && code != code5) return vekStsMaskSizeErr;
    return vekStsNoErr;
}

// The SSE2 build's square kernels (33: 3x3, else 5x5), pSrc centred, steps in bytes.
template <class T>
inline void squareScalar(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int width, int height,
                         int code) {
    if (code == vekMedianMask3x3)
        median3x3(pSrc, srcStep, pDst, dstStep, width, height);
    else if constexpr (sizeof(T) == 1)
        medianHistogram8u(pSrc - 2 - 2 * srcStep, srcStep, pDst, dstStep, width, height, 5, 5, 1, 1);
    else
        median5x5(pSrc, srcStep, pDst, dstStep, width, height);
}

inline int64_t mulSat(int64_t a, int64_t b) {
    return (a != 0 && b > INT64_MAX / a) ? INT64_MAX : a * b;
}

inline VekStatus com8u(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep, VekImageSize roi,
                       VekImageSize mask, int channels, int skip) {
    const int planes = skip ? channels - 1 : channels;
    if (static_cast<int64_t>(mask.width) * mask.height > INT_MAX) return vekStsMemAllocErr;
    if (mask.width != 1) {
        medianHistogram8u(pSrc, srcStep, pDst, dstStep, roi.width, roi.height, mask.width, mask.height,
                          channels, planes);
        return vekStsNoErr;
    }
    Vek32s* v = VEK_V(veksMalloc_32s)(mask.height);
    if (!v) return vekStsMemAllocErr;
    medianBubble8u(pSrc, srcStep, pDst, dstStep, roi.width, roi.height, mask.height, channels, planes, v);
    VEK_V(veksFree)(v);
    return vekStsNoErr;
}

template <class T>
inline void com16Band(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, VekImageSize mask,
                      int channels, int skip, Vek32s* buf) {
    medianTwoLevel(pSrc, srcStep, pDst, dstStep, roi.width, roi.height, mask.width, mask.height, channels,
                   skip ? channels - 1 : channels, buf);
}

// The band kernel of the threaded general 16-bit median, under its own name.
template <class T>
inline VekStatus comBand(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi,
                         VekImageSize mask, int channels, int skip, Vek32s* buf) {
    com16Band(pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip, buf);
    return vekStsNoErr;
}

// The general 16-bit median: one serial kernel in mx and m7; in u8 and y8 the rows are split over a team
// when the job is large (channels x mask area x region area above 20000), never into more bands than rows.
template <class T>
VekStatus com16(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, VekImageSize mask,
                int channels, int skip) {
    const int64_t slots = 2 * static_cast<int64_t>(mask.width) * mask.height;
    if (slots > INT_MAX) return vekStsMemAllocErr;
#if VEK_LEVEL >= 2
    const int64_t work = mulSat(mulSat(channels, slots / 2), static_cast<int64_t>(roi.width) * roi.height);
    const int team = work > 20000 ? std::min(roi.height, ownGetNumThreads()) : 1;
    if (team > 1) {
        if (slots * team > INT_MAX) return vekStsMemAllocErr;
        Vek32s* buf = VEK_V(veksMalloc_32s)(static_cast<int>(slots * team));
        if (!buf) return vekStsMemAllocErr;
        // The first H % n bands take one row more; each thread has its own slice of the buffer.
        forBands(roi.height, std::min(team, ownGetNumThreads()), true, BandPolicy::RemainderFirst,
                 [&](Band b, int t, int) {
                     com16Band(byteOffset(pSrc, static_cast<ptrdiff_t>(b.first) * srcStep), srcStep,
                               byteOffset(pDst, static_cast<ptrdiff_t>(b.first) * dstStep), dstStep,
                               VekImageSize{roi.width, b.rows}, mask, channels, skip, buf + t * slots);
                 });
        VEK_V(veksFree)(buf);
        return vekStsNoErr;
    }
#endif
    Vek32s* buf = VEK_V(veksMalloc_32s)(static_cast<int>(slots));
    if (!buf) return vekStsMemAllocErr;
    com16Band(pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip, buf);
    VEK_V(veksFree)(buf);
    return vekStsNoErr;
}

// The fixed-shape kernels and routers of the SIMD builds by element type (VEK_MEDIAN_SIMD_NAMES).
template <class T> struct SimdNames;

// Row function (31: three pixels, 51: five). The SSE2 build runs its scalar kernel here.
template <class T>
VekStatus horizFn(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int code) {
    const VekStatus st =
        lineChecks(pSrc, srcStep, pDst, dstStep, roi, code, vekMedianMask3x1, vekMedianMask5x1);
    if (st != vekStsNoErr) return st;
#if VEK_LEVEL == 0
    (code == vekMedianMask3x1 ? medianLine<T, 3, true> : medianLine<T, 5, true>)(pSrc, kernelStep<T>(srcStep),
                                                                                 pDst, kernelStep<T>(dstStep),
                                                                                 roi.width, roi.height);
#else
    SimdNames<T>::horizRouter(pSrc, srcStep, pDst, dstStep, roi, code);
#endif
    return vekStsNoErr;
}

// Column kernel (SSE2) or router (SIMD builds): 13 three rows, any other code five.
template <class T>
void vertKernel(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height, int code) {
#if VEK_LEVEL == 0
    (code == vekMedianMask1x3 ? medianLine<T, 3, false>
                              : medianLine<T, 5, false>)(pSrc, kernelStep<T>(srcStep), pDst,
                                                         kernelStep<T>(dstStep), width, height);
#else
    (code == vekMedianMask1x3 ? SimdNames<T>::k1x3 : SimdNames<T>::k1x5)(pSrc, srcStep, pDst, dstStep, width,
                                                                         height);
#endif
}

// Column function (13: three rows, 15: five).
template <class T>
VekStatus vertFn(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int code) {
    const VekStatus st =
        lineChecks(pSrc, srcStep, pDst, dstStep, roi, code, vekMedianMask1x3, vekMedianMask1x5);
    if (st != vekStsNoErr) return st;
    vertKernel(pSrc, srcStep, pDst, dstStep, roi.width, roi.height, code);
    return vekStsNoErr;
}

// Square-mask function (33: 3x3, any other code 5x5).
template <class T>
VekStatus sqrFn(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int code) {
#if VEK_LEVEL == 0
    squareScalar(pSrc, kernelStep<T>(srcStep), pDst, kernelStep<T>(dstStep), roi.width, roi.height, code);
#else
    SimdNames<T>::sqrRouter(pSrc, srcStep, pDst, dstStep, roi, code);
#endif
    return vekStsNoErr;
}

#if VEK_LEVEL >= 1
// The vector square kernels load only columns of the window parts at any step the entries accept
// (overlapping rows included), so the router needs no exact-reading detour.
template <class T>
void routerSqr(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int code) {
    (code == vekMedianMask3x3 ? SimdNames<T>::k3x3 : SimdNames<T>::k5x5)(pSrc, srcStep, pDst, dstStep,
                                                                         roi.width, roi.height);
}
template <class T>
void routerHoriz(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int code) {
    (code == vekMedianMask3x1 ? SimdNames<T>::k3x1 : SimdNames<T>::k5x1)(pSrc, srcStep, pDst, dstStep,
                                                                         roi.width, roi.height);
}
#endif

template <class T>
VekStatus comFn(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, VekImageSize mask,
                int channels, int skip) {
    if constexpr (sizeof(T) == 1)
        return com8u(pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip);
    else
        return com16(pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip);
}

// The routed functions of one element type, as the entry reaches them (VEK_MEDIAN_FUNCTIONS).
template <class T> struct Routes;

// The tests every median entry makes, in this order, before anything is read or written. No step is
// compared with the row, and no 16-bit or 32-bit step need be a multiple of the element size.
inline VekStatus entryChecks(const void* pSrc, int srcStep, const void* pDst, int dstStep, VekImageSize roi,
                             VekImageSize mask, VekImagePoint anchor) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return vekStsSizeErr;
    if (srcStep <= 0 || dstStep <= 0) return vekStsStepErr;
    const int w = mask.width, h = mask.height;
    if (w <= 0 || h <= 0 || !(w & 1) || !(h & 1)) return vekStsMaskSizeErr;
    if (anchor.x < 0 || anchor.x >= w || anchor.y < 0 || anchor.y >= h) return vekStsAnchorErr;
    return vekStsNoErr;
}

// Work from which a median is cut into row parts, in units of an 8u 3x3 output (about 0.35 ns): output
// pixels times the mask area over 9 for the fixed-shape kernels, doubled for 16-bit and tripled for 32f
// data, and 8 times the mask height for the 8u histogram kernel (the 32f entry weighs its own kernels).
// From about 0.35 ms on one thread; below, a fork costs more than the rows it shares out.
constexpr int64_t kSplitWork = 1048576;

// Runs route(src, dst, rows) over the region's rows, in row parts on the threads when the work pays and
// both steps hold whole elements (every kernel then moves by the step); each part's kernel starts its
// window state afresh at its first row (so one part per thread: a finer cut rebuilds more windows), and
// the parts' statuses combine as a row loop's would.
template <class T, class U, class Route>
inline VekStatus routeRows(const U* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int64_t cost,
                           Route route) {
    const bool whole =
        srcStep % static_cast<int>(sizeof(T)) == 0 && dstStep % static_cast<int>(sizeof(T)) == 0;
    const int64_t work = mulSat(mulSat(roi.width, roi.height), cost);
    const int parts = whole ? split::partsFor(roi.height, 1, work, kSplitWork, 1) : 1;
    if (parts == 1) return route(pSrc, pDst, roi);
    VekStatus statuses[split::kMaxParts];
    for (int k = 0; k < parts; ++k)
        statuses[k] = vekStsNoErr;
    split::forEvenParts(roi.height, 1, parts, [&](int first, int rows, int slot) {
        statuses[slot] =
            route(byteOffset(pSrc, static_cast<ptrdiff_t>(first) * srcStep),
                  byteOffset(pDst, static_cast<ptrdiff_t>(first) * dstStep), VekImageSize{roi.width, rows});
    });
    return split::firstStatus(statuses, parts);
}

// Argument tests, anchor moves and routing of the 8u, 16s and 16u entries.
template <class T>
VekStatus medianEntry(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, VekImageSize mask,
                      VekImagePoint anchor) {
    const VekStatus st = entryChecks(pSrc, srcStep, pDst, dstStep, roi, mask, anchor);
    if (st != vekStsNoErr) return st;
    const int w = mask.width, h = mask.height;
    const ptrdiff_t P = pitch<T>(srcStep);
    const T* centred = pSrc + ((w >> 1) - anchor.x) + ((h >> 1) - anchor.y) * P;
    using R = Routes<T>;
    auto rows = [&](const T* from, int64_t cost, auto route) {
        return routeRows(from, srcStep, pDst, dstStep, roi, cost, route);
    };
    const int64_t fixedCost = (static_cast<int64_t>(w) * h + 8) / 9 * (sizeof(T) == 1 ? 1 : 2);
    if (w == 1 && h == 1)
        return rows(pSrc, 1,
                    [&](const T* s, T* d, VekImageSize r) { return R::copy(s, srcStep, d, dstStep, r); });
    const int code = 10 * w + h;
    if ((w == 3 || w == 5) && h == 1)
        return rows(centred, fixedCost, [&](const T* s, T* d, VekImageSize r) {
            return R::horiz(s, srcStep, d, dstStep, r, code);
        });
    if (w == 1 && (h == 3 || h == 5))
        return rows(centred, fixedCost, [&](const T* s, T* d, VekImageSize r) {
            return R::vert(s, srcStep, d, dstStep, r, code);
        });
    if ((w == 3 && h == 3) || (w == 5 && h == 5))
        return rows(centred, fixedCost, [&](const T* s, T* d, VekImageSize r) {
            return R::sqr(s, srcStep, d, dstStep, r, code);
        });
    const T* topLeft = centred - (w >> 1) - (h >> 1) * P;
    // The general 16-bit median splits its rows itself.
    if constexpr (sizeof(T) != 1) return R::com(topLeft, srcStep, pDst, dstStep, roi, mask, 1, 0);
    return rows(topLeft, 8 * static_cast<int64_t>(h), [&](const T* s, T* d, VekImageSize r) {
        return R::com(s, srcStep, d, dstStep, r, mask, 1, 0);
    });
}

} // namespace median
VEK_NS_END

// The C names of median.h's lists, each forwarding to its template, and the members naming them.
#define VEK_MEDIAN_DEFINE(v, R, name, params, args, impl, member)                                            \
    extern "C" R VEK_V(name) params {                                                                        \
        return vek::VEK_VARIANT::median::impl args;                                                          \
    }
#define VEK_MEDIAN_MEMBER(v, R, name, params, args, impl, member) static constexpr auto member = &VEK_V(name);

// The fixed-shape kernels and routers of one element type in a SIMD build.
#define VEK_MEDIAN_SIMD_NAMES(T, t)                                                                          \
    template <> struct vek::VEK_VARIANT::median::SimdNames<T> {                                              \
        VEK_MEDIAN_SIMD_LIST(VEK_MEDIAN_MEMBER, _, T, t)                                                     \
        static constexpr auto k3x3 = &VEK_V(ownvekiFilterMedian_##t##_C1R_3x3);                              \
        static constexpr auto k5x5 = &VEK_V(ownvekiFilterMedian_##t##_C1R_5x5);                              \
        static constexpr auto k3x1 = &VEK_V(ownvekiFilterMedianHoriz_##t##_C1R_3x1);                         \
        static constexpr auto k5x1 = &VEK_V(ownvekiFilterMedianHoriz_##t##_C1R_5x1);                         \
        static constexpr auto k1x3 = &VEK_V(ownvekiFilterMedianVert_##t##_1x3);                              \
        static constexpr auto k1x5 = &VEK_V(ownvekiFilterMedianVert_##t##_1x5);                              \
    };                                                                                                       \
    VEK_MEDIAN_SIMD_LIST(VEK_MEDIAN_DEFINE, _, T, t)

// The C names of one integer element type in every build, and the Routes the entry reaches them by.
#define VEK_MEDIAN_FUNCTIONS(T, t, copyFn)                                                                   \
    VEK_MEDIAN_INT_LIST(VEK_MEDIAN_DEFINE, _, T, t)                                                          \
    template <> struct vek::VEK_VARIANT::median::Routes<T> {                                                 \
        static constexpr auto copy = &copyFn;                                                                \
        VEK_MEDIAN_INT_LIST(VEK_MEDIAN_MEMBER, _, T, t)                                                      \
    };

// The band kernel of the threaded general 16-bit median (u8, y8).
#define VEK_MEDIAN_BAND_KERNEL(T, t) VEK_MEDIAN_BAND_LIST(VEK_MEDIAN_DEFINE, _, T, t)
