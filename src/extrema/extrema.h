// Running extrema: element-wise maximum and minimum of two vectors and the maximum and minimum over a window
// sliding along a row, one copy per build, called by name from the same build. For 32f the operand order of
// every comparison decides which operand wins equal values (+0, -0) and NaN: see extrema_ops.h.
#pragma once

#include "core/internal.h"

#include <cstdint>

#define VEK_DECLARE_EXTREMA(v)                                                                               \
    /* pDst[i] = max/min(pSrc1[i], pSrc2[i]); nothing checked, len <= 0 touches nothing. pDst may be */      \
    /* pSrc1 or pSrc2. 32f: mx keeps pSrc1 on equal values and NaN, the SIMD builds keep pSrc2. */           \
    VEK_INTERNAL VekStatus v##_veksMaxEvery_8u(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst,          \
                                               int len);                                                     \
    VEK_INTERNAL VekStatus v##_veksMinEvery_8u(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst,          \
                                               int len);                                                     \
    VEK_INTERNAL VekStatus v##_veksMaxEvery_32f(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst,      \
                                                int len);                                                    \
    VEK_INTERNAL VekStatus v##_veksMinEvery_32f(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst,      \
                                                int len);                                                    \
    /* pSrcDst[i] = max/min(pSrc[i], pSrcDst[i]); null pointers, then len <= 0, are reported. 32f: */        \
    /* pSrcDst is kept on equal values and NaN in every build. */                                            \
    VEK_INTERNAL VekStatus v##_veksMaxEvery_8u_I(const Vek8u* pSrc, Vek8u* pSrcDst, int len);                \
    VEK_INTERNAL VekStatus v##_veksMinEvery_8u_I(const Vek8u* pSrc, Vek8u* pSrcDst, int len);                \
    VEK_INTERNAL VekStatus v##_veksMaxEvery_32f_I(const Vek32f* pSrc, Vek32f* pSrcDst, int len);             \
    VEK_INTERNAL VekStatus v##_veksMinEvery_32f_I(const Vek32f* pSrc, Vek32f* pSrcDst, int len);             \
    /* Row extrema (pSrc, pDst, len, maskSize, anchor): pDst[i] = max/min of pSrc[j] for j from */           \
    /* i - anchor to i - anchor + maskSize - 1, clipped to the row. The rows must not overlap. */            \
    /* The three-wide forms need maskSize 3 and anchor 1; len >= 1. */                                       \
    VEK_INTERNAL void v##_ownFilterMaxRow03_8u_C1R(const Vek8u* pSrc, Vek8u* pDst, int len, int maskSize,    \
                                                   int anchor);                                              \
    VEK_INTERNAL void v##_ownFilterMinRow03_8u_C1R(const Vek8u* pSrc, Vek8u* pDst, int len, int maskSize,    \
                                                   int anchor);                                              \
    VEK_INTERNAL void v##_ownFilterMaxRow03_32f_C1R(const Vek32f* pSrc, Vek32f* pDst, int len, int maskSize, \
                                                    int anchor);                                             \
    VEK_INTERNAL void v##_ownFilterMinRow03_32f_C1R(const Vek32f* pSrc, Vek32f* pDst, int len, int maskSize, \
                                                    int anchor);                                             \
    /* Any window: maskSize >= 2, 0 <= anchor < maskSize, len >= 1. */                                       \
    VEK_INTERNAL void v##_ownFilterMaxRowVH_8u_C1R(const Vek8u* pSrc, Vek8u* pDst, int len, int maskSize,    \
                                                   int anchor);                                              \
    VEK_INTERNAL void v##_ownFilterMinRowVH_8u_C1R(const Vek8u* pSrc, Vek8u* pDst, int len, int maskSize,    \
                                                   int anchor);                                              \
    VEK_INTERNAL void v##_ownFilterMaxRowVH_32f_C1R(const Vek32f* pSrc, Vek32f* pDst, int len, int maskSize, \
                                                    int anchor);                                             \
    VEK_INTERNAL void v##_ownFilterMinRowVH_32f_C1R(const Vek32f* pSrc, Vek32f* pDst, int len, int maskSize, \
                                                    int anchor);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_EXTREMA)
#undef VEK_DECLARE_EXTREMA

#define VEK_DECLARE_EXTREMA_KERNELS(v)                                                                       \
    /* The unchecked in-place kernels of the SIMD builds (len >= 1 for 32f; 0 does nothing for 8u, 16u). */  \
    VEK_INTERNAL void v##_ownps_MaxEvery_8u_I(const Vek8u* pSrc, Vek8u* pSrcDst, uint32_t len);              \
    VEK_INTERNAL void v##_ownps_MinEvery_8u_I(const Vek8u* pSrc, Vek8u* pSrcDst, uint32_t len);              \
    VEK_INTERNAL void v##_ownps_MaxEvery_16u_I(const Vek16u* pSrc, Vek16u* pSrcDst, uint32_t len);           \
    VEK_INTERNAL void v##_ownps_MinEvery_16u_I(const Vek16u* pSrc, Vek16u* pSrcDst, uint32_t len);           \
    VEK_INTERNAL void v##_ownps_MaxEvery_32f_I(const Vek32f* pSrc, Vek32f* pSrcDst, uint32_t len);           \
    VEK_INTERNAL void v##_ownps_MinEvery_32f_I(const Vek32f* pSrc, Vek32f* pSrcDst, uint32_t len);
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_EXTREMA_KERNELS)
#undef VEK_DECLARE_EXTREMA_KERNELS
