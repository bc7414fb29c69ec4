// The one-channel vector median kernels of the SIMD builds: (pSrc at the window's centre for the first
// destination pixel, srcStep, pDst, dstStep, width, height), steps in bytes, width and height at least 1.
#pragma once

#include "core/internal.h"

#define VEK_MEDIAN_VEC_KERNEL(v, T, name)                                                                    \
    VEK_INTERNAL void v##_##name(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height);
#define VEK_MEDIAN_VEC_TYPE(v, T, t)                                                                         \
    VEK_MEDIAN_VEC_KERNEL(v, T, ownvekiFilterMedianHoriz_##t##_C1R_3x1)                                      \
    VEK_MEDIAN_VEC_KERNEL(v, T, ownvekiFilterMedianHoriz_##t##_C1R_5x1)                                      \
    VEK_MEDIAN_VEC_KERNEL(v, T, ownvekiFilterMedianVert_##t##_1x3)                                           \
    VEK_MEDIAN_VEC_KERNEL(v, T, ownvekiFilterMedianVert_##t##_1x5)                                           \
    VEK_MEDIAN_VEC_KERNEL(v, T, ownvekiFilterMedian_##t##_C1R_3x3)                                           \
    VEK_MEDIAN_VEC_KERNEL(v, T, ownvekiFilterMedian_##t##_C1R_5x5)
#define VEK_DECLARE_MEDIAN_VEC(v)                                                                            \
    VEK_MEDIAN_VEC_TYPE(v, Vek8u, 8u)                                                                        \
    VEK_MEDIAN_VEC_TYPE(v, Vek16s, 16s)                                                                      \
    VEK_MEDIAN_VEC_TYPE(v, Vek16u, 16u)
VEK_DECLARE_MEDIAN_VEC(m7)
VEK_DECLARE_MEDIAN_VEC(u8)
VEK_DECLARE_MEDIAN_VEC(y8)
#undef VEK_DECLARE_MEDIAN_VEC
#undef VEK_MEDIAN_VEC_TYPE
#undef VEK_MEDIAN_VEC_KERNEL
