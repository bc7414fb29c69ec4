// Image copy and fill, byte-vector fill: the per-variant entries other families call.
#pragma once

#include "core/internal.h"

#define VEK_DECLARE_COPYSET(v)                                                                                    \
    VEK_INTERNAL VekStatus v##_vekiCopy_8u_C1R(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,         \
                                               VekImageSize roiSize);                                             \
    VEK_INTERNAL VekStatus v##_vekiCopy_16s_C1R(const Vek16s* pSrc, int srcStep, Vek16s* pDst, int dstStep,      \
                                                VekImageSize roiSize);                                            \
    VEK_INTERNAL VekStatus v##_vekiSet_8u_C1R(Vek8u value, Vek8u* pDst, int dstStep, VekImageSize roiSize);      \
    VEK_INTERNAL VekStatus v##_vekiSet_16s_C1R(Vek16s value, Vek16s* pDst, int dstStep, VekImageSize roiSize);   \
    VEK_INTERNAL VekStatus v##_veksSet_8u(Vek8u value, Vek8u* pDst, int len);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_COPYSET)
#undef VEK_DECLARE_COPYSET
