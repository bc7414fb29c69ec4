// Rotation: the entries and the shift query, the exact quarter turns of every layout, clipping to row spans,
// the warp driver's statuses, nearest-neighbour warps and edge smoothing, each variant against plain
// references.
#include "common/guarded.h"
#include "common/random.h"
#include "common/sparse.h"
#include "common/variants.h"

#include "geometry/warp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        Rng g(seed);
        for (size_t i = 0; i < buf_.size(); ++i)
            data()[i] = static_cast<uint8_t>(g.bits32() % mod);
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
    Rng g(12345);
    for (const TypeInfo& t : kTypes)
        for (const LayoutInfo& l : kLayouts) {
            const int px = t.bytes * l.channels, copy = t.bytes * l.copied;
            for (int angle : {90, 180, 270})
                for (int n : {1, 15, 16, 17, 31, 32, 33, 40}) {
                    const int trial = static_cast<int>(g.bits32() % 4);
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
                    Planes src(l.planes, sw * px, sh, static_cast<int>(g.bits32() % 3));
                    Planes dst(l.planes, W * px, H, static_cast<int>(g.bits32() % 3));
                    Planes ref(l.planes, W * px, H, dst.imgs[0]->step() - W * px);
                    for (size_t p = 0; p < src.imgs.size(); ++p) {
                        src.imgs[p]->randomize(g.bits32());
                        dst.imgs[p]->randomize(g.bits32());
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

// ---------------------------------------------------------------------------------------------------------
// Statuses in check order: each case sets one fault together with every fault tested after it, so only the
// order of the checks decides; nothing is written in any of them.

struct Args {
    const void* src;
    VekImageSize srcSize;
    VekImageRect srcRoi;
    void* dst;
    VekImageRect dstRoi;
    int typeCode, interp;
    double angle, xs, ys;
};

class RotateStatus : public VariantTest {
  protected:
    struct Fault {
        VekStatus want;
        void (*apply)(Args&);
    };
    void runChain(const std::vector<Fault>& faults, Args base) {
        const auto rotate = VEK_VARIANTS(ownpi_Rotate)[variant()];
        for (size_t k = 0; k < faults.size(); ++k) {
            Args a = base;
            for (size_t j = faults.size(); j-- > k;)
                faults[j].apply(a);
            std::vector<uint8_t> before(dst_, dst_ + sizeof dst_);
            EXPECT_EQ(faults[k].want, rotate(a.src, a.srcSize, 8, a.srcRoi, a.dst, 24, a.dstRoi, a.typeCode,
                                             a.interp, a.angle, a.xs, a.ys))
                << "fault " << k;
            EXPECT_EQ(0, std::memcmp(before.data(), dst_, sizeof dst_)) << "fault " << k;
        }
        // Without faults the call writes.
        EXPECT_EQ(vekStsNoErr, rotate(base.src, base.srcSize, 8, base.srcRoi, base.dst, 24, base.dstRoi,
                                      base.typeCode, base.interp, base.angle, base.xs, base.ys));
    }
    uint8_t src_[64] = {};
    uint8_t dst_[24 * 24] = {};
};

std::vector<std::pair<VekStatus, void (*)(Args&)>> sizeFaults() {
    return {
        {vekStsSizeErr, [](Args& a) { a.srcSize.width = 0; }},
        {vekStsSizeErr, [](Args& a) { a.srcSize.height = -1; }},
        {vekStsSizeErr, [](Args& a) { a.srcRoi.x = -1; }},
        {vekStsSizeErr, [](Args& a) { a.srcRoi.y = -1; }},
        {vekStsSizeErr, [](Args& a) { a.srcRoi.width = 0; }},
        {vekStsSizeErr, [](Args& a) { a.srcRoi.height = 0; }},
        {vekStsSizeErr, [](Args& a) { a.dstRoi.x = -1; }},
        {vekStsSizeErr, [](Args& a) { a.dstRoi.y = -1; }},
        {vekStsSizeErr, [](Args& a) { a.dstRoi.width = 0; }},
        {vekStsSizeErr, [](Args& a) { a.dstRoi.height = -5; }},
    };
}

TEST_P(RotateStatus, WarpPathOrder) {
    for (double angle : {45.0, 0.0}) {
        std::vector<Fault> f = {{vekStsNullPtrErr, [](Args& a) { a.src = nullptr; }},
                                {vekStsNullPtrErr, [](Args& a) { a.dst = nullptr; }}};
        for (auto& s : sizeFaults())
            f.push_back({s.first, s.second});
        f.push_back({vekStsInterpolationErr, [](Args& a) { a.interp = 3; }});
        f.push_back({vekStsInterpolationErr, [](Args& a) { a.interp = 0; }});
        f.push_back({vekStsInterpolationErr, [](Args& a) { a.interp = vekSmoothEdge; }});
        f.push_back({vekStsCoeffErr, [](Args& a) { a.xs = NAN; }});
        f.push_back({vekStsWrongIntersectROI, [](Args& a) { a.srcRoi.x = 8; }});
        f.push_back({vekStsRectErr, [](Args& a) { a.srcRoi.x = 7; }});
        f.push_back({vekStsRectErr, [](Args& a) { a.srcRoi.height = 1; }});
        f.push_back({vekStsWrongIntersectQuad, [](Args& a) { a.xs = -100; }});
        Args base{src_, {8, 8}, rect(0, 0, 8, 8), dst_, rect(0, 0, 24, 24), 0, vekInterNearest, angle, 8, 4};
        runChain(f, base);
    }
}

TEST_P(RotateStatus, QuarterPathOrder) {
    std::vector<Fault> f = {{vekStsNullPtrErr, [](Args& a) { a.src = nullptr; }},
                            {vekStsNullPtrErr, [](Args& a) { a.dst = nullptr; }}};
    for (auto& s : sizeFaults())
        f.push_back({s.first, s.second});
    f.push_back({vekStsWrongIntersectROI, [](Args& a) { a.srcRoi.y = 8; }});
    f.push_back({vekStsWrongIntersectROI, [](Args& a) { a.dstRoi.x = 20; }});
    // Interpolation 3 throughout: the copy does not read it.
    Args base{src_, {8, 8}, rect(0, 0, 8, 8), dst_, rect(0, 0, 24, 24), 0, 3, 270, 9, 3};
    runChain(f, base);
}

// Planar images: the plane pointers are tested after the sizes, on the warp path also after the
// interpolation.
TEST_P(RotateStatus, PlanePointers) {
    const auto rotate = VEK_VARIANTS(ownpi_Rotate)[variant()];
    uint8_t planes[4][64] = {}, out[4][24 * 24] = {};
    for (int layout : {vekLayoutP3, vekLayoutP4}) {
        const int n = layout == vekLayoutP3 ? 3 : 4;
        for (int side = 0; side < 2; ++side)
            for (int missing = 0; missing < n; ++missing)
                for (double angle : {90.0, 30.0}) {
                    const void* s[4] = {planes[0], planes[1], planes[2], planes[3]};
                    void* d[4] = {out[0], out[1], out[2], out[3]};
                    if (side)
                        d[missing] = nullptr;
                    else
                        s[missing] = nullptr;
                    EXPECT_EQ(vekStsNullPtrErr, rotate(s, {8, 8}, 8, rect(0, 0, 8, 8), d, 24,
                                                       rect(0, 0, 24, 24), layout, 1, angle, 8, 2));
                    EXPECT_EQ(vekStsSizeErr, rotate(s, {8, 8}, 8, rect(0, 0, 8, 8), d, 24, rect(0, 0, 24, 0),
                                                    layout, 1, angle, 8, 2));
                    EXPECT_EQ(angle == 90 ? vekStsNullPtrErr : vekStsInterpolationErr,
                              rotate(s, {8, 8}, 8, rect(0, 0, 8, 8), d, 24, rect(0, 0, 24, 24), layout, 0,
                                     angle, 8, 2));
                }
    }
    for (auto& o : out)
        for (uint8_t v : o)
            EXPECT_EQ(0, v);
}

// Coefficients straight into the driver: the degeneracy test, NaN coefficients, infinite shifts.
TEST_P(RotateStatus, DriverCoefficients) {
    const auto warp = VEK_VARIANTS(ownpi_WarpAffine)[variant()];
    uint8_t src[64] = {}, dst[24 * 24] = {};
    auto run = [&](std::initializer_list<double> c) {
        const std::vector<double> v(c);
        return warp(src, {8, 8}, 8, rect(0, 0, 8, 8), dst, 24, rect(0, 0, 24, 24), 0, v.data(), 1);
    };
    EXPECT_EQ(vekStsCoeffErr, run({1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(vekStsCoeffErr, run({1e-201, 0, 0, 0, 1e-201, 0}));
    EXPECT_EQ(vekStsCoeffErr, run({1, 2, 0, 2, 4 + 1e-11, 0}));
    EXPECT_EQ(vekStsCoeffErr, run({1, 0, NAN, 0, 1, 0}));
    EXPECT_EQ(vekStsCoeffErr, run({1, 0, 0, 0, 1, NAN}));
    EXPECT_EQ(vekStsCoeffErr, run({NAN, 0, 0, 0, 1, 0}));
    // Finite coefficients whose quadrangle overflows into NaN vertices.
    EXPECT_EQ(vekStsCoeffErr, run({1e308, -1e308, 0, 1, 1, 0}));
    for (uint8_t v : dst)
        ASSERT_EQ(0, v);
    EXPECT_EQ(vekStsWrongIntersectQuad, run({1, 0, INFINITY, 0, 1, 0}));
    EXPECT_EQ(vekStsWrongIntersectQuad, run({1, 0, 0, 0, 1, -INFINITY}));
    EXPECT_EQ(vekStsNoErr, run({0, 1, 0, -1, 0, 20}));
}

// The 0x80000001 request: the nearest kernel, then smoothing; the rotation passes on its NaN angle as NaN
// coefficients.
TEST_P(RotateStatus, NanAndInfiniteArguments) {
    const auto rot = VEK_VARIANTS(vekiRotate_32f_C1R)[variant()];
    Vek32f src[16] = {}, dst[100];
    for (float& v : dst)
        v = 5;
    for (double angle : {double{NAN}, double{INFINITY}, -double{INFINITY}})
        EXPECT_EQ(vekStsCoeffErr,
                  rot(src, {4, 4}, 16, rect(0, 0, 4, 4), dst, 40, rect(0, 0, 10, 10), 1, angle, 0, 0));
    EXPECT_EQ(vekStsCoeffErr,
              rot(src, {4, 4}, 16, rect(0, 0, 4, 4), dst, 40, rect(0, 0, 10, 10), 1, 30, NAN, 0));
    EXPECT_EQ(vekStsCoeffErr,
              rot(src, {4, 4}, 16, rect(0, 0, 4, 4), dst, 40, rect(0, 0, 10, 10), 1, 90, 0, NAN));
    EXPECT_EQ(vekStsWrongIntersectQuad,
              rot(src, {4, 4}, 16, rect(0, 0, 4, 4), dst, 40, rect(0, 0, 10, 10), 1, 30, INFINITY, 0));
    EXPECT_EQ(vekStsWrongIntersectQuad,
              rot(src, {4, 4}, 16, rect(0, 0, 4, 4), dst, 40, rect(0, 0, 10, 10), 1, 30, 0, -INFINITY));
    for (float v : dst)
        ASSERT_EQ(5, v);
    EXPECT_EQ(vekStsNoErr, rot(src, {4, 4}, 16, rect(0, 0, 4, 4), dst, 40, rect(0, 0, 10, 10),
                               static_cast<int>(0x80000001u), 30, 3, 3));
}

VEK_INSTANTIATE_VARIANTS(RotateStatus);

// ---------------------------------------------------------------------------------------------------------
// Clipping and row spans against a brute-force inside test: a pixel centre whose distance inside every edge
// exceeds 1e-9 must be in its row's span, one farther than that outside any edge must not; the ones in
// between may go either way.

struct Spans {
    int ok = 0, yStart = 0, yEnd = -1;
    std::vector<int> v;
};

Spans clip(const VekPoint2d q[4], int xMin, int yMin, int xMax, int yMax, int orientation) {
    Spans r;
    VekSpan* p = nullptr;
    r.ok = ownpi_ClipQuad(q, xMin, yMin, xMax, yMax, orientation, &p, &r.yStart, &r.yEnd);
    if (r.ok) {
        r.v.assign(p, p + 2 * (r.yEnd - r.yStart + 1));
        vekFree(p);
    }
    return r;
}

bool inSpan(const Spans& s, int x, int y) {
    if (!s.ok || y < s.yStart || y > s.yEnd) return false;
    return x >= s.v[2 * (y - s.yStart)] && x <= s.v[2 * (y - s.yStart) + 1];
}

// Signed distance of (x, y) inside the convex quadrangle (negative outside), in long double.
long double insideBy(const VekPoint2d q[4], int orientation, long double x, long double y) {
    long double d = 1e30L;
    for (int i = 0; i < 4; ++i) {
        const VekPoint2d a = q[i], b = q[(i + 1) & 3];
        const long double ex = (long double)b.x - a.x, ey = (long double)b.y - a.y;
        const long double len = std::sqrt(ex * ex + ey * ey);
        long double c = (ex * (y - a.y) - ey * (x - a.x)) / len;
        if (!orientation) c = -c;
        d = std::min(d, c);
    }
    return d;
}

TEST(RowSpans, AgainstBruteForce) {
    Rng g(777);
    for (int trial = 0; trial < 600; ++trial) {
        // A rotated, scaled rectangle (trial & 1: mirrored, running the other way round).
        const double a = g.uniform(0, 1) * 6.283185307179586, sc = 0.3 + 3 * g.uniform(0, 1);
        const double w = 1 + 20 * g.uniform(0, 1), h = 1 + 20 * g.uniform(0, 1),
                     cx = 30 * g.uniform(0, 1) - 5, cy = 30 * g.uniform(0, 1) - 5;
        const double c = std::cos(a) * sc, s = std::sin(a) * sc;
        const double m = trial & 1 ? -1 : 1;
        VekPoint2d q[4];
        const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        for (int i = 0; i < 4; ++i)
            q[i] = {m * (c * corners[i][0] + s * corners[i][1]) + cx,
                    -s * corners[i][0] + c * corners[i][1] + cy};
        const int orient = ownpi_CheckQuad(q);
        ASSERT_GE(orient, 0);
        const int xMin = static_cast<int>(g.bits32() % 12), yMin = static_cast<int>(g.bits32() % 12);
        const int xMax = xMin + static_cast<int>(g.bits32() % 20),
                  yMax = yMin + static_cast<int>(g.bits32() % 20);
        const Spans sp = clip(q, xMin, yMin, xMax, yMax, orient);
        bool anyInside = false;
        for (int y = yMin - 2; y <= yMax + 2; ++y)
            for (int x = xMin - 2; x <= xMax + 2; ++x) {
                const bool inRegion = x >= xMin && x <= xMax && y >= yMin && y <= yMax;
                const long double d = insideBy(q, orient, x, y);
                if (inRegion && d > 1e-9L) {
                    anyInside = true;
                    ASSERT_TRUE(inSpan(sp, x, y)) << trial << " " << x << " " << y;
                }
                if (!inRegion || d < -1e-9L) {
                    ASSERT_FALSE(inSpan(sp, x, y)) << trial << " " << x << " " << y;
                }
            }
        if (anyInside) {
            ASSERT_TRUE(sp.ok) << trial;
        }
        if (sp.ok) {
            ASSERT_GE(sp.yStart, yMin);
            ASSERT_LE(sp.yEnd, yMax);
        }
    }
}

TEST(RowSpans, BoundaryCases) {
    auto box = [](double x0, double y0, double x1, double y1, VekPoint2d q[4]) {
        q[0] = {x0, y0}, q[1] = {x1, y0}, q[2] = {x1, y1}, q[3] = {x0, y1};
    };
    VekPoint2d q[4];
    Spans s;
    // Span ends within 1e-14 past a pixel centre, outward, take it; 1e-13 and 1e-11 do not. Top and bottom
    // rows of whole numbers are both included.
    struct Ends {
        double xl, xr;
        int left, right;
    } ends[] = {{3 + 1e-15, 4.999999999999999, 3, 5},
                {3 + 1e-13, 5 - 1e-13, 4, 4},
                {3.00000000001, 4.99999999999, 4, 4},
                {3, 5, 3, 5},
                {2.5, 5.5, 3, 5}};
    for (const Ends& e : ends) {
        box(e.xl, 0, e.xr, 3, q);
        s = clip(q, 0, 0, 20, 20, 1);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(0, s.yStart);
        EXPECT_EQ(3, s.yEnd);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(e.left, s.v[2 * k]) << e.xl;
            EXPECT_EQ(e.right, s.v[2 * k + 1]) << e.xr;
        }
    }
    // The same rectangle listed the other way round, with orientation 0.
    const VekPoint2d r[4] = {{3, 0}, {3, 3}, {7, 3}, {7, 0}};
    s = clip(r, 0, 0, 20, 20, 0);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(3, s.v[0]);
    EXPECT_EQ(7, s.v[1]);
    // Touching the region from outside along its top line: the pixels on the shared segment.
    box(6.5, 3, 8.5, 5, q);
    s = clip(q, 5, 5, 10, 10, 1);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(5, s.yStart);
    EXPECT_EQ(5, s.yEnd);
    EXPECT_EQ(7, s.v[0]);
    EXPECT_EQ(8, s.v[1]);
    // ... along its left line.
    box(2, 6.5, 5, 8.5, q);
    s = clip(q, 5, 5, 10, 10, 1);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(7, s.yStart);
    EXPECT_EQ(8, s.yEnd);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(5, s.v[2 * k]);
        EXPECT_EQ(5, s.v[2 * k + 1]);
    }
    // Touching in one corner point of whole coordinates: that pixel.
    const VekPoint2d d[4] = {{3, 5}, {4, 4}, {5, 5}, {4, 6}};
    s = clip(d, 5, 5, 10, 10, 1);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(5, s.yStart);
    EXPECT_EQ(5, s.yEnd);
    EXPECT_EQ(5, s.v[0]);
    EXPECT_EQ(5, s.v[1]);
    // Wholly outside, and inside but between pixel centres: nothing.
    box(11, 11, 14, 14, q);
    EXPECT_FALSE(clip(q, 5, 5, 10, 10, 1).ok);
    box(6.2, 6.2, 6.8, 9, q);
    EXPECT_FALSE(clip(q, 5, 5, 10, 10, 1).ok);
    // A sliver: rows without pixels are marked first > last.
    const VekPoint2d t[4] = {{2.1, 0}, {2.3, 0}, {12.3, 10}, {12.1, 10}};
    s = clip(t, 0, 0, 20, 20, ownpi_CheckQuad(t));
    ASSERT_TRUE(s.ok);
    int empty = 0;
    for (int k = 0; k <= s.yEnd - s.yStart; ++k)
        empty += s.v[2 * k] > s.v[2 * k + 1];
    EXPECT_GT(empty, 5);
}

TEST(RowSpans, ClippedPolygonVertices) {
    // A vertex on the left line appears once, and no two neighbours are equal.
    VekPoint2d poly[vekPolyCapacity] = {{0, 5}, {5, -5}, {10, 5}, {5, 15}}, tmp[vekPolyCapacity];
    int n = 4;
    ownpi_ClipPolygon(poly, tmp, &n, 0, 0, 10, 10);
    ASSERT_GE(n, 3);
    int onLine = 0;
    for (int i = 0; i < n; ++i) {
        onLine += poly[i].x == 0 && poly[i].y == 5;
        if (i) {
            EXPECT_FALSE(poly[i].x == poly[i - 1].x && poly[i].y == poly[i - 1].y) << i;
        }
        EXPECT_TRUE(poly[i].x >= 0 && poly[i].x <= 10 && poly[i].y >= 0 && poly[i].y <= 10) << i;
    }
    EXPECT_EQ(1, onLine);
    // A polygon inside is kept as it is.
    VekPoint2d in[vekPolyCapacity] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    n = 4;
    ownpi_ClipPolygon(in, tmp, &n, 0, 0, 10, 10);
    EXPECT_EQ(4, n);
    EXPECT_EQ(4, in[2].x);
    // The convexity test: clockwise 1, counter-clockwise 0, a reflex vertex -4, a straight one -5.
    const VekPoint2d cw[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, ccw[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const VekPoint2d reflex[4] = {{0, 0}, {4, 0}, {1, 1}, {0, 4}}, flat[4] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
    EXPECT_EQ(1, ownpi_CheckQuad(cw));
    EXPECT_EQ(0, ownpi_CheckQuad(ccw));
    EXPECT_EQ(-4, ownpi_CheckQuad(reflex));
    EXPECT_EQ(-5, ownpi_CheckQuad(flat));
}

// A convex octagon cut by the right line gains a vertex: 9 out of 8, in buffers of n + 4 vertices, both
// by the edge clipper alone and through the polygon clipping (whose other three lines only copy).
TEST(RowSpans, ClippersKeepEveryVertexOfAnOctagon) {
    const VekPoint2d octagon[8] = {{4, 0}, {8, 0}, {12, 3}, {14, 7}, {12, 11}, {8, 12}, {4, 12}, {0, 6}};
    const VekPoint2d want[9] = {{8, 0},  {12, 3}, {13, 5}, {13, 9}, {12, 11},
                                {8, 12}, {4, 12}, {0, 6},  {4, 0}};
    for (int polygon = 0; polygon < 2; ++polygon) {
        VekPoint2d a[12], b[12];
        std::copy(octagon, octagon + 8, a);
        int n = 8;
        if (polygon)
            ownpi_ClipPolygon(a, b, &n, 0, 0, 13, 12);
        else
            ownpi_ClipRight(a, b, &n, 13, 14.0);
        const VekPoint2d* got = polygon ? a : b;
        ASSERT_EQ(9, n) << polygon;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(want[i].x, got[i].x) << polygon << " vertex " << i;
            EXPECT_EQ(want[i].y, got[i].y) << polygon << " vertex " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Nearest neighbour. The whole rotation against the exact inverse map in long double: a destination pixel
// whose source point lies more than 1e-9 inside the cut source region takes the pixel nearest to it (either
// neighbour when the point is within 1e-9 of a half), one more than 1e-9 outside keeps its value.

template <class T> struct Elem;
template <> struct Elem<Vek8u> {
    static constexpr auto rot = VEK_VARIANTS(vekiRotate_8u_C1R);
    static Vek8u value(uint32_t r) { return static_cast<Vek8u>(r % 255); }
    static constexpr Vek8u sentinel = 255;
};
template <> struct Elem<Vek16u> {
    static constexpr auto rot = VEK_VARIANTS(vekiRotate_16u_C1R);
    static Vek16u value(uint32_t r) { return static_cast<Vek16u>(r % 65535); }
    static constexpr Vek16u sentinel = 65535;
};
template <> struct Elem<Vek32f> {
    static constexpr auto rot = VEK_VARIANTS(vekiRotate_32f_C1R);
    static Vek32f value(uint32_t r) { return static_cast<Vek32f>(r % 1000000) * 0.25f; }
    static constexpr Vek32f sentinel = -1.0f;
};

template <class T>
void checkNearest(int variant, double angle, double xs, double ys, VekImageSize ss, VekImageRect sr, int W,
                  int H, VekImageRect dr, unsigned seed) {
    Rng g(seed);
    GuardedImage<T> src(ss.width, ss.height, ss.width * static_cast<int>(sizeof(T)) + 4 * (seed % 3));
    src.fill([&](int, int) { return Elem<T>::value(g.bits32()); });
    GuardedImage<T> dst(W, H);
    dst.fill([](int, int) { return Elem<T>::sentinel; });
    ASSERT_EQ(vekStsNoErr, Elem<T>::rot[variant](src.origin(), ss, src.step(), sr, dst.origin(), dst.step(),
                                                 dr, vekInterNearest, angle, xs, ys))
        << angle;
    const long double r = (angle / 180.0) * 3.141592653589793;
    const long double s = std::sin(static_cast<double>(r)), c = std::cos(static_cast<double>(r));
    const int x0 = sr.x, y0 = sr.y, x1 = std::min(sr.x + sr.width, ss.width) - 1,
              y1 = std::min(sr.y + sr.height, ss.height) - 1;
    int written = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const T got = dst.at(X, Y);
            const bool inRoi = X >= dr.x && X < dr.x + dr.width && Y >= dr.y && Y < dr.y + dr.height;
            const long double x = c * (X - xs) - s * (Y - ys), y = s * (X - xs) + c * (Y - ys);
            const long double d = std::min(std::min(x - x0, x1 - x), std::min(y - y0, y1 - y));
            if (!inRoi || d < -1e-9L) {
                ASSERT_EQ(Elem<T>::sentinel, got) << angle << " at " << X << "," << Y;
                continue;
            }
            if (d <= 1e-9L) continue;
            ++written;
            bool match = false;
            for (int dx = 0; dx < 2; ++dx)
                for (int dy = 0; dy < 2; ++dy) {
                    const long double fx = std::floor(x + 0.5L), fy = std::floor(y + 0.5L);
                    // The other neighbour only where the point is a hair from a half.
                    if (dx && std::fabs(x - std::floor(x) - 0.5L) > 1e-9L) continue;
                    if (dy && std::fabs(y - std::floor(y) - 0.5L) > 1e-9L) continue;
                    const int ix = static_cast<int>(dx ? (fx == std::floor(x) ? fx + 1 : fx - 1) : fx);
                    const int iy = static_cast<int>(dy ? (fy == std::floor(y) ? fy + 1 : fy - 1) : fy);
                    if (ix >= x0 && ix <= x1 && iy >= y0 && iy <= y1 && src.at(ix, iy) == got) match = true;
                }
            ASSERT_TRUE(match) << angle << " at " << X << "," << Y << " source " << (double)x << ","
                               << (double)y;
        }
    EXPECT_GT(written, 0) << angle;
}

class Nearest : public VariantTest {};

TEST_P(Nearest, RotationAgainstExactMap) {
    struct Case {
        double angle, xs, ys;
        VekImageSize ss;
        VekImageRect sr;
        int W, H;
        VekImageRect dr;
    } cases[] = {
        {30, 12, 3, {23, 19}, rect(0, 0, 23, 19), 48, 40, rect(0, 0, 48, 40)},
        {45, 20, 2, {23, 19}, rect(2, 1, 40, 15), 48, 40, rect(5, 3, 30, 30)}, // cut at right, partial dst
        {123.4, 30, 25, {17, 33}, rect(3, 4, 10, 40), 48, 48, rect(0, 0, 48, 48)},
        {120, 30, 30, {20, 20}, rect(0, 0, 20, 20), 48, 48, rect(0, 0, 48, 48)}, // simple fractions: ties
        {200, 35, 30, {23, 19}, rect(1, 1, 21, 17), 48, 40, rect(2, 2, 44, 36)},
        {300.5, 5, 25, {31, 9}, rect(0, 0, 31, 9), 48, 48, rect(10, 0, 38, 48)},
        {17, 3.3, -2.7, {40, 30}, rect(0, 0, 40, 30), 40, 30, rect(0, 0, 40, 30)}, // cut by the destination
        {0, 2.5, 1.25, {9, 7}, rect(0, 0, 9, 7), 16, 12, rect(0, 0, 16, 12)},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        checkNearest<Vek8u>(variant(), c.angle, c.xs, c.ys, c.ss, c.sr, c.W, c.H, c.dr, seed++);
        checkNearest<Vek16u>(variant(), c.angle, c.xs, c.ys, c.ss, c.sr, c.W, c.H, c.dr, seed++);
        checkNearest<Vek32f>(variant(), c.angle, c.xs, c.ys, c.ss, c.sr, c.W, c.H, c.dr, seed++);
    }
}

// Every other layout gives, channel by channel and plane by plane, the C1 result; AC4 keeps the alpha.
TEST_P(Nearest, LayoutsMatchSingleChannel) {
    const auto rotate = VEK_VARIANTS(ownpi_Rotate)[variant()];
    const int sw = 21, sh = 17, W = 40, H = 36;
    Rng g(99);
    for (const TypeInfo& t : kTypes)
        for (const LayoutInfo& l : kLayouts) {
            if (l.code == vekLayoutC1) continue;
            const int px = t.bytes * l.channels;
            Planes src(l.planes, sw * px, sh, 3), dst(l.planes, W * px, H, 1);
            for (size_t p = 0; p < src.imgs.size(); ++p) {
                src.imgs[p]->randomize(g.bits32());
                dst.imgs[p]->randomize(g.bits32());
            }
            const auto before = dst.bytes();
            const VekImageRect sr = rect(1, 2, 30, 14), dr = rect(2, 1, 35, 33);
            ASSERT_EQ(vekStsNoErr, rotate(src.arg(), {sw, sh}, src.imgs[0]->step(), sr, dst.arg(),
                                          dst.imgs[0]->step(), dr, t.code + l.code, 1, 33.0, 14, 6));
            const int parts = l.planes ? l.planes : l.channels;
            for (int c = 0; c < parts; ++c) {
                const Img& si = *src.imgs[l.planes ? c : 0];
                const Img& di = *dst.imgs[l.planes ? c : 0];
                const int off = l.planes ? 0 : c * t.bytes;
                Img s1(sw * t.bytes, sh), d1(W * t.bytes, H);
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x)
                        std::memcpy(s1.at(x * t.bytes, y),
                                    si.at(x * px / (l.planes ? l.channels : 1) + off, y), t.bytes);
                const auto& b = before[l.planes ? c : 0];
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        std::memcpy(d1.at(x * t.bytes, y),
                                    b.data() + static_cast<size_t>(y) * di.step() +
                                        x * px / (l.planes ? l.channels : 1) + off,
                                    t.bytes);
                const bool alpha = c >= l.copied && !l.planes;
                if (!alpha) {
                    ASSERT_EQ(vekStsNoErr, rotate(s1.data(), {sw, sh}, s1.step(), sr, d1.data(), d1.step(),
                                                  dr, t.code, 1, 33.0, 14, 6));
                }
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        ASSERT_EQ(0,
                                  std::memcmp(d1.at(x * t.bytes, y),
                                              di.at(x * px / (l.planes ? l.channels : 1) + off, y), t.bytes))
                            << t.name << " " << l.name << " part " << c << " at " << x << "," << y;
            }
        }
}

// The kernels themselves, on spans and maps of known values.
TEST_P(Nearest, KernelRules) {
    const int v = variant();
    const auto k8 = VEK_VARIANTS(ownpi_WarpAffine_NN_8_C1)[v];
    Vek8u src[4][16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            src[y][x] = static_cast<Vek8u>(16 * y + x);
    // Exact halves take the next column and row: source (X + 0.5, 0.5).
    {
        Vek8u dst[8] = {};
        const int spans[2] = {0, 5};
        const double a[6] = {1, 0, 0.5, 0, 0, 0.5};
        k8(src, dst, 16, 8, 0, 0, spans, a, 15, 3, nullptr);
        for (int x = 0; x <= 5; ++x)
            EXPECT_EQ(src[1][x + 1], dst[x]) << x;
        EXPECT_EQ(0, dst[6]);
    }
    // a00 = 0.1 from column 0: the sixth pixel's column is 0.5 by stepping, which the baseline rounds up
    // and the others, adding the half first, see as 0.9999999999999999.
    {
        Vek8u dst[8] = {};
        const int spans[2] = {0, 6};
        const double a[6] = {0.1, 0, 0, 0, 0, 0};
        k8(src, dst, 16, 8, 0, 0, spans, a, 15, 3, nullptr);
        EXPECT_EQ(v == 0 ? src[0][1] : src[0][0], dst[5]);
        EXPECT_EQ(src[0][1], dst[6]);
    }
    // An empty row writes nothing and still advances the bases: with source (X + Y, Y), row 2 reads
    // source row 2 from column 2.
    {
        Vek8u dst[3][8] = {};
        const int spans[6] = {3, 2, 0, 3, 5, 5};
        const double a[6] = {1, 1, 0, 0, 1, 0};
        // Destination rows 1 to 3 are dst[0] to dst[2].
        k8(src, dst[0], 16, 8, 1, 3, spans, a, 15, 3, nullptr);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(0, dst[0][x]);
        for (int x = 0; x <= 3; ++x)
            EXPECT_EQ(src[2][x + 2], dst[1][x]) << x;
        EXPECT_EQ(src[3][8], dst[2][5]);
        EXPECT_EQ(0, dst[2][4]);
    }
    // yEnd below yStart touches nothing.
    k8(nullptr, nullptr, 0, 0, 5, 4, nullptr, nullptr, 0, 0, nullptr);
    // 32f: NaN payloads and negative zeros arrive bit for bit, each one pixel.
    {
        const uint32_t bits[3] = {0x7FA00001u, 0x80000000u, 0xFFC0BEEFu};
        Vek32f s[3], d[3] = {};
        std::memcpy(s, bits, sizeof s);
        const int spans[2] = {0, 2};
        const double a[6] = {1, 0, 0, 0, 1, 0};
        VEK_VARIANTS(ownpi_WarpAffine_NN_32_C1)[v](s, d, 12, 12, 0, 0, spans, a, 2, 0, nullptr);
        EXPECT_EQ(0, std::memcmp(s, d, sizeof s));
    }
}

// The Part's stepping rule, written plainly: row bases and coordinates carried by additions; the baseline
// adds the half at every pixel, the other builds once per row. Maps with the cosine 0.8 and half offsets
// put many points on halves, where the two rules part.
template <class T>
void refNearestRule(int variant, const T* src, int srcStride, T* dst, int dstStride, int ys, int ye,
                    const int* spans, const double* a) {
    double bx = a[1] * ys + a[2], by = a[4] * ys + a[5];
    for (int y = ys; y <= ye; ++y) {
        const int first = spans[2 * (y - ys)], last = spans[2 * (y - ys) + 1];
        if (first <= last) {
            double x = a[0] * first + bx, yy = a[3] * first + by;
            if (variant) x += 0.5, yy += 0.5;
            for (int c = first; c <= last; ++c) {
                const int ix = static_cast<int>(variant ? x : x + 0.5);
                const int iy = static_cast<int>(variant ? yy : yy + 0.5);
                dst[(y - ys) * dstStride + c] = src[iy * srcStride + ix];
                x += a[0];
                yy += a[3];
            }
        }
        bx += a[1];
        by += a[4];
    }
}

TEST_P(Nearest, SteppingRuleOnHalves) {
    const int v = variant();
    const int n = 64, W = 24, H = 20;
    std::vector<Vek8u> src(n * n);
    std::vector<Vek32f> srcf(n * n);
    for (int i = 0; i < n * n; ++i) {
        src[i] = static_cast<Vek8u>(i * 7 + i / n);
        srcf[i] = static_cast<Vek32f>(i);
    }
    std::vector<int> spans(2 * H);
    for (int y = 0; y < H; ++y) {
        spans[2 * y] = y % 5 == 3 ? 9 : y % 3;
        spans[2 * y + 1] = y % 5 == 3 ? 8 : W - 1 - y % 4; // every fifth row empty
    }
    int differ = 0;
    const std::array<double, 6> maps[] = {{0.8, -0.6, 30.5, 0.6, 0.8, 20.5},
                                          {0.8, -0.6, 30.25, 0.6, 0.8, 19.5},
                                          {-0.5, -0.8660254037844386, 40.5, 0.8660254037844386, -0.5, 25},
                                          {0.1, 0.3, 12.5, -0.2, 0.9, 10.5}};
    for (const auto& a : maps)
        for (int ys : {0, 7}) {
            std::vector<Vek8u> got(W * H, 0), want(W * H, 0), other(W * H, 0);
            VEK_VARIANTS(ownpi_WarpAffine_NN_8_C1)
            [v](src.data(), got.data(), n, W, ys, ys + H - 1, spans.data(), a.data(), n - 1, n - 1, nullptr);
            refNearestRule(v, src.data(), n, want.data(), W, ys, ys + H - 1, spans.data(), a.data());
            refNearestRule(v ? 0 : 1, src.data(), n, other.data(), W, ys, ys + H - 1, spans.data(), a.data());
            ASSERT_EQ(want, got) << a[2] << " " << ys;
            differ += want != other;
            std::vector<Vek32f> gotf(W * H, 0), wantf(W * H, 0);
            VEK_VARIANTS(ownpi_WarpAffine_NN_32_C1)
            [v](srcf.data(), gotf.data(), 4 * n, 4 * W, ys, ys + H - 1, spans.data(), a.data(), n - 1, n - 1,
                nullptr);
            refNearestRule(v, srcf.data(), n, wantf.data(), W, ys, ys + H - 1, spans.data(), a.data());
            ASSERT_EQ(wantf, gotf) << a[2] << " " << ys;
        }
    // The cases do reach points where the two rules choose differently.
    EXPECT_GT(differ, 0);
}

VEK_INSTANTIATE_VARIANTS(Nearest);

// ---------------------------------------------------------------------------------------------------------
// Edge smoothing.

TEST(Smoothing, WorkedExamples) {
    // An upward left edge from (3.5, 6) to (3, 4) crosses row 5 at 3.25; the region lies to its right.
    const VekPoint2d q[4] = {{3, 4}, {8, 4}, {8.5, 6}, {3.5, 6}};
    ASSERT_EQ(1, ownpi_CheckQuad(q));
    {
        Vek8u img[10][12] = {};
        img[5][3] = 100;
        img[5][4] = 200;
        ownpi_SmoothBorder(img, 12, 0, q, 0, 0, 11, 9, 1);
        EXPECT_EQ(175, img[5][3]); // 100 * 0.25 + 200 * 0.75 + 0.5, truncated
        EXPECT_EQ(200, img[5][4]);
    }
    {
        Vek32f img[10][12] = {};
        img[5][3] = 100;
        img[5][4] = 200;
        ownpi_SmoothBorder(img, 48, 8, q, 0, 0, 11, 9, 1);
        EXPECT_EQ(175.0f, img[5][3]);
        EXPECT_EQ(200.0f, img[5][4]);
    }
    {
        // Orientation 0: the pixel on the other side changes, keeping 0.75 of its own value.
        Vek8u img[10][12] = {};
        img[5][3] = 100;
        img[5][4] = 200;
        ownpi_SmoothBorder(img, 12, 0, q, 0, 0, 11, 9, 0);
        EXPECT_EQ(100, img[5][3]);
        EXPECT_EQ(175, img[5][4]); // 200 * 0.75 + 100 * 0.25 + 0.5
    }
    {
        // 16u at the top of the range blends without wrapping.
        Vek16u img[10][12];
        for (auto& r : img)
            for (auto& p : r)
                p = 65535;
        ownpi_SmoothBorder(img, 24, 16, q, 0, 0, 11, 9, 1);
        for (auto& r : img)
            for (auto p : r)
                EXPECT_EQ(65535, p);
    }
}

// The blend rounds: the crossing at 3.25 of the worked example, with values whose blend ends in a half
// (and, for 16u, above the 8-bit range) and ones just below and above it.
TEST(Smoothing, BlendsRoundToNearest) {
    const VekPoint2d q[4] = {{3, 4}, {8, 4}, {8.5, 6}, {3.5, 6}};
    const struct {
        int outer, inner, want;
    } cases8[] = {{102, 200, 176}, {101, 200, 175}, {103, 200, 176}, {0, 1, 1}, {2, 0, 1}},
      cases16[] = {{1002, 2000, 1751}, {1001, 2000, 1750}, {65534, 65535, 65535}, {2, 0, 1}};
    for (const auto& c : cases8) {
        Vek8u img[10][12] = {};
        img[5][3] = static_cast<Vek8u>(c.outer);
        img[5][4] = static_cast<Vek8u>(c.inner);
        ownpi_SmoothBorder(img, 12, 0, q, 0, 0, 11, 9, 1);
        EXPECT_EQ(c.want, img[5][3]) << c.outer << " " << c.inner;
    }
    for (const auto& c : cases16) {
        Vek16u img[10][12] = {};
        img[5][3] = static_cast<Vek16u>(c.outer);
        img[5][4] = static_cast<Vek16u>(c.inner);
        ownpi_SmoothBorder(img, 24, 16, q, 0, 0, 11, 9, 1);
        EXPECT_EQ(c.want, img[5][3]) << c.outer << " " << c.inner;
    }
}

TEST(Smoothing, EdgesThatChangeNothing) {
    Vek8u img[12][12];
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            img[y][x] = static_cast<Vek8u>(7 * x + 13 * y);
    Vek8u before[12][12];
    std::memcpy(before, img, sizeof img);
    // Axis-parallel edges; a quadrangle outside the region; edges crossing rows only at whole columns.
    const VekPoint2d box[4] = {{1.5, 1.5}, {8.5, 1.5}, {8.5, 8.5}, {1.5, 8.5}};
    const VekPoint2d far[4] = {{20, 20}, {30, 21}, {29, 31}, {19, 30}};
    const VekPoint2d steep[4] = {{2, 0}, {6, 0}, {8, 10}, {4, 10}}; // x = 2 + y / 5 ... at rows 0, 5, 10
    ownpi_SmoothBorder(img, 12, 0, box, 0, 0, 11, 11, 1);
    ownpi_SmoothBorder(img, 12, 0, far, 0, 0, 11, 11, 1);
    EXPECT_EQ(0, std::memcmp(before, img, sizeof img));
    ownpi_SmoothBorder(img, 12, 0, steep, 0, 0, 11, 11, 1);
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(before[0][x], img[0][x]) << x;
        EXPECT_EQ(before[5][x], img[5][x]) << x;
        EXPECT_EQ(before[10][x], img[10][x]) << x;
    }
}

TEST(Smoothing, DiagonalEdgesWalkByColumns) {
    // The upper edge from (2, 2.5) to (6, 6.5), |dy| = |dx|: column j blends rows floor and ceil of
    // y = j + 0.5 (P the upper one for a rightward edge of a clockwise quadrangle).
    const VekPoint2d q[4] = {{2, 2.5}, {6, 6.5}, {2, 10.5}, {-2, 6.5}};
    ASSERT_EQ(1, ownpi_CheckQuad(q));
    Vek8u img[12][12] = {};
    img[3][3] = 10, img[4][3] = 50;
    ownpi_SmoothBorder(img, 12, 0, q, 0, 0, 11, 11, 1);
    EXPECT_EQ(30, img[3][3]); // 10 * 0.5 + 50 * 0.5
    EXPECT_EQ(50, img[4][3]);
}

TEST(Smoothing, ChannelsOfEveryLayout) {
    for (const TypeInfo& t : kTypes)
        for (const LayoutInfo& l : kLayouts) {
            const int parts = l.planes ? l.planes : l.channels;
            const int blended = l.code == vekLayoutC1                              ? 1
                                : (l.code == vekLayoutC3 || l.code == vekLayoutP3) ? 3
                                                                                   : 4;
            const int px = t.bytes * (l.planes ? 1 : l.channels);
            std::vector<std::vector<uint8_t>> planes(l.planes ? l.planes : 1,
                                                     std::vector<uint8_t>(4 * px, 0));
            void* ptrs[4] = {};
            for (size_t p = 0; p < planes.size(); ++p)
                ptrs[p] = planes[p].data();
            // Pixel 0 of each part 10, pixel 1 of each part 30: P = pixel 0 becomes 20 with weights 0.5.
            for (int c = 0; c < parts; ++c) {
                uint8_t* base = planes[l.planes ? c : 0].data() + (l.planes ? 0 : c * t.bytes);
                for (int px2 = 0; px2 < 2; ++px2) {
                    const double val = px2 ? 30 : 10;
                    uint8_t* e = base + px2 * px;
                    if (t.bytes == 1) *e = static_cast<uint8_t>(val);
                    if (t.bytes == 2) {
                        const uint16_t w = static_cast<uint16_t>(val);
                        std::memcpy(e, &w, 2);
                    }
                    if (t.bytes == 4) {
                        const float f = static_cast<float>(val);
                        std::memcpy(e, &f, 4);
                    }
                }
            }
            ownpi_SmoothPel(l.planes ? static_cast<void*>(ptrs) : planes[0].data(), 4 * px, t.code + l.code,
                            0, 0, 1, 0, 0.5, 0.5);
            for (int c = 0; c < parts; ++c) {
                const uint8_t* e = planes[l.planes ? c : 0].data() + (l.planes ? 0 : c * t.bytes);
                double got = t.bytes == 1 ? *e : 0;
                if (t.bytes == 2) {
                    uint16_t w;
                    std::memcpy(&w, e, 2);
                    got = w;
                }
                if (t.bytes == 4) {
                    float f;
                    std::memcpy(&f, e, 4);
                    got = f;
                }
                EXPECT_EQ(c < blended ? 20 : 10, got) << t.name << " " << l.name << " " << c;
            }
        }
}

// Through the driver: smoothing runs after the kernel, only on slanted edges, and never outside the
// region.
class SmoothedRotation : public VariantTest {};

TEST_P(SmoothedRotation, InsideTheRegionOnly) {
    const auto rot = VEK_VARIANTS(vekiRotate_8u_C1R)[variant()];
    Rng g(5);
    const int n = 16, W = 40;
    std::vector<Vek8u> src(n * n);
    for (auto& v : src)
        v = static_cast<Vek8u>(g.bits32());
    for (double angle : {0.0, 90.0, 30.0, 161.0, 245.0})
        for (VekImageRect dr : {rect(0, 0, W, W), rect(6, 9, 17, 13), rect(12, 3, 10, 30)}) {
            const double xs = angle == 90.0 ? 20.5 : 20, ys = angle == 0.0 ? 3.5 : 8;
            std::vector<Vek8u> plain(W * W, 77), smooth(W * W, 77);
            const VekStatus a = rot(src.data(), {n, n}, n, rect(0, 0, n, n), plain.data(), W, dr,
                                    vekInterNearest, angle, xs, ys);
            const VekStatus b = rot(src.data(), {n, n}, n, rect(0, 0, n, n), smooth.data(), W, dr,
                                    vekInterNearest | vekSmoothEdge, angle, xs, ys);
            ASSERT_EQ(a, b);
            int changed = 0;
            for (int y = 0; y < W; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool in = x >= dr.x && x < dr.x + dr.width && y >= dr.y && y < dr.y + dr.height;
                    if (!in) {
                        ASSERT_EQ(77, smooth[y * W + x]) << angle << " " << x << "," << y;
                    }
                    changed += plain[y * W + x] != smooth[y * W + x];
                }
            // Axis-parallel edges have no staircase.
            if (angle == 0.0 || angle == 90.0) {
                EXPECT_EQ(0, changed) << angle;
            }
            if (angle == 30.0 && dr.width == W) {
                EXPECT_GT(changed, 0);
            }
        }
}

// Smoothing after random rotations into random regions (angles of simple sines among them, edges ending on
// the region's boundary): every pixel outside the region, a 32f NaN canary, keeps its bits.
TEST_P(SmoothedRotation, RandomRegionsKeepTheOutside) {
    const auto rot = VEK_VARIANTS(vekiRotate_32f_C1R)[variant()];
    Rng g(2024);
    const int n = 12, W = 30;
    std::vector<Vek32f> src(n * n);
    for (auto& v : src)
        v = static_cast<Vek32f>(g.bits32() % 1000);
    const uint32_t canaryBits = 0x7FC0CAFEu;
    Vek32f canary;
    std::memcpy(&canary, &canaryBits, 4);
    const double angles[] = {30, 45, 60, 135, 36.86989764584402, 53.13010235415598, 210, 315};
    for (int trial = 0; trial < 400; ++trial) {
        const double angle = trial % 2 ? angles[g.bits32() % 8] : (g.bits32() % 36000) / 100.0;
        const VekImageRect dr =
            rect(static_cast<int>(g.bits32() % 10), static_cast<int>(g.bits32() % 10),
                 1 + static_cast<int>(g.bits32() % 20), 1 + static_cast<int>(g.bits32() % 20));
        const double xs = static_cast<int>(g.bits32() % 30) - 5 + (g.bits32() % 2 ? 0.5 : 0.0);
        const double ys = static_cast<int>(g.bits32() % 30) - 5;
        std::vector<Vek32f> dst(W * W, canary);
        for (int y = dr.y; y < dr.y + dr.height; ++y)
            for (int x = dr.x; x < dr.x + dr.width; ++x)
                dst[y * W + x] = 500;
        rot(src.data(), {n, n}, 4 * n, rect(0, 0, n, n), dst.data(), 4 * W, dr,
            vekInterNearest | vekSmoothEdge, angle, xs, ys);
        for (int y = 0; y < W; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = x >= dr.x && x < dr.x + dr.width && y >= dr.y && y < dr.y + dr.height;
                if (in) continue;
                uint32_t bits;
                std::memcpy(&bits, &dst[y * W + x], 4);
                ASSERT_EQ(canaryBits, bits) << trial << " " << angle << " at " << x << "," << y;
            }
    }
}

VEK_INSTANTIATE_VARIANTS(SmoothedRotation);

// ---------------------------------------------------------------------------------------------------------
// Rows gigabytes apart. Each rotation, with source or destination rows more than 2^30 bytes apart and only
// the rows' pages mapped, writes what it writes on compact rows (which the tests above hold against the
// references): a row offset formed in 32 bits lands on an unmapped page. The cases run in a child process,
// so that such a crash fails the test instead of the suite; stderr names the case that was running.

struct FarCase {
    const char* name;
    int sw, sh, srcGap; // srcGap, dstGap: bytes added to the tight step (0: compact rows)
    int dw, dh, dstGap;
    double angle, xs, ys;
};

template <class T> bool farRotationAgrees(int v, const FarCase& k, int interpolation) {
    std::fprintf(stderr, "%s %s interpolation %d element %d\n", kVariantNames[v], k.name, interpolation,
                 static_cast<int>(sizeof(T)));
    const int e = static_cast<int>(sizeof(T));
    Rng g(static_cast<uint32_t>(k.sw * 31 + interpolation));
    GuardedImage<T> src(k.sw, k.sh), dst(k.dw, k.dh);
    SparseImage<T> farSrc(k.sw, k.sh, k.sw * e + k.srcGap), farDst(k.dw, k.dh, k.dw * e + k.dstGap);
    src.fill([&](int, int) { return Elem<T>::value(g.bits32()); });
    farSrc.fill([&](int x, int y) { return src.get(x, y); });
    dst.fill([](int x, int y) { return x * 3 + y; });
    farDst.fill([&](int x, int y) { return dst.get(x, y); });
    const auto rot = Elem<T>::rot[v];
    const SparseImage<T>* s = k.srcGap ? &farSrc : nullptr;
    const SparseImage<T>* d = k.dstGap ? &farDst : nullptr;
    const VekImageRect sr = rect(0, 0, k.sw, k.sh), dr = rect(0, 0, k.dw, k.dh);
    const VekStatus want = rot(src.origin(), {k.sw, k.sh}, src.step(), sr, dst.origin(), dst.step(), dr,
                               interpolation, k.angle, k.xs, k.ys);
    const VekStatus got = rot(s ? s->origin() : src.origin(), {k.sw, k.sh}, s ? int(s->step()) : src.step(),
                              sr, d ? d->origin() : farDst.origin(), d ? int(d->step()) : farDst.step(), dr,
                              interpolation, k.angle, k.xs, k.ys);
    if (got != want || want != vekStsNoErr) {
        std::fprintf(stderr, "status %d, compact rows %d\n", got, want);
        return false;
    }
    for (int y = 0; y < k.dh; ++y)
        for (int x = 0; x < k.dw; ++x)
            if (std::memcmp(dst.bytesAt(x, y), farDst.bytesAt(x, y), sizeof(T)) != 0) {
                std::fprintf(stderr, "pixel (%d, %d) differs\n", x, y);
                return false;
            }
    return true;
}

int allFarRotationsAgree(int v) {
    // A 20 x 20 source turned by 30 degrees about its centre, which lands on the middle of the 16 x 4
    // destination, so that every destination pixel is written.
    const double r = 30 / 180.0 * 3.141592653589793, c = std::cos(r), s = std::sin(r);
    const double xs = 7.5 - (c * 9.5 + s * 9.5), ys = 1.5 - (c * 9.5 - s * 9.5);
    const int gap30 = (1 << 30) + 250;
    const FarCase cases[] = {
        {"source rows 2^30 + 256 bytes apart", 6, 6, gap30, 8, 6, 0, 0, 0.25, 0},
        {"destination rows 1.1e9 bytes apart", 20, 20, 0, 16, 4, 1100000000 - 16, 30, xs, ys},
        {"both", 6, 6, gap30, 8, 6, gap30, 7, 0.75, 0.5},
    };
    for (const FarCase& k : cases)
        for (int m : {int{vekInterNearest}, int{vekInterLinear}, int{vekInterCubic}})
            if (!farRotationAgrees<Vek8u>(v, k, m) || !farRotationAgrees<Vek16u>(v, k, m) ||
                !farRotationAgrees<Vek32f>(v, k, m))
                return 1;
    return 0;
}

class FarRows : public VariantTest {};

TEST_P(FarRows, RotationsMatchCompactRows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(allFarRotationsAgree(variant())), ::testing::ExitedWithCode(0), "");
}

VEK_INSTANTIATE_VARIANTS(FarRows);

} // namespace
