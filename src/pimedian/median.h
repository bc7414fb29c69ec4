// Internal routines of the median filters, per variant: row and column functions, square-mask dispatch,
// the routers and fixed-shape kernels of the SIMD builds, and the general kernels.
#pragma once

#include "core/internal.h"
#include "pimedian/median_mc.h"

// Mask codes of the row, column and square functions: ten times the mask width plus its height.
enum : int {
    vekMedianMask3x1 = 31,
    vekMedianMask5x1 = 51,
    vekMedianMask1x3 = 13,
    vekMedianMask1x5 = 15,
    vekMedianMask3x3 = 33,
    vekMedianMask5x5 = 55,
};

// The internal C names, one entry each: X(v, result, name, parameters, arguments, impl, member), where impl
// is the template of median_entry.h that implements the name and member the name the entry reaches it by
// (Routes, SimdNames).
#define VEK_MEDIAN_LINE_PARAMS(T)                                                                            \
    (const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, int code)
#define VEK_MEDIAN_LINE_ARGS (pSrc, srcStep, pDst, dstStep, roi, code)

// Row and column functions, square-mask dispatch and general kernels of one integer type, in every build.
#define VEK_MEDIAN_INT_LIST(X, v, T, t)                                                                      \
    X(v, VekStatus, vekiFilterMedianHoriz_##t##_C1R, VEK_MEDIAN_LINE_PARAMS(T), VEK_MEDIAN_LINE_ARGS,        \
      horizFn, horiz)                                                                                        \
    X(v, VekStatus, vekiFilterMedianVert_##t##_C1R, VEK_MEDIAN_LINE_PARAMS(T), VEK_MEDIAN_LINE_ARGS, vertFn, \
      vert)                                                                                                  \
    X(v, VekStatus, ownvekiFilterMedianSqr_##t##_C1R, VEK_MEDIAN_LINE_PARAMS(T), VEK_MEDIAN_LINE_ARGS,       \
      sqrFn, sqr)                                                                                            \
    X(v, VekStatus, ownvekiFilterMedianCom_##t,                                                              \
      (const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, VekImageSize mask, int channels,  \
       int skip),                                                                                            \
      (pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip), comFn, com)                                 \
    X(v, void, ownvekiFilterMedianVert_##t,                                                                  \
      (const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height, int code),                   \
      (pSrc, srcStep, pDst, dstStep, width, height, code), vertKernel, vertKernel)

// The routers of the SIMD builds (m7, u8, y8); their fixed-shape kernels are listed in median_mc.h.
#define VEK_MEDIAN_SIMD_LIST(X, v, T, t)                                                                     \
    X(v, void, ownvekiFilterMedian_##t##_C1R, VEK_MEDIAN_LINE_PARAMS(T), VEK_MEDIAN_LINE_ARGS, routerSqr,    \
      sqrRouter)                                                                                             \
    X(v, void, ownvekiFilterMedianHoriz_##t##_C1R, VEK_MEDIAN_LINE_PARAMS(T), VEK_MEDIAN_LINE_ARGS,          \
      routerHoriz, horizRouter)

// The threaded drivers' band kernel of the general 16-bit median (u8, y8).
#define VEK_MEDIAN_BAND_LIST(X, v, T, t)                                                                     \
    X(v, VekStatus, ownvekiFilterMedianComKrn_##t,                                                           \
      (const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, VekImageSize mask, int channels,  \
       int skip, Vek32s* pBuffer),                                                                           \
      (pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip, pBuffer), comBand, comBand)

#define VEK_MEDIAN_DECLARE(v, R, name, params, args, impl, member) VEK_INTERNAL R v##_##name params;

#define VEK_DECLARE_MEDIAN(v)                                                                                \
    VEK_MEDIAN_INT_LIST(VEK_MEDIAN_DECLARE, v, Vek8u, 8u)                                                    \
    VEK_MEDIAN_INT_LIST(VEK_MEDIAN_DECLARE, v, Vek16s, 16s)                                                  \
    VEK_MEDIAN_INT_LIST(VEK_MEDIAN_DECLARE, v, Vek16u, 16u)                                                  \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianCom_32f(const Vek32f* pSrc, int srcStep, Vek32f* pDst,     \
                                                          int dstStep, VekImageSize dstRoiSize,              \
                                                          VekImageSize maskSize);                            \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianSqr_32f_C1R_3x3(                                           \
        const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize dstRoiSize);                \
    VEK_INTERNAL void v##_ownSort_32f(Vek32f* values, int n);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_MEDIAN)

#define VEK_DECLARE_MEDIAN_SIMD(v)                                                                           \
    VEK_MEDIAN_SIMD_LIST(VEK_MEDIAN_DECLARE, v, Vek8u, 8u)                                                   \
    VEK_MEDIAN_SIMD_LIST(VEK_MEDIAN_DECLARE, v, Vek16s, 16s)                                                 \
    VEK_MEDIAN_SIMD_LIST(VEK_MEDIAN_DECLARE, v, Vek16u, 16u)
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_MEDIAN_SIMD)

#define VEK_DECLARE_MEDIAN_BAND(v)                                                                           \
    VEK_MEDIAN_BAND_LIST(VEK_MEDIAN_DECLARE, v, Vek16s, 16s)                                                 \
    VEK_MEDIAN_BAND_LIST(VEK_MEDIAN_DECLARE, v, Vek16u, 16u)
VEK_FOR_EACH_SSSE3_VARIANT(VEK_DECLARE_MEDIAN_BAND)

#undef VEK_DECLARE_MEDIAN_BAND
#undef VEK_DECLARE_MEDIAN_SIMD
#undef VEK_DECLARE_MEDIAN
