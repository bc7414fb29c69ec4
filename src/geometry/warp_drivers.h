// The internal affine warps beside the rotation's driver: from the caller's inverse coefficients, and from
// a source quadrangle onto a destination quadrangle; the affine maps between rectangles and quadrangles.
#pragma once

#include "geometry/warp.h"

// The kernel column after the fall-back: cubic on a source image narrower or lower than 4 pixels runs the
// linear kernel.
static inline int vekWarpColumnMode(int interpolation, VekImageSize srcSize) {
    const int m = interpolation & 0x7FFFFFFF;
    return m == vekInterCubic && (srcSize.width < 4 || srcSize.height < 4) ? vekInterLinear : m;
}

// The source region cut to the image at its right and bottom edges, as its last column and row;
// vekStsWrongIntersectROI when it starts at or beyond them.
static inline VekStatus vekClipSourceRegion(VekImageSize size, VekImageRect roi, int* x1, int* y1) {
    if (roi.x >= size.width || roi.y >= size.height) return vekStsWrongIntersectROI;
    *x1 = roi.x + (roi.width < size.width - roi.x ? roi.width : size.width - roi.x) - 1;
    *y1 = roi.y + (roi.height < size.height - roi.y ? roi.height : size.height - roi.y) - 1;
    return vekStsNoErr;
}

#define VEK_DECLARE_WARP_DRIVERS(v)                                                                          \
    VEK_INTERNAL VekStatus v##_ownpi_WarpAffineBack(                                                         \
        const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi, void* pDst, int dstStep,   \
        VekImageRect dstRoi, int typeCode, const double* invCoeffs, int interpolation);                      \
    VEK_INTERNAL VekStatus v##_ownpi_WarpAffineQ(                                                            \
        const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi,                            \
        const VekPoint2d srcQuad[4], void* pDst, int dstStep, VekImageRect dstRoi,                           \
        const VekPoint2d dstQuad[4], int typeCode, int interpolation);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_WARP_DRIVERS)
#undef VEK_DECLARE_WARP_DRIVERS

// Coefficients between the rectangle of first and last pixel and vertices 0..2 of quad: direction 0 from
// the quadrangle to the rectangle, any other from the rectangle to the quadrangle. Always 1.
VEK_INTERNAL int ownpi_GetAffineTransform(VekImagePoint first, VekImagePoint last, const VekPoint2d quad[4],
                                          double* coeffs, int* orientation, int direction);
// Coefficients that carry vertices 0..2 of q onto those of p; orientation from q. Always 1.
VEK_INTERNAL int ownpi_GetAffineTransformQ(const VekPoint2d p[4], const VekPoint2d q[4], double* coeffs,
                                           int* orientation);
