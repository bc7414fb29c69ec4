// Linear and cubic warp kernels and the cubic interpolation routines, in every build and layout, against
// the plain references of common/warp_ref.h; the worked examples of their arithmetic.
#include "common/guarded.h"
#include "common/random.h"
#include "common/sparse.h"
#include "common/variants.h"
#include "common/warp_ref.h"

#include "geometry/interp.h"
#include "geometry/warp.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace vektest;
using namespace vektest::warpref;

namespace {

using Kernel = VekWarpKernel;

#define VEK_LAYOUT_ROW(v, K, t)                                                                              \
    {                                                                                                        \
        v##_ownpi_WarpAffine_##K##_##t##_C1, v##_ownpi_WarpAffine_##K##_##t##_C3,                            \
            v##_ownpi_WarpAffine_##K##_##t##_AC4, v##_ownpi_WarpAffine_##K##_##t##_P3,                       \
            v##_ownpi_WarpAffine_##K##_##t##_C4, v##_ownpi_WarpAffine_##K##_##t##_P4                         \
    }
#define VEK_VARIANT_KERNELS(v)                                                                               \
    {                                                                                                        \
        {VEK_LAYOUT_ROW(v, L, 8u), VEK_LAYOUT_ROW(v, L, 16u), VEK_LAYOUT_ROW(v, L, 32f)},                    \
            {VEK_LAYOUT_ROW(v, C, 8u), VEK_LAYOUT_ROW(v, C, 16u), VEK_LAYOUT_ROW(v, C, 32f)},                \
    }
// [variant][0 linear, 1 cubic][0 8u, 1 16u, 2 32f][layout code]
const Kernel kKernels[kVariants][2][3][6] = {VEK_VARIANT_KERNELS(mx), VEK_VARIANT_KERNELS(m7),
                                             VEK_VARIANT_KERNELS(u8), VEK_VARIANT_KERNELS(y8),
                                             VEK_VARIANT_KERNELS(a2)};

template <class T> constexpr int typeIndex() {
    return sizeof(T) == 1 ? 0 : (sizeof(T) == 2 ? 1 : 2);
}

// An image of a layout: one guarded image per plane (one for interleaved layouts), elements read and
// written through memcpy so that odd steps are allowed. With I = SparseImage<T> the rows lie `pad` bytes
// further apart and only their pixels are mapped.
template <class T, class I = GuardedImage<T>> struct LayImage {
    Lay lay;
    int w, h;
    std::vector<std::unique_ptr<I>> planes;
    std::vector<T*> ptrs;
    LayImage(Lay l, int width, int height, int pad) : lay(l), w(width), h(height) {
        const int n = l.planes ? l.planes : 1;
        const int rowBytes = width * l.stride * static_cast<int>(sizeof(T));
        for (int k = 0; k < n; ++k) {
            planes.emplace_back(new I(width * l.stride, height, rowBytes + pad));
            ptrs.push_back(planes.back()->origin());
        }
    }
    int step() const { return static_cast<int>(planes[0]->step()); }
    char* addr(int c, int x, int y) const {
        const int p = lay.planes ? c : 0;
        const int e = lay.planes ? x : x * lay.stride + c;
        return reinterpret_cast<char*>(planes[p]->origin()) + static_cast<ptrdiff_t>(y) * step() +
               static_cast<ptrdiff_t>(e) * sizeof(T);
    }
    T get(int c, int x, int y) const {
        T v;
        std::memcpy(&v, addr(c, x, y), sizeof v);
        return v;
    }
    void set(int c, int x, int y, T v) { std::memcpy(addr(c, x, y), &v, sizeof v); }
    // Every element of every pixel, the alpha of AC4 included.
    template <class F> void fill(F f) {
        const int n = lay.planes ? lay.planes : lay.stride;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < n; ++c)
                    set(c, x, y, f(c, x, y));
    }
    // The kernel's image argument: the origin, or the array of plane origins.
    void* arg() { return lay.planes ? static_cast<void*>(ptrs.data()) : static_cast<void*>(ptrs[0]); }
    // Row y's argument: the same advanced by y rows (planes is then an array of its own).
    void* rowArg(int y, std::vector<T*>& rows) {
        rows.clear();
        for (T* p : ptrs)
            rows.push_back(
                reinterpret_cast<T*>(reinterpret_cast<char*>(p) + static_cast<ptrdiff_t>(y) * step()));
        return lay.planes ? static_cast<void*>(rows.data()) : static_cast<void*>(rows[0]);
    }
    bool intact() const {
        if constexpr (std::is_same_v<I, GuardedImage<T>>)
            for (auto& p : planes)
                if (!p->canaryIntact()) return false;
        return true;
    }
};

template <class T> T sample(Rng& rng);
template <> uint8_t sample<uint8_t>(Rng& rng) {
    const uint32_t r = rng.bits32();
    return r % 5 == 0 ? ((r >> 8) & 1 ? 255 : 0) : static_cast<uint8_t>(r >> 8);
}
template <> uint16_t sample<uint16_t>(Rng& rng) {
    const uint32_t r = rng.bits32();
    return r % 5 == 0 ? ((r >> 8) & 1 ? 65535 : 0) : static_cast<uint16_t>(r >> 8);
}
template <> float sample<float>(Rng& rng) {
    const uint32_t r = rng.bits32();
    if (r % 11 == 0) return -0.0f;
    return static_cast<float>(static_cast<int32_t>(r) % 200000) / 64.0f;
}

template <class T> bool same(T a, T b) {
    if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(a) && std::isnan(b)) return true;
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return a == b;
}

// Spans of the destination pixels whose source points lie in [0, maxX] x [0, maxY] (up to 1e-9).
struct Spans {
    int yStart = 0, yEnd = -1;
    std::vector<int> v;
};
Spans spansFor(const double a[6], int dw, int dh, int maxX, int maxY) {
    Spans s;
    std::vector<std::pair<int, int>> rows(dh, {1, 0});
    for (int y = 0; y < dh; ++y) {
        int first = dw, last = -1;
        for (int x = 0; x < dw; ++x) {
            const double sx = a[0] * x + a[1] * y + a[2], sy = a[3] * x + a[4] * y + a[5];
            if (sx < -1e-9 || sy < -1e-9 || sx > maxX + 1e-9 || sy > maxY + 1e-9) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
        rows[y] = {first, last};
        if (first <= last) {
            if (s.yEnd < s.yStart) s.yStart = y;
            s.yEnd = y;
        }
    }
    for (int y = s.yStart; y <= s.yEnd; ++y) {
        s.v.push_back(rows[y].first);
        s.v.push_back(rows[y].second);
    }
    return s;
}

// Inverse maps (destination to source): rotations about the images' centres, with scale and shift.
struct Map {
    const char* name;
    double a[6];
};
Map rotation(const char* name, double deg, double scale, double dx, double dy, int sw, int sh, int dw,
             int dh) {
    const double t = deg * M_PI / 180.0, c = std::cos(t) * scale, s = std::sin(t) * scale;
    const double cxs = (sw - 1) / 2.0 + dx, cys = (sh - 1) / 2.0 + dy, cxd = (dw - 1) / 2.0,
                 cyd = (dh - 1) / 2.0;
    return {name, {c, s, cxs - c * cxd - s * cyd, -s, c, cys + s * cxd - c * cyd}};
}

// The reference kernel: the same walk (bases and points stepped by addition) and the per-build value.
template <class T>
void refKernel(int v, int kind, const LayImage<T>& src, LayImage<T>& dst, const Spans& sp, const double* a) {
    const int maxX = src.w - 1, maxY = src.h - 1;
    const Lay lay = src.lay;
    double bx = a[1] * sp.yStart + a[2], by = a[4] * sp.yStart + a[5];
    for (int y = sp.yStart, k = 0; y <= sp.yEnd; ++y, ++k, bx += a[1], by += a[4]) {
        const int first = sp.v[2 * k], last = sp.v[2 * k + 1];
        if (first > last) continue;
        double sx = a[0] * first + bx, sy = a[3] * first + by;
        for (int x = first; x <= last; ++x, sx += a[0], sy += a[3]) {
            const float fx = static_cast<float>(sx), fy = static_cast<float>(sy);
            if (kind == 1 && v > 0 && (fx < -1 || fy < -1 || fx > maxX + 1 || fy > maxY + 1)) continue;
            for (int c = 0; c < lay.count(); ++c) {
                auto p = [&](int i, int j) { return src.get(c, i, j); };
                T r;
                if (kind == 0)
                    r = v == 0 ? linearMx<T>(p, sx, sy, maxX, maxY)
                               : linearSimd<T>(p, sx, sy, maxX, maxY, lay.stride == 1 && lay.planes == 0);
                else
                    r = v == 0 ? cubicMx<T>(p, sx, sy, maxX, maxY, lay.planes != 0)
                               : cubicSimd<T>(p, fx, fy, maxX, maxY);
                dst.set(c, x, y, r);
            }
        }
    }
}

// Runs one kernel on one map and compares with the reference, canaries and untouched pixels included.
template <class T>
void checkKernel(int v, int kind, int layout, const Map& m, int sw, int sh, int dw, int dh, int pad,
                 uint32_t seed, bool emptyRow = false) {
    const Lay lay = kLayouts[layout];
    Rng rng(seed);
    LayImage<T> src(lay, sw, sh, pad), dst(lay, dw, dh, pad * 3), ref(lay, dw, dh, 0);
    src.fill([&](int, int, int) { return sample<T>(rng); });
    dst.fill([&](int c, int x, int y) { return static_cast<T>((c * 7 + x * 3 + y * 5) % 97); });
    ref.fill([&](int c, int x, int y) { return dst.get(c, x, y); });
    Spans sp = spansFor(m.a, dw, dh, sw - 1, sh - 1);
    ASSERT_LE(sp.yStart, sp.yEnd);
    if (emptyRow && sp.yEnd - sp.yStart >= 2) {
        int* r = &sp.v[2 * ((sp.yEnd - sp.yStart) / 2)];
        r[0] = r[1] + 1;
    }
    GuardedBuffer rowBuf(8 * static_cast<size_t>(dw));
    std::vector<T*> rows;
    kKernels[v][kind][typeIndex<T>()][layout](src.arg(), dst.rowArg(sp.yStart, rows), src.step(), dst.step(),
                                              sp.yStart, sp.yEnd, sp.v.data(), m.a, sw - 1, sh - 1,
                                              v && kind == 1 ? rowBuf.data() : nullptr);
    refKernel<T>(v, kind, src, ref, sp, m.a);
    const int n = lay.planes ? lay.planes : lay.stride;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < n; ++c)
                ASSERT_TRUE(same(dst.get(c, x, y), ref.get(c, x, y)))
                    << kVariantNames[v] << " " << (kind ? "cubic " : "linear ") << lay.name << " " << m.name
                    << " pixel (" << x << ", " << y << ") channel " << c << ": " << +dst.get(c, x, y)
                    << " expected " << +ref.get(c, x, y);
    ASSERT_TRUE(dst.intact()) << kVariantNames[v] << " " << lay.name << " " << m.name;
}

class WarpKernels : public VariantTest {};

template <class T> void allLayoutsAndMaps(int v, int kind) {
    const int sw = 23, sh = 19, dw = 31, dh = 27;
    const Map maps[] = {
        rotation("rot30", 30, 1.0, 0, 0, sw, sh, dw, dh),
        rotation("rot200x0.8", 200, 0.8, 0.37, -0.21, sw, sh, dw, dh),
        rotation("rot-113x1.3", -113, 1.3, 0.0, 0.5, sw, sh, dw, dh),
        {"shear", {0.61, 0.13, -2.3, -0.07, 0.77, 1.1}},
        {"shift", {1, 0, -3, 0, 1, -2}},
    };
    for (int layout = 0; layout < 6; ++layout)
        for (size_t mi = 0; mi < std::size(maps); ++mi)
            checkKernel<T>(v, kind, layout, maps[mi], sw, sh, dw, dh,
                           static_cast<int>(mi) * sizeof(T) / 2 + (mi & 1),
                           static_cast<uint32_t>(layout * 31 + mi), mi == 1);
}

TEST_P(WarpKernels, LinearAgreesWithReference) {
    allLayoutsAndMaps<uint8_t>(variant(), 0);
    allLayoutsAndMaps<uint16_t>(variant(), 0);
    allLayoutsAndMaps<float>(variant(), 0);
}

TEST_P(WarpKernels, CubicAgreesWithReference) {
    allLayoutsAndMaps<uint8_t>(variant(), 1);
    allLayoutsAndMaps<uint16_t>(variant(), 1);
    allLayoutsAndMaps<float>(variant(), 1);
    // Spans across several of the SIMD kernels' 64-column tiles and 8-row bands.
    const Map wide = rotation("wide", 12, 0.9, 0.3, -0.2, 150, 24, 170, 45);
    for (int layout = 0; layout < 6; ++layout) {
        checkKernel<uint8_t>(variant(), 1, layout, wide, 150, 24, 170, 45, 3, layout, true);
        checkKernel<float>(variant(), 1, layout, wide, 150, 24, 170, 45, 4, layout);
    }
}

// Small turns of a wide span: the rows of an 8-row band start up to several 64-column tiles apart, so a
// tile holds no pixel of some rows, which the tiled walk of the SIMD cubic kernels must skip.
TEST_P(WarpKernels, CubicBandsWhoseRowsStartTilesApart) {
    for (double degrees : {3.0, 5.0}) {
        const Map m = rotation(degrees == 3 ? "rot3" : "rot5", degrees, 1.0, 0, 0, 150, 24, 170, 45);
        for (int layout = 0; layout < 6; ++layout)
            checkKernel<uint8_t>(variant(), 1, layout, m, 150, 24, 170, 45, 1, layout);
        checkKernel<uint16_t>(variant(), 1, 0, m, 150, 24, 170, 45, 2, 7);
        checkKernel<float>(variant(), 1, 0, m, 150, 24, 170, 45, 0, 8);
    }
}

// Rows gigabytes apart. Every kernel of every layout (nearest, linear, cubic), with source and destination
// rows 2^30 + 256 bytes apart and only the rows' pages mapped, writes what it writes on compact rows (which
// the tests above hold against the references): a row offset formed in 32 bits lands on an unmapped page.
// The cases run in a child process, so that such a crash fails the test instead of the suite; stderr
// names the kernel that was running.
constexpr int kFarPad = (1 << 30) + 256;
const std::array<const VekWarpKernel (*)[vekWarpSlots], kVariants> kTables = {
    &mx_ownpi_WarpAffineFunc, &m7_ownpi_WarpAffineFunc, &u8_ownpi_WarpAffineFunc, &y8_ownpi_WarpAffineFunc,
    &a2_ownpi_WarpAffineFunc};

template <class T> bool farRowsAgree(int v, int mode, int layout, const Map& m) {
    const int sw = 6, sh = 6, dw = 8, dh = 6;
    const Lay lay = kLayouts[layout];
    const int typeCode = sizeof(T) == 1 ? 0 : (sizeof(T) == 2 ? 16 : 8);
    const VekWarpKernel kernel = (*kTables[v])[vekWarpSlot(typeCode + layout, mode)];
    std::fprintf(stderr, "%s mode %d type %d %s %s\n", kVariantNames[v], mode, typeCode, lay.name, m.name);
    Rng rng(static_cast<uint32_t>(mode * 100 + layout));
    LayImage<T> src(lay, sw, sh, 0), dst(lay, dw, dh, 0);
    LayImage<T, SparseImage<T>> farSrc(lay, sw, sh, kFarPad), farDst(lay, dw, dh, kFarPad);
    src.fill([&](int, int, int) { return sample<T>(rng); });
    farSrc.fill([&](int c, int x, int y) { return src.get(c, x, y); });
    dst.fill([](int c, int x, int y) { return static_cast<T>((c * 7 + x * 3 + y * 5) % 97); });
    farDst.fill([&](int c, int x, int y) { return dst.get(c, x, y); });
    const Spans sp = spansFor(m.a, dw, dh, sw - 1, sh - 1);
    std::vector<float> rowBuf(2 * dw), farRowBuf(2 * dw);
    const bool buf = v > 0 && mode == vekInterCubic;
    std::vector<T*> rows, farRows;
    kernel(src.arg(), dst.rowArg(sp.yStart, rows), src.step(), dst.step(), sp.yStart, sp.yEnd, sp.v.data(),
           m.a, sw - 1, sh - 1, buf ? rowBuf.data() : nullptr);
    kernel(farSrc.arg(), farDst.rowArg(sp.yStart, farRows), farSrc.step(), farDst.step(), sp.yStart, sp.yEnd,
           sp.v.data(), m.a, sw - 1, sh - 1, buf ? farRowBuf.data() : nullptr);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < (lay.planes ? lay.planes : lay.stride); ++c)
                if (!same(dst.get(c, x, y), farDst.get(c, x, y))) {
                    std::fprintf(stderr, "pixel (%d, %d) channel %d differs\n", x, y, c);
                    return false;
                }
    return true;
}

int allFarRowsAgree(int v) {
    // The shift alone (every span of four or more points fills whole blocks of the SIMD cubic rows), and a
    // turn that moves each row's points across source rows.
    const Map maps[] = {{"shift", {1, 0, -0.25, 0, 1, 0}}, rotation("rot7", 7, 1.0, 0.25, 0, 6, 6, 8, 6)};
    for (int mode : {int{vekInterNearest}, int{vekInterLinear}, int{vekInterCubic}})
        for (int layout = 0; layout < 6; ++layout)
            for (const Map& m : maps)
                if (!farRowsAgree<uint8_t>(v, mode, layout, m) ||
                    !farRowsAgree<uint16_t>(v, mode, layout, m) || !farRowsAgree<float>(v, mode, layout, m))
                    return 1;
    return 0;
}

TEST_P(WarpKernels, RowsGigabytesApart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(allFarRowsAgree(variant())), ::testing::ExitedWithCode(0), "");
}

// Integral shifts put every source point on a pixel centre: linear and cubic copy 8u and 16u exactly, the
// image's first and last columns and rows included.
TEST_P(WarpKernels, IntegralShiftCopiesExactly) {
    const int sw = 9, sh = 7, dw = 12, dh = 10;
    const Map m = {"shift", {1, 0, -2, 0, 1, -3}};
    for (int kind = 0; kind < 2; ++kind)
        for (int layout : {0, 2, 3}) {
            Rng rng(kind * 10 + layout);
            LayImage<uint8_t> src(kLayouts[layout], sw, sh, 1), dst(kLayouts[layout], dw, dh, 0);
            src.fill([&](int, int, int) { return sample<uint8_t>(rng); });
            dst.fill([](int, int, int) { return 7; });
            const Spans sp = spansFor(m.a, dw, dh, sw - 1, sh - 1);
            ASSERT_EQ(sp.yStart, 3);
            ASSERT_EQ(sp.yEnd, 3 + sh - 1);
            GuardedBuffer rowBuf(8 * dw);
            std::vector<uint8_t*> rows;
            kKernels[variant()][kind][0][layout](src.arg(), dst.rowArg(sp.yStart, rows), src.step(),
                                                 dst.step(), sp.yStart, sp.yEnd, sp.v.data(), m.a, sw - 1,
                                                 sh - 1, rowBuf.data());
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    for (int c = 0; c < kLayouts[layout].count(); ++c) {
                        const bool in = x >= 2 && x < 2 + sw && y >= 3 && y < 3 + sh;
                        ASSERT_EQ(dst.get(c, x, y), in ? src.get(c, x - 2, y - 3) : 7)
                            << variantName() << " kind " << kind << " " << kLayouts[layout].name << " " << x
                            << "," << y;
                    }
        }
}

// An empty span list touches nothing: the kernels run with null images.
TEST_P(WarpKernels, NoRowsReadsAndWritesNothing) {
    const double a[6] = {1, 0, 0, 0, 1, 0};
    for (int kind = 0; kind < 2; ++kind)
        for (int t = 0; t < 3; ++t)
            for (int layout = 0; layout < 6; ++layout)
                kKernels[variant()][kind][t][layout](nullptr, nullptr, 0, 0, 5, 4, nullptr, a, 3, 3, nullptr);
}

// One source point for every destination pixel of a 3 x 2 C1 destination, whose middle row is the span;
// the source is 4 x 4. Returns the middle pixel.
template <class T>
T onePoint(int v, int kind, int layout, const std::vector<T>& src16, double sx, double sy, int channel = 0) {
    LayImage<T> src(kLayouts[layout], 4, 4, 0), dst(kLayouts[layout], 3, 2, 0);
    src.fill([&](int, int x, int y) { return src16[y * 4 + x]; });
    dst.fill([](int, int, int) { return T(9); });
    const double a[6] = {0, 0, sx, 0, 0, sy};
    const int spans[2] = {1, 1};
    GuardedBuffer rowBuf(8 * 3);
    std::vector<T*> rows;
    kKernels[v][kind][typeIndex<T>()][layout](src.arg(), dst.rowArg(1, rows), src.step(), dst.step(), 1, 1,
                                              spans, a, 3, 3, rowBuf.data());
    EXPECT_EQ(dst.get(channel, 0, 1), T(9));
    EXPECT_EQ(dst.get(channel, 2, 1), T(9));
    EXPECT_EQ(dst.get(channel, 1, 0), T(9));
    return dst.get(channel, 1, 1);
}

// 4 x 4 source with the cell (1, 1)-(2, 2) set to p00, p01, p10, p11 and everything else 0.
template <class T> std::vector<T> cell(T p00, T p01, T p10, T p11) {
    std::vector<T> s(16, T(0));
    s[5] = p00, s[6] = p01, s[9] = p10, s[10] = p11;
    return s;
}

TEST_P(WarpKernels, LinearWorkedExamples) {
    const int v = variant();
    const bool simd = v > 0;
    // Both fractions nonzero: the Q14 row pass rounds 127.5 down.
    EXPECT_EQ(onePoint<uint8_t>(v, 0, 0, cell<uint8_t>(0, 255, 255, 0), 1 + 1.0 / 128, 1.5),
              simd ? 127 : 128);
    EXPECT_EQ(onePoint<uint8_t>(v, 0, 1, cell<uint8_t>(0, 255, 255, 0), 1 + 1.0 / 128, 1.5),
              simd ? 127 : 128);
    // One fraction zero: halves go up in both builds.
    EXPECT_EQ(onePoint<uint8_t>(v, 0, 0, cell<uint8_t>(0, 1, 0, 0), 1.5, 1), 1);
    EXPECT_EQ(onePoint<uint8_t>(v, 0, 0, cell<uint8_t>(1, 2, 0, 0), 1.5, 1), 2);
    // 16u halves: ties to even in the SIMD builds, truncation in the baseline.
    for (int layout : {0, 1}) {
        EXPECT_EQ(onePoint<uint16_t>(v, 0, layout, cell<uint16_t>(0, 1, 0, 0), 1.5, 1), 0);
        EXPECT_EQ(onePoint<uint16_t>(v, 0, layout, cell<uint16_t>(1, 2, 0, 0), 1.5, 1), simd ? 2 : 1);
    }
    // Infinity: the one-channel weight form keeps it, the difference form makes inf - inf.
    const float inf = std::numeric_limits<float>::infinity();
    const float c1 = onePoint<float>(v, 0, 0, cell<float>(inf, 1, 1, 1), 1.5, 1);
    const float c3 = onePoint<float>(v, 0, 1, cell<float>(inf, 1, 1, 1), 1.5, 1);
    if (simd)
        EXPECT_EQ(c1, inf);
    else
        EXPECT_TRUE(std::isnan(c1));
    EXPECT_TRUE(std::isnan(c3));
    // The last column and row: the cell one back with fraction 1 gives the last pixel's value.
    std::vector<uint8_t> ramp8(16);
    std::vector<uint16_t> ramp16(16);
    for (int i = 0; i < 16; ++i)
        ramp8[i] = static_cast<uint8_t>(i * 13 + 5), ramp16[i] = static_cast<uint16_t>(i * 4099 + 3);
    for (int layout : {0, 1, 3}) {
        EXPECT_EQ(onePoint<uint8_t>(v, 0, layout, ramp8, 3, 3), ramp8[15]);
        EXPECT_EQ(onePoint<uint16_t>(v, 0, layout, ramp16, 3, 2), ramp16[11]);
        EXPECT_EQ(onePoint<uint16_t>(v, 0, layout, ramp16, 1, 3), ramp16[13]);
    }
    // A rounding error below column 0: cell 0 with a fraction just below 0.
    EXPECT_EQ(onePoint<uint8_t>(v, 0, 0, ramp8, -1e-12, 1), ramp8[4]);
    EXPECT_EQ(onePoint<uint16_t>(v, 0, 0, ramp16, -1e-12, 1), simd ? ramp16[4] : ramp16[4] - 1);
}

TEST_P(WarpKernels, CubicWorkedExamples) {
    const int v = variant();
    const bool simd = v > 0;
    auto rows = [](std::initializer_list<int> r) {
        std::vector<uint16_t> s;
        for (int k = 0; k < 4; ++k)
            for (int x : r)
                s.push_back(static_cast<uint16_t>(x));
        return s;
    };
    auto as8 = [](const std::vector<uint16_t>& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    auto asF = [](const std::vector<uint16_t>& s) { return std::vector<float>(s.begin(), s.end()); };
    // 127.5 gives 128 in both builds; the undershoot clamps at 0 for 8u and 16u and stays for 32f.
    EXPECT_EQ(onePoint<uint8_t>(v, 1, 0, as8(rows({0, 0, 255, 255})), 1.5, 1), 128);
    EXPECT_EQ(onePoint<uint8_t>(v, 1, 0, as8(rows({255, 0, 0, 0})), 1.5, 1), 0);
    EXPECT_EQ(onePoint<uint16_t>(v, 1, 0, rows({65535, 0, 0, 0}), 1.5, 1), 0);
    EXPECT_NEAR(onePoint<float>(v, 1, 0, asF(rows({255, 0, 0, 0})), 1.5, 1), -15.9375, 1e-5);
    EXPECT_EQ(onePoint<uint16_t>(v, 1, 0, rows({0, 65535, 65535, 0}), 1.5, 1), 65535);
    // A 16u total of 2.5: halves to even in the SIMD builds, up in the baseline.
    EXPECT_EQ(onePoint<uint16_t>(v, 1, 0, rows({0, 0, 5, 5}), 1.5, 1), simd ? 2 : 3);
    EXPECT_EQ(onePoint<uint16_t>(v, 1, 3, rows({0, 0, 5, 5}), 1.5, 1), simd ? 2 : 3);
    // Points on pixel centres, the last column and row included (table index 1536), give the pixel.
    Rng rng(3);
    std::vector<uint8_t> s8(16);
    std::vector<float> sf(16);
    for (int i = 0; i < 16; ++i)
        s8[i] = sample<uint8_t>(rng), sf[i] = static_cast<float>(s8[i]) * 1.25f;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(onePoint<uint8_t>(v, 1, 0, s8, x, y), s8[y * 4 + x]) << x << "," << y;
            EXPECT_EQ(onePoint<uint8_t>(v, 1, 2, s8, x, y, 1), s8[y * 4 + x]) << x << "," << y;
            EXPECT_NEAR(onePoint<float>(v, 1, 0, sf, x, y), sf[y * 4 + x], 1e-3) << x << "," << y;
        }
    // The baseline's order of the row sums: a pair that cancels exactly keeps a small term in the
    // interleaved order (last row first) and absorbs it in the planar order (first row first). Window
    // column 1 only (tx = 0), rows at ty = 0.5, where the outer row weights are both -1/16.
    if (!simd) {
        std::vector<float> big(16, 0.0f);
        big[1] = 1e20f, big[5] = 1.0f, big[9] = 1.0f, big[13] = -1e20f;
        EXPECT_EQ(onePoint<float>(v, 1, 0, big, 1, 1.5), 1.125f);
        EXPECT_EQ(onePoint<float>(v, 1, 3, big, 1, 1.5), 0.0f);
    }
    // A constant image stays constant whatever the weights sum to.
    const std::vector<uint8_t> flat(16, 201);
    for (double x : {0.0, 0.3, 1.5, 2.01, 2.999, 3.0})
        for (double y : {0.0, 0.77, 2.5, 3.0})
            EXPECT_EQ(onePoint<uint8_t>(v, 1, 0, flat, x, y), 201) << x << "," << y;
}

// The SIMD cubic kernels leave a point more than one pixel outside the image untouched; the baseline
// extrapolates there. On the bound itself the 16u and 32f forms compute.
TEST_P(WarpKernels, CubicBoundsOfTheRowRoutines) {
    const int v = variant();
    std::vector<uint16_t> s(16);
    for (int i = 0; i < 16; ++i)
        s[i] = static_cast<uint16_t>(1000 + 37 * i);
    for (int layout : {0, 1, 3}) {
        const uint16_t outside = onePoint<uint16_t>(v, 1, layout, s, 4.5, 1);
        const uint16_t above = onePoint<uint16_t>(v, 1, layout, s, 1, -1.25);
        const uint16_t onBound = onePoint<uint16_t>(v, 1, layout, s, 4, 4);
        if (v > 0) {
            EXPECT_EQ(outside, 9) << kLayouts[layout].name;
            EXPECT_EQ(above, 9) << kLayouts[layout].name;
        } else {
            EXPECT_NE(outside, 9) << kLayouts[layout].name;
            EXPECT_NE(above, 9) << kLayouts[layout].name;
        }
        EXPECT_NE(onBound, 9) << kLayouts[layout].name;
    }
}

// Where NaNs of different payloads meet in one sum, the one-channel 32f kernels of the SIMD builds keep a
// fixed operand's payload, in every build alike. A sum keeps its first-named term's NaN if that is one,
// else the other's: keep(first, other) on the leaves that are NaN (-1 for none).
int keep(int first, int other) {
    return first >= 0 ? first : other;
}

// The linear blend of cell pixels p00 p01 p10 p11 (leaves 0..3): the top pair keeps p00's, the bottom pair
// p11's, then the bottom pair's.
int linearKept(const bool nan[4]) {
    auto leaf = [&](int k) { return nan[k] ? k : -1; };
    return keep(keep(leaf(3), leaf(2)), keep(leaf(0), leaf(1)));
}

// A cubic point's window pixel 4 r + c, in the point form or the block form of the row routines.
int cubicKept(bool block, const bool nan[16]) {
    auto leaf = [&](int k) { return nan[k] ? k : -1; };
    int h[4];
    for (int r = 0; r < 4; ++r) {
        const int c0 = leaf(4 * r), c1 = leaf(4 * r + 1), c2 = leaf(4 * r + 2), c3 = leaf(4 * r + 3);
        if (block) {
            const int p = keep(c1, c0), q = r == 2 ? keep(c3, c2) : keep(c2, c3);
            h[r] = r < 2 ? keep(p, q) : keep(q, p);
        } else {
            h[r] = keep(keep(c2, c3), keep(c0, c1));
        }
    }
    return keep(keep(h[1], h[3]), keep(h[0], h[2]));
}

// A quiet NaN naming its point and leaf, of either sign.
float nanFor(int point, int leaf) {
    return floatOf(((point + leaf) & 1 ? 0xFFC00000u : 0x7FC00000u) | (point << 10) | (leaf << 2) | 1u);
}

TEST_P(WarpKernels, NaNPayloadsKeptByTheLinearSums) {
    if (variant() == 0) GTEST_SKIP() << "the baseline blends in double";
    // Every set of NaN pixels of the cell; both fractions 0.5, so no weight is 0.
    const int at[4] = {5, 6, 9, 10};
    for (int set = 1; set < 16; ++set) {
        std::vector<float> src(16, 3.0f);
        bool nan[4];
        for (int k = 0; k < 4; ++k)
            if ((nan[k] = (set >> k) & 1)) src[at[k]] = nanFor(0, k);
        const float got = onePoint<float>(variant(), 0, 0, src, 1.5, 1.5);
        EXPECT_EQ(bitsOf(got), bitsOf(nanFor(0, linearKept(nan)))) << variantName() << " NaN set " << set;
    }
}

// Eight points whose windows lie side by side, each with random NaN pixels: rows of 8 points (blocks; in
// a2 one block of eight), of 3 (points), and of 8 with the last point outside the bounds (the first four
// a block, the next three points).
TEST_P(WarpKernels, NaNPayloadsKeptByTheCubicSums) {
    if (variant() == 0) GTEST_SKIP() << "the baseline interpolates in double, point by point";
    const auto row = VEK_SIMD_VARIANTS(ownpi_dInterVectorClip_C_32f_C)[variant()];
    const int w = 32, h = 4;
    Rng rng(17);
    for (int trial = 0; trial < 96; ++trial) {
        const int form = trial % 3;
        const int n = form == 1 ? 3 : 8;
        std::vector<float> src(w * h, 2.0f), dst(n, 5.0f), px(n), py(n, 1.5f);
        bool nan[8][16];
        for (int p = 0; p < n; ++p) {
            px[p] = 4.0f * p + 1.5f;
            for (int k = 0; k < 16; ++k)
                if ((nan[p][k] = rng.next() % 3 == 0)) src[(k / 4) * w + 4 * p + k % 4] = nanFor(p, k);
        }
        if (form == 2) px[7] = -1.5f;
        row(src.data(), w * 4, dst.data(), px.data(), py.data(), n, -1, -1, w, h, w - 1, h - 1, 1, 1);
        for (int p = 0; p < n; ++p) {
            if (form == 2 && p == 7) {
                EXPECT_EQ(dst[p], 5.0f) << variantName() << " trial " << trial;
                continue;
            }
            const bool block = form == 0 || (form == 2 && p < 4);
            const int k = cubicKept(block, nan[p]);
            if (k < 0)
                EXPECT_FALSE(std::isnan(dst[p])) << variantName() << " trial " << trial << " point " << p;
            else
                EXPECT_EQ(bitsOf(dst[p]), bitsOf(nanFor(p, k)))
                    << variantName() << " trial " << trial << " point " << p
                    << (block ? " block" : " point form");
        }
    }
}

VEK_INSTANTIATE_VARIANTS(WarpKernels);

// The one-channel row routines of the SIMD builds take points in blocks of four (of eight in a2): every point
// of a row is checked against the reference whatever its lane, with points outside the bounds in each lane, a
// tail of every length, and window starts, table indices and results at their clamps inside blocks.
class CubicRows : public VariantTest {};

template <class T>
void cubicRowC1(int v, const T* src, int step, T* dst, const float* px, const float* py, int n, int w,
                int h) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        const auto f = VEK_SIMD_VARIANTS(ownpi_dInterVectorClip_C_8u_C1)[v];
        f(src, step, dst, px, py, n, -1, -1, w, h, w - 1, h - 1);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        const auto f = VEK_SIMD_VARIANTS(ownpi_dInterVectorClip_C_16u_C)[v];
        f(src, step, dst, px, py, n, -1, -1, w, h, w - 1, h - 1, 1, 1);
    } else {
        const auto f = VEK_SIMD_VARIANTS(ownpi_dInterVectorClip_C_32f_C)[v];
        f(src, step, dst, px, py, n, -1, -1, w, h, w - 1, h - 1, 1, 1);
    }
}

// Runs the row from each of the first eight points (so every point meets every lane of a2's blocks, and
// the rows end in every tail) and compares. The points end where the destination does, at an
// inaccessible page.
template <class T>
void checkRow(int v, const GuardedImage<T>& src, const std::vector<float>& xs, const std::vector<float>& ys) {
    const int w = src.width(), h = src.height();
    auto get = [&](int i, int j) { return src.get(i, j); };
    for (int from = 0; from < 8; ++from) {
        const int n = static_cast<int>(xs.size()) - from;
        GuardedImage<T> dst(n, 1);
        GuardedImage<float> px(n, 1), py(n, 1);
        dst.fill([](int x, int) { return T(x % 7 + 9); });
        px.fill([&](int x, int) { return xs[from + x]; });
        py.fill([&](int x, int) { return ys[from + x]; });
        cubicRowC1<T>(v, src.origin(), src.step(), dst.origin(), px.origin(), py.origin(), n, w, h);
        for (int i = 0; i < n; ++i) {
            const float x = xs[from + i], y = ys[from + i];
            const bool out = x < -1 || y < -1 || x > w || y > h;
            const T want = out ? T(i % 7 + 9) : cubicSimd<T>(get, x, y, w - 1, h - 1);
            ASSERT_TRUE(same(dst.get(i, 0), want))
                << kVariantNames[v] << " from " << from << " point " << i << " (" << x << ", " << y
                << "): " << +dst.get(i, 0) << " expected " << +want;
        }
        ASSERT_TRUE(dst.canaryIntact()) << kVariantNames[v] << " from " << from;
    }
}

template <class T> void rowBlocksAndEdges(int v) {
    // A 7 x 5 source, its last element right before an inaccessible page.
    const int w = 7, h = 5;
    Rng rng(11);
    GuardedImage<T> src(w, h);
    src.fillRegion([&] { return sample<T>(rng); });
    // Coordinates at the window clamps, the table ends and the bounds.
    const float ex[] = {-1, -0.75f, -1e-3f, 0, 0.25f, 1, 1.5f, 2.999f, 3, 4.5f, 5, 5.5f, 6, 6.0005f, 6.5f, 7};
    const float ey[] = {-1, -0.5f, 0, 0.75f, 1, 2, 2.5f, 3, 3.25f, 4, 4.0008f, 4.5f, 5};
    std::vector<float> xs, ys;
    for (int k = 0; k < 90; ++k) {
        float x = k % 3 ? ex[k % std::size(ex)] : rng.uniformf(-1, 7),
              y = k % 2 ? ey[k % std::size(ey)] : rng.uniformf(-1, 5);
        // Points outside the bounds, just past each of the four.
        if (k % 9 == 4) x = 7.01f;
        if (k % 13 == 6) x = -1.01f;
        if (k % 11 == 8) y = 5.02f;
        if (k % 17 == 10) y = -1.25f;
        xs.push_back(x), ys.push_back(y);
    }
    checkRow<T>(v, src, xs, ys);
    // 4 x 4 sources whose results tie, undershoot or overshoot: 0 0 5 5 gives 2.5 at x = 1.5.
    for (auto row : {std::array<int, 4>{0, 0, 5, 5},
                     {255, 0, 0, 0},
                     {0, 255, 255, 0},
                     {65535, 0, 0, 0},
                     {0, 65535, 65535, 0}}) {
        GuardedImage<T> cell(4, 4);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                cell.set(i, j, static_cast<T>(row[i]));
        std::vector<float> cx, cy;
        for (int k = 0; k < 19; ++k)
            cx.push_back(k % 5 == 3 ? 0.5f : 1.5f), cy.push_back(static_cast<float>(k % 4));
        checkRow<T>(v, cell, cx, cy);
    }
}

TEST_P(CubicRows, BlocksTailsAndEdgesAgreeWithReference) {
    rowBlocksAndEdges<uint8_t>(variant());
    rowBlocksAndEdges<uint16_t>(variant());
    rowBlocksAndEdges<float>(variant());
}

VEK_INSTANTIATE_SIMD_VARIANTS(CubicRows);

// The Q14 table: one copy per SIMD build, every entry the rounded Lagrange weight, and the Part's ranges.
TEST(CubicTable, EntriesRangesAndSums) {
    const Vek16s* tabs[4] = {m7_ownpi_iCubTab, u8_ownpi_iCubTab, y8_ownpi_iCubTab, a2_ownpi_iCubTab};
    for (int b = 1; b < 4; ++b)
        EXPECT_EQ(0, std::memcmp(tabs[0], tabs[b], 2 * VEK_CUBTAB_ENTRIES * sizeof(Vek16s)));
    const Vek16s* t = tabs[0];
    int lo0 = 1 << 20, hi0 = -lo0, lo1 = lo0, hi1 = hi0;
    for (int i = 0; i < VEK_CUBTAB_ENTRIES; ++i) {
        ASSERT_EQ(t[2 * i], q14(0, i)) << i;
        ASSERT_EQ(t[2 * i + 1], q14(1, i)) << i;
        const int m = 1536 - i;
        const int sum = t[2 * i] + t[2 * i + 1] + t[2 * m + 1] + t[2 * m];
        ASSERT_TRUE(sum >= 16383 && sum <= 16385) << i << " " << sum;
        // The mirrored halves are the weights of columns 2 and 3.
        ASSERT_EQ(t[2 * m + 1], q14(2, i)) << i;
        ASSERT_EQ(t[2 * m], q14(3, i)) << i;
        lo0 = std::min<int>(lo0, t[2 * i]), hi0 = std::max<int>(hi0, t[2 * i]);
        lo1 = std::min<int>(lo1, t[2 * i + 1]), hi1 = std::max<int>(hi1, t[2 * i + 1]);
    }
    EXPECT_EQ(lo0, -1051);
    EXPECT_EQ(hi0, 16384);
    EXPECT_EQ(lo1, -5170);
    EXPECT_EQ(hi1, 17307);
    const int telling[][5] = {{0, 16384, 0, 0, 0},
                              {1, 16325, 96, -48, 11},
                              {128, 9856, 9856, -4224, 896},
                              {256, 5120, 15360, -5120, 1024},
                              {512, 0, 16384, 0, 0},
                              {640, -896, 13440, 4480, -640},
                              {768, -1024, 9216, 9216, -1024},
                              {1024, 0, 0, 16384, 0},
                              {1280, 1024, -5120, 15360, 5120},
                              {1536, 0, 0, 0, 16384}};
    for (const auto& r : telling) {
        const int i = r[0], m = 1536 - i;
        EXPECT_EQ(t[2 * i], r[1]) << i;
        EXPECT_EQ(t[2 * i + 1], r[2]) << i;
        EXPECT_EQ(t[2 * m + 1], r[3]) << i;
        EXPECT_EQ(t[2 * m], r[4]) << i;
    }
}

// A point rounded past the last column still reads the table's last entry, not what lies after it.
TEST(CubicTable, IndexClampedPastTheLastColumn) {
    const Vek8u src[4 * 4] = {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40};
    const float xs[3] = {3.0f, 3.0009f, 4.0f}, ys[3] = {1, 1, 1};
    Vek8u dst[3] = {0, 0, 0};
    const std::array<decltype(&m7_ownpi_dInterVectorClip_C_8u_C1), 4> fns = {
        m7_ownpi_dInterVectorClip_C_8u_C1, u8_ownpi_dInterVectorClip_C_8u_C1,
        y8_ownpi_dInterVectorClip_C_8u_C1, a2_ownpi_dInterVectorClip_C_8u_C1};
    for (auto f : runnable(fns)) {
        f(src, 4, dst, xs, ys, 3, -1, -1, 4, 4, 3, 3);
        EXPECT_EQ(dst[0], 40);
        EXPECT_EQ(dst[1], 40);
        EXPECT_EQ(dst[2], 40);
    }
}

} // namespace
