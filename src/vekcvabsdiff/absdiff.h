// Absolute-difference row kernels (two images, and an image and a constant) and the entries' helpers.
// Kernels take steps in bytes and counts as pointer-sized integers and check nothing.
#pragma once

#include "core/internal.h"

#include <cstddef>
#include <cstdint>

// Declares, once per SIMD variant, the row kernels that write the absolute difference of two
// images or of an image and a constant, along with helpers declared by variant. Plain kernels
// store normally; their _B twins, present for 16u and 32f only, take the same arguments and use
// streaming stores. The kernels return nothing, so null pointers, sizes and steps have to be
// settled before the call. Height comes before width, and both are intptr_t, so swapping them
// compiles silently. Integer constants arrive as an int, the 32f one through a pointer. The Cache
// entries instead take int steps and a VekImageSize, and return a status.
#define VEK_DECLARE_ABSDIFF_KERNELS(v)                                                                       \
    VEK_INTERNAL void v##_ownAbsDiff_8u_C1R_M7(const Vek8u* pSrc1, intptr_t src1Step, const Vek8u* pSrc2,    \
                                               intptr_t src2Step, Vek8u* pDst, intptr_t dstStep,             \
                                               intptr_t height, intptr_t width);                             \
    VEK_INTERNAL void v##_ownAbsDiff_16u_C1R_M7(const Vek16u* pSrc1, intptr_t src1Step, const Vek16u* pSrc2, \
                                                intptr_t src2Step, Vek16u* pDst, intptr_t dstStep,           \
                                                intptr_t height, intptr_t width);                            \
    VEK_INTERNAL void v##_ownAbsDiff_16u_C1R_M7_B(const Vek16u* pSrc1, intptr_t src1Step,                    \
                                                  const Vek16u* pSrc2, intptr_t src2Step, Vek16u* pDst,      \
                                                  intptr_t dstStep, intptr_t height, intptr_t width);        \
    VEK_INTERNAL void v##_ownAbsDiff_32f_C1R_M7(const Vek32f* pSrc1, intptr_t src1Step, const Vek32f* pSrc2, \
                                                intptr_t src2Step, Vek32f* pDst, intptr_t dstStep,           \
                                                intptr_t height, intptr_t width);                            \
    VEK_INTERNAL void v##_ownAbsDiff_32f_C1R_M7_B(const Vek32f* pSrc1, intptr_t src1Step,                    \
                                                  const Vek32f* pSrc2, intptr_t src2Step, Vek32f* pDst,      \
                                                  intptr_t dstStep, intptr_t height, intptr_t width);        \
    VEK_INTERNAL void v##_ownAbsDiffC_8u_C1R_M7(const Vek8u* pSrc, intptr_t srcStep, Vek8u* pDst,            \
                                                intptr_t dstStep, intptr_t height, intptr_t width,           \
                                                int value);                                                  \
    VEK_INTERNAL void v##_ownAbsDiffC_16u_C1R_M7(const Vek16u* pSrc, intptr_t srcStep, Vek16u* pDst,         \
                                                 intptr_t dstStep, intptr_t height, intptr_t width,          \
                                                 int value);                                                 \
    VEK_INTERNAL void v##_ownAbsDiffC_16u_C1R_M7_B(const Vek16u* pSrc, intptr_t srcStep, Vek16u* pDst,       \
                                                   intptr_t dstStep, intptr_t height, intptr_t width,        \
                                                   int value);                                               \
    VEK_INTERNAL void v##_ownAbsDiffC_32f_C1R_M7(const Vek32f* pSrc, intptr_t srcStep, Vek32f* pDst,         \
                                                 intptr_t dstStep, intptr_t height, intptr_t width,          \
                                                 const Vek32f* pValue);                                      \
    VEK_INTERNAL void v##_ownAbsDiffC_32f_C1R_M7_B(const Vek32f* pSrc, intptr_t srcStep, Vek32f* pDst,       \
                                                   intptr_t dstStep, intptr_t height, intptr_t width,        \
                                                   const Vek32f* pValue);                                    \
    /* Non-zero when a band of `bytes` bytes (over the three images) gets the non-temporal kernel. */        \
    VEK_INTERNAL int v##_ownAbsDiffStreams(int64_t bytes, int cacheSize);                                    \
    /* The entries with the largest cache's size fed in instead of queried (the exports pass the query's).   \
     */                                                                                                      \
    VEK_INTERNAL VekStatus v##_ownAbsDiffCache_16u_C1R(const Vek16u* pSrc1, int src1Step,                    \
                                                       const Vek16u* pSrc2, int src2Step, Vek16u* pDst,      \
                                                       int dstStep, VekImageSize roiSize, int cacheSize);    \
    VEK_INTERNAL VekStatus v##_ownAbsDiffCache_32f_C1R(const Vek32f* pSrc1, int src1Step,                    \
                                                       const Vek32f* pSrc2, int src2Step, Vek32f* pDst,      \
                                                       int dstStep, VekImageSize roiSize, int cacheSize);
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_ABSDIFF_KERNELS)
#undef VEK_DECLARE_ABSDIFF_KERNELS

#define VEK_DECLARE_ABSDIFF_PLAN(v)                                                                          \
    /* Rows of thread t in a team of n: the first row through *pFirst, the count returned. */                \
    VEK_INTERNAL int v##_ownAbsDiffBand(int height, int n, int t, int* pFirst);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_ABSDIFF_PLAN)
#undef VEK_DECLARE_ABSDIFF_PLAN
