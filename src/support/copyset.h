// Image copy and fill, byte-vector fill: the per-variant entries other families call.
#pragma once

#include "core/internal.h"

#define VEK_DECLARE_COPYSET(v)                                                                               \
    VEK_INTERNAL VekStatus v##_vekiCopy_8u_C1R(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,     \
                                               VekImageSize roiSize);                                        \
    VEK_INTERNAL VekStatus v##_vekiCopy_16s_C1R(const Vek16s* pSrc, int srcStep, Vek16s* pDst, int dstStep,  \
                                                VekImageSize roiSize);                                       \
    VEK_INTERNAL VekStatus v##_vekiSet_8u_C1R(Vek8u value, Vek8u* pDst, int dstStep, VekImageSize roiSize);  \
    VEK_INTERNAL VekStatus v##_vekiSet_16s_C1R(Vek16s value, Vek16s* pDst, int dstStep,                      \
                                               VekImageSize roiSize);                                        \
    VEK_INTERNAL VekStatus v##_veksSet_8u(Vek8u value, Vek8u* pDst, int len);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_COPYSET)
#undef VEK_DECLARE_COPYSET

#include <cstddef>

#include "core/core.h"

// Descriptor table of the copy's and the byte fill's own leaf-2 lookup: {descriptor, size code}, zero-ended.
// A size code c is (c >> 4) << ((c & 15) + 18) bytes.
VEK_INTERNAL const Vek8u TableCacheSize[44][2];
// Largest cache named by leaf 2 of a vendor-checked processor, through TableCacheSize; -1 when none.
VEK_INTERNAL int ownGetCacheSizeCopy(VekCpuidFn cpuid);
// Store decisions, fed sizes so that every branch is reachable on any processor.
VEK_INTERNAL int ownCopyStreams(size_t total, int cacheSize);
VEK_INTERNAL int ownSet8uNonTemporal(size_t total, VekStatus cacheStatus, int cacheSize);
VEK_INTERNAL int ownsSetNonTemporal(size_t rest, int cacheSize);

// Run kernels of the SIMD builds; lengths are in bytes.
#define VEK_DECLARE_COPYSET_KERNELS(v)                                                                       \
    VEK_INTERNAL void v##_owniCopy_8u_C1_M7(const Vek8u* pSrc, Vek8u* pDst, size_t len, int nonTemporal);    \
    VEK_INTERNAL void v##_owniSet_8u_C1_M7(const Vek8u* pPattern, Vek8u* pDst, size_t len, int nonTemporal); \
    VEK_INTERNAL void v##_owniSet_16s_C1_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len,                \
                                            int nonTemporal);                                                \
    VEK_INTERNAL Vek8u* v##_ownsSet_8u_M7(const Vek8u* pValue, Vek8u* pDst, int len);                        \
    VEK_INTERNAL Vek8u* v##_ownsSet_8u_M7From(const Vek8u* pValue, Vek8u* pDst, size_t len,                  \
                                              VekCpuidFn cpuid);                                             \
    VEK_INTERNAL void v##_owniSetRegion_8u_C1R(Vek8u value, Vek8u* pDst, int dstStep, VekImageSize roiSize,  \
                                               int nonTemporal);
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_COPYSET_KERNELS)
#undef VEK_DECLARE_COPYSET_KERNELS

// The unchecked byte fill of every variant; returns pDst.
#define VEK_DECLARE_SSET(v) VEK_INTERNAL Vek8u* v##_ownsSet_8u(Vek8u value, Vek8u* pDst, int len);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_SSET)
#undef VEK_DECLARE_SSET

// Whole-region copy of the u8 and y8 builds (rowBytes counts bytes); the From form takes the cpuid source.
#define VEK_DECLARE_COPY8UAS(v)                                                                              \
    VEK_INTERNAL void v##_owniCopy8uas(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,             \
                                       size_t rowBytes, int height);                                         \
    VEK_INTERNAL void v##_owniCopy8uasFrom(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,         \
                                           size_t rowBytes, int height, VekCpuidFn cpuid);
VEK_FOR_EACH_SSSE3_VARIANT(VEK_DECLARE_COPY8UAS)
#undef VEK_DECLARE_COPY8UAS

// Border replication over 2- and 4-byte pixels (the 16u and 32f exports forward to them), and the one-pass
// row writer of the u8 and y8 8u builds, called after the argument checks.
#define VEK_DECLARE_BORDER(v)                                                                                \
    VEK_INTERNAL VekStatus v##_vekiCopyReplicateBorder_16s_C1R(                                              \
        const Vek16s* pSrc, int srcStep, VekImageSize srcRoiSize, Vek16s* pDst, int dstStep,                 \
        VekImageSize dstRoiSize, int topBorderHeight, int leftBorderWidth);                                  \
    VEK_INTERNAL VekStatus v##_vekiCopyReplicateBorder_32s_C1R(                                              \
        const Vek32s* pSrc, int srcStep, VekImageSize srcRoiSize, Vek32s* pDst, int dstStep,                 \
        VekImageSize dstRoiSize, int topBorderHeight, int leftBorderWidth);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_BORDER)
#undef VEK_DECLARE_BORDER
#define VEK_DECLARE_BORDER_WRITER(v)                                                                         \
    VEK_INTERNAL void v##_owniCopyReplicateBorder_8u_C1R(                                                    \
        const Vek8u* pSrc, int srcStep, int w, int h, Vek8u* pDst, int dstStep, int W, int H, int t, int l);
VEK_FOR_EACH_SSSE3_VARIANT(VEK_DECLARE_BORDER_WRITER)
#undef VEK_DECLARE_BORDER_WRITER
