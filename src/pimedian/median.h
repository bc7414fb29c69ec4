// Internal routines of the median filters, per variant: row and column functions, square-mask dispatch,
// the routers and fixed-shape kernels of the SIMD builds, and the general kernels.
#pragma once

#include "core/internal.h"

// Row and column functions, square-mask dispatch and general kernels of one integer element type.
#define VEK_DECLARE_MEDIAN_INT(v, T, t)                                                                      \
    VEK_INTERNAL VekStatus v##_vekiFilterMedianHoriz_##t##_C1R(                                              \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize dstRoiSize, int maskCode);            \
    VEK_INTERNAL VekStatus v##_vekiFilterMedianVert_##t##_C1R(                                               \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize dstRoiSize, int maskCode);            \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianSqr_##t##_C1R(                                             \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize dstRoiSize, int maskCode);            \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianCom_##t(const T* pSrc, int srcStep, T* pDst, int dstStep,  \
                                                          VekImageSize dstRoiSize, VekImageSize maskSize,    \
                                                          int channels, int skip);

// The routers and fixed-shape kernels of the SIMD builds (m7, u8, y8).
#define VEK_DECLARE_MEDIAN_SIMD(v, T, t)                                                                     \
    VEK_INTERNAL void v##_ownvekiFilterMedian_##t##_C1R(const T* pSrc, int srcStep, T* pDst, int dstStep,    \
                                                        VekImageSize dstRoiSize, int maskCode);              \
    VEK_INTERNAL void v##_ownvekiFilterMedianHoriz_##t##_C1R(                                                \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize dstRoiSize, int maskCode);            \
    VEK_INTERNAL void v##_ownvekiFilterMedian_##t##_C1R_3x3(const T* pSrc, int srcStep, T* pDst,             \
                                                            int dstStep, int width, int height);             \
    VEK_INTERNAL void v##_ownvekiFilterMedian_##t##_C1R_5x5(const T* pSrc, int srcStep, T* pDst,             \
                                                            int dstStep, int width, int height);             \
    VEK_INTERNAL void v##_ownvekiFilterMedianHoriz_##t##_C1R_3x1(const T* pSrc, int srcStep, T* pDst,        \
                                                                 int dstStep, int width, int height);        \
    VEK_INTERNAL void v##_ownvekiFilterMedianHoriz_##t##_C1R_5x1(const T* pSrc, int srcStep, T* pDst,        \
                                                                 int dstStep, int width, int height);        \
    VEK_INTERNAL void v##_ownvekiFilterMedianVert_##t##_1x3(const T* pSrc, int srcStep, T* pDst,             \
                                                            int dstStep, int width, int height);             \
    VEK_INTERNAL void v##_ownvekiFilterMedianVert_##t##_1x5(const T* pSrc, int srcStep, T* pDst,             \
                                                            int dstStep, int width, int height);

// The threaded drivers' band kernel of the general 16-bit median (u8, y8).
#define VEK_DECLARE_MEDIAN_KRN(v, T, t)                                                                      \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianComKrn_##t(                                                \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize dstRoiSize, VekImageSize maskSize,    \
        int channels, int skip, Vek32s* pBuffer);

#define VEK_DECLARE_MEDIAN(v)                                                                                \
    VEK_DECLARE_MEDIAN_INT(v, Vek8u, 8u)                                                                     \
    VEK_DECLARE_MEDIAN_INT(v, Vek16s, 16s)                                                                   \
    VEK_DECLARE_MEDIAN_INT(v, Vek16u, 16u)                                                                   \
    VEK_INTERNAL void v##_ownvekiFilterMedianVert_8u(const Vek8u* pSrc, int srcStep, Vek8u* pDst,            \
                                                     int dstStep, int width, int height, int maskCode);      \
    VEK_INTERNAL void v##_ownvekiFilterMedianVert_16s(const Vek16s* pSrc, int srcStep, Vek16s* pDst,         \
                                                      int dstStep, int width, int height, int maskCode);     \
    VEK_INTERNAL void v##_ownvekiFilterMedianVert_16u(const Vek16u* pSrc, int srcStep, Vek16u* pDst,         \
                                                      int dstStep, int width, int height, int maskCode);     \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianCom_32f(const Vek32f* pSrc, int srcStep, Vek32f* pDst,     \
                                                          int dstStep, VekImageSize dstRoiSize,              \
                                                          VekImageSize maskSize);                            \
    VEK_INTERNAL VekStatus v##_ownvekiFilterMedianSqr_32f_C1R_3x3(                                           \
        const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, VekImageSize dstRoiSize);                \
    VEK_INTERNAL void v##_ownSort_32f(Vek32f* values, int n);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_MEDIAN)

#define VEK_DECLARE_MEDIAN_SIMD_ALL(v)                                                                       \
    VEK_DECLARE_MEDIAN_SIMD(v, Vek8u, 8u)                                                                    \
    VEK_DECLARE_MEDIAN_SIMD(v, Vek16s, 16s)                                                                  \
    VEK_DECLARE_MEDIAN_SIMD(v, Vek16u, 16u)
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_MEDIAN_SIMD_ALL)

VEK_DECLARE_MEDIAN_KRN(u8, Vek16s, 16s)
VEK_DECLARE_MEDIAN_KRN(u8, Vek16u, 16u)
VEK_DECLARE_MEDIAN_KRN(y8, Vek16s, 16s)
VEK_DECLARE_MEDIAN_KRN(y8, Vek16u, 16u)

#undef VEK_DECLARE_MEDIAN_SIMD_ALL
#undef VEK_DECLARE_MEDIAN
#undef VEK_DECLARE_MEDIAN_KRN
#undef VEK_DECLARE_MEDIAN_SIMD
#undef VEK_DECLARE_MEDIAN_INT
