// The affine warp driver: argument tests, the destination quadrangle and the inverse map built from it,
// clipping to row spans, one kernel from the table, and the optional edge smoothing.
#include "core/variant.h"

#include "core/core.h"
#include "core/dispatch.h"
#include "core/split.h"
#include "geometry/warp.h"

#include <climits>
#include <cmath>
#include <cstdint>

#define VEK_WARP_ROW(v, K, W, T, L)                                                                          \
    VEK_V(ownpi_WarpAffine_NN_##W##_##L), VEK_V(ownpi_WarpAffine_L_##T##_##L),                               \
        VEK_V(ownpi_WarpAffine_C_##T##_##L),

VEK_NS_BEGIN
namespace {

// Last pixel of a region, saturated: x + width - 1 can pass INT_MAX for a region the caller misplaced.
inline int lastOf(int first, int extent) {
    const int64_t v = int64_t{first} + extent - 1;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Work (span pixels times 1 nearest, 2 linear, 4 cubic) from which a warp is cut into parts: about 0.15
// ms on one thread, whatever the kernel (a 640 x 480 nearest rotation, 0.4 ms, then threads too). The cost of
// a row in pixels, and the grain: the SIMD cubic kernels walk bands of 8 rows, so every part starts where
// such a band starts.
constexpr int64_t kWarpSplitWork = 131072;
constexpr int64_t kWarpRowCost = 8;
constexpr int kWarpGrain = 8;

inline int64_t spanPixels(const VekSpan* spans, int k) {
    const int first = spans[2 * k], last = spans[2 * k + 1];
    return first <= last ? int64_t{last} - first + 1 : 0;
}

// Parts of the warp over the spans' rows with kernel column m: 1 unless the spans hold enough pixels and the
// row steps a01 and a11 are finite (a part's first row base is then exact, see the kernel driver).
inline int warpParts(const VekSpan* spans, int rows, const double* a, int m) {
    if (rows <= kWarpGrain || ownGetNumThreads() < 2) return 1;
    if (!std::isfinite(a[1]) || !std::isfinite(a[4])) return 1;
    int64_t work = 0;
    for (int k = 0; k < rows; ++k)
        work += spanPixels(spans, k) + kWarpRowCost;
    const int64_t perPixel = m == vekInterCubic ? 4 : m == vekInterLinear ? 2 : 1;
    return split::partsFor(rows, kWarpGrain, work * perPixel, kWarpSplitWork);
}

// Cuts of `parts` parts of about equal work (span pixels plus the row cost) on whole grains: part k starts
// at the first grain boundary where the work before it reaches k / parts of the whole.
inline void warpCuts(const VekSpan* spans, int rows, int parts, int* cuts) {
    int64_t total = 0;
    for (int k = 0; k < rows; ++k)
        total += spanPixels(spans, k) + kWarpRowCost;
    cuts[0] = 0;
    int next = 1;
    int64_t done = 0;
    for (int g = 0; g < rows && next < parts; g += kWarpGrain) {
        // done: the work of rows [0, g); total * next fits in 64 bits (total < 2^62 / kMaxParts).
        while (next < parts && done * parts >= total * next)
            cuts[next++] = g;
        const int end = g + kWarpGrain < rows ? g + kWarpGrain : rows;
        for (int k = g; k < end; ++k)
            done += spanPixels(spans, k) + kWarpRowCost;
    }
    while (next <= parts)
        cuts[next++] = rows;
}

} // namespace
VEK_NS_END

extern "C" {

const VekWarpKernel VEK_V(ownpi_WarpAffineFunc)[vekWarpSlots] = {
    VEK_WARP_KERNELS_OF(VEK_WARP_ROW, VEK_VARIANT, NN) nullptr, nullptr};

VekStatus VEK_V(ownpi_WarpCheckArgs)(const void* pSrc, VekImageSize srcSize, VekImageRect srcRoi,
                                     const void* pDst, VekImageRect dstRoi, int typeCode, int interpolation) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (vekBadSizes(srcSize, srcRoi, dstRoi)) return vekStsSizeErr;
    const int m = interpolation & 0x7FFFFFFF;
    if (m != vekInterNearest && m != vekInterLinear && m != vekInterCubic) return vekStsInterpolationErr;
    if (vekPlaneMissing(pSrc, pDst, typeCode)) return vekStsNullPtrErr;
    return vekStsNoErr;
}

VekStatus VEK_V(ownpi_WarpAffineSpans)(const void* pSrc, VekImageSize srcSize, int srcStep, void* pDst,
                                       int dstStep, VekImageRect dstRoi, int typeCode,
                                       const VekPoint2d quad[4], int orientation, const double* invCoeffs,
                                       int m) {
    using namespace vek::VEK_VARIANT;
    VekSpan* spans = nullptr;
    int yStart = 0, yEnd = -1;
    if (!ownpi_ClipQuad(quad, dstRoi.x, dstRoi.y, lastOf(dstRoi.x, dstRoi.width),
                        lastOf(dstRoi.y, dstRoi.height), orientation, &spans, &yStart, &yEnd))
        return vekStsWrongIntersectQuad;
    return VEK_V(ownpi_WarpAffineKernel)(pSrc, srcSize, srcStep, pDst, dstStep, dstRoi, typeCode, spans,
                                         yStart, yEnd, invCoeffs, m);
}

VekStatus VEK_V(ownpi_WarpAffineKernel)(const void* pSrc, VekImageSize srcSize, int srcStep, void* pDst,
                                        int dstStep, VekImageRect dstRoi, int typeCode, VekSpan* spans,
                                        int yStart, int yEnd, const double* invCoeffs, int m) {
    using namespace vek::VEK_VARIANT;
    const int rows = yEnd < yStart ? 0 : yEnd - yStart + 1;
    int parts = warpParts(spans, rows, invCoeffs, m);
    void* rowBuf = nullptr;
    int64_t bufBytes = 0;
#if VEK_LEVEL > 0
    // The cubic kernels of the SIMD builds stage two floats per pixel of the widest span, in one slice per
    // part, each on cache lines of its own; where the slices cannot be had the call runs as one part, and
    // fails as one part would.
    if (m == vekInterCubic) {
        bufBytes = (8 * int64_t{dstRoi.width} + 63) & ~int64_t{63};
        if (parts > 1 && bufBytes * parts <= INT_MAX)
            rowBuf = VEK_V(veksMalloc_8u)(static_cast<int>(bufBytes * parts));
        if (!rowBuf) {
            parts = 1;
            if (bufBytes <= INT_MAX) rowBuf = VEK_V(veksMalloc_8u)(static_cast<int>(bufBytes));
        }
        if (!rowBuf) {
            VEK_V(veksFree)(spans);
            return vekStsNoMemErr;
        }
    }
#else
    (void)dstRoi; // sizes the SIMD builds' cubic row buffer only
#endif
    const VekWarpKernel kernel = VEK_V(ownpi_WarpAffineFunc)[vekWarpSlot(typeCode, m)];
    const int planes = vekPlanesOf(typeCode);
    // Rows yStart + k0 .. yStart + k0 + n - 1. A part after the first gets the row bases the serial walk
    // reaches at its first row (stepped, not recomputed) as its coefficients 2 and 5 at row 0: the kernel's
    // a01 * 0 + base is base exactly for the finite a01 and a11 warpParts admits.
    auto run = [&](int k0, int n, int slot) {
        double a[6] = {invCoeffs[0], invCoeffs[1], invCoeffs[2], invCoeffs[3], invCoeffs[4], invCoeffs[5]};
        int y0 = yStart;
        if (k0 > 0) {
            double bx = a[1] * yStart + a[2], by = a[4] * yStart + a[5];
            for (int k = 0; k < k0; ++k) {
                bx += a[1];
                by += a[4];
            }
            a[2] = bx;
            a[5] = by;
            y0 = 0;
        }
        const int64_t rowOffset = (int64_t{yStart} + k0) * dstStep;
        void* rowPlanes[4];
        void* dstRow;
        if (planes) {
            void* const* d = static_cast<void* const*>(pDst);
            for (int p = 0; p < planes; ++p)
                rowPlanes[p] = static_cast<uint8_t*>(d[p]) + rowOffset;
            dstRow = rowPlanes;
        } else {
            dstRow = static_cast<uint8_t*>(pDst) + rowOffset;
        }
        void* buf = rowBuf ? static_cast<uint8_t*>(rowBuf) + slot * bufBytes : nullptr;
        kernel(pSrc, dstRow, srcStep, dstStep, y0, y0 + n - 1, spans + 2 * int64_t{k0}, a, srcSize.width - 1,
               srcSize.height - 1, buf);
    };
    if (parts > 1) {
        int cuts[split::kMaxParts + 1];
        warpCuts(spans, rows, parts, cuts);
        split::forParts(
            parts, [&](int k) { return cuts[k]; }, run);
    } else if (rows > 0) {
        run(0, rows, 0);
    }
    VEK_V(veksFree)(rowBuf);
    VEK_V(veksFree)(spans);
    return vekStsNoErr;
}

VekStatus VEK_V(ownpi_WarpAffine)(const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi,
                                  void* pDst, int dstStep, VekImageRect dstRoi, int typeCode,
                                  const double* coeffs, int interpolation) {
    using namespace vek::VEK_VARIANT;
    VekStatus st = VEK_V(ownpi_WarpCheckArgs)(pSrc, srcSize, srcRoi, pDst, dstRoi, typeCode, interpolation);
    if (st != vekStsNoErr) return st;
    // NaN coefficients are refused here, before their quadrangle could reach the clipping.
    if (ownpi_CoeffsDegenerate(coeffs)) return vekStsCoeffErr;
    int m = interpolation & 0x7FFFFFFF;
    if (m == vekInterCubic && (srcSize.width < 4 || srcSize.height < 4)) m = vekInterLinear;
    if (srcRoi.x >= srcSize.width || srcRoi.y >= srcSize.height) return vekStsWrongIntersectROI;
    const int w = srcRoi.width < srcSize.width - srcRoi.x ? srcRoi.width : srcSize.width - srcRoi.x;
    const int h = srcRoi.height < srcSize.height - srcRoi.y ? srcRoi.height : srcSize.height - srcRoi.y;
    if (w <= 1 || h <= 1) return vekStsRectErr;

    VekPoint2d q[4];
    vekiGetAffineQuad(VekImageRect{srcRoi.x, srcRoi.y, w, h}, q, coeffs);
    // Finite coefficients can still overflow into a NaN vertex; infinite shifts give infinite vertices,
    // which the clipping places outside the region.
    if (ownpi_QuadHasNaN(q)) return vekStsCoeffErr;
    const int check = ownpi_CheckQuad(q);
    if (check == -4 || check == -5) return vekStsCoeffErr;

    // The inverse map takes q0, q1, q2 to the corners (x0, y0), (x1, y0), (x1, y1), in this grouping.
    const double x0 = srcRoi.x, y0 = srcRoi.y;
    const double dx1 = q[1].x - q[0].x, dy1 = q[1].y - q[0].y;
    const double dx2 = q[2].x - q[1].x, dy2 = q[2].y - q[1].y;
    const double d = dx1 * dy2 - dx2 * dy1;
    const double r = 1.0 / d;
    const double sw = static_cast<double>(w - 1) * r, sh = static_cast<double>(h - 1) * r;
    double inv[6];
    inv[0] = dy2 * sw;
    inv[1] = (0 - dx2) * sw;
    inv[2] = (x0 - inv[0] * q[0].x) - inv[1] * q[0].y;
    inv[3] = (0 - dy1) * sh;
    inv[4] = dx1 * sh;
    inv[5] = (y0 - inv[3] * q[0].x) - inv[4] * q[0].y;
    const int orientation = r > 0 ? 1 : 0;

    st = VEK_V(ownpi_WarpAffineSpans)(pSrc, srcSize, srcStep, pDst, dstStep, dstRoi, typeCode, q, orientation,
                                      inv, m);
    if (st != vekStsNoErr) return st;
    if (interpolation & vekSmoothEdge)
        ownpi_SmoothBorder(pDst, dstStep, typeCode, q, dstRoi.x, dstRoi.y, lastOf(dstRoi.x, dstRoi.width),
                           lastOf(dstRoi.y, dstRoi.height), orientation);
    return vekStsNoErr;
}

} // extern "C"
