// Rotation: the entries and the shift query, the exact quarter turns of every layout, clipping to row spans,
// the warp driver's statuses, nearest-neighbour warps and edge smoothing, each variant against plain
// references.
#include "common/guarded.h"
#include "common/variants.h"

#include "geometry/warp.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vektest;

namespace {

// A byte image of `rows` rows of `rowBytes` bytes, `step` bytes apart; its last byte sits right before an
// inaccessible page. Its padding bytes belong to the compared contents, so writes into them show.
class Img {
  public:
    Img(int rowBytes, int rows, int pad = 0)
        : rowBytes_(rowBytes), rows_(rows), step_(rowBytes + pad),
          buf_(static_cast<size_t>(rowBytes + pad) * (rows - 1) + rowBytes) {}
    uint8_t* data() const { return buf_.data(); }
    int step() const { return step_; }
    int rows() const { return rows_; }
    int rowBytes() const { return rowBytes_; }
    uint8_t* at(int64_t xByte, int64_t y) const { return data() + y * step_ + xByte; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + buf_.size()); }
    void setBytes(const std::vector<uint8_t>& v) const { std::memcpy(data(), v.data(), v.size()); }
    void randomize(unsigned seed, int mod = 256) const {
        std::mt19937 g(seed);
        for (size_t i = 0; i < buf_.size(); ++i)
            data()[i] = static_cast<uint8_t>(g() % mod);
    }

  private:
    int rowBytes_, rows_, step_;
    GuardedBuffer buf_;
};

struct LayoutInfo {
    int code, channels, copied, planes; // planes 0 for interleaved images
    const char* name;
};
constexpr LayoutInfo kLayouts[6] = {{vekLayoutC1, 1, 1, 0, "C1"},   {vekLayoutC3, 3, 3, 0, "C3"},
                                    {vekLayoutAC4, 4, 3, 0, "AC4"}, {vekLayoutP3, 1, 1, 3, "P3"},
                                    {vekLayoutC4, 4, 4, 0, "C4"},   {vekLayoutP4, 1, 1, 4, "P4"}};
struct TypeInfo {
    int code, bytes;
    const char* name;
};
constexpr TypeInfo kTypes[3] = {{0, 1, "8u"}, {8, 4, "32f"}, {16, 2, "16u"}};

// The images of one call: one Img per plane (or one), and the pointer argument the drivers take.
struct Planes {
    std::vector<Img*> imgs;
    void* ptrs[4] = {};
    ~Planes() {
        for (Img* i : imgs)
            delete i;
    }
    Planes(int planes, int rowBytes, int rows, int pad) {
        for (int p = 0; p < (planes ? planes : 1); ++p) {
            imgs.push_back(new Img(rowBytes, rows, pad));
            ptrs[p] = imgs.back()->data();
        }
        planar = planes > 0;
    }
    bool planar;
    void* arg() { return planar ? static_cast<void*>(ptrs) : imgs[0]->data(); }
    std::vector<std::vector<uint8_t>> bytes() const {
        std::vector<std::vector<uint8_t>> v;
        for (Img* i : imgs)
            v.push_back(i->bytes());
        return v;
    }
};

constexpr VekImageRect rect(int x, int y, int w, int h) {
    return VekImageRect{x, y, w, h};
}

// ---------------------------------------------------------------------------------------------------------
// The shift query.

class RotateShift : public VariantTest {};

TEST_P(RotateShift, QuarterTurnsAndFormula) {
    const auto f = VEK_VARIANTS(vekiGetRotateShift)[variant()];
    struct Case {
        double angle, xs, ys;
    } cases[] = {{90, -10, 30}, {-90, 30, 10}, {180, 20, 40}, {0, 0, 0}, {720, 0, 0}, {-270, -10, 30}};
    for (const Case& c : cases) {
        double xs = 99, ys = 99;
        ASSERT_EQ(vekStsNoErr, f(10, 20, c.angle, &xs, &ys));
        EXPECT_EQ(c.xs, xs) << c.angle;
        EXPECT_EQ(c.ys, ys) << c.angle;
    }
    // A general angle: the formula in its grouping, and the centre kept in place to rounding.
    const double a = 37.5, r = (a / 180.0) * 3.141592653589793, s = std::sin(r), co = std::cos(r);
    double xs, ys;
    ASSERT_EQ(vekStsNoErr, f(10.5, -3.25, a, &xs, &ys));
    EXPECT_EQ((10.5 - 10.5 * co) - (-3.25) * s, xs);
    EXPECT_EQ((-3.25 - (-3.25) * co) + 10.5 * s, ys);
    EXPECT_NEAR(10.5, co * 10.5 + s * -3.25 + xs, 1e-12);
    EXPECT_NEAR(-3.25, -s * 10.5 + co * -3.25 + ys, 1e-12);
    // NaN and infinite angles give NaN shifts and succeed.
    for (double bad : {NAN, INFINITY}) {
        ASSERT_EQ(vekStsNoErr, f(1, 2, bad, &xs, &ys));
        EXPECT_TRUE(std::isnan(xs) && std::isnan(ys));
    }
    // A null output leaves the other untouched.
    xs = ys = 7;
    EXPECT_EQ(vekStsNullPtrErr, f(1, 2, 30, nullptr, &ys));
    EXPECT_EQ(vekStsNullPtrErr, f(1, 2, 30, &xs, nullptr));
    EXPECT_EQ(7, xs);
    EXPECT_EQ(7, ys);
}

VEK_INSTANTIATE_VARIANTS(RotateShift);

// ---------------------------------------------------------------------------------------------------------
// Quarter turns against the inverse map, written plainly: destination (X, Y) takes the source pixel of the
// table, when it lies in the source region cut to the image.

VekStatus refQuarter(int angle, const Planes& src, VekImageSize srcSize, VekImageRect sr, Planes& dst,
                     VekImageRect dr, int64_t sx, int64_t sy, int pixelBytes, int copyBytes) {
    if (sr.x >= srcSize.width || sr.y >= srcSize.height) return vekStsWrongIntersectROI;
    const int64_t x0 = sr.x, y0 = sr.y;
    const int64_t x1 = x0 + std::min<int64_t>(sr.width, srcSize.width - x0) - 1;
    const int64_t y1 = y0 + std::min<int64_t>(sr.height, srcSize.height - y0) - 1;
    bool any = false;
    for (int64_t Y = dr.y; Y < int64_t{dr.y} + dr.height; ++Y)
        for (int64_t X = dr.x; X < int64_t{dr.x} + dr.width; ++X) {
            int64_t c, r;
            if (angle == 90)
                c = sy - Y, r = X - sx;
            else if (angle == 180)
                c = sx - X, r = sy - Y;
            else
                c = Y - sy, r = sx - X;
            if (c < x0 || c > x1 || r < y0 || r > y1) continue;
            any = true;
            for (size_t p = 0; p < dst.imgs.size(); ++p)
                std::memcpy(dst.imgs[p]->at(X * pixelBytes, Y), src.imgs[p]->at(c * pixelBytes, r),
                            copyBytes);
        }
    return any ? vekStsNoErr : vekStsWrongIntersectROI;
}

class QuarterTurn : public VariantTest {};

// The 3 x 2 image a b c / d e f of the worked examples.
TEST_P(QuarterTurn, WorkedExamples) {
    const auto rot = VEK_VARIANTS(vekiRotate_8u_C1R)[variant()];
    struct Case {
        double angle, xs, ys;
        int w, h;
        const char* rows;
    } cases[] = {{90, 0, 2, 2, 3, "cfbead"}, {180, 2, 1, 3, 2, "fedcba"}, {270, 1, 0, 2, 3, "daebfc"}};
    for (const Case& c : cases) {
        const Vek8u src[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
        std::vector<Vek8u> dst(c.w * c.h, '.');
        ASSERT_EQ(vekStsNoErr, rot(src, {3, 2}, 3, rect(0, 0, 3, 2), dst.data(), c.w, rect(0, 0, c.w, c.h),
                                   vekInterNearest, c.angle, c.xs, c.ys));
        EXPECT_EQ(std::string(c.rows), std::string(dst.begin(), dst.end())) << c.angle;
    }
}

// Every element type and layout, regions cut by the source image and by the destination region, column
// counts around the strip widths.
TEST_P(QuarterTurn, AllLayoutsAgainstReference) {
    const auto rotate = VEK_VARIANTS(ownpi_Rotate)[variant()];
    std::mt19937 g(12345);
    for (const TypeInfo& t : kTypes)
        for (const LayoutInfo& l : kLayouts) {
            const int px = t.bytes * l.channels, copy = t.bytes * l.copied;
            for (int angle : {90, 180, 270})
                for (int n : {1, 15, 16, 17, 31, 32, 33, 40}) {
                    const int trial = static_cast<int>(g() % 4);
                    // Source n pixels high (90 and 270: n destination columns) and wide.
                    const int sw = 5 + n, sh = n;
                    VekImageRect sr = rect(0, 0, sw, sh);
                    if (trial == 1) sr = rect(2, 0, sw, sh + 3); // past the right and bottom edges
                    if (trial == 2) sr = rect(1, n > 2 ? 1 : 0, sw - 2, sh);
                    const int W = 60, H = 60;
                    VekImageRect dr = rect(0, 0, W, H);
                    if (trial == 3) dr = rect(3, 4, 20, 25); // partial overlap
                    const int64_t sx = angle == 180 ? 50 : (angle == 90 ? 2 : 55);
                    const int64_t sy = angle == 90 ? 45 : (angle == 180 ? 50 : 1);
                    Planes src(l.planes, sw * px, sh, static_cast<int>(g() % 3));
                    Planes dst(l.planes, W * px, H, static_cast<int>(g() % 3));
                    Planes ref(l.planes, W * px, H, dst.imgs[0]->step() - W * px);
                    for (size_t p = 0; p < src.imgs.size(); ++p) {
                        src.imgs[p]->randomize(g());
                        dst.imgs[p]->randomize(g());
                        ref.imgs[p]->setBytes(dst.imgs[p]->bytes());
                    }
                    const VekStatus want = refQuarter(angle, src, {sw, sh}, sr, ref, dr, sx, sy, px, copy);
                    const VekStatus got = rotate(src.arg(), {sw, sh}, src.imgs[0]->step(), sr, dst.arg(),
                                                 dst.imgs[0]->step(), dr, t.code + l.code, 3, angle,
                                                 static_cast<double>(sx), static_cast<double>(sy));
                    ASSERT_EQ(want, got) << t.name << " " << l.name << " " << angle << " " << n;
                    ASSERT_EQ(ref.bytes(), dst.bytes())
                        << t.name << " " << l.name << " " << angle << " " << n;
                }
        }
}

// Negative steps walk the images upwards; the steps are used as they are.
TEST_P(QuarterTurn, NegativeSteps) {
    const auto rot = VEK_VARIANTS(vekiRotate_16u_C1R)[variant()];
    const int w = 7, h = 5;
    std::vector<Vek16u> src(w * h), dst(h * w, 0), want(h * w, 0);
    for (int i = 0; i < w * h; ++i)
        src[i] = static_cast<Vek16u>(i + 1);
    // Origins at the last rows, steps negative: row y of each image is stored at row (rows - 1 - y).
    const Vek16u* s0 = src.data() + (h - 1) * w;
    Vek16u* d0 = dst.data() + (w - 1) * h;
    ASSERT_EQ(vekStsNoErr,
              rot(s0, {w, h}, -w * 2, rect(0, 0, w, h), d0, -h * 2, rect(0, 0, h, w), 1, 90, 0, w - 1));
    for (int Y = 0; Y < w; ++Y)
        for (int X = 0; X < h; ++X)
            want[(w - 1 - Y) * h + X] = src[(h - 1 - X) * w + (w - 1 - Y)];
    EXPECT_EQ(want, dst);
}

// 32f elements move as bit patterns; the interpolation argument is not read.
TEST_P(QuarterTurn, BitPatternsAndAnyInterpolation) {
    const auto rot = VEK_VARIANTS(vekiRotate_32f_C1R)[variant()];
    const uint32_t bits[4] = {0x7FC01234u, 0x80000000u, 0xFF800001u, 0x3F800000u};
    Vek32f src[4];
    std::memcpy(src, bits, sizeof src);
    for (int interp : {0, 3, int{vekSmoothEdge}, vekSmoothEdge | vekInterCubic}) {
        Vek32f dst[4] = {};
        ASSERT_EQ(vekStsNoErr,
                  rot(src, {2, 2}, 8, rect(0, 0, 2, 2), dst, 8, rect(0, 0, 2, 2), interp, 180, 1, 1));
        uint32_t out[4];
        std::memcpy(out, dst, sizeof out);
        EXPECT_EQ(bits[3], out[0]);
        EXPECT_EQ(bits[2], out[1]);
        EXPECT_EQ(bits[1], out[2]);
        EXPECT_EQ(bits[0], out[3]);
    }
}

// Whole shifts of 2^31 or more, or infinite, act as INT_MIN: the image lands left of or above the region.
TEST_P(QuarterTurn, HugeShifts) {
    const auto rot = VEK_VARIANTS(vekiRotate_8u_C1R)[variant()];
    const Vek8u src[4] = {1, 2, 3, 4};
    Vek8u dst[16] = {};
    for (double s : {2147483648.0, -2147483649.0, 1e300, double{INFINITY}, -double{INFINITY}})
        for (int angle : {90, 180, 270}) {
            EXPECT_EQ(vekStsWrongIntersectROI,
                      rot(src, {2, 2}, 2, rect(0, 0, 2, 2), dst, 4, rect(0, 0, 4, 4), 1, angle, s, 0));
            EXPECT_EQ(vekStsWrongIntersectROI,
                      rot(src, {2, 2}, 2, rect(0, 0, 2, 2), dst, 4, rect(0, 0, 4, 4), 1, angle, 0, s));
        }
    for (Vek8u v : dst)
        EXPECT_EQ(0, v);
}

VEK_INSTANTIATE_VARIANTS(QuarterTurn);

// ---------------------------------------------------------------------------------------------------------
// Path choice: interpolation 3 succeeds on the quarter-turn copy, which does not read it, and is refused
// by the warp.

class AngleReduction : public VariantTest {};

TEST_P(AngleReduction, PathByAngleAndShift) {
    const auto rot = VEK_VARIANTS(vekiRotate_8u_C1R)[variant()];
    Vek8u src[16];
    for (int i = 0; i < 16; ++i)
        src[i] = static_cast<Vek8u>(i);
    struct Case {
        double angle, xs, ys;
        bool quarter;
    } cases[] = {
        {90, 5, 7, true},
        {450, 5, 7, true},
        {-270, 5, 7, true},
        {810, 5, 7, true},
        {-89.99999999999997, 5, 7, true}, // 270 exactly after the addition of 360
        {180, 3, 3, true},
        {90.000000001, 5, 7, false},
        {-89.99999999999996, 5, 7, false},
        {90, 5.5, 7, false},
        {90, 5, NAN, false},
        {0, 5, 7, false},
        {360, 5, 7, false},
        {-360, 5, 7, false},
        {-1e-20, 5, 7, false}, // 360, not 0
        {1e12, 5, 7, false},
        {NAN, 5, 7, false},
        {INFINITY, 5, 7, false},
    };
    for (const Case& c : cases) {
        Vek8u dst[144] = {};
        const VekStatus st =
            rot(src, {4, 4}, 4, rect(0, 0, 4, 4), dst, 12, rect(0, 0, 12, 12), 3, c.angle, c.xs, c.ys);
        EXPECT_EQ(c.quarter ? vekStsNoErr : vekStsInterpolationErr, st) << c.angle << " " << c.xs;
    }
    // The four spellings of 90 degrees give one image.
    std::vector<uint8_t> first;
    for (double a : {90.0, 450.0, -270.0, 810.0}) {
        std::vector<uint8_t> dst(144, 0);
        ASSERT_EQ(vekStsNoErr,
                  rot(src, {4, 4}, 4, rect(0, 0, 4, 4), dst.data(), 12, rect(0, 0, 12, 12), 1, a, 5, 7));
        if (first.empty()) first = dst;
        EXPECT_EQ(first, dst) << a;
    }
}

// The warp receives the coefficients of the reduced angle: 0 degrees is a pure shift, 90 degrees with a
// half shift moves whole pixels by the table, a general angle its sine and cosine.
TEST_P(AngleReduction, WarpCoefficients) {
    const auto rot = VEK_VARIANTS(vekiRotate_16u_C1R)[variant()];
    const int n = 6;
    std::vector<Vek16u> src(n * n);
    for (int i = 0; i < n * n; ++i)
        src[i] = static_cast<Vek16u>(1000 + i);
    for (double a : {0.0, 360.0, -360.0}) {
        std::vector<Vek16u> dst(10 * 10, 0);
        ASSERT_EQ(vekStsNoErr, rot(src.data(), {n, n}, 2 * n, rect(0, 0, n, n), dst.data(), 20,
                                   rect(0, 0, 10, 10), vekInterNearest, a, 2, 3));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool in = x >= 2 && x < 2 + n && y >= 3 && y < 3 + n;
                EXPECT_EQ(in ? src[(y - 3) * n + (x - 2)] : 0, dst[y * 10 + x]) << a << " " << x << " " << y;
            }
    }
    // 90 degrees, xShift 0.5: x' = y + 0.5, y' = -x + 9; destination (X, Y) takes source (9 - Y, X - 0.5),
    // the half rounding up to column X.
    std::vector<Vek16u> dst(12 * 12, 0);
    ASSERT_EQ(vekStsNoErr, rot(src.data(), {n, n}, 2 * n, rect(0, 0, n, n), dst.data(), 24,
                               rect(0, 0, 12, 12), vekInterNearest, 90, 0.5, 9));
    for (int Y = 0; Y < 12; ++Y)
        for (int X = 0; X < 12; ++X) {
            const int sx = 9 - Y, sy = X; // (X - 0.5) rounds half up to X; spans hold X in [1, 5]
            const bool in = X >= 1 && X <= 5 && sx >= 0 && sx < n;
            EXPECT_EQ(in ? src[sy * n + sx] : 0, dst[Y * 12 + X]) << X << " " << Y;
        }
}

VEK_INSTANTIATE_VARIANTS(AngleReduction);

} // namespace
