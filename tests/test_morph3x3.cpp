// 3x3 erosion and dilation: every build against the nine-pixel extremum over widths, destination offsets
// and source layouts (the last source byte before an inaccessible page, aligned and odd steps), the check
// order, the 32f winners each kernel path pins, and the three- and four-channel kernels.
#include "common/minmax_ref.h"
#include "common/threads.h"
#include "common/variants.h"

#include "morph3x3/morph3x3.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <type_traits>
#include <vector>

using namespace vektest;

namespace {

template <class T> struct Img {
    GuardedImage<T> g;
    Img(int w, int h, int step, int border, int alignOffset) : g(w, h, step, border, alignOffset) {}
    char* px(int x, int y) const {
        return reinterpret_cast<char*>(g.origin()) + static_cast<ptrdiff_t>(y) * g.step() +
               static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof(T));
    }
    T get(int x, int y) const { return loadAt<T>(px(x, y)); }
    void set(int x, int y, T v) { storeAt(px(x, y), v); }
};

// How a 32f output is formed: which chain orders its columns and the output take (see planRow).
enum Kind : uint8_t { kRing, kScalar, kM7Vector, kAligned, kUnaligned };

struct Plan {
    std::vector<Kind> kind;
    int firstVector = -1; // m7: the first column vector covers window columns firstVector .. +3
};

inline uintptr_t addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The paths of one 32f row, from the thresholds and lead-ins the kernels are built to.
Plan planRow32f(int v, int width, const void* origin, int srcStep, const void* dst) {
    Plan p;
    p.kind.assign(width, v == 0 ? kRing : kScalar);
    if (v == 1 && width >= 13) {
        const uintptr_t d = addr(dst);
        const int lead = (d & 3) ? 0 : static_cast<int>(((16 - (d & 15)) & 15) / 4);
        int n = width - lead - 8, vec = 8;
        for (; n >= 16; n -= 8)
            vec += 8;
        std::fill(p.kind.begin() + lead, p.kind.begin() + lead + vec, kM7Vector);
        p.firstVector = lead;
    } else if (v >= 2 && width >= 12) {
        int n = width - 8, vec = 8;
        for (; n >= 12; n -= 8)
            vec += 8;
        const bool a = (addr(origin) & 15) == 0 && (srcStep & 15) == 0 && (addr(dst) & 15) == 0;
        std::fill(p.kind.begin(), p.kind.begin() + vec, a ? kAligned : kUnaligned);
    }
    return p;
}

enum class ColOrder { TMB, MTB, BTM };

template <bool Dilate> float pickF(float a, float b) {
    return Dilate ? refMax(a, b) : refMin(a, b);
}

template <bool Dilate> float columnRef(const char* top, int step, int j, ColOrder o) {
    const float t = loadAt<float>(top + 4 * j), m = loadAt<float>(top + step + 4 * j),
                b = loadAt<float>(top + 2 * static_cast<ptrdiff_t>(step) + 4 * j);
    switch (o) {
    case ColOrder::TMB:
        return pickF<Dilate>(pickF<Dilate>(t, m), b);
    case ColOrder::MTB:
        return pickF<Dilate>(pickF<Dilate>(m, t), b);
    default:
        return pickF<Dilate>(pickF<Dilate>(b, t), m);
    }
}

// Output x of a 32f row whose window origin is `top`, by the chain orders of its path.
template <bool Dilate> float outputRef(const Plan& p, const char* top, int step, int x) {
    const auto k = p.kind[x];
    auto col = [&](int j) {
        if (k == kUnaligned) return columnRef<Dilate>(top, step, j, ColOrder::BTM);
        if (k == kM7Vector && (j < p.firstVector || j > p.firstVector + 3))
            return columnRef<Dilate>(top, step, j, ColOrder::MTB);
        return columnRef<Dilate>(top, step, j, ColOrder::TMB);
    };
    const float l = col(x), c = col(x + 1), r = col(x + 2);
    if (k == kRing) {
        // Column j sits in slot j mod 3; the slots enter in slot order.
        float slot[3];
        for (int j = x; j < x + 3; ++j)
            slot[j % 3] = col(j);
        return pickF<Dilate>(pickF<Dilate>(slot[0], slot[1]), slot[2]);
    }
    if (k == kM7Vector) return pickF<Dilate>(pickF<Dilate>(r, l), c);
    return pickF<Dilate>(pickF<Dilate>(l, c), r);
}

template <class T, bool Dilate> T plainRef(const Img<T>& s, int x, int y) {
    T r = s.get(x - 1, y - 1);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            r = Dilate ? std::max(r, s.get(x + j, y + i)) : std::min(r, s.get(x + j, y + i));
    return r;
}

template <class T> using Fn = VekStatus (*)(const T*, int, T*, int, VekImageSize);

template <class T> void fillFrame(Img<T>& s, int w, int h, Rng& g) {
    const auto v = randomElems<T>(static_cast<size_t>(w + 2) * (h + 2), g, 6);
    size_t i = 0;
    for (int y = -1; y <= h; ++y)
        for (int x = -1; x <= w; ++x)
            s.set(x, y, v[i++]);
}

// Runs f on src into dst and compares every pixel with the model of build v; dst's canaries must hold.
template <class T, bool Dilate>
::testing::AssertionResult runAndCompare(int v, Fn<T> f, const Img<T>& src, Img<T>& dst, int w, int h) {
    const VekStatus st = f(reinterpret_cast<const T*>(src.px(0, 0)), src.g.step(),
                           reinterpret_cast<T*>(dst.px(0, 0)), dst.g.step(), {w, h});
    if (st != vekStsNoErr) return ::testing::AssertionFailure() << "status " << st;
    for (int y = 0; y < h; ++y) {
        Plan p;
        if constexpr (std::is_same_v<T, float>)
            p = planRow32f(v, w, src.px(-1, y - 1), src.g.step(), dst.px(0, y));
        for (int x = 0; x < w; ++x) {
            T want;
            if constexpr (std::is_same_v<T, float>)
                want = outputRef<Dilate>(p, src.px(-1, y - 1), src.g.step(), x);
            else
                want = plainRef<T, Dilate>(src, x, y);
            if (!sameBits(dst.get(x, y), want))
                return ::testing::AssertionFailure()
                       << (Dilate ? "dilate" : "erode") << " pixel (" << x << ", " << y << ") of " << w << "x"
                       << h << ": got " << +dst.get(x, y) << " want " << +want;
        }
    }
    if (!dst.g.canaryIntact())
        return ::testing::AssertionFailure() << "write outside the region, width " << w;
    return ::testing::AssertionSuccess();
}

template <class T> int roundUp16(int b) {
    return (b + 15) & ~15;
}

// Widths 1-70 and the vector thresholds past them, at every destination offset, with three source
// layouts: tight rows ending at a page, 16-byte steps with an aligned window origin, and an odd step.
template <class T> void sweep(int v, Fn<T> erode, Fn<T> dilate) {
    constexpr int es = sizeof(T);
    Rng g(100 + v * 7 + es);
    std::vector<int> widths;
    for (int w = 1; w <= 70; ++w)
        widths.push_back(w);
    for (int w : {79, 80, 95, 96, 111, 112, 128, 129, 200})
        widths.push_back(w);
    const int h = 2;
    for (int w : widths) {
        for (int layout = 0; layout < 3; ++layout) {
            const int tight = (w + 2) * es;
            const int step = layout == 0   ? tight
                             : layout == 1 ? roundUp16<T>(tight) + 16
                                           : tight + (es > 1 ? 1 : 7);
            Img<T> src(w, h, step, 1, layout == 1 ? es : -1);
            for (int od = 0; od < 16; ++od) {
                // An even offset keeps every row's alignment, an odd one moves it from row to row.
                const int dstStep = (od & 1) ? w * es + 3 : roundUp16<T>(w * es);
                Img<T> dst(w, h, dstStep, 0, od);
                fillFrame(src, w, h, g);
                ASSERT_TRUE((runAndCompare<T, false>(v, erode, src, dst, w, h)))
                    << "layout " << layout << " od " << od;
                fillFrame(src, w, h, g);
                ASSERT_TRUE((runAndCompare<T, true>(v, dilate, src, dst, w, h)))
                    << "layout " << layout << " od " << od;
            }
        }
    }
}

class Morph3x3Test : public VariantTest {};

TEST_P(Morph3x3Test, Sweep8u) {
    sweep<Vek8u>(variant(), VEK_VARIANTS(vekiErode3x3_8u_C1R)[variant()],
                 VEK_VARIANTS(vekiDilate3x3_8u_C1R)[variant()]);
}
TEST_P(Morph3x3Test, Sweep16u) {
    sweep<Vek16u>(variant(), VEK_VARIANTS(vekiErode3x3_16u_C1R)[variant()],
                  VEK_VARIANTS(vekiDilate3x3_16u_C1R)[variant()]);
}
TEST_P(Morph3x3Test, Sweep32f) {
    sweep<float>(variant(), VEK_VARIANTS(vekiErode3x3_32f_C1R)[variant()],
                 VEK_VARIANTS(vekiDilate3x3_32f_C1R)[variant()]);
}

// Taller images: every row reads the rows above and below it, through the exported entry.
TEST_P(Morph3x3Test, TallImagesThroughExport) {
    ScopedVariant sv(variant());
    Rng g(9);
    for (int h : {1, 3, 5, 17})
        for (int w : {1, 5, 33, 64}) {
            Img<Vek8u> s8(w, h, 0, 1, -1), d8(w, h, 0, 0, 3);
            fillFrame(s8, w, h, g);
            ASSERT_TRUE((runAndCompare<Vek8u, true>(variant(), vekiDilate3x3_8u_C1R, s8, d8, w, h)));
            Img<Vek16u> s16(w, h, 0, 1, -1), d16(w, h, 0, 0, 2);
            fillFrame(s16, w, h, g);
            ASSERT_TRUE((runAndCompare<Vek16u, false>(variant(), vekiErode3x3_16u_C1R, s16, d16, w, h)));
            Img<float> sf(w, h, 0, 1, -1), df(w, h, 0, 0, 0);
            fillFrame(sf, w, h, g);
            ASSERT_TRUE((runAndCompare<float, true>(variant(), vekiDilate3x3_32f_C1R, sf, df, w, h)));
            fillFrame(sf, w, h, g);
            ASSERT_TRUE((runAndCompare<float, false>(variant(), vekiErode3x3_32f_C1R, sf, df, w, h)));
            fillFrame(s8, w, h, g);
            ASSERT_TRUE((runAndCompare<Vek8u, false>(variant(), vekiErode3x3_8u_C1R, s8, d8, w, h)));
            fillFrame(s16, w, h, g);
            ASSERT_TRUE((runAndCompare<Vek16u, true>(variant(), vekiDilate3x3_16u_C1R, s16, d16, w, h)));
        }
}

// Checks in their order: pointers, steps not above zero, sizes, short steps; nothing is written on failure.
TEST_P(Morph3x3Test, CheckOrder) {
    const int v = variant();
    std::vector<Vek16u> src(64, 1), dst(64, 7);
    const Vek16u* s = src.data() + 10;
    Vek16u* d = dst.data();
    struct Case {
        const Vek16u* s;
        int ss;
        Vek16u* d;
        int ds;
        VekImageSize roi;
        VekStatus want;
    } cases[] = {
        {nullptr, 0, nullptr, -1, {0, 0}, vekStsNullPtrErr},
        {s, 10, nullptr, 10, {2, 2}, vekStsNullPtrErr},
        {s, 0, d, 8, {0, 2}, vekStsStepErr},  // a zero step with a zero width
        {s, 6, d, -1, {2, 2}, vekStsStepErr}, // a short source step, a negative destination step
        {s, 8, d, 0, {2, 2}, vekStsStepErr},
        {s, 8, d, 4, {0, 2}, vekStsSizeErr},
        {s, 8, d, 4, {2, -1}, vekStsSizeErr},
        {s, 7, d, 4, {2, 2}, vekStsStrideErr}, // one byte short of the frame
        {s, 8, d, 3, {2, 2}, vekStsStrideErr},
        {s, 8, d, 4, {2, 2}, vekStsNoErr},                                // the least steps
        {s, 0x7FFFFFFF, d, 0x7FFFFFFF, {0x40000000, 1}, vekStsStrideErr}, // rows beyond 32 bits
        {s, 0x7FFFFFFF, d, 0x7FFFFFFF, {0x3FFFFFFF, 1}, vekStsStrideErr}, // only the framed source row
    };
    for (const Case& c : cases) {
        std::fill(dst.begin(), dst.end(), 7);
        EXPECT_EQ(VEK_VARIANTS(vekiErode3x3_16u_C1R)[v](c.s, c.ss, c.d, c.ds, c.roi), c.want);
        EXPECT_EQ(VEK_VARIANTS(vekiDilate3x3_16u_C1R)[v](c.s, c.ss, c.d, c.ds, c.roi), c.want);
        if (c.want != vekStsNoErr) {
            EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](Vek16u x) { return x == 7; }));
        }
    }
    Vek8u b8[64] = {};
    float bf[64] = {};
    EXPECT_EQ(VEK_VARIANTS(vekiErode3x3_8u_C1R)[v](b8 + 8, 3, b8, 1, {2, 1}), vekStsStrideErr);
    EXPECT_EQ(VEK_VARIANTS(vekiDilate3x3_8u_C1R)[v](b8 + 8, 4, b8, 2, {2, 1}), vekStsNoErr);
    EXPECT_EQ(VEK_VARIANTS(vekiDilate3x3_8u_C1R)[v](b8 + 8, 0x7FFFFFFF, b8, 0x7FFFFFFF, {0x7FFFFFFE, 1}),
              vekStsStrideErr);
    EXPECT_EQ(VEK_VARIANTS(vekiErode3x3_32f_C1R)[v](bf + 8, 15, bf, 8, {2, 1}), vekStsStrideErr);
    EXPECT_EQ(VEK_VARIANTS(vekiDilate3x3_32f_C1R)[v](bf + 8, 16, bf + 4, 7, {2, 1}), vekStsStrideErr);
    EXPECT_EQ(VEK_VARIANTS(vekiDilate3x3_32f_C1R)[v](nullptr, 16, bf, 8, {2, 1}), vekStsNullPtrErr);
}

// The frame takes part like any pixel; a frame of the identity value leaves the region's own extremum.
TEST_P(Morph3x3Test, FrameTakesPart) {
    const int v = variant();
    for (Vek16u frame : {Vek16u(0), Vek16u(65535)}) {
        Img<Vek16u> s(1, 1, 0, 1, -1), d(1, 1, 0, 0, 0);
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                s.set(x, y, frame);
        s.set(0, 0, 300);
        VEK_VARIANTS(vekiErode3x3_16u_C1R)
        [v](reinterpret_cast<const Vek16u*>(s.px(0, 0)), s.g.step(), reinterpret_cast<Vek16u*>(d.px(0, 0)),
            d.g.step(), {1, 1});
        EXPECT_EQ(d.get(0, 0), frame == 0 ? 0 : 300);
        VEK_VARIANTS(vekiDilate3x3_16u_C1R)
        [v](reinterpret_cast<const Vek16u*>(s.px(0, 0)), s.g.step(), reinterpret_cast<Vek16u*>(d.px(0, 0)),
            d.g.step(), {1, 1});
        EXPECT_EQ(d.get(0, 0), frame == 0 ? 300 : 65535);
    }
}

// Rows beyond 2 GiB from the first: steps of just over 1 GiB, the memory reserved but only the touched pages
// backed, so that a row address formed in 32 bits would miss its row.
TEST_P(Morph3x3Test, RowsFarApart) {
    const int v = variant();
    const ptrdiff_t step = (ptrdiff_t{1} << 30) + 64, dstStep = (ptrdiff_t{1} << 30) + 32;
    const int w = 100, h = 3;
    const size_t srcBytes = static_cast<size_t>(step) * (h + 2), dstBytes = static_cast<size_t>(dstStep) * h;
    void* sm =
        mmap(nullptr, srcBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    void* dm =
        mmap(nullptr, dstBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (sm == MAP_FAILED || dm == MAP_FAILED) GTEST_SKIP() << "no address space for 5 GiB";
    char* src = static_cast<char*>(sm);
    char* dst = static_cast<char*>(dm);
    for (int y = 0; y < h + 2; ++y)
        for (int x = 0; x < w + 2; ++x)
            src[y * step + x] = static_cast<char>((x * 7 + y * 31) & 0xFF);
    const Vek8u* region = reinterpret_cast<const Vek8u*>(src + step + 1);
    ASSERT_EQ(VEK_VARIANTS(vekiDilate3x3_8u_C1R)[v](region, static_cast<int>(step),
                                                    reinterpret_cast<Vek8u*>(dst), static_cast<int>(dstStep),
                                                    {w, h}),
              vekStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Vek8u want = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    want = std::max(want, static_cast<Vek8u>(src[(y + i) * step + x + j]));
            ASSERT_EQ(static_cast<Vek8u>(dst[y * dstStep + x]), want) << x << ", " << y;
        }
    munmap(sm, srcBytes);
    munmap(dm, dstBytes);
}

// The exports run on the caller's thread: the thread setting changes no byte and no status.
TEST_P(Morph3x3Test, SameAtEveryThreadSetting) {
    ScopedVariant sv(variant());
    Rng g(31);
    const int w = 301, h = 67;
    Img<float> s(w, h, 0, 1, -1);
    fillFrame(s, w, h, g);
    std::vector<float> d(static_cast<size_t>(w) * h);
    for (auto f : {vekiErode3x3_32f_C1R, vekiDilate3x3_32f_C1R})
        expectSameAtThreadSettings([&] {
            Outcome o;
            o.status = f(reinterpret_cast<const float*>(s.px(0, 0)), s.g.step(), d.data(), w * 4, {w, h});
            o.bytes.assign(reinterpret_cast<const uint8_t*>(d.data()),
                           reinterpret_cast<const uint8_t*>(d.data() + d.size()));
            return o;
        });
}

VEK_INSTANTIATE_VARIANTS(Morph3x3Test);

// ---- 32f winners pinned by the paths -------------------------------------------------------------------

// One 32f dilation row of width w (height 1) with every pixel 1 except `special` at window (col, row);
// returns the outputs. The source is at `srcAlign` past a 16-byte boundary with a 16-byte step when
// srcAlign >= 0, and the destination at dstOffset.
std::vector<float> oneRow(int v, bool dilate, int w, int col, int row, float special, bool alignedSrc,
                          int dstOffset, float fill = 1.0f) {
    const int step = roundUp16<float>((w + 2) * 4) + 16;
    Img<float> s(w, 1, step, 1, alignedSrc ? 4 : 8);
    Img<float> d(w, 1, 0, 0, dstOffset);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= w; ++x)
            s.set(x, y, fill);
    s.set(col - 1, row - 1, special);
    auto f = dilate ? VEK_VARIANTS(vekiDilate3x3_32f_C1R)[v] : VEK_VARIANTS(vekiErode3x3_32f_C1R)[v];
    f(reinterpret_cast<const float*>(s.px(0, 0)), step, reinterpret_cast<float*>(d.px(0, 0)), d.g.step(),
      {w, 1});
    std::vector<float> out(w);
    for (int x = 0; x < w; ++x)
        out[x] = d.get(x, 0);
    return out;
}

std::vector<int> nanAt(const std::vector<float>& v) {
    std::vector<int> r;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::isnan(v[i])) r.push_back(static_cast<int>(i));
    return r;
}

const float kNaN = floatOf(0x7FC00042u);
using Ints = std::vector<int>;

TEST(Morph3x3Float, MxNaNReachesOnlyFromSlotTwoBottom) {
    for (bool dil : {true, false}) {
        // Window column 5 is in slot 2; column 4 in slot 1; a NaN at the top or middle never reaches.
        EXPECT_EQ(nanAt(oneRow(0, dil, 10, 5, 2, kNaN, true, 0)), (Ints{3, 4, 5}));
        EXPECT_EQ(nanAt(oneRow(0, dil, 10, 4, 2, kNaN, true, 0)), Ints{});
        EXPECT_EQ(nanAt(oneRow(0, dil, 10, 5, 1, kNaN, true, 0)), Ints{});
        EXPECT_EQ(nanAt(oneRow(0, dil, 10, 5, 0, kNaN, true, 0)), Ints{});
    }
}

TEST(Morph3x3Float, M7VectorTakesCentreColumnScalarRightColumn) {
    for (bool dil : {true, false}) {
        // Width 40 from an aligned destination: outputs 0-31 vector, 32-39 scalar.
        EXPECT_EQ(nanAt(oneRow(1, dil, 40, 10, 2, kNaN, true, 0)), Ints{9});
        EXPECT_EQ(nanAt(oneRow(1, dil, 40, 38, 2, kNaN, true, 0)), Ints{36});
        // A destination 4 bytes past a boundary: outputs 0-2 are the lead-in.
        EXPECT_EQ(nanAt(oneRow(1, dil, 40, 4, 2, kNaN, true, 4)), (Ints{2, 3}));
        EXPECT_EQ(nanAt(oneRow(1, dil, 40, 10, 1, kNaN, true, 0)), Ints{});
        EXPECT_EQ(nanAt(oneRow(1, dil, 12, 5, 2, kNaN, true, 0)), Ints{3}); // too narrow: scalar
    }
}

TEST(Morph3x3Float, SsseUnalignedPathTakesMiddleRow) {
    for (int v : {2, 3, 4}) {
        if (!variantRuns(v)) continue;
        for (bool dil : {true, false}) {
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 10, 1, kNaN, false, 0)), Ints{8}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 10, 1, kNaN, true, 0)), Ints{}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 10, 2, kNaN, true, 0)), Ints{8}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 10, 2, kNaN, false, 0)), Ints{}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 10, 0, kNaN, false, 0)), Ints{}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 10, 0, kNaN, true, 0)), Ints{}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 63, 2, kNaN, true, 0)), Ints{61}) << v; // scalar tail
            // Outputs 0-55 are vector: a column carried from one a2 step to the next, the last step's right
            // column, and the first scalar output.
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 24, 1, kNaN, false, 0)), Ints{22}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 26, 1, kNaN, false, 0)), Ints{24}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 57, 1, kNaN, false, 0)), Ints{55}) << v;
            EXPECT_EQ(nanAt(oneRow(v, dil, 64, 58, 1, kNaN, false, 0)), Ints{}) << v;
        }
    }
}

// Zeros, -0 everywhere but one +0: the outputs that take the +0 show the chain order of each path.
TEST(Morph3x3Float, MixedZerosWinner) {
    struct Case {
        int v, w, col, row;
        bool alignedSrc;
        Ints plus;
    } cases[] = {
        {0, 10, 5, 2, true, {3, 4, 5}}, // mx: the bottom of a slot-2 column wins every window it is in
        {0, 10, 4, 2, true, {}},        // a slot-1 column never does
        {1, 40, 11, 2, true, {10}},     // m7 vector: the bottom of the centre column
        {1, 40, 39, 2, true, {37}},     // m7 scalar tail: the bottom of the right column
        {2, 64, 12, 2, true, {10}},     // u8 aligned: the bottom of the right column
        {2, 64, 12, 1, false, {10}},    // u8 unaligned: the middle of the right column
        {3, 64, 12, 1, false, {10}},    {3, 64, 12, 2, false, {}}, {4, 64, 12, 2, true, {10}},
        {4, 64, 12, 1, false, {10}},    {4, 64, 12, 2, false, {}}, {4, 64, 57, 1, false, {55}},
    };
    for (const Case& c : cases)
        for (bool dil : {true, false}) {
            if (!variantRuns(c.v)) continue;
            const auto out = oneRow(c.v, dil, c.w, c.col, c.row, 0.0f, c.alignedSrc, 0, -0.0f);
            Ints plus;
            for (int x = 0; x < c.w; ++x)
                if (bitsOf(out[x]) == 0u) plus.push_back(x);
            EXPECT_EQ(plus, c.plus) << "build " << c.v << " column " << c.col << " row " << c.row;
        }
}

TEST(Morph3x3Float, M7StreamingThreshold) {
    alignas(16) static float buf[8];
    const char* b = reinterpret_cast<const char*>(buf);
    auto at = [&](int off) { return reinterpret_cast<const float*>(b + off); };
    EXPECT_TRUE(m7_ownMorph3x3Streams_32f(at(0), 515));
    EXPECT_FALSE(m7_ownMorph3x3Streams_32f(at(4), 515));
    for (int off : {0, 4, 8, 12})
        EXPECT_TRUE(m7_ownMorph3x3Streams_32f(at(off), 516)) << off;
    EXPECT_FALSE(m7_ownMorph3x3Streams_32f(at(2), 2000));
    EXPECT_FALSE(m7_ownMorph3x3Streams_32f(at(0), 512));
    EXPECT_TRUE(m7_ownMorph3x3Streams_32f(at(0), 513));
    // Streamed and ordinary rows give the same pixels.
    Rng g(4);
    for (int w : {512, 515, 516, 517})
        for (int od : {0, 2, 4, 12}) {
            Img<float> s(w, 3, 0, 1, -1), d(w, 3, 0, 0, od);
            fillFrame(s, w, 3, g);
            ASSERT_TRUE((runAndCompare<float, true>(1, m7_vekiDilate3x3_32f_C1R, s, d, w, 3)));
            fillFrame(s, w, 3, g);
            ASSERT_TRUE((runAndCompare<float, false>(1, m7_vekiErode3x3_32f_C1R, s, d, w, 3)));
        }
}

// ---- Three- and four-channel kernels -------------------------------------------------------------------

// Three window rows of len + 2P samples, `step` bytes apart, the bottom row ending at a page unless the
// window origin is asked to sit at `originOffset` past a 16-byte boundary.
template <class T> struct Window {
    GuardedVec<T> mem;
    ptrdiff_t step;
    char* origin;
    Window(int samples, ptrdiff_t stepBytes, int originOffset)
        : mem(static_cast<size_t>(2 * stepBytes + samples * static_cast<ptrdiff_t>(sizeof(T)) + 16) /
                      sizeof(T) +
                  1,
              originOffset < 0 ? -1 : 0),
          step(stepBytes) {
        char* base = reinterpret_cast<char*>(mem.data());
        const ptrdiff_t total = static_cast<ptrdiff_t>(mem.get().size() * sizeof(T));
        const ptrdiff_t span = 2 * stepBytes + samples * static_cast<ptrdiff_t>(sizeof(T));
        origin = originOffset < 0 ? base + total - span : base + originOffset;
    }
    T get(int row, int j) const {
        return loadAt<T>(origin + row * step + j * static_cast<ptrdiff_t>(sizeof(T)));
    }
};

struct MultiPlan {
    int vectorSamples = 0;
    bool aligned = false;
};

template <class T> MultiPlan planMulti(int len, const void* origin, ptrdiff_t step, const void* dst) {
    MultiPlan p;
    const int thr = sizeof(T) == 1 ? 48 : sizeof(T) == 2 ? 23 : 16;
    const int more = sizeof(T) == 4 ? 12 : thr, block = 32 / static_cast<int>(sizeof(T));
    if (len < thr) return p;
    int n = len - block;
    p.vectorSamples = block;
    for (; n >= more; n -= block)
        p.vectorSamples += block;
    p.aligned = (addr(origin) & 15) == 0 && (step & 15) == 0 && (addr(dst) & 15) == 0;
    return p;
}

// Sample j: the nine-sample extremum (32f by the chain orders of its path), blended by the mask the way the
// path stores it.
template <class T, bool Dilate, int P>
T multiRef(const Window<T>& w, const MultiPlan& p, int j, T before, const T* mask) {
    auto pick = [](T a, T b) { return Dilate ? refMax(a, b) : refMin(a, b); };
    const bool vec = j < p.vectorSamples;
    auto col = [&](int k) {
        if (std::is_same_v<T, float> && vec && !p.aligned && k < 4)
            return pick(pick(w.get(2, k), w.get(0, k)), w.get(1, k));
        return pick(pick(w.get(0, k), w.get(1, k)), w.get(2, k));
    };
    const T l = col(j), c = col(j + P), r = col(j + 2 * P);
    const T out = vec && std::is_same_v<T, float> ? pick(r, pick(c, l)) : pick(pick(l, c), r);
    if constexpr (std::is_same_v<T, float>) {
        return out;
    } else {
        if (!mask) return out;
        if (!vec) return mask[j - p.vectorSamples] != 0 ? out : before;
        const T m = mask[j % (16 / sizeof(T))];
        return static_cast<T>((out & m) | (before & static_cast<T>(~m)));
    }
}

template <class T> using C3Fn = void (*)(const T*, int64_t, T*, int64_t);
template <class T> using AC4Fn = void (*)(const T*, int64_t, T*, int64_t, const T*);

template <class T, bool Dilate, int P, class F>
void checkMulti(F f, const std::vector<T>* maskVec, int maxLen, Rng& g) {
    constexpr int es = sizeof(T);
    for (int len = 1; len <= maxLen; ++len)
        for (int layout = 0; layout < 4; ++layout) {
            // 0: tight rows at a page; 1: all aligned; 2: aligned step and destination, origin off; 3: odd
            // step.
            const int samples = len + 2 * P;
            const ptrdiff_t step = layout == 0   ? samples * es
                                   : layout == 3 ? samples * es + 5
                                                 : roundUp16<T>(samples * es) + 16;
            Window<T> w(samples, step, layout == 0 || layout == 3 ? -1 : layout == 1 ? 0 : 4);
            for (int od : {0, 1, 4, 8}) {
                GuardedVec<T> d(len, od);
                const auto src = randomElems<T>(static_cast<size_t>(3) * samples, g, 6);
                for (int r = 0; r < 3; ++r)
                    for (int j = 0; j < samples; ++j)
                        storeAt(w.origin + r * step + j * es, src[r * samples + j]);
                const auto before = randomElems<T>(len, g);
                d.set(before);
                const T* mask = maskVec ? maskVec->data() : nullptr;
                if constexpr (std::is_invocable_v<F, const T*, int64_t, T*, int64_t>)
                    f(reinterpret_cast<const T*>(w.origin), step, d.data(), len);
                else
                    f(reinterpret_cast<const T*>(w.origin), step, d.data(), len, mask);
                const MultiPlan p = planMulti<T>(len, w.origin, step, d.data());
                for (int j = 0; j < len; ++j) {
                    const T want = multiRef<T, Dilate, P>(w, p, j, before[j], mask);
                    ASSERT_TRUE(sameBits(loadAt<T>(reinterpret_cast<char*>(d.data()) + j * es), want))
                        << "len " << len << " layout " << layout << " od " << od << " sample " << j
                        << ": got " << +loadAt<T>(reinterpret_cast<char*>(d.data()) + j * es) << " want "
                        << +want;
                }
                ASSERT_TRUE(d.intact()) << "len " << len << " layout " << layout << " od " << od;
            }
        }
}

class MultiTest : public VariantTest {};
// The multi-channel kernel of the variant under test (u8 and up).
#define MULTI(name) (v == 2 ? u8_##name : v == 3 ? y8_##name : a2_##name)

TEST_P(MultiTest, ThreeChannels) {
    Rng g(21);
    const int v = variant();
    checkMulti<Vek8u, false, 3>(MULTI(Erode3x3_8u_C3S_U8), nullptr, 100, g);
    checkMulti<Vek8u, true, 3>(MULTI(Dilate3x3_8u_C3S_U8), nullptr, 100, g);
    checkMulti<Vek16u, false, 3>(MULTI(Erode3x3_16u_C3S_U8), nullptr, 60, g);
    checkMulti<Vek16u, true, 3>(MULTI(Dilate3x3_16u_C3S_U8), nullptr, 60, g);
    checkMulti<float, false, 3>(MULTI(Erode3x3_32f_C3S_U8), nullptr, 60, g);
    checkMulti<float, true, 3>(MULTI(Dilate3x3_32f_C3S_U8), nullptr, 60, g);
}

// The alpha pattern keeps every fourth sample; a partial mask entry blends bit by bit in the vector path
// and lets the whole result through in the scalar loop.
TEST_P(MultiTest, FourChannelsWithMask) {
    Rng g(22);
    const int v = variant();
    std::vector<Vek8u> alpha8, part8;
    std::vector<Vek16u> alpha16, part16;
    for (int i = 0; i < 48; ++i) {
        alpha8.push_back(i % 4 == 3 ? 0 : 0xFF);
        part8.push_back(i % 4 == 3 ? 0 : i % 4 == 1 ? 0x0F : 0xFF);
    }
    for (int i = 0; i < 24; ++i) {
        alpha16.push_back(i % 4 == 3 ? 0 : 0xFFFF);
        part16.push_back(i % 4 == 3 ? 0 : i % 4 == 1 ? 0x00FF : 0xFFFF);
    }
    for (const auto* m : {&alpha8, &part8}) {
        checkMulti<Vek8u, false, 4>(MULTI(Erode3x3_8u_AC4S_U8), m, 100, g);
        checkMulti<Vek8u, true, 4>(MULTI(Dilate3x3_8u_AC4S_U8), m, 100, g);
    }
    for (const auto* m : {&alpha16, &part16}) {
        checkMulti<Vek16u, false, 4>(MULTI(Erode3x3_16u_AC4S_U8), m, 60, g);
        checkMulti<Vek16u, true, 4>(MULTI(Dilate3x3_16u_AC4S_U8), m, 60, g);
    }
}

#undef MULTI
INSTANTIATE_TEST_SUITE_P(Variants, MultiTest, ::testing::Range(2, ::vektest::kVariants),
                         ::vektest::variantParamName);

} // namespace
