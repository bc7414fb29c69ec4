// Median filters of 8u and 16s images: the entries and the C names of their row, column, square and
// general routines in every build.
#include "pimedian/median_entry.h"

#include "core/dispatch.h"
#include "support/copyset.h"

#if VEK_LEVEL >= 1
// These SimdNames specialisations must come before VEK_MEDIAN_FUNCTIONS, whose function bodies
// instantiate templates that look the kernels up through them.
VEK_MEDIAN_SIMD_NAMES(Vek8u, 8u)
VEK_MEDIAN_SIMD_NAMES(Vek16s, 16s)
#endif
VEK_MEDIAN_FUNCTIONS(Vek8u, 8u, VEK_V(vekiCopy_8u_C1R))
VEK_MEDIAN_FUNCTIONS(Vek16s, 16s, VEK_V(vekiCopy_16s_C1R))

#if VEK_LEVEL >= 2
extern "C" VekStatus VEK_V(ownvekiFilterMedianComKrn_16s)(const Vek16s* pSrc, int srcStep, Vek16s* pDst,
                                                          int dstStep, VekImageSize roi, VekImageSize mask,
                                                          int channels, int skip, Vek32s* pBuffer) {
    // pBuffer is scratch for one band: com16 allots 2 x mask width x mask height values per
    // thread, so 30 for a 5x3 mask, and bands running at once must not share it.
    vek::VEK_VARIANT::median::com16Band(pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip, pBuffer);
    return vekStsNoErr;
}
#endif

// pSrc is the pixel under the anchor: a 3x3 mask with anchor (0, 0) is centred one row down and
// one pixel right.
extern "C" VekStatus VEK_V(vekiFilterMedian_8u_C1R)(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                                    VekImageSize dstRoiSize, VekImageSize maskSize,
                                                    VekImagePoint anchor) {
    return vek::VEK_VARIANT::median::medianEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}

// Steps are in bytes; an odd one, say 101, moves the anchor by 50 elements per row and keeps
// routeRows to a single part.
extern "C" VekStatus VEK_V(vekiFilterMedian_16s_C1R)(const Vek16s* pSrc, int srcStep, Vek16s* pDst,
                                                     int dstStep, VekImageSize dstRoiSize,
                                                     VekImageSize maskSize, VekImagePoint anchor) {
    return vek::VEK_VARIANT::median::medianEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}
