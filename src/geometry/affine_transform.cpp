// Affine maps between a rectangle and a quadrangle and between two quadrangles, each value formed in the
// grouping the warps rely on for their last bits.
#include "geometry/warp_drivers.h"

#include <cstdint>

extern "C" {

// Only q[0], q[1] and q[2] are read, matched to (first.x, first.y), (last.x, first.y) and (last.x,
// last.y). Direction 0 maps the quadrangle onto the rectangle, any other value the reverse. Row
// c[0..2] gives x and c[3..5] gives y.
int ownpi_GetAffineTransform(VekImagePoint first, VekImagePoint last, const VekPoint2d q[4], double* c,
                             int* orientation, int direction) {
    const double x0 = first.x, y0 = first.y;
    // The differences in 64 bits: two ints far apart need not have an int difference.
    const double W = static_cast<double>(int64_t{last.x} - first.x);
    const double H = static_cast<double>(int64_t{last.y} - first.y);
    // Cross product of edges 0-1 and 1-2: its sign is the orientation, and it must not be 0, since
    // direction 0 divides by it.
    const double d = (q[1].x - q[0].x) * (q[2].y - q[1].y) - (q[2].x - q[1].x) * (q[1].y - q[0].y);
    if (direction == 0) {
        // With q = (0,0), (2,0), (2,2) and a rectangle from (0,0) to (4,4), d = 4 and w = 1, so
        // c[0] = 2 and q[1] lands on x = 4.
        const double r = 1.0 / d, w = W * r, h = H * r;
        c[0] = (q[2].y - q[1].y) * w;
        c[1] = (0 - (q[2].x - q[1].x)) * w;
        // The offset is solved last, from the finished c[0] and c[1], so that q[0] lands on x0.
        c[2] = (x0 - c[0] * q[0].x) - c[1] * q[0].y;
        c[3] = (0 - (q[1].y - q[0].y)) * h;
        c[4] = (q[1].x - q[0].x) * h;
        c[5] = (y0 - c[3] * q[0].x) - c[4] * q[0].y;
        *orientation = r > 0 ? 1 : 0;
    } else {
        // The rectangle's corners must differ in both x and y, as both differences are divisors.
        const double u = 1.0 / W, v = 1.0 / H;
        c[0] = (q[1].x - q[0].x) * u;
        c[1] = (q[2].x - q[1].x) * v;
        c[2] = (q[0].x - c[0] * x0) - c[1] * y0;
        c[3] = (q[1].y - q[0].y) * u;
        c[4] = (q[2].y - q[1].y) * v;
        c[5] = (q[0].y - c[3] * x0) - c[4] * y0;
        *orientation = d > 0 ? 1 : 0;
    }
    return 1;
}

// Maps q onto p by solving for the two edge vectors that meet at vertex 1; the offsets then anchor
// vertex 2, not vertex 0.
int ownpi_GetAffineTransformQ(const VekPoint2d p[4], const VekPoint2d q[4], double* c, int* orientation) {
    const double d = (q[1].x - q[0].x) * (q[2].y - q[1].y) - (q[2].x - q[1].x) * (q[1].y - q[0].y);
    const double r = 1.0 / d;
    c[0] = ((p[1].x - p[0].x) * (q[2].y - q[1].y) - (p[2].x - p[1].x) * (q[1].y - q[0].y)) * r;
    c[1] = ((p[2].x - p[1].x) * (q[1].x - q[0].x) - (p[1].x - p[0].x) * (q[2].x - q[1].x)) * r;
    c[2] = (p[2].x - c[0] * q[2].x) - c[1] * q[2].y;
    c[3] = ((q[2].y - q[1].y) * (p[1].y - p[0].y) - (q[1].y - q[0].y) * (p[2].y - p[1].y)) * r;
    c[4] = ((p[2].y - p[1].y) * (q[1].x - q[0].x) - (p[1].y - p[0].y) * (q[2].x - q[1].x)) * r;
    c[5] = (p[2].y - c[3] * q[2].x) - c[4] * q[2].y;
    *orientation = r > 0 ? 1 : 0;
    return 1;
}
}
