// Median filter of 16u images: the entry and the C names of its row, column, square and general routines
// in every build; the 1x1 mask moves the bits through the 16s copy.
#include "pimedian/median_entry.h"

#include "core/dispatch.h"
#include "support/copyset.h"

VEK_NS_BEGIN
namespace median {
static VekStatus copy16u(const Vek16u* pSrc, int srcStep, Vek16u* pDst, int dstStep, VekImageSize roi) {
    return VEK_V(vekiCopy_16s_C1R)(reinterpret_cast<const Vek16s*>(pSrc), srcStep,
                                   reinterpret_cast<Vek16s*>(pDst), dstStep, roi);
}
} // namespace median
VEK_NS_END

#if VEK_LEVEL >= 1
VEK_MEDIAN_SIMD_NAMES(Vek16u, 16u)
#endif
VEK_MEDIAN_FUNCTIONS(Vek16u, 16u, vek::VEK_VARIANT::median::copy16u)

#if VEK_LEVEL >= 2
extern "C" VekStatus VEK_V(ownvekiFilterMedianComKrn_16u)(const Vek16u* pSrc, int srcStep, Vek16u* pDst,
                                                          int dstStep, VekImageSize roi, VekImageSize mask,
                                                          int channels, int skip, Vek32s* pBuffer) {
    vek::VEK_VARIANT::median::com16Band(pSrc, srcStep, pDst, dstStep, roi, mask, channels, skip, pBuffer);
    return vekStsNoErr;
}
#endif

extern "C" VekStatus VEK_V(vekiFilterMedian_16u_C1R)(const Vek16u* pSrc, int srcStep, Vek16u* pDst,
                                                     int dstStep, VekImageSize dstRoiSize,
                                                     VekImageSize maskSize, VekImagePoint anchor) {
    return vek::VEK_VARIANT::median::medianEntry(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}
