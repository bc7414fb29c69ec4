// The rotation's linear and cubic paths and the internal warps from inverse coefficients and between
// quadrangles, in every build: the worked cases, the fall-backs, the failed row buffer, and agreement
// with the rotation's warp driver on equivalent transforms.
#include "common/guarded.h"
#include "common/sparse.h"
#include "common/threads.h"
#include "common/variants.h"
#include "common/warp_ref.h"

#include "geometry/warp_drivers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

using namespace vektest;
using namespace vektest::warpref;

namespace {

using Back = decltype(&mx_ownpi_WarpAffineBack);
using Quad = decltype(&mx_ownpi_WarpAffineQ);
using Forward = decltype(&mx_ownpi_WarpAffine);
const std::array<Back, kVariants> kBack = VEK_VARIANTS(ownpi_WarpAffineBack);
const std::array<Quad, kVariants> kQuad = VEK_VARIANTS(ownpi_WarpAffineQ);
const std::array<Forward, kVariants> kForward = VEK_VARIANTS(ownpi_WarpAffine);

// A tightly packed image of T with a canary border of 2 pixels on every side.
template <class T> struct Image {
    GuardedImage<T> g;
    Image(int w, int h, int border = 2) : g(w, h, 0, border) {}
    T* origin() { return g.origin(); }
    int step() const { return g.step(); }
    T get(int x, int y) const {
        T v;
        std::memcpy(&v, &g.at(x, y), sizeof v);
        return v;
    }
    std::vector<T> all() const { return g.pixels(); }
};

template <class T> constexpr int typeCode() {
    return sizeof(T) == 1 ? 0 : (sizeof(T) == 2 ? 16 : 8);
}

template <class T> void fillRandom(Image<T>& im, uint32_t seed) {
    std::mt19937 rng(seed);
    im.g.fill([&](int, int) { return static_cast<T>(rng() % 251); });
    im.g.resetCanary();
}
template <class T> void fillConst(Image<T>& im, T v) {
    im.g.fill([&](int, int) { return v; });
    im.g.resetCanary();
}

class WarpDrivers : public VariantTest {};

// invCoeffs identity, nearest: the region is copied exactly.
TEST_P(WarpDrivers, BackIdentityCopiesTheRegion) {
    Image<Vek8u> src(12, 9), dst(12, 9);
    fillRandom(src, 1);
    fillConst<Vek8u>(dst, 3);
    const double a[6] = {1, 0, 0, 0, 1, 0};
    const VekImageRect roi = {2, 1, 7, 6};
    ASSERT_EQ(vekStsNoErr, kBack[variant()](src.origin(), {12, 9}, src.step(), roi, dst.origin(), dst.step(),
                                            roi, 0, a, vekInterNearest));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 2 && x < 9 && y >= 1 && y < 7;
            ASSERT_EQ(dst.get(x, y), in ? src.get(x, y) : 3) << x << "," << y;
        }
    EXPECT_TRUE(dst.g.canaryIntact());
}

// Destination column x takes source column x - 5; columns 0..4 keep their values.
TEST_P(WarpDrivers, BackShiftByFive) {
    Image<Vek16u> src(20, 10), dst(20, 10);
    fillRandom(src, 2);
    fillConst<Vek16u>(dst, 7);
    const double a[6] = {1, 0, -5, 0, 1, 0};
    const VekImageRect roi = {0, 0, 20, 10};
    ASSERT_EQ(vekStsNoErr, kBack[variant()](src.origin(), {20, 10}, src.step(), roi, dst.origin(), dst.step(),
                                            roi, 16, a, vekInterNearest));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(dst.get(x, y), x < 5 ? 7 : src.get(x - 5, y)) << x << "," << y;
    EXPECT_TRUE(dst.g.canaryIntact());
}

// Failures leave the destination untouched: degenerate record, a one-pixel region, a quadrangle outside
// the destination, a non-number.
TEST_P(WarpDrivers, BackFailuresWriteNothing) {
    Image<Vek32f> src(10, 8), dst(10, 8);
    fillRandom(src, 3);
    fillConst<Vek32f>(dst, 0.5f);
    const std::vector<Vek32f> before = dst.all();
    const VekImageRect roi = {0, 0, 10, 8};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a[6];
        VekImageSize size;
        VekImageRect srcRoi;
        VekStatus st;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {10, 8}, roi, vekStsCoeffErr},
        {{1, 1, 0, 1, 1, 0}, {10, 8}, roi, vekStsCoeffErr},
        {{1, 0, 0, 0, 1, 0}, {10, 8}, {9, 0, 5, 8}, vekStsCoeffErr},
        {{1, 0, 0, 0, 1, 0}, {10, 1}, {0, 0, 10, 1}, vekStsCoeffErr},
        {{1, 0, 100, 0, 1, 0}, {10, 8}, roi, vekStsWrongIntersectQuad},
        {{1, 0, 0, 0, 1, 0}, {10, 8}, {10, 0, 3, 3}, vekStsWrongIntersectROI},
        {{1, 0, nan, 0, 1, 0}, {10, 8}, roi, vekStsCoeffErr},
        {{nan, 0, 0, 0, 1, 0}, {10, 8}, roi, vekStsCoeffErr},
    };
    for (const Case& c : cases)
        for (int mode : {vekInterNearest, vekInterLinear, vekInterCubic}) {
            EXPECT_EQ(c.st, kBack[variant()](src.origin(), c.size, src.step(), c.srcRoi, dst.origin(),
                                             dst.step(), roi, 8, c.a, mode))
                << c.a[0] << " " << c.a[2] << " mode " << mode;
            EXPECT_EQ(0, std::memcmp(before.data(), dst.all().data(), before.size() * sizeof(Vek32f)));
        }
    EXPECT_TRUE(dst.g.canaryIntact());
}

// Exactly representable maps: the warp from the inverse record, the quadrangle warp from the source
// region's corners and their images, and the rotation's driver from the forward map write the same
// bytes, for every element type and interpolation; the quadrangle warp also smooths alike.
template <class T> void agreeWithDriver(int v) {
    struct Pair {
        double c[6], inv[6];
    } maps[] = {
        {{2, 0, 1, 0, 2, -3}, {0.5, 0, -0.5, 0, 0.5, 1.5}},
        {{0, 1, 2, -1, 0, 20}, {0, -1, 20, 1, 0, -2}},
        {{1, 0.5, 3, 0, 1, 2}, {1, -0.5, -2, 0, 1, -2}},
        {{-0.75, 0.5, 20, -0.5, -0.75, 22}, {-0.923076923076923, -0.615384615384615, 0, 0, 0, 0}},
    };
    const int sw = 13, sh = 11, dw = 30, dh = 28;
    const VekImageRect srcRoi = {1, 2, 11, 8}, dstRoi = {1, 1, 27, 26};
    for (auto& m : maps) {
        // A general map's inverse is not exact: the last one only checks forward against quadrangle.
        // Nor are the two drivers' inverses of it the same: the rotation's driver forms it from the
        // quadrangle's edges, the quadrangle warp by solving from the corners, and four coefficients
        // differ in the last bit (-0.92307692307692302 against -0.92307692307692313, 31.999999999999996
        // against 32, ...). A 16u cubic result within that much of a half rounds apart, which data of
        // this generator's seeds does not meet.
        const bool exactInverse = m.inv[4] != 0;
        for (int mode : {int(vekInterNearest), int(vekInterLinear), int(vekInterCubic),
                         vekInterLinear | vekSmoothEdge}) {
            Image<T> src(sw, sh), d1(dw, dh), d2(dw, dh), d3(dw, dh);
            fillRandom(src, static_cast<uint32_t>(mode));
            for (Image<T>* d : {&d1, &d2, &d3})
                fillConst<T>(*d, T(5));
            ASSERT_EQ(vekStsNoErr, kForward[v](src.origin(), {sw, sh}, src.step(), srcRoi, d1.origin(),
                                               d1.step(), dstRoi, typeCode<T>(), m.c, mode));
            if (exactInverse && !(mode & vekSmoothEdge)) {
                ASSERT_EQ(vekStsNoErr, kBack[v](src.origin(), {sw, sh}, src.step(), srcRoi, d2.origin(),
                                                d2.step(), dstRoi, typeCode<T>(), m.inv, mode));
                EXPECT_EQ(d1.all(), d2.all()) << "back, mode " << mode << " map " << m.c[0];
            }
            const double x0 = srcRoi.x, y0 = srcRoi.y, x1 = x0 + srcRoi.width - 1,
                         y1 = y0 + srcRoi.height - 1;
            const VekPoint2d sq[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            VekPoint2d dq[4];
            for (int i = 0; i < 4; ++i)
                dq[i] = {(m.c[0] * sq[i].x + m.c[1] * sq[i].y) + m.c[2],
                         (m.c[3] * sq[i].x + m.c[4] * sq[i].y) + m.c[5]};
            ASSERT_EQ(vekStsNoErr, kQuad[v](src.origin(), {sw, sh}, src.step(), srcRoi, sq, d3.origin(),
                                            d3.step(), dstRoi, dq, typeCode<T>(), mode));
            EXPECT_EQ(d1.all(), d3.all()) << "quad, mode " << mode << " map " << m.c[0];
            EXPECT_TRUE(d1.g.canaryIntact() && d2.g.canaryIntact() && d3.g.canaryIntact());
        }
    }
}

TEST_P(WarpDrivers, AgreeWithTheRotationDriver) {
    agreeWithDriver<Vek8u>(variant());
    agreeWithDriver<Vek16u>(variant());
    agreeWithDriver<Vek32f>(variant());
}

// The smoothing request is ignored by the warp from inverse coefficients.
TEST_P(WarpDrivers, BackIgnoresSmoothing) {
    Image<Vek8u> src(16, 16), d1(24, 24), d2(24, 24);
    fillRandom(src, 9);
    fillConst<Vek8u>(d1, 200);
    fillConst<Vek8u>(d2, 200);
    const double t = 0.4, a[6] = {std::cos(t), std::sin(t), -4, -std::sin(t), std::cos(t), 3};
    const VekImageRect sr = {0, 0, 16, 16}, dr = {0, 0, 24, 24};
    ASSERT_EQ(vekStsNoErr, kBack[variant()](src.origin(), {16, 16}, src.step(), sr, d1.origin(), d1.step(),
                                            dr, 0, a, vekInterLinear));
    ASSERT_EQ(vekStsNoErr, kBack[variant()](src.origin(), {16, 16}, src.step(), sr, d2.origin(), d2.step(),
                                            dr, 0, a, vekInterLinear | vekSmoothEdge));
    EXPECT_EQ(d1.all(), d2.all());
}

// The quadrangle warp's worked cases on a 10 x 10 source and a 30 x 30 destination, nearest neighbour.
// Written: destination columns x0..x1 of rows y0..y1 take source pixel (x - dx, y - dy).
struct Written {
    int dx, dy, x0, x1, y0, y1;
};
constexpr Written kNothing = {0, 0, 1, 0, 1, 0};
struct QuadCase {
    const char* name;
    VekPoint2d s[4], d[4];
    VekStatus st;
    Written w;
};

TEST_P(WarpDrivers, QuadWorkedCases) {
    // clang-format off
    const QuadCase cases[] = {
        {"square", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{10, 10}, {19, 10}, {19, 19}, {10, 19}}, vekStsNoErr,
         {10, 10, 10, 19, 10, 19}},
        {"fourth vertex moved", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{10, 10}, {19, 10}, {19, 19}, {10.5, 19}},
         vekStsAffineQuadChanged, {10, 10, 10, 19, 10, 19}},
        {"not convex", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{10, 10}, {19, 10}, {19, 19}, {16, 12}}, vekStsQuadErr,
         kNothing},
        {"degenerate", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{10, 10}, {19, 10}, {19, 19}, {14.5, 14.5}},
         vekStsQuadErr, kNothing},
        {"source leaves the region", {{-5, 0}, {9, 0}, {9, 9}, {-5, 9}}, {{0, 0}, {14, 0}, {14, 9}, {0, 9}},
         vekStsNoErr, {5, 0, 5, 14, 0, 9}},
        {"source outside", {{20, 0}, {29, 0}, {29, 9}, {20, 9}}, {{0, 0}, {9, 0}, {9, 9}, {0, 9}},
         vekStsWrongIntersectQuad, kNothing},
        {"destination outside", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{40, 0}, {49, 0}, {49, 9}, {40, 9}},
         vekStsWrongIntersectQuad, kNothing},
    };
    // clang-format on
    const VekImageRect sr = {0, 0, 10, 10}, dr = {0, 0, 30, 30};
    for (const QuadCase& c : cases)
        for (int smooth : {0, int(vekSmoothEdge)}) {
            Image<Vek8u> src(10, 10), dst(30, 30);
            fillRandom(src, 4);
            fillConst<Vek8u>(dst, 1);
            EXPECT_EQ(c.st, kQuad[variant()](src.origin(), {10, 10}, src.step(), sr, c.s, dst.origin(),
                                             dst.step(), dr, c.d, 0, vekInterNearest | smooth))
                << c.name;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x) {
                    const Written& w = c.w;
                    const bool in = x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
                    ASSERT_EQ(dst.get(x, y), in ? src.get(x - w.dx, y - w.dy) : 1)
                        << c.name << " smooth " << smooth << " at " << x << "," << y;
                }
            EXPECT_TRUE(dst.g.canaryIntact());
        }
}

// On the polygon path the warped part is cut to the destination region as well: a region narrower than
// the destination quadrangle gets its columns only.
TEST_P(WarpDrivers, QuadPolygonPathCutToTheDestinationRegion) {
    const VekPoint2d sq[4] = {{-5, 0}, {9, 0}, {9, 9}, {-5, 9}}, dq[4] = {{0, 0}, {14, 0}, {14, 9}, {0, 9}};
    for (int mode : {vekInterNearest, vekInterLinear, vekInterCubic}) {
        Image<Vek8u> src(10, 10), dst(30, 30);
        fillRandom(src, 8);
        fillConst<Vek8u>(dst, 1);
        ASSERT_EQ(vekStsNoErr, kQuad[variant()](src.origin(), {10, 10}, src.step(), {0, 0, 10, 10}, sq,
                                                dst.origin(), dst.step(), {0, 2, 12, 5}, dq, 0, mode));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool in = x >= 5 && x <= 11 && y >= 2 && y <= 6;
                ASSERT_EQ(dst.get(x, y), in ? src.get(x - 5, y) : 1) << mode << " " << x << "," << y;
            }
    }
}

// Polygon path with more than 8 vertices: a diamond about the middle of the cut source region [7, 10] x
// [11, 12] cuts all four of its corners (an octagon), and the turned and scaled image of that octagon is
// cut on all four sides by the destination region (up to 12 vertices). Against the plain rule: a pixel of
// the destination region whose source point lies inside the diamond and the cut source region takes the
// nearest source pixel; one outside keeps its value (points within 1e-9 of an edge or a half are skipped).
TEST_P(WarpDrivers, QuadPolygonPathKeepsEveryVertex) {
    const VekImageSize ss = {11, 13};
    const VekImageRect sr = {7, 11, 8, 5}, dr = {9, 10, 17, 8};
    const double cx = 8.5, cy = 11.5, r = 1.8, mx = 17, my = 13.5;
    const VekPoint2d sq[4] = {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
    const struct { double degrees, scale; } maps[] = {{12, 5}, {18, 4}, {36, 3}, {165, 5}};
    for (const auto& m : maps) {
        const double t = m.degrees * M_PI / 180, c = std::cos(t) * m.scale, s = std::sin(t) * m.scale;
        VekPoint2d dq[4];
        for (int i = 0; i < 4; ++i)
            dq[i] = {c * (sq[i].x - cx) - s * (sq[i].y - cy) + mx,
                     s * (sq[i].x - cx) + c * (sq[i].y - cy) + my};
        Image<Vek16u> src(ss.width, ss.height), dst(30, 20);
        std::mt19937 rng(static_cast<uint32_t>(m.degrees));
        src.g.fill([&](int, int) { return static_cast<Vek16u>(1000 + rng() % 60000); });
        fillConst<Vek16u>(dst, 7);
        ASSERT_EQ(vekStsNoErr, kQuad[variant()](src.origin(), ss, src.step(), sr, sq, dst.origin(),
                                                dst.step(), dr, dq, 16, vekInterNearest))
            << m.degrees;
        int written = 0;
        for (int Y = 0; Y < 20; ++Y)
            for (int X = 0; X < 30; ++X) {
                const double u = X - mx, w = Y - my, k = m.scale * m.scale;
                const double x = cx + (c * u + s * w) / k, y = cy + (c * w - s * u) / k;
                // Distances inside the cut source region, the diamond and the destination region.
                const double in = std::min({x - 7, 10 - x, y - 11, 12 - y,
                                            (r - std::fabs(x - cx) - std::fabs(y - cy)) / std::sqrt(2.0)});
                const bool inDst = X >= dr.x && X < dr.x + dr.width && Y >= dr.y && Y < dr.y + dr.height;
                const Vek16u got = dst.get(X, Y);
                if (!inDst || in < -1e-9) {
                    ASSERT_EQ(7, got) << m.degrees << " at " << X << "," << Y;
                    continue;
                }
                if (in <= 1e-9) continue;
                const double hx = x + 0.5 - std::floor(x + 0.5), hy = y + 0.5 - std::floor(y + 0.5);
                if (std::min(hx, 1 - hx) < 1e-9 || std::min(hy, 1 - hy) < 1e-9) continue;
                ASSERT_EQ(
                    src.get(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5))),
                    got)
                    << m.degrees << " at " << X << "," << Y << " source " << x << "," << y;
                ++written;
            }
        EXPECT_GT(written, 20) << m.degrees;
        EXPECT_TRUE(dst.g.canaryIntact());
    }
}

// Statuses before the warp: the region test comes after the fourth-vertex test and replaces its warning;
// coordinates that are not finite are refused like a bad quadrangle, before anything is written.
TEST_P(WarpDrivers, QuadStatusesThatWriteNothing) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const VekPoint2d sq[4] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
    const VekPoint2d moved[4] = {{10, 10}, {19, 10}, {19, 19}, {10.5, 19}};
    const VekPoint2d bad[][4] = {{{0, 0}, {9, 0}, {9, nan}, {0, 9}},
                                 {{0, 0}, {inf, 0}, {9, 9}, {0, 9}},
                                 {{0, 0}, {9, 0}, {9, 9}, {-inf, 9}}};
    Image<Vek8u> src(10, 10), dst(30, 30);
    fillRandom(src, 5);
    fillConst<Vek8u>(dst, 1);
    const std::vector<Vek8u> before = dst.all();
    const int v = variant();
    EXPECT_EQ(vekStsWrongIntersectROI,
              kQuad[v](src.origin(), {10, 10}, src.step(), {10, 0, 5, 5}, sq, dst.origin(), dst.step(),
                       {0, 0, 30, 30}, moved, 0, vekInterLinear));
    for (const auto& q : bad) {
        EXPECT_EQ(vekStsQuadErr, kQuad[v](src.origin(), {10, 10}, src.step(), {0, 0, 10, 10}, q, dst.origin(),
                                          dst.step(), {0, 0, 30, 30}, moved, 0, vekInterLinear));
        EXPECT_EQ(vekStsQuadErr, kQuad[v](src.origin(), {10, 10}, src.step(), {0, 0, 10, 10}, sq,
                                          dst.origin(), dst.step(), {0, 0, 30, 30}, q, 0, vekInterCubic));
    }
    // Finite, convex quadrangles whose map sends s3 beyond the double range.
    const VekPoint2d far[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1e308}};
    const VekPoint2d ten[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(vekStsQuadErr, kQuad[v](src.origin(), {10, 10}, src.step(), {0, 0, 10, 10}, far, dst.origin(),
                                      dst.step(), {0, 0, 30, 30}, ten, 0, vekInterLinear));
    EXPECT_EQ(vekStsNullPtrErr, kQuad[v](nullptr, {10, 10}, src.step(), {0, 0, 10, 10}, sq, dst.origin(),
                                         dst.step(), {0, 0, 30, 30}, moved, 0, vekInterLinear));
    EXPECT_EQ(vekStsInterpolationErr, kQuad[v](src.origin(), {10, 10}, src.step(), {0, 0, 10, 10}, sq,
                                               dst.origin(), dst.step(), {0, 0, 30, 30}, moved, 0, 3));
    EXPECT_EQ(before, dst.all());
}

// A source image one pixel wide: whatever is asked, the nearest kernel writes the image of the column.
TEST_P(WarpDrivers, QuadOnePixelWideSourceUsesNearest) {
    Image<Vek16u> src(1, 6), dst(12, 12);
    for (int y = 0; y < 6; ++y)
        src.g.at(0, y) = static_cast<Vek16u>(1000 + y);
    const VekPoint2d sq[4] = {{-1, 0}, {1, 0}, {1, 5}, {-1, 5}};
    const VekPoint2d dq[4] = {{2, 3}, {6, 3}, {6, 8}, {2, 8}};
    for (int mode : {vekInterNearest, vekInterLinear, vekInterCubic}) {
        fillConst<Vek16u>(dst, 1);
        ASSERT_EQ(vekStsNoErr, kQuad[variant()](src.origin(), {1, 6}, src.step(), {0, 0, 1, 6}, sq,
                                                dst.origin(), dst.step(), {0, 0, 12, 12}, dq, 16, mode));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(dst.get(x, y), x == 4 && y >= 3 && y <= 8 ? 1000 + (y - 3) : 1)
                    << mode << " " << x << "," << y;
    }
}

// The cubic row buffer of the SIMD builds needs 8 bytes per destination-region column: past the int range
// it is not allocated, and the SIMD warps end with vekStsNoMemErr, nothing written; the baseline build
// needs no buffer and warps.
TEST_P(WarpDrivers, CubicRowBufferNotAllocated) {
    const int v = variant();
    Image<Vek8u> src(8, 8);
    fillRandom(src, 6);
    std::vector<Vek8u> dst(64 * 8, 9);
    const VekImageRect sr = {0, 0, 8, 8}, dr = {0, 0, (1 << 28) + 1, 8};
    const double fwd[6] = {1, 0, 2, 0, 1, 0}, inv[6] = {1, 0, -2, 0, 1, 0};
    const VekPoint2d sq[4] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}}, dq[4] = {{2, 0}, {9, 0}, {9, 7}, {2, 7}};
    const VekStatus want = v ? vekStsNoMemErr : vekStsNoErr;
    for (int k = 0; k < 3; ++k) {
        std::fill(dst.begin(), dst.end(), 9);
        VekStatus st =
            k == 0
                ? kForward[v](src.origin(), {8, 8}, src.step(), sr, dst.data(), 64, dr, 0, fwd, vekInterCubic)
            : k == 1
                ? kBack[v](src.origin(), {8, 8}, src.step(), sr, dst.data(), 64, dr, 0, inv, vekInterCubic)
                : kQuad[v](src.origin(), {8, 8}, src.step(), sr, sq, dst.data(), 64, dr, dq, 0,
                           vekInterCubic);
        EXPECT_EQ(want, st) << k;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(dst[y * 64 + x], v == 0 && x >= 2 && x <= 9 ? src.get(x - 2, y) : 9)
                    << k << " " << x;
        // Linear needs no buffer.
        if (k == 0) {
            EXPECT_EQ(vekStsNoErr, kForward[v](src.origin(), {8, 8}, src.step(), sr, dst.data(), 64, dr, 0,
                                               fwd, vekInterLinear));
        }
    }
}

VekStatus rotate(const Vek8u* s, VekImageSize ss, int sst, VekImageRect sr, Vek8u* d, int dst,
                 VekImageRect dr, int mode, double a, double xs, double ys) {
    return vekiRotate_8u_C1R(s, ss, sst, sr, d, dst, dr, mode, a, xs, ys);
}
VekStatus rotate(const Vek16u* s, VekImageSize ss, int sst, VekImageRect sr, Vek16u* d, int dst,
                 VekImageRect dr, int mode, double a, double xs, double ys) {
    return vekiRotate_16u_C1R(s, ss, sst, sr, d, dst, dr, mode, a, xs, ys);
}
VekStatus rotate(const Vek32f* s, VekImageSize ss, int sst, VekImageRect sr, Vek32f* d, int dst,
                 VekImageRect dr, int mode, double a, double xs, double ys) {
    return vekiRotate_32f_C1R(s, ss, sst, sr, d, dst, dr, mode, a, xs, ys);
}

// The exported rotations with linear and cubic interpolation: the pixels the nearest rotation writes are
// written, with the value of the build's interpolation at the source point that the driver's inverse map
// (built from the quadrangle) and the kernels' stepping give; every other pixel keeps its value. The
// rotation turns the source region `sr` (inside the image) about its centre onto the destination's centre
// moved by (dxs, dys).
template <class T, class Src>
void rotationMatchesReference(int v, Src& src, VekImageSize ss, VekImageRect sr, int dw, int dh, double angle,
                              double dxs, double dys) {
    ScopedVariant sv(v);
    const int sw = sr.width, sh = sr.height, x0 = sr.x, y0 = sr.y;
    const int srcStep = static_cast<int>(src.step());
    const double r = (angle / 180.0) * 3.141592653589793, sn = std::sin(r), cs = std::cos(r);
    const double scx = x0 + (sw - 1) / 2.0, scy = y0 + (sh - 1) / 2.0, dcx = (dw - 1) / 2.0,
                 dcy = (dh - 1) / 2.0;
    const double xs = dcx + dxs - (cs * scx + sn * scy), ys = dcy + dys - (-sn * scx + cs * scy);
    const double c[6] = {cs, sn, xs, 0 - sn, cs, ys};
    const VekImageRect dr = {0, 0, dw, dh};
    // Which pixels a warp writes: the nearest rotation over two different fills.
    Image<T> n1(dw, dh), n2(dw, dh);
    fillConst<T>(n1, T(1));
    fillConst<T>(n2, T(2));
    ASSERT_EQ(vekStsNoErr, rotate(src.origin(), ss, srcStep, sr, n1.origin(), n1.step(), dr, vekInterNearest,
                                  angle, xs, ys));
    ASSERT_EQ(vekStsNoErr, rotate(src.origin(), ss, srcStep, sr, n2.origin(), n2.step(), dr, vekInterNearest,
                                  angle, xs, ys));
    // The driver's quadrangle and inverse map; the quadrangle lies inside the destination, so unclipped.
    VekPoint2d q[4];
    const int cx[4] = {x0, x0 + sw - 1, x0 + sw - 1, x0}, cy[4] = {y0, y0, y0 + sh - 1, y0 + sh - 1};
    double minY = 1e300;
    for (int i = 0; i < 4; ++i) {
        q[i] = {(c[0] * cx[i] + c[1] * cy[i]) + c[2], (c[3] * cx[i] + c[4] * cy[i]) + c[5]};
        minY = std::min(minY, q[i].y);
        ASSERT_TRUE(q[i].x > 0 && q[i].x < dw - 1 && q[i].y > 0 && q[i].y < dh - 1) << "vertex " << i;
    }
    const double dx1 = q[1].x - q[0].x, dy1 = q[1].y - q[0].y, dx2 = q[2].x - q[1].x, dy2 = q[2].y - q[1].y;
    const double rr = 1.0 / (dx1 * dy2 - dx2 * dy1), sws = (sw - 1) * rr, shs = (sh - 1) * rr;
    double a[6];
    a[0] = dy2 * sws, a[1] = (0 - dx2) * sws, a[2] = (x0 - a[0] * q[0].x) - a[1] * q[0].y;
    a[3] = (0 - dy1) * shs, a[4] = dx1 * shs, a[5] = (y0 - a[3] * q[0].x) - a[4] * q[0].y;
    for (int mode : {vekInterLinear, vekInterCubic}) {
        Image<T> dst(dw, dh);
        fillConst<T>(dst, T(1));
        ASSERT_EQ(vekStsNoErr,
                  rotate(src.origin(), ss, srcStep, sr, dst.origin(), dst.step(), dr, mode, angle, xs, ys));
        EXPECT_TRUE(dst.g.canaryIntact());
        const int yStart = static_cast<int>(std::ceil(minY));
        double bx = a[1] * yStart + a[2], by = a[4] * yStart + a[5];
        int written = 0;
        for (int y = 0; y < dh; ++y) {
            int first = -1;
            for (int x = 0; x < dw; ++x) {
                if (n1.get(x, y) != n2.get(x, y)) {
                    ASSERT_EQ(dst.get(x, y), T(1)) << "mode " << mode << " wrote " << x << "," << y;
                    continue;
                }
                ASSERT_GE(y, yStart);
                if (first < 0) first = x;
                // The kernels step from the span's first column: (x - first) additions of a00 and a10.
                double sx = a[0] * first + bx, sy = a[3] * first + by;
                for (int k = first; k < x; ++k)
                    sx += a[0], sy += a[3];
                auto p = [&](int i, int j) { return src.get(i, j); };
                T want;
                const int mx = ss.width - 1, my = ss.height - 1;
                if (mode == vekInterLinear)
                    want = v == 0 ? linearMx<T>(p, sx, sy, mx, my) : linearSimd<T>(p, sx, sy, mx, my, true);
                else
                    want = v == 0 ? cubicMx<T>(p, sx, sy, mx, my, false)
                                  : cubicSimd<T>(p, static_cast<float>(sx), static_cast<float>(sy), mx, my);
                const T got = dst.get(x, y);
                ASSERT_EQ(0, std::memcmp(&got, &want, sizeof(T)))
                    << kVariantNames[v] << " mode " << mode << " angle " << angle << " at " << x << "," << y
                    << ": " << +got << " expected " << +want;
                ++written;
            }
            if (y >= yStart) bx += a[1], by += a[4];
        }
        EXPECT_GT(written, sw * sh / 2);
    }
}

// Spans wider than the cubic kernels' tiles of 64 columns, bands of 8 rows cut anywhere.
template <class T> void rotationOfWholeImage(int v, double angle, double dxs, double dys) {
    Image<T> src(120, 31);
    fillRandom(src, static_cast<uint32_t>(angle));
    rotationMatchesReference<T>(v, src, {120, 31}, {0, 0, 120, 31}, 150, 131, angle, dxs, dys);
}

TEST_P(WarpDrivers, RotationLinearAndCubic) {
    for (double angle : {30.0, 123.4, 301.0}) {
        rotationOfWholeImage<Vek8u>(variant(), angle, 0.25, -0.375);
        rotationOfWholeImage<Vek16u>(variant(), angle, 0.0, 0.125);
        rotationOfWholeImage<Vek32f>(variant(), angle, -0.3, 0.2);
    }
}

// A region a million columns right of the image's origin (only its columns mapped): the inverse map's
// offsets subtract from x0 and y0 in the driver's grouping, which decides the last bits of the 32f
// results. A third of the pixels are zero, so that small fractions show in the last bits.
template <class T> void rotationOfFarRegion(int v, double angle, double dxs, double dys) {
    const VekImageSize ss = {1000045, 50};
    SparseImage<T> src(ss.width, ss.height, int64_t{ss.width} * sizeof(T), 999990);
    src.fill([](int x, int y) {
        uint32_t h =
            static_cast<uint32_t>(x) * 0x9E3779B1u ^ (static_cast<uint32_t>(y) + 0x7F4A7C15u) * 0x85EBCA77u;
        h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
        h ^= h >> 12;
        if (h % 3 == 0) return T(0);
        if (std::is_same_v<T, Vek32f>)
            return static_cast<T>((static_cast<int>((h >> 8) % 2000000) - 1000000) / 64.0);
        return static_cast<T>((h >> 8) % 251);
    });
    rotationMatchesReference<T>(v, src, ss, {1000000, 3, 40, 40}, 90, 90, angle, dxs, dys);
}

TEST_P(WarpDrivers, RotationOfAFarRegion) {
    for (const auto& [angle, dxs, dys] : {std::tuple{0.346, -0.0879, -0.4887}, {17.0, -0.3379, -0.4887}}) {
        rotationOfFarRegion<Vek32f>(variant(), angle, dxs, dys);
        rotationOfFarRegion<Vek16u>(variant(), angle, dxs, dys);
        rotationOfFarRegion<Vek8u>(variant(), angle, dxs, dys);
    }
}

// The rotation runs on the caller's thread: the same bytes and status at every thread setting.
TEST_P(WarpDrivers, RotationSameAtEveryThreadSetting) {
    ScopedVariant sv(variant());
    Image<Vek16u> src(200, 150);
    fillRandom(src, 12);
    for (int mode : {int(vekInterLinear), int(vekInterCubic), vekInterCubic | vekSmoothEdge}) {
        expectSameAtThreadSettings(
            [&] {
                Image<Vek16u> dst(180, 170);
                fillConst<Vek16u>(dst, 3);
                Outcome o;
                o.status =
                    vekiRotate_16u_C1R(src.origin(), {200, 150}, src.step(), {3, 2, 190, 140}, dst.origin(),
                                       dst.step(), {1, 1, 175, 166}, mode, 33.3, 40.25, 60.5);
                const std::vector<Vek16u> px = dst.all();
                o.bytes.assign(reinterpret_cast<const uint8_t*>(px.data()),
                               reinterpret_cast<const uint8_t*>(px.data() + px.size()));
                return o;
            },
            {}, "rotation");
    }
}

// A cubic request on a source narrower or lower than 4 pixels runs the linear kernel; 4 x 4 stays cubic.
TEST_P(WarpDrivers, RotationCubicFallsBackOnSmallSources) {
    ScopedVariant sv(variant());
    for (auto [w, h, same] : {std::tuple{3, 10, true}, std::tuple{10, 3, true}, std::tuple{4, 4, false}}) {
        Image<Vek8u> src(w, h), d1(24, 24), d2(24, 24);
        src.g.fill([](int x, int y) { return (x * 97 + y * 61) % 256; });
        src.g.resetCanary();
        fillConst<Vek8u>(d1, 0);
        fillConst<Vek8u>(d2, 0);
        const VekImageRect sr = {0, 0, w, h}, dr = {0, 0, 24, 24};
        ASSERT_EQ(vekStsNoErr, vekiRotate_8u_C1R(src.origin(), {w, h}, src.step(), sr, d1.origin(), d1.step(),
                                                 dr, vekInterCubic, 17.0, 10.3, 5.1));
        ASSERT_EQ(vekStsNoErr, vekiRotate_8u_C1R(src.origin(), {w, h}, src.step(), sr, d2.origin(), d2.step(),
                                                 dr, vekInterLinear, 17.0, 10.3, 5.1));
        EXPECT_EQ(same, d1.all() == d2.all()) << w << "x" << h;
    }
}

VEK_INSTANTIATE_VARIANTS(WarpDrivers);

TEST(AffineTransforms, RectangleAndQuadrangle) {
    const VekPoint2d q[4] = {{3.5, 1.25}, {20.75, 9.5}, {13.0, 30.125}, {0, 0}};
    double fwd[6], back[6];
    int of = -1, ob = -1;
    EXPECT_EQ(1, ownpi_GetAffineTransform({2, 3}, {12, 17}, q, fwd, &of, 1));
    EXPECT_EQ(1, ownpi_GetAffineTransform({2, 3}, {12, 17}, q, back, &ob, 0));
    EXPECT_EQ(of, 1);
    EXPECT_EQ(ob, 1);
    // The forward record carries the corners onto q0, q1, q2; the backward one brings them back.
    const double corners[3][2] = {{2, 3}, {12, 3}, {12, 17}};
    for (int i = 0; i < 3; ++i) {
        const double x = corners[i][0], y = corners[i][1];
        const double fx = fwd[0] * x + fwd[1] * y + fwd[2], fy = fwd[3] * x + fwd[4] * y + fwd[5];
        EXPECT_NEAR(fx, q[i].x, 1e-12);
        EXPECT_NEAR(fy, q[i].y, 1e-12);
        EXPECT_NEAR(back[0] * fx + back[1] * fy + back[2], x, 1e-12);
        EXPECT_NEAR(back[3] * fx + back[4] * fy + back[5], y, 1e-12);
    }
    // A rectangle one column wide: infinite or NaN coefficients, still 1.
    double c[6];
    EXPECT_EQ(1, ownpi_GetAffineTransform({4, 3}, {4, 9}, q, c, &of, 1));
    EXPECT_FALSE(std::isfinite(c[0]));
    EXPECT_FALSE(std::isfinite(c[3]));
}

TEST(AffineTransforms, QuadrangleToQuadrangle) {
    const VekPoint2d unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double c[6];
    int o = -1;
    EXPECT_EQ(1, ownpi_GetAffineTransformQ(unit, unit, c, &o));
    const double id[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c[i], id[i]) << i;
    EXPECT_EQ(o, 1);
    // q onto p: vertices 0..2 land exactly where they should (up to rounding); orientation from q.
    const VekPoint2d p[4] = {{10, 10}, {19, 12}, {17, 21}, {0, 0}};
    const VekPoint2d q[4] = {{0, 0}, {0, 9}, {9, 9}, {9, 0}};
    EXPECT_EQ(1, ownpi_GetAffineTransformQ(p, q, c, &o));
    EXPECT_EQ(o, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c[0] * q[i].x + c[1] * q[i].y + c[2], p[i].x, 1e-12);
        EXPECT_NEAR(c[3] * q[i].x + c[4] * q[i].y + c[5], p[i].y, 1e-12);
    }
}

} // namespace
