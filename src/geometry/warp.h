// Affine warps of the geometry family: the kernel contract and table, the quadrangle records, clipping to
// row spans, edge smoothing, the warp driver and the rotation driver.
#pragma once

#include "core/internal.h"

#include <cstddef>

// typeCode = element type * 8 + layout; planar layouts pass arrays of plane pointers for their images.
enum : int {
    vekWarp8u = 0,
    vekWarp32f = 1,
    vekWarp16u = 2,
};
enum : int {
    vekLayoutC1 = 0,
    vekLayoutC3 = 1,
    vekLayoutAC4 = 2,
    vekLayoutP3 = 3,
    vekLayoutC4 = 4,
    vekLayoutP4 = 5,
};

// A vertex of a quadrangle or polygon, in destination pixel units (pixel centres at whole numbers).
struct VekPoint2d {
    double x, y;
};

// Room for a polygon clipped to a rectangle: a convex input of n vertices needs n + 4 in both buffers
// (every clipper adds at most one vertex and writes one past its source's count). A quadrangle needs 8;
// the quadrangle warp clips its cut source quadrangle again, at most 8 vertices needing 12; one spare.
enum : int { vekPolyCapacity = 13 };

// Row spans: for destination row yStart + k, spans[2k] is the first and spans[2k + 1] the last column to
// write (inclusive, from the destination origin); first > last is a row without pixels.
typedef Vek32s VekSpan;

// The kernel contract. pSrc: source pixel (0, 0) (planar: array of plane origins). pDstRow: destination
// row yStart (planar: array of plane rows). Row y of the destination is pDstRow + (y - yStart) * dstStep.
// invCoeffs carries destination pixel (x, y) to source point (a00 x + a01 y + a02, a10 x + a11 y + a12).
// The caller guarantees that every span pixel lies in the destination region, that its source point lies
// in the clipped source rectangle up to the span tolerance, that no span is longer than the region's
// width, srcMax >= 1 for linear and srcMax >= 3 for cubic kernels. pRowBuf: the cubic row buffer of the
// SIMD builds (8 bytes per destination-region column), null elsewhere.
typedef void (*VekWarpKernel)(const void* pSrc, void* pDstRow, int srcStep, int dstStep, int yStart, int yEnd,
                              const VekSpan* spans, const double* invCoeffs, int srcMaxX, int srcMaxY,
                              void* pRowBuf);
#define VEK_WARP_KERNEL_PARAMS                                                                               \
    const void *pSrc, void *pDstRow, int srcStep, int dstStep, int yStart, int yEnd, const VekSpan *spans,   \
        const double *invCoeffs, int srcMaxX, int srcMaxY, void *pRowBuf

// The 54 kernels, in table order: X(kind, width, type, layout), kind NN, L or C. Nearest-neighbour names
// carry the element width (8, 32, 16), linear and cubic names the type (8u, 32f, 16u).
#define VEK_WARP_LAYOUTS(X, v, K, W, T)                                                                      \
    X(v, K, W, T, C1)                                                                                        \
    X(v, K, W, T, C3) X(v, K, W, T, AC4) X(v, K, W, T, P3) X(v, K, W, T, C4) X(v, K, W, T, P4)
#define VEK_WARP_KERNELS_OF(X, v, K)                                                                         \
    VEK_WARP_LAYOUTS(X, v, K, 8, 8u) VEK_WARP_LAYOUTS(X, v, K, 32, 32f) VEK_WARP_LAYOUTS(X, v, K, 16, 16u)

// Slot of a kernel: 18 * element type + 3 * layout + column (0 nearest, 1 linear, 2 cubic); 54 and 55 null.
enum : int { vekWarpSlots = 56 };
static inline int vekWarpSlot(int typeCode, int mode) {
    return 18 * (typeCode >> 3) + 3 * (typeCode & 7) + (mode >> 1);
}

#define VEK_DECLARE_WARP_NN(v, K, W, T, L)                                                                   \
    VEK_INTERNAL void v##_ownpi_WarpAffine_NN_##W##_##L(VEK_WARP_KERNEL_PARAMS);
#define VEK_DECLARE_WARP_LC(v, K, W, T, L)                                                                   \
    VEK_INTERNAL void v##_ownpi_WarpAffine_##K##_##T##_##L(VEK_WARP_KERNEL_PARAMS);

#define VEK_DECLARE_GEOMETRY(v)                                                                              \
    VEK_WARP_KERNELS_OF(VEK_DECLARE_WARP_NN, v, NN)                                                          \
    VEK_WARP_KERNELS_OF(VEK_DECLARE_WARP_LC, v, L)                                                           \
    VEK_WARP_KERNELS_OF(VEK_DECLARE_WARP_LC, v, C)                                                           \
    VEK_INTERNAL const VekWarpKernel v##_ownpi_WarpAffineFunc[vekWarpSlots];                                 \
    /* The warp driver: forward coefficients c00 c01 c02 c10 c11 c12. */                                     \
    VEK_INTERNAL VekStatus v##_ownpi_WarpAffine(                                                             \
        const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi, void* pDst, int dstStep,   \
        VekImageRect dstRoi, int typeCode, const double* coeffs, int interpolation);                         \
    /* The driver's argument tests before the coefficients (null pointers, sizes, interpolation, planes). */ \
    VEK_INTERNAL VekStatus v##_ownpi_WarpCheckArgs(const void* pSrc, VekImageSize srcSize,                   \
                                                   VekImageRect srcRoi, const void* pDst,                    \
                                                   VekImageRect dstRoi, int typeCode, int interpolation);    \
    /* The driver's tail from the clipping on: spans, row buffer, kernel of column m, release. Returns */    \
    /* vekStsWrongIntersectQuad, vekStsNoMemErr or vekStsNoErr. */                                           \
    VEK_INTERNAL VekStatus v##_ownpi_WarpAffineSpans(                                                        \
        const void* pSrc, VekImageSize srcSize, int srcStep, void* pDst, int dstStep, VekImageRect dstRoi,   \
        int typeCode, const VekPoint2d quad[4], int orientation, const double* invCoeffs, int m);            \
    /* Its part after the spans are made: takes them over, row buffer, kernel, release. Returns */           \
    /* vekStsNoMemErr or vekStsNoErr. */                                                                     \
    VEK_INTERNAL VekStatus v##_ownpi_WarpAffineKernel(                                                       \
        const void* pSrc, VekImageSize srcSize, int srcStep, void* pDst, int dstStep, VekImageRect dstRoi,   \
        int typeCode, VekSpan* spans, int yStart, int yEnd, const double* invCoeffs, int m);                 \
    /* The rotation driver; the exported rotations pass typeCode 0, 8 and 16. */                             \
    VEK_INTERNAL VekStatus v##_ownpi_Rotate(                                                                 \
        const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi, void* pDst, int dstStep,   \
        VekImageRect dstRoi, int typeCode, int interpolation, double angle, double xShift, double yShift);   \
    /* Its exact branch for a reduced angle of 90, 180 or 270 degrees and whole shifts. */                   \
    VEK_INTERNAL VekStatus v##_ownpi_RotateQuarter(                                                          \
        const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi, void* pDst, int dstStep,   \
        VekImageRect dstRoi, int typeCode, int angle, double xShift, double yShift);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_GEOMETRY)

// Code that is the same in every build (compiled once).

// Quadrangle of the forward map of the rectangle from (x0, y0) to (x1, y1): q0 (x0, y0), q1 (x1, y0),
// q2 (x1, y1), q3 (x0, y1).
VEK_INTERNAL void ownpi_WarpAffineRect(const double* coeffs, int x0, int y0, int x1, int y1,
                                       VekPoint2d quad[4]);
// vekStsSizeErr for a rectangle off its image's origin or empty, vekStsCoeffErr for a quadrangle that
// ownpi_CheckQuad rejects, otherwise vekStsNoErr.
VEK_INTERNAL VekStatus vekiGetAffineQuad(VekImageRect rect, VekPoint2d quad[4], const double* coeffs);
// 1 clockwise on screen, 0 counter-clockwise, -4 not convex, -5 a zero turn.
VEK_INTERNAL int ownpi_CheckQuad(const VekPoint2d quad[4]);
// True when the linear part c00 c01 / c10 c11 (at c[0], c[1], c[3], c[4]) is degenerate or any of the six
// coefficients is NaN.
VEK_INTERNAL int ownpi_CoeffsDegenerate(const double* c);
// True when a vertex coordinate is NaN.
VEK_INTERNAL int ownpi_QuadHasNaN(const VekPoint2d quad[4]);

// Clipping to the rectangle of pixel centres [xMin, xMax] x [yMin, yMax] and scan conversion.
VEK_INTERNAL int ownpi_ClipQuad(const VekPoint2d quad[4], int xMin, int yMin, int xMax, int yMax,
                                int orientation, VekSpan** pSpans, int* pYStart, int* pYEnd);
VEK_INTERNAL void ownpi_ClipPolygon(VekPoint2d* poly, VekPoint2d* tmpPoly, int* pCount, int xMin, int yMin,
                                    int xMax, int yMax);
VEK_INTERNAL void ownpi_ClipUpper(VekPoint2d* src, VekPoint2d* dst, int* pCount, int yMin, double pyMin);
VEK_INTERNAL void ownpi_ClipLower(VekPoint2d* src, VekPoint2d* dst, int* pCount, int yMax, double pyMax);
VEK_INTERNAL void ownpi_ClipLeft(VekPoint2d* src, VekPoint2d* dst, int* pCount, int xMin, double pxMin);
VEK_INTERNAL void ownpi_ClipRight(VekPoint2d* src, VekPoint2d* dst, int* pCount, int xMax, double pxMax);
VEK_INTERNAL void ownpi_FindPerimeter(const VekPoint2d* poly, int count, int orientation, VekSpan* spans);

// Edge smoothing over the destination (pDst: pixel (0, 0), planar: array of plane origins).
VEK_INTERNAL void ownpi_SmoothBorder(void* pDst, int dstStep, int typeCode, const VekPoint2d quad[4],
                                     int xMin, int yMin, int xMax, int yMax, int orientation);
VEK_INTERNAL void ownpi_SmoothPel(void* pDst, int dstStep, int typeCode, int xP, int yP, int xQ, int yQ,
                                  double wP, double wQ);

// The planes of a planar layout (0 for interleaved ones).
static inline int vekPlanesOf(int typeCode) {
    const int layout = typeCode & 7;
    return layout == vekLayoutP3 ? 3 : layout == vekLayoutP4 ? 4 : 0;
}
// The size tests of the rotation's two paths, in their order: the source image, the source region's
// origin and extent, the destination region's.
static inline bool vekBadSizes(VekImageSize srcSize, VekImageRect srcRoi, VekImageRect dstRoi) {
    return srcSize.width <= 0 || srcSize.height <= 0 || srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width <= 0 ||
           srcRoi.height <= 0 || dstRoi.x < 0 || dstRoi.y < 0 || dstRoi.width <= 0 || dstRoi.height <= 0;
}
// A null plane pointer of a planar image: source planes 0 to 2, destination planes 0 to 2, then plane 3 of
// each for four planes.
static inline bool vekPlaneMissing(const void* pSrc, const void* pDst, int typeCode) {
    const int planes = vekPlanesOf(typeCode);
    if (!planes) return false;
    const void* const* s = static_cast<const void* const*>(pSrc);
    const void* const* d = static_cast<const void* const*>(pDst);
    for (int p = 0; p < 3; ++p)
        if (!s[p]) return true;
    for (int p = 0; p < 3; ++p)
        if (!d[p]) return true;
    return planes == 4 && (!s[3] || !d[3]);
}

// Exact floor and ceiling of a finite double (magnitudes below 2^52 rounded through 2^52, no library call).
static inline double vekFloor(double v) {
    const double big = 4503599627370496.0;
    if (!(v < big && v > -big)) return v;
    double r = v >= 0 ? (v + big) - big : (v - big) + big;
    if (r > v) r -= 1.0;
    return r;
}
static inline double vekCeil(double v) {
    const double big = 4503599627370496.0;
    if (!(v < big && v > -big)) return v;
    double r = v >= 0 ? (v + big) - big : (v - big) + big;
    if (r < v) r += 1.0;
    return r;
}
// Double to int, truncating toward zero; NaN and values outside the int range give INT_MIN.
static inline int vekTruncToInt(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return static_cast<int>(0x80000000u);
    return static_cast<int>(v);
}
