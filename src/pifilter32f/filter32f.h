// Internal kernels of the float-kernel filters, per SIMD build (m7, u8, y8): the integer fast paths and
// their row kernels (one, three and four interleaved channels), and the float fast paths.
#pragma once

#include "core/internal.h"

#include <cstddef>
// Accumulators need no clearing. The A kernel overwrites pAcc at rowIndex 0 and adds at other
// indices; the B kernel adds to pAcc0 and overwrites pAcc1 only at rowIndex 1. len counts
// elements, not pixels, and each tap fills four floats. Taps and accumulators must be 16-byte
// aligned. kw must be at least 3, since the first pass takes four taps unless kw is 3 or 5.
#define VEK_DECLARE_FILTER_ROWS(v, T, t, C)                                                                  \
    VEK_INTERNAL void v##_ownAFilterRow32f_##t##_##C(const T* pSrc, Vek32f* pAcc, ptrdiff_t len,             \
                                                     const Vek32f* pTaps, int kw, int rowIndex);             \
    VEK_INTERNAL void v##_ownBFilterRow32f_##t##_##C(const T* pSrc, Vek32f* pAcc0, Vek32f* pAcc1,            \
                                                     ptrdiff_t len, const Vek32f* pTaps0,                    \
                                                     const Vek32f* pTaps1, int kw, int rowIndex);

// A negative status sends the caller to the direct loop, and it is returned before pDst is
// written. slot holds 4 * kw * kh tap floats, then two rows of the width rounded up to 4: a 3x3
// kernel at width 18 needs 36 + 20 + 20 = 76.
#define VEK_DECLARE_FILTER_CFAST(v, T, t)                                                                    \
    VEK_INTERNAL VekStatus v##_ownCFilter32f_##t##_C1R(                                                      \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roiSize, const Vek32f* pKernel,       \
        VekImageSize kernelSize, VekImagePoint anchor, Vek32f* slot);

// Unlike the integer path, pSrc is the top left of the first window and pKernelLast is read
// backwards. pTapBuf needs 4 * kw * kh floats on a 16-byte boundary. Returns 1 when done; 0 can
// follow rows already written, so the caller must redo the whole band.
#define VEK_DECLARE_FILTER_FLOAT(v, C)                                                                       \
    VEK_INTERNAL int v##_owniFilter_32f_##C(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,      \
                                            int width, int height, const Vek32f* pKernelLast, int kw,        \
                                            int kh, Vek32f* pTapBuf);

// AC4R leaves every fourth destination element unchanged.
#define VEK_DECLARE_FILTER32F(v)                                                                             \
    VEK_DECLARE_FILTER_ROWS(v, Vek8u, 8u, C1R)                                                               \
    VEK_DECLARE_FILTER_ROWS(v, Vek16s, 16s, C1R)                                                             \
    VEK_DECLARE_FILTER_ROWS(v, Vek16u, 16u, C1R)                                                             \
    VEK_DECLARE_FILTER_ROWS(v, Vek8u, 8u, C3R)                                                               \
    VEK_DECLARE_FILTER_ROWS(v, Vek16s, 16s, C3R)                                                             \
    VEK_DECLARE_FILTER_ROWS(v, Vek16u, 16u, C3R)                                                             \
    VEK_DECLARE_FILTER_ROWS(v, Vek8u, 8u, C4R)                                                               \
    VEK_DECLARE_FILTER_ROWS(v, Vek16s, 16s, C4R)                                                             \
    VEK_DECLARE_FILTER_ROWS(v, Vek16u, 16u, C4R)                                                             \
    VEK_DECLARE_FILTER_CFAST(v, Vek8u, 8u)                                                                   \
    VEK_DECLARE_FILTER_CFAST(v, Vek16s, 16s)                                                                 \
    VEK_DECLARE_FILTER_CFAST(v, Vek16u, 16u)                                                                 \
    VEK_DECLARE_FILTER_FLOAT(v, C1R)                                                                         \
    VEK_DECLARE_FILTER_FLOAT(v, C3R)                                                                         \
    VEK_DECLARE_FILTER_FLOAT(v, C4R)                                                                         \
    VEK_DECLARE_FILTER_FLOAT(v, AC4R)
// The helper macros expand here, so their #undef lines must stay below.
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_FILTER32F)
#undef VEK_DECLARE_FILTER32F
#undef VEK_DECLARE_FILTER_FLOAT
#undef VEK_DECLARE_FILTER_CFAST
#undef VEK_DECLARE_FILTER_ROWS
