// Rotation entries: the angle reduced to one turn, the choice between the exact quarter-turn copy and the
// affine warp, and the shift that turns about a given centre.
#include "core/variant.h"

#include "core/dispatch.h"
#include "geometry/warp.h"

#include <cmath>

// Every typed entry funnels into one untyped routine, which reduces the angle and then either
// hands the job to the quarter-turn copy or builds six affine coefficients for the warp. The
// coefficients map a point as x' = c[0]x + c[1]y + c[2] and y' = c[3]x + c[4]y + c[5]. The shift
// helper solves that same map for a fixed point, so its results are meant to be passed on as
// xShift and yShift with the same angle. No state is kept between calls.
VEK_NS_BEGIN
namespace {

// angle - k * 360 with k the truncated number of turns (INT_MIN when that is NaN or beyond 32 bits), then
// one turn added to a negative remainder. k * 360 is exact, the difference rounds once.
inline double reduceAngle(double angle) {
    // For example, 810 gives k = 2 and 90, while -90 gives k = 0 and then 270. A tiny negative
    // angle can round up to exactly 360, so callers must not assume the result is below 360.
    const int k = vekTruncToInt(angle / 360.0);
    double a = angle - static_cast<double>(k) * 360.0;
    if (a < 0) a = a + 360.0;
    return a;
}

inline void sinCos(double a, double* s, double* c) {
    const double r = (a / 180.0) * 3.141592653589793;
    *s = std::sin(r);
    *c = std::cos(r);
}

// An infinite shift counts as whole, a NaN does not.
inline bool whole(double v) {
    return std::floor(v) == v;
}

} // namespace
VEK_NS_END

extern "C" {

VekStatus VEK_V(ownpi_Rotate)(const void* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi,
                              void* pDst, int dstStep, VekImageRect dstRoi, int typeCode, int interpolation,
                              double angle, double xShift, double yShift) {
    using namespace vek::VEK_VARIANT;
    // The copy takes no interpolation argument, because whole shifts land pixels on pixels. A zero
    // angle is not among its cases and goes to the warp as the identity.
    const double a = reduceAngle(angle);
    if ((a == 90.0 || a == 180.0 || a == 270.0) && whole(xShift) && whole(yShift))
        return VEK_V(ownpi_RotateQuarter)(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, typeCode,
                                          static_cast<int>(a), xShift, yShift);
    double c[6];
    // Fractional shifts reach these branches. The coefficients are written out because the sine
    // and cosine of a rounded pi would leave tiny residues instead of zeros.
    if (a == 90.0) {
        c[0] = 0, c[1] = 1, c[3] = -1, c[4] = 0;
    } else if (a == 180.0) {
        c[0] = -1, c[1] = 0, c[3] = 0, c[4] = -1;
    } else if (a == 270.0) {
        c[0] = 0, c[1] = -1, c[3] = 1, c[4] = 0;
    } else {
        double s, co;
        sinCos(a, &s, &co);
        // Subtracting from 0 gives +0 when s is 0, where negation would give -0.
        c[0] = co, c[1] = s, c[3] = 0 - s, c[4] = co;
    }
    c[2] = xShift;
    c[5] = yShift;
    return VEK_V(ownpi_WarpAffine)(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, typeCode, c,
                                   interpolation);
}

VekStatus VEK_V(vekiRotate_8u_C1R)(const Vek8u* pSrc, VekImageSize srcSize, int srcStep, VekImageRect srcRoi,
                                   Vek8u* pDst, int dstStep, VekImageRect dstRoi, int interpolation,
                                   double angle, double xShift, double yShift) {
    // The type code packs the sample type above the layout, which occupies the low three bits.
    return VEK_V(ownpi_Rotate)(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi,
                               vekWarp8u * 8 + vekLayoutC1, interpolation, angle, xShift, yShift);
}
VekStatus VEK_V(vekiRotate_16u_C1R)(const Vek16u* pSrc, VekImageSize srcSize, int srcStep,
                                    VekImageRect srcRoi, Vek16u* pDst, int dstStep, VekImageRect dstRoi,
                                    int interpolation, double angle, double xShift, double yShift) {
    return VEK_V(ownpi_Rotate)(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi,
                               vekWarp16u * 8 + vekLayoutC1, interpolation, angle, xShift, yShift);
}
VekStatus VEK_V(vekiRotate_32f_C1R)(const Vek32f* pSrc, VekImageSize srcSize, int srcStep,
                                    VekImageRect srcRoi, Vek32f* pDst, int dstStep, VekImageRect dstRoi,
                                    int interpolation, double angle, double xShift, double yShift) {
    return VEK_V(ownpi_Rotate)(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi,
                               vekWarp32f * 8 + vekLayoutC1, interpolation, angle, xShift, yShift);
}

VekStatus VEK_V(vekiGetRotateShift)(double xCenter, double yCenter, double angle, double* pxShift,
                                    double* pyShift) {
    using namespace vek::VEK_VARIANT;
    if (!pxShift || !pyShift) return vekStsNullPtrErr;
    const double a = reduceAngle(angle);
    double xs, ys;
    if (a == 0.0) {
        xs = 0, ys = 0;
    } else if (a == 90.0) {
        // Centre (1.5, 1.5) gives shifts 0 and 3, both whole, so the rotation can still use the
        // exact copy.
        xs = xCenter - yCenter, ys = xCenter + yCenter;
    } else if (a == 180.0) {
        xs = xCenter + xCenter, ys = yCenter + yCenter;
    } else if (a == 270.0) {
        xs = xCenter + yCenter, ys = yCenter - xCenter;
    } else {
        double s, c;
        sinCos(a, &s, &c);
        // Setting x' = x and y' = y at the centre and solving for the shifts gives these two
        // lines.
        xs = (xCenter - xCenter * c) - yCenter * s;
        ys = (yCenter - yCenter * c) + xCenter * s;
    }
    *pxShift = xs;
    *pyShift = ys;
    return vekStsNoErr;
}

} // extern "C"
