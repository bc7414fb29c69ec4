// Division: the per-variant vector functions, row loops and kernels behind the division exports, and the
// further vector kernels beside them. In every division the first source holds the divisors:
// dst = src2 / src1.
#pragma once

#include "core/internal.h"

#include <cstdint>

// Complex elements, real part first.
struct Vek16sc {
    // The two parts lie side by side, so an array of these is an interleaved re, im, re, im
    // sequence and len in the complex kernels counts pairs, not single numbers. The order matters
    // to code that fills the struct by position: parts16 returns its low lane first and its second
    // lane after it, so swapping the fields would exchange the parts of every quotient without a
    // compile error.
    Vek16s re, im;
};
// Single-precision complex element, taken by the 32fc kernel for divisors, dividends and results
// alike. That kernel has no scaleFactor, since a floating-point quotient need not be scaled to fit
// an integer range.
struct Vek32fc {
    // Kept in the same order as the 16-bit struct, real then imaginary, with both parts of one
    // type so that no padding separates them and a vector load sees evenly spaced lanes.
    Vek32f re, im;
};
// Double-precision counterpart for the 64fc kernel. One element fills a whole 128-bit register,
// where the 32fc type fits two and the 16sc type four.
struct Vek64fc {
    // Real part at the lower address, as in the other two structs; code that addresses the parts
    // as a flat array of doubles finds element i at 2i and 2i + 1.
    Vek64f re, im;
};

// Present in all four variants.
#define VEK_DECLARE_PSDIV(v)                                                                                 \
    VEK_INTERNAL VekStatus v##_veksDiv_8u_Sfs(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,  \
                                              int scaleFactor);                                              \
    VEK_INTERNAL VekStatus v##_veksDiv_16s_Sfs(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst,       \
                                               int len, int scaleFactor);                                    \
    VEK_INTERNAL VekStatus v##_veksDiv_32f(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len); \
    VEK_INTERNAL VekStatus v##_ownvekiDiv_8u_Sfs(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2,       \
                                                 int src2Step, Vek8u* pDst, int dstStep,                     \
                                                 VekImageSize roiSize, int scaleFactor);                     \
    VEK_INTERNAL VekStatus v##_ownvekiDiv_16s_Sfs(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2,    \
                                                  int src2Step, Vek16s* pDst, int dstStep,                   \
                                                  VekImageSize roiSize, int scaleFactor);                    \
    VEK_INTERNAL VekStatus v##_ownvekiDiv_32f(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2,        \
                                              int src2Step, Vek32f* pDst, int dstStep,                       \
                                              VekImageSize roiSize);                                         \
    VEK_INTERNAL int v##_ownps_Div_16u_Sfs(const Vek16u* pSrc1, const Vek16u* pSrc2, Vek16u* pDst, int len,  \
                                           int scaleFactor);
// Expands the list once per variant, pasting the variant's prefix onto each name, so a changed
// parameter list has to be changed in every variant's definition as well. In the Div functions
// pSrc1 is the divisor: 6 in pSrc1 and 3 in pSrc2 mean 3/6, not 6/3. A positive scaleFactor
// shrinks the quotient and a negative one enlarges it: 12/2 gives 3 at scale 1 and 12 at scale -1.
// The functions returning VekStatus report a status, while the kernels returning int or intptr_t
// hand back a plain number, so the two kinds of result must not be mixed.
VEK_FOR_EACH_VARIANT(VEK_DECLARE_PSDIV)
#undef VEK_DECLARE_PSDIV

// The SIMD builds only (m7, u8, y8).
#define VEK_DECLARE_PSDIV_SIMD(v)                                                                            \
    VEK_INTERNAL int v##_ownveksDiv_8u(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,         \
                                       int scaleFactor);                                                     \
    VEK_INTERNAL int v##_ownveksDiv_16s(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,     \
                                        int scaleFactor);                                                    \
    VEK_INTERNAL int v##_ownveksDiv_32f(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len);    \
    VEK_INTERNAL intptr_t v##_ownveksDivCRev_32f(const Vek32f* pSrc, const Vek32f* pValue, Vek32f* pDst,     \
                                                 int len);                                                   \
    VEK_INTERNAL intptr_t v##_ownveksDiv_32fc(const Vek32fc* pSrc1, const Vek32fc* pSrc2, Vek32fc* pDst,     \
                                              int len);                                                      \
    VEK_INTERNAL intptr_t v##_ownveksDiv_64f(const Vek64f* pSrc1, const Vek64f* pSrc2, Vek64f* pDst,         \
                                             int len);                                                       \
    VEK_INTERNAL intptr_t v##_ownveksDiv_64fc(const Vek64fc* pSrc1, const Vek64fc* pSrc2, Vek64fc* pDst,     \
                                              int len);                                                      \
    VEK_INTERNAL intptr_t v##_ownveksDiv_32s(const Vek32s* pSrc1, const Vek32s* pSrc2, Vek32s* pDst,         \
                                             int len, int scaleFactor);                                      \
    VEK_INTERNAL intptr_t v##_ownveksDiv_32s16s(const Vek16s* pSrc1, const Vek32s* pSrc2, Vek16s* pDst,      \
                                                int len, int scaleFactor);                                   \
    VEK_INTERNAL intptr_t v##_ownveksDiv_16sc(const Vek16sc* pSrc1, const Vek16sc* pSrc2, Vek16sc* pDst,     \
                                              int len, int scaleFactor);                                     \
    VEK_INTERNAL void v##_ownveksDivC_16s(const Vek16s* pSrc, Vek16s value, Vek16s* pDst, int len,           \
                                          int scaleFactor);                                                  \
    VEK_INTERNAL void v##_ownveksDivC_16sc(const Vek16sc* pSrc, Vek16sc value, Vek16sc* pDst, int len,       \
                                           int scaleFactor);                                                 \
    VEK_INTERNAL void v##_ownveksDivC_8u(const Vek8u* pSrc, Vek8u value, Vek8u* pDst, int len,               \
                                         int scaleFactor);                                                   \
    VEK_INTERNAL intptr_t v##_ownveksDivCRev_16u(const Vek16u* pSrc, Vek16u value, Vek16u* pDst, int len);
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_PSDIV_SIMD)
#undef VEK_DECLARE_PSDIV_SIMD

// The two-thread split of long vectors (u8, y8).
#define VEK_DECLARE_PSDIV_OMP(v)                                                                             \
    VEK_INTERNAL int v##_ownveksDiv_8u_omp(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,     \
                                           int scaleFactor);                                                 \
    VEK_INTERNAL int v##_ownveksDiv_16s_omp(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len, \
                                            int scaleFactor);                                                \
    VEK_INTERNAL int v##_ownveksDiv_32f_omp(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len);
VEK_FOR_EACH_SSSE3_VARIANT(VEK_DECLARE_PSDIV_OMP)
#undef VEK_DECLARE_PSDIV_OMP
