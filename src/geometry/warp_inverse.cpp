// The affine warp from the caller's inverse coefficients: the forward map only places the source region's
// quadrangle in the destination; the kernels read the source through the caller's record itself.
#include "core/variant.h"

#include "geometry/warp_drivers.h"

extern "C" {

VekStatus VEK_V(ownpi_WarpAffineBack)(const void* pSrc, VekImageSize srcSize, int srcStep,
                                      VekImageRect srcRoi, void* pDst, int dstStep, VekImageRect dstRoi,
                                      int typeCode, const double* a, int interpolation) {
    VekStatus st = VEK_V(ownpi_WarpCheckArgs)(pSrc, srcSize, srcRoi, pDst, dstRoi, typeCode, interpolation);
    if (st != vekStsNoErr) return st;
    // Also refuses NaN coefficients, whose quadrangle the clipping could not place.
    if (ownpi_CoeffsDegenerate(a)) return vekStsCoeffErr;
    const int m = vekWarpColumnMode(interpolation, srcSize);
    int lastX = 0, lastY = 0;
    st = vekClipSourceRegion(srcSize, srcRoi, &lastX, &lastY);
    if (st != vekStsNoErr) return st;
    const double x0 = srcRoi.x, y0 = srcRoi.y, x1 = lastX, y1 = lastY;

    const double r = 1.0 / (a[0] * a[4] - a[1] * a[3]);
    const double c00 = a[4] * r, c01 = (0 - a[1]) * r, c02 = (a[1] * a[5] - a[4] * a[2]) * r;
    const double c10 = (0 - a[3]) * r, c11 = a[0] * r, c12 = (a[3] * a[2] - a[0] * a[5]) * r;
    // This grouping makes a region one pixel wide give q2 = q3 and one pixel high q0 = q3 exactly, which
    // the quadrangle test then rejects.
    const VekPoint2d q[4] = {{(x0 * c00 + c02) + y0 * c01, (x0 * c10 + c12) + y0 * c11},
                             {(y0 * c01 + c02) + x1 * c00, (y0 * c11 + c12) + x1 * c10},
                             {(c02 + x1 * c00) + y1 * c01, (c12 + x1 * c10) + y1 * c11},
                             {(x0 * c00 + c02) + y1 * c01, (x0 * c10 + c12) + y1 * c11}};
    // Finite coefficients can still overflow into a NaN vertex.
    if (ownpi_QuadHasNaN(q)) return vekStsCoeffErr;
    const int check = ownpi_CheckQuad(q);
    if (check == -4 || check == -5) return vekStsCoeffErr;
    const double turn3 = (q[3].x - q[2].x) * (q[0].y - q[3].y) - (q[0].x - q[3].x) * (q[3].y - q[2].y);
    const int orientation = turn3 > 0 ? 1 : 0;
    // The smoothing request passes the interpolation test and is otherwise ignored.
    return VEK_V(ownpi_WarpAffineSpans)(pSrc, srcSize, srcStep, pDst, dstStep, dstRoi, typeCode, q,
                                        orientation, a, m);
}
}
