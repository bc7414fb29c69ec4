// The quadrangle-to-quadrangle affine warp: the map of the first three vertex pairs, the fourth
// destination vertex replaced by the image of the fourth source vertex, and a polygon path for a source
// quadrangle that leaves the source region.
#include "core/variant.h"

#include "core/core.h"
#include "core/dispatch.h"
#include "geometry/warp_drivers.h"

#include <climits>
#include <cmath>
#include <cstdint>

VEK_NS_BEGIN
namespace {

inline bool finite(const VekPoint2d q[4]) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y)) return false;
    return true;
}

// The fourth-vertex test of one coordinate: relative within 1e-10, or absolute near zero.
inline bool agrees(double f, double d) {
    if (std::fabs(f) <= 1e-200) return std::fabs(d) <= 1e-10;
    return std::fabs((f - d) / f) <= 1e-10;
}

inline int lastOf(int first, int extent) {
    const int64_t v = int64_t{first} + extent - 1;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

} // namespace
VEK_NS_END

extern "C" {

VekStatus VEK_V(ownpi_WarpAffineQ)(const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi,
                                   const VekPoint2d srcQuad[4], void* pDst, int dstStep, VekImageRect dstRoi,
                                   const VekPoint2d dstQuad[4], int typeCode, int interpolation) {
    using namespace vek::VEK_VARIANT;
    VekStatus st = VEK_V(ownpi_WarpCheckArgs)(pSrc, srcSize, srcRoi, pDst, dstRoi, typeCode, interpolation);
    if (st != vekStsNoErr) return st;
    // A coordinate that is not finite cannot be placed by the clipping: refused with the quadrangle tests.
    if (!finite(srcQuad)) return vekStsQuadErr;
    int check = ownpi_CheckQuad(srcQuad);
    if (check == -4 || check == -5) return vekStsQuadErr;
    if (!finite(dstQuad)) return vekStsQuadErr;
    check = ownpi_CheckQuad(dstQuad);
    if (check == -4 || check == -5) return vekStsQuadErr;

    double c[6];
    int ignored = 0;
    ownpi_GetAffineTransformQ(dstQuad, srcQuad, c, &ignored);
    const VekPoint2d f3 = {(c[2] + c[0] * srcQuad[3].x) + c[1] * srcQuad[3].y,
                           (c[5] + c[3] * srcQuad[3].x) + c[4] * srcQuad[3].y};
    VekStatus pending = vekStsNoErr;
    if (!agrees(f3.x, dstQuad[3].x) || !agrees(f3.y, dstQuad[3].y)) pending = vekStsAffineQuadChanged;
    const VekPoint2d quad[4] = {dstQuad[0], dstQuad[1], dstQuad[2], f3};
    // Finite quadrangles far out can still overflow the map's image of s3.
    if (!finite(quad)) return vekStsQuadErr;

    // A source image one pixel wide or high takes the nearest kernel, which needs no neighbours.
    const int m = srcSize.width == 1 || srcSize.height == 1 ? int{vekInterNearest}
                                                            : vekWarpColumnMode(interpolation, srcSize);
    int x1 = 0, y1 = 0;
    st = vekClipSourceRegion(srcSize, srcRoi, &x1, &y1);
    if (st != vekStsNoErr) return st;
    const int x0 = srcRoi.x, y0 = srcRoi.y;
    bool outside = false;
    for (int i = 0; i < 4; ++i)
        outside = outside || srcQuad[i].x < x0 || srcQuad[i].x > x1 || srcQuad[i].y < y0 || srcQuad[i].y > y1;

    double inv[6];
    int orientation = 0;
    ownpi_GetAffineTransformQ(srcQuad, dstQuad, inv, &orientation);
    const int dx1 = lastOf(dstRoi.x, dstRoi.width), dy1 = lastOf(dstRoi.y, dstRoi.height);

    if (!outside) {
        st = VEK_V(ownpi_WarpAffineSpans)(pSrc, srcSize, srcStep, pDst, dstStep, dstRoi, typeCode, quad,
                                          orientation, inv, m);
        if (st != vekStsNoErr) return st;
        if (interpolation & vekSmoothEdge)
            ownpi_SmoothBorder(pDst, dstStep, typeCode, quad, dstRoi.x, dstRoi.y, dx1, dy1, orientation);
        return pending;
    }

    // The part of the source quadrangle inside the source region, mapped forward and cut to the
    // destination region; it keeps the destination quadrangle's turning sense.
    VekPoint2d a[vekPolyCapacity], b[vekPolyCapacity];
    for (int i = 0; i < 4; ++i)
        a[i] = srcQuad[i];
    int n = 4;
    ownpi_ClipPolygon(a, b, &n, x0, y0, x1, y1);
    if (n <= 0) return vekStsWrongIntersectQuad;
    for (int i = 0; i < n; ++i)
        b[i] = {(c[0] * a[i].x + c[1] * a[i].y) + c[2], (c[3] * a[i].x + c[4] * a[i].y) + c[5]};
    ownpi_ClipPolygon(b, a, &n, dstRoi.x, dstRoi.y, dx1, dy1);
    if (n <= 0) return vekStsWrongIntersectQuad;
    double pxMin = b[0].x, pxMax = b[0].x, pyMin = b[0].y, pyMax = b[0].y;
    for (int i = 1; i < n; ++i) {
        if (b[i].x < pxMin) pxMin = b[i].x;
        if (b[i].x > pxMax) pxMax = b[i].x;
        if (b[i].y < pyMin) pyMin = b[i].y;
        if (b[i].y > pyMax) pyMax = b[i].y;
    }
    const int yStart = static_cast<int>(vekCeil(pyMin)), yEnd = static_cast<int>(vekFloor(pyMax));
    const int64_t rows = int64_t{yEnd} - yStart + 1;
    if (rows <= 0 || vekFloor(pxMax) < vekCeil(pxMin)) return vekStsWrongIntersectQuad;
    // 2 * rows beyond the int range is an allocation that cannot be made.
    VekSpan* spans = 2 * rows <= INT_MAX ? VEK_V(veksMalloc_32s)(static_cast<int>(2 * rows)) : nullptr;
    if (!spans) return vekStsWrongIntersectQuad;
    ownpi_FindPerimeter(b, n, orientation, spans);
    // Smoothing is not done on this path.
    st = VEK_V(ownpi_WarpAffineKernel)(pSrc, srcSize, srcStep, pDst, dstStep, dstRoi, typeCode, spans, yStart,
                                       yEnd, inv, m);
    return st != vekStsNoErr ? st : pending;
}
}
