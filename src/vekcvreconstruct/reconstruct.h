// Reconstruction by dilation and by erosion: the row passes, their tables and the entry forms the tests
// reach directly.
// Passes take steps in elements and check nothing: their callers keep every row they touch in the image.
#pragma once

#include "core/internal.h"

#include <cstdint>

// Plain pass over rows rowFrom .. rowTo (exclusive, in the pass's direction); nonzero firstRowAlone gives the
// start row only its two in-row runs. Checking pass: visits flagged rows and the rows after a changed one,
// updates rowFlags (the entry of row 0) and returns how many visits changed their row. The eroding passes
// share these types.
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

#define VEK_DECLARE_RECON_PASSES(v, Way, T)                                                                  \
    VEK_INTERNAL void v##_own##Way##Down_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,     \
                                                   Vek##T*);                                                 \
    VEK_INTERNAL void v##_own##Way##Down_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int, int,  \
                                                      Vek##T*);                                              \
    VEK_INTERNAL void v##_own##Way##Up_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,       \
                                                 Vek##T*);                                                   \
    VEK_INTERNAL void v##_own##Way##Up_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int, int,    \
                                                    Vek##T*);                                                \
    VEK_INTERNAL int v##_own##Way##DownCheck_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int, \
                                                       Vek8u*, Vek##T*, Vek##T*);                            \
    VEK_INTERNAL int v##_own##Way##DownCheck_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int,   \
                                                          int, Vek8u*, Vek##T*, Vek##T*);                    \
    VEK_INTERNAL int v##_own##Way##UpCheck_##T##_C1R(const Vek##T*, int, Vek##T*, int, int, int, int, int,   \
                                                     Vek8u*, Vek##T*, Vek##T*);                              \
    VEK_INTERNAL int v##_own##Way##UpCheck_##T##_C1RInf(const Vek##T*, int, Vek##T*, int, int, int, int,     \
                                                        int, Vek8u*, Vek##T*, Vek##T*);                      \
    /* Slot 0 the 4-connected pass (vekNormL1), slot 1 the 8-connected one (vekNormInf). */                  \
    VEK_INTERNAL VekDilatePass_##T const v##_tab##Way##Down_##T##_C1R[2];                                    \
    VEK_INTERNAL VekDilatePass_##T const v##_tab##Way##Up_##T##_C1R[2];                                      \
    VEK_INTERNAL VekDilateCheck_##T const v##_tab##Way##DownCheck_##T##_C1R[2];                              \
    VEK_INTERNAL VekDilateCheck_##T const v##_tab##Way##UpCheck_##T##_C1R[2];
#define VEK_DECLARE_RECON_ENTRY(v, Way, T)                                                                   \
    VEK_INTERNAL VekStatus v##_ownMorphReconstruct##Way##_##T##_C1IR(                                        \
        const Vek##T* pSrc, int srcStep, Vek##T* pSrcDst, int srcDstStep, VekImageSize roiSize,              \
        Vek8u* pBuffer, VekNorm norm, int64_t teamFrom, int* pCycles);
#define VEK_DECLARE_RECON(v)                                                                                 \
    VEK_DECLARE_RECON_PASSES(v, Dilate, 8u)                                                                  \
    VEK_DECLARE_RECON_PASSES(v, Dilate, 32f)                                                                 \
    VEK_DECLARE_RECON_PASSES(v, Erode, 8u)                                                                   \
    VEK_DECLARE_RECON_PASSES(v, Erode, 32f)                                                                  \
    /* The entries with the smallest image (in pixels) that opens the two-thread team fed in (the exports    \
       pass the library's own threshold); *pCycles, when given, receives the number of cycles of checking    \
       passes run. */                                                                                        \
    VEK_DECLARE_RECON_ENTRY(v, Dilate, 8u)                                                                   \
    VEK_DECLARE_RECON_ENTRY(v, Dilate, 32f)                                                                  \
    VEK_DECLARE_RECON_ENTRY(v, Erode, 8u)                                                                    \
    VEK_DECLARE_RECON_ENTRY(v, Erode, 32f)                                                                   \
    /* Whether the loop turns to two runs per row: u > 0.9 d, in double precision. */                        \
    VEK_INTERNAL int v##_ownReconstructModeFalls(int u, int d);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_RECON)
#undef VEK_DECLARE_RECON
#undef VEK_DECLARE_RECON_ENTRY
#undef VEK_DECLARE_RECON_PASSES
