// Reconstruction by dilation: the row passes, their tables and the entry forms the tests reach directly.
// Passes take steps in elements and check nothing: their callers keep every row they touch in the image.
#pragma once

#include "core/internal.h"

#include <cstdint>

// Plain pass over rows rowFrom .. rowTo (exclusive, in the pass's direction); nonzero firstRowAlone gives the
// start row only its two in-row runs. Checking pass: visits flagged rows and the rows after a changed one,
// updates rowFlags (the entry of row 0) and returns how many visits changed their row.
typedef void (*VekDilatePass_8u)(const Vek8u* pMask, int maskStep, Vek8u* pMarker, int markerStep, int width,
                                 int rowFrom, int rowTo, int firstRowAlone, Vek8u* pScratchRow);
typedef int (*VekDilateCheck_8u)(const Vek8u* pMask, int maskStep, Vek8u* pMarker, int markerStep, int width,
                                 int rowFrom, int rowTo, int passMode, Vek8u* rowFlags, Vek8u* pTmpRow,
                                 Vek8u* pScratchRow);
typedef void (*VekDilatePass_32f)(const Vek32f* pMask, int maskStep, Vek32f* pMarker, int markerStep,
                                  int width, int rowFrom, int rowTo, int firstRowAlone, Vek32f* pScratchRow);
typedef int (*VekDilateCheck_32f)(const Vek32f* pMask, int maskStep, Vek32f* pMarker, int markerStep,
                                  int width, int rowFrom, int rowTo, int passMode, Vek8u* rowFlags,
                                  Vek32f* pTmpRow, Vek32f* pScratchRow);

#define VEK_DECLARE_RECON_PASSES(v, T)                                                                       \
    VEK_INTERNAL void v##_ownDilateDown_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,      \
                                                  Vek##T*);                                                  \
    VEK_INTERNAL void v##_ownDilateDown_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int, int,   \
                                                     Vek##T*);                                               \
    VEK_INTERNAL void v##_ownDilateUp_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,        \
                                                Vek##T*);                                                    \
    VEK_INTERNAL void v##_ownDilateUp_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int, int,     \
                                                   Vek##T*);                                                 \
    VEK_INTERNAL int v##_ownDilateDownCheck_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,  \
                                                      Vek8u*, Vek##T*, Vek##T*);                             \
    VEK_INTERNAL int v##_ownDilateDownCheck_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int,    \
                                                         int, Vek8u*, Vek##T*, Vek##T*);                     \
    VEK_INTERNAL int v##_ownDilateUpCheck_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,    \
                                                    Vek8u*, Vek##T*, Vek##T*);                               \
    VEK_INTERNAL int v##_ownDilateUpCheck_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int, int, \
                                                       Vek8u*, Vek##T*, Vek##T*);                            \
    /* Slot 0 the 4-connected pass (vekNormL1), slot 1 the 8-connected one (vekNormInf). */                  \
    VEK_INTERNAL VekDilatePass_##T const v##_tabDilateDown_##T##_C1R[2];                                     \
    VEK_INTERNAL VekDilatePass_##T const v##_tabDilateUp_##T##_C1R[2];                                       \
    VEK_INTERNAL VekDilateCheck_##T const v##_tabDilateDownCheck_##T##_C1R[2];                               \
    VEK_INTERNAL VekDilateCheck_##T const v##_tabDilateUpCheck_##T##_C1R[2];
#define VEK_DECLARE_RECON(v)                                                                                 \
    VEK_DECLARE_RECON_PASSES(v, 8u)                                                                          \
    VEK_DECLARE_RECON_PASSES(v, 32f)                                                                         \
    /* The entries with the smallest image (in pixels) that opens the two-thread team fed in (the exports    \
       pass the library's own threshold); *pCycles, when given, receives the number of cycles of checking    \
       passes run. */                                                                                        \
    VEK_INTERNAL VekStatus v##_ownMorphReconstructDilate_8u_C1IR(                                            \
        const Vek8u* pSrc, int srcStep, Vek8u* pSrcDst, int srcDstStep, VekImageSize roiSize,                \
        Vek8u* pBuffer, VekNorm norm, int64_t teamFrom, int* pCycles);                                       \
    VEK_INTERNAL VekStatus v##_ownMorphReconstructDilate_32f_C1IR(                                           \
        const Vek32f* pSrc, int srcStep, Vek32f* pSrcDst, int srcDstStep, VekImageSize roiSize,              \
        Vek8u* pBuffer, VekNorm norm, int64_t teamFrom, int* pCycles);                                       \
    /* Whether the loop turns to two runs per row: u > 0.9 d, in double precision. */                        \
    VEK_INTERNAL int v##_ownReconstructModeFalls(int u, int d);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_RECON)
#undef VEK_DECLARE_RECON
#undef VEK_DECLARE_RECON_PASSES
