// Multiplication row kernels: one row of `len` (at least 1) elements, no argument checks.
#pragma once

#include "core/internal.h"

// The SIMD builds' kernels, one per scale class; the mx entries compute the same values inline.
#define VEK_DECLARE_MUL_KERNELS(v)                                                                           \
    VEK_INTERNAL void v##_ownsMul_8u(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len);          \
    VEK_INTERNAL void v##_ownsMul_8u_1Sfs(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len);     \
    VEK_INTERNAL void v##_ownsMul_8u_PosSfs(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,    \
                                            int shift);                                                      \
    VEK_INTERNAL void v##_ownsMul_8u_NegSfs(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,    \
                                            int shift);                                                      \
    VEK_INTERNAL void v##_ownsMul_8u_Bound(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len);    \
    VEK_INTERNAL void v##_ownsMul_16s(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len);      \
    VEK_INTERNAL void v##_ownsMul_16s_1Sfs(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len); \
    VEK_INTERNAL void v##_ownsMul_16s_PosSfs(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst,         \
                                             int len, int shift);                                            \
    VEK_INTERNAL void v##_ownsMul_16s_NegSfs(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst,         \
                                             int len, int shift);                                            \
    VEK_INTERNAL void v##_ownsMul_16s_Bound(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst,          \
                                            int len);                                                        \
    VEK_INTERNAL void v##_ownsMul_32f(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len);
// Expands the list once per SIMD variant, pasting the variant's name in front of each kernel's, so
// a changed signature here must match the definition in each of those builds. This has to come
// before the #undef, as the list is expanded only at this line. Only the PosSfs and NegSfs kernels
// take a shift, since the other classes fix theirs. In the shared scalar formulas the PosSfs shift
// must be at least 1, because the rounding term uses 1 << (s - 1), and ties go to even: with shift
// 2, product 6 gives (6 + 1 + 1) >> 2 = 2 and product 10 gives (10 + 1 + 0) >> 2 = 2.
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_MUL_KERNELS)
#undef VEK_DECLARE_MUL_KERNELS

// The 16u row kernel holds every class of scaleFactor <= 16; it exists in all four builds.
#define VEK_DECLARE_MUL16U(v)                                                                                \
    VEK_INTERNAL void v##_ownps_Mul_16u_Sfs(const Vek16u* pSrc1, const Vek16u* pSrc2, Vek16u* pDst, int len, \
                                            int scaleFactor);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_MUL16U)
#undef VEK_DECLARE_MUL16U
