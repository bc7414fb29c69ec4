// Conversion of float vectors to 8u, 16s and 16u with scaling, rounding and saturation. The conversions
// exist only in the SIMD builds (m7, u8, y8).
#pragma once

#include "core/internal.h"

#define VEK_DECLARE_CONVERT(v)                                                                                    \
    VEK_INTERNAL VekStatus v##_veksConvert_32f8u_Sfs(const Vek32f* pSrc, Vek8u* pDst, int len, int rndMode,      \
                                                     int scaleFactor);                                            \
    VEK_INTERNAL VekStatus v##_veksConvert_32f16s_Sfs(const Vek32f* pSrc, Vek16s* pDst, int len, int rndMode,    \
                                                      int scaleFactor);                                           \
    VEK_INTERNAL VekStatus v##_veksConvert_32f16u_Sfs(const Vek32f* pSrc, Vek16u* pDst, int len, int rndMode,    \
                                                      int scaleFactor);
VEK_DECLARE_CONVERT(m7) VEK_DECLARE_CONVERT(u8) VEK_DECLARE_CONVERT(y8)
#undef VEK_DECLARE_CONVERT
