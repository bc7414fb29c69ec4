// Conversion of float vectors to 8u, 16s and 16u with scaling, rounding and saturation. The conversions
// exist only in the SIMD builds (m7, u8, y8).
#pragma once

#include "core/internal.h"

#include <emmintrin.h>

// The checked entries: a null pointer returns vekStsNullPtrErr before the length is looked at, and
// len <= 0 returns vekStsSizeErr, both without touching pDst. Each value is multiplied by
// 2^-scaleFactor, so a positive factor shrinks it, then rounded and saturated. vekRoundNearestEven
// and vekRoundTowardZero go to the ownveksCnvrt kernels, and any other rndMode goes to the Fin
// kernels instead of failing. With scaleFactor 1, 5.0f becomes 2.5 and gives 2 in the first two
// modes but 3 through Fin; 600.0f becomes 300 and is stored as 255 in 8u.
#define VEK_DECLARE_CONVERT(v)                                                                               \
    VEK_INTERNAL VekStatus v##_veksConvert_32f8u_Sfs(const Vek32f* pSrc, Vek8u* pDst, int len, int rndMode,  \
                                                     int scaleFactor);                                       \
    VEK_INTERNAL VekStatus v##_veksConvert_32f16s_Sfs(const Vek32f* pSrc, Vek16s* pDst, int len,             \
                                                      int rndMode, int scaleFactor);                         \
    VEK_INTERNAL VekStatus v##_veksConvert_32f16u_Sfs(const Vek32f* pSrc, Vek16u* pDst, int len,             \
                                                      int rndMode, int scaleFactor);
// Pastes each variant's prefix onto the names, so every SIMD build has its own set of entries. The
// definitions spell the same names through VEK_V, so the two prefixes must agree, and a changed
// parameter list has to be changed there as well. The 8u, 16s and 16u entries share one template
// that takes its two kernels as function pointers of fixed type, so a new kernel signature also
// reaches that template.
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_CONVERT)
#undef VEK_DECLARE_CONVERT

// IEEE half precision, carried as its bit pattern.
typedef Vek16u Vek16f;

// The kernels behind the conversions and their relatives; none checks its arguments (len >= 1,
// non-overlapping vectors). rndMode 0 truncates, any other value rounds to nearest even; the Fin
// kernels round half away from zero.
#define VEK_DECLARE_CONVERT_KERNELS(v)                                                                       \
    VEK_INTERNAL __m128 v##_ownSetScFctr(int scaleFactor);                                                   \
    VEK_INTERNAL void v##_ownveksCnvrt_32f8u_Sfs(const Vek32f* pSrc, Vek8u* pDst, int len, int rndMode,      \
                                                 int scaleFactor);                                           \
    VEK_INTERNAL void v##_ownveksCnvrt_32f8s_Sfs(const Vek32f* pSrc, Vek8s* pDst, int len, int rndMode,      \
                                                 int scaleFactor);                                           \
    VEK_INTERNAL void v##_ownveksCnvrt_32f16s_Sfs(const Vek32f* pSrc, Vek16s* pDst, int len, int rndMode,    \
                                                  int scaleFactor);                                          \
    VEK_INTERNAL void v##_ownveksCnvrt_32f16u_Sfs(const Vek32f* pSrc, Vek16u* pDst, int len, int rndMode,    \
                                                  int scaleFactor);                                          \
    VEK_INTERNAL void v##_ownveksCnvrtFin_32f8u_Sfs(const Vek32f* pSrc, Vek8u* pDst, int len,                \
                                                    int scaleFactor);                                        \
    VEK_INTERNAL void v##_ownveksCnvrtFin_32f8s_Sfs(const Vek32f* pSrc, Vek8s* pDst, int len,                \
                                                    int scaleFactor);                                        \
    VEK_INTERNAL void v##_ownveksCnvrtFin_32f16s_Sfs(const Vek32f* pSrc, Vek16s* pDst, int len,              \
                                                     int scaleFactor);                                       \
    VEK_INTERNAL void v##_ownveksCnvrtFin_32f16u_Sfs(const Vek32f* pSrc, Vek16u* pDst, int len,              \
                                                     int scaleFactor);                                       \
    VEK_INTERNAL void v##_ownveksCnvrt_8s32f(const Vek8s* pSrc, Vek32f* pDst, int len);                      \
    VEK_INTERNAL void v##_ownveksCnvrt_8u32f(const Vek8u* pSrc, Vek32f* pDst, int len);                      \
    VEK_INTERNAL void v##_ownveksCnvrt_16s32f(const Vek16s* pSrc, Vek32f* pDst, int len);                    \
    VEK_INTERNAL void v##_ownveksCnvrt_16u32f(const Vek16u* pSrc, Vek32f* pDst, int len);                    \
    VEK_INTERNAL void v##_ownveksCnvrt_32s64f(const Vek32s* pSrc, Vek64f* pDst, int len);                    \
    VEK_INTERNAL void v##_ownveksCnvrt_32s32f(const Vek32s* pSrc, Vek32f* pDst, int len);                    \
    VEK_INTERNAL void v##_ownveksCnvrt_32f32s_Sfs(const Vek32f* pSrc, Vek32s* pDst, int len, int rndMode,    \
                                                  int scaleFactor);                                          \
    VEK_INTERNAL void v##_ownveksCnvrt_64f32s_Sfs(const Vek64f* pSrc, Vek32s* pDst, int len, int rndMode,    \
                                                  int scaleFactor);                                          \
    VEK_INTERNAL void v##_ownveksCnvrtFin_32f32s_Sfs(const Vek32f* pSrc, Vek32s* pDst, int len,              \
                                                     int scaleFactor);                                       \
    VEK_INTERNAL void v##_ownveksCnvrtFin_64f32s_Sfs(const Vek64f* pSrc, Vek32s* pDst, int len,              \
                                                     int scaleFactor);                                       \
    VEK_INTERNAL void v##_ownsConvert_64s32s_SfPosFin_M7(const Vek64s* pSrc, Vek32s* pDst, int len,          \
                                                         int scaleFactor);                                   \
    VEK_INTERNAL void v##_ownveksCnvrt_16s16f(const Vek16s* pSrc, Vek16f* pDst, int len, int rndMode);       \
    VEK_INTERNAL void v##_ownveksCnvrt_16f16s_Asm(const Vek16f* pSrc, Vek16s* pDst, int len, int rndMode,    \
                                                  int scaleFactor);                                          \
    VEK_INTERNAL void v##_ownveksCnvrt_16f32f(const Vek16f* pSrc, Vek32f* pDst, int len);                    \
    VEK_INTERNAL void v##_ownveksCnvrt_32f16f_Asm(const Vek32f* pSrc, Vek16f* pDst, int len, int rndMode);
// ownSetScFctr returns 2^-scaleFactor in all four lanes, 0.125 for 3. Past the normal range its
// result depends on the caller's rounding, so the float kernels call it before they switch the
// control word to nearest. The half kernels never write that word: ownveksCnvrt_16f16s_Asm with a
// non-zero rndMode rounds as the caller left it, while ownveksCnvrt_16s16f and
// ownveksCnvrt_32f16f_Asm round in integer arithmetic. There 2051 becomes 2052 to nearest and 2050
// truncated, and 1e6f becomes infinity to nearest but 65504 truncated.
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_CONVERT_KERNELS)
#undef VEK_DECLARE_CONVERT_KERNELS
