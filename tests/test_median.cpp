// Median filters of 8u, 16s, 16u and 32f images through the four variant entries: argument tests, every
// mask-shape class with anchors across the mask, reads bounded by the windows, writes bounded by the
// region, special values, allocation failures and thread settings, against a sort of each window.
#include "common/elem.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/variants.h"

#include "pimedian/median.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace vektest;

namespace {

template <class T>
using MedianFn = VekStatus (*)(const T*, int, T*, int, VekImageSize, VekImageSize, VekImagePoint);

template <class T> MedianFn<T> medianFn(int v);
template <> MedianFn<Vek8u> medianFn(int v) {
    return VEK_VARIANTS(vekiFilterMedian_8u_C1R)[v];
}
template <> MedianFn<Vek16s> medianFn(int v) {
    return VEK_VARIANTS(vekiFilterMedian_16s_C1R)[v];
}
template <> MedianFn<Vek16u> medianFn(int v) {
    return VEK_VARIANTS(vekiFilterMedian_16u_C1R)[v];
}
template <> MedianFn<Vek32f> medianFn(int v) {
    return VEK_VARIANTS(vekiFilterMedian_32f_C1R)[v];
}

template <class T> constexpr bool isFloat = std::is_same<T, Vek32f>::value;

// The window area that the region's windows read, laid out with a given source step (which may be shorter
// than a row: the rows then overlap), its last byte right before an inaccessible page; and a destination
// at a chosen offset from a 16-byte boundary inside a canary.
template <class T> struct MedianCase {
    int W, H, w, h, ax, ay, srcStep;
    GuardedBuffer src;
    GuardedImage<T> dst;
    static constexpr int es = sizeof(T);
    static int partBytes(int W, int w) { return (W + w - 1) * es; }
    static size_t srcBytes(int W, int H, int w, int h, int step) {
        return static_cast<size_t>(step) * (H + h - 2) + partBytes(W, w);
    }
    MedianCase(int W_, int H_, int w_, int h_, int ax_, int ay_, int step = 0, int dstOffset = -1,
               int dstPad = 0)
        : W(W_), H(H_), w(w_), h(h_), ax(ax_), ay(ay_), srcStep(step > 0 ? step : partBytes(W_, w_)),
          src(srcBytes(W_, H_, w_, h_, srcStep)), dst(W_, H_, dstPad ? W_ * es + dstPad : 0, 1, dstOffset) {}
    // Window-area element (i, j), counted from the first output's window's top-left cell.
    char* at(int i, int j) const {
        return reinterpret_cast<char*>(src.data()) + static_cast<ptrdiff_t>(j) * srcStep +
               static_cast<ptrdiff_t>(i) * es;
    }
    template <class F> void fill(F f) {
        for (int j = 0; j < H + h - 1; ++j)
            for (int i = 0; i < W + w - 1; ++i)
                storeAt<T>(at(i, j), static_cast<T>(f(i, j)));
    }
    const T* pSrc() const { return reinterpret_cast<const T*>(at(ax, ay)); }
    VekStatus run(MedianFn<T> f) const {
        return f(pSrc(), srcStep, dst.origin(), dst.step(), {W, H}, {w, h}, {ax, ay});
    }
    std::vector<T> window(int x, int y) const {
        std::vector<T> v;
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < w; ++i)
                v.push_back(loadAt<T>(at(x + i, y + r)));
        return v;
    }
    // The sort of each window; 32f by the exchange sort of the window in row order, which fixes what NaN
    // and signed zeros give.
    T expected(int x, int y) const {
        if constexpr (isFloat<T>)
            if (w == 3 && h == 3) return float3x3(x, y);
        std::vector<T> v = window(x, y);
        if constexpr (isFloat<T>) {
            for (size_t i = 0; i < v.size(); ++i)
                for (size_t j = i + 1; j < v.size(); ++j)
                    if (v[i] > v[j]) std::swap(v[i], v[j]);
        } else {
            std::sort(v.begin(), v.end());
        }
        return v[v.size() / 2];
    }
    // The 32f 3x3 kernel's steps for one output: window column j (of x - 1, x, x + 1 in the region's
    // columns) sorted into slot (j + 1) % 3, then combined from slots 0, 1, 2 in that order.
    float float3x3(int x, int y) const {
        const auto mn = [](float a, float b) { return a < b ? a : b; };
        const auto mx = [](float a, float b) { return a > b ? a : b; };
        float R[9];
        for (int i = 0; i < 3; ++i) {
            const int j = x - 1 + i, slot = ((j + 1) % 3 + 3) % 3;
            float* a = R + 3 * slot;
            for (int r = 0; r < 3; ++r)
                a[r] = loadAt<float>(at(x + i, y + r));
            const int p = a[0] > a[1] ? 0 : 1;
            if (a[p] > a[2]) std::swap(a[p], a[2]);
            if (a[0] > a[1]) std::swap(a[0], a[1]);
        }
        const float lo = R[1] > R[4] ? R[4] : R[1], hi = R[1] > R[4] ? R[1] : R[4];
        const float U = mn(R[8], mn(R[2], R[5]));
        float M = mx(lo, mn(R[7], hi));
        float L = mx(R[6], mx(R[0], R[3]));
        if (L > M) std::swap(L, M);
        return mx(L, mn(U, M));
    }
    // Compares every output bit for bit; reports the first difference.
    ::testing::AssertionResult matches() const {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const T got = dst.get(x, y), want = expected(x, y);
                if (!sameBits(got, want))
                    return ::testing::AssertionFailure()
                           << "at (" << x << ", " << y << ") " << ::testing::PrintToString(window(x, y))
                           << ": got " << +got << ", want " << +want;
            }
        if (!dst.canaryIntact()) return ::testing::AssertionFailure() << "write outside the region";
        return ::testing::AssertionSuccess();
    }
};

// Random values mixed with each type's special values; `range` small gives many ties.
template <class T> T mixedValue(Rng& rng, int range) {
    if constexpr (isFloat<T>) {
        static const float special[] = {0.0f,
                                        -0.0f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN(),
                                        -std::numeric_limits<float>::max(),
                                        std::numeric_limits<float>::denorm_min()};
        const uint32_t r = rng.next(); // 24 bits
        if (r % 8 == 0) return special[(r >> 3) % 7];
        if (range == 0) return (static_cast<float>(r) - 8388608.0f) * 1e-3f;
        return static_cast<float>(static_cast<int>((r >> 4) % range) - range / 2) * 0.5f;
    } else {
        static const int special[] = {std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max(),
                                      0,
                                      -1,
                                      1,
                                      255,
                                      256,
                                      0x7FFF,
                                      0x8000,
                                      -32768,
                                      -256,
                                      511};
        const uint32_t r = rng.next(); // 24 bits
        if (r % 5 == 0) return static_cast<T>(special[(r >> 3) % 12]);
        if (range == 0) return static_cast<T>(r >> 4);
        return static_cast<T>(std::numeric_limits<T>::min() + static_cast<int>((r >> 4) % range) +
                              (std::is_signed<T>::value ? 30000 : 0));
    }
}

template <class T> void fillRandom(MedianCase<T>& c, uint32_t seed, int range) {
    Rng rng(seed);
    c.fill([&](int, int) { return mixedValue<T>(rng, range); });
}

struct Mask {
    int w, h;
};
// Every shape class: the copy, the four one-dimensional kernels, the two squares and general masks
// (one column and one row wide ones included).
const Mask kMasks[] = {{1, 1}, {3, 1}, {5, 1}, {1, 3}, {1, 5}, {3, 3}, {5, 5},
                       {1, 7}, {7, 1}, {3, 5}, {5, 3}, {7, 7}, {9, 3}, {1, 9}};

std::vector<std::pair<int, int>> anchorsOf(Mask m) {
    return {{m.w / 2, m.h / 2}, {0, 0}, {m.w - 1, m.h - 1}, {m.w - 1, 0}, {0, m.h - 1}};
}

class Median : public VariantTest {};

// Shapes x anchors x widths; sources end at an inaccessible page, destinations sit in a canary.
template <class T> void shapesAndWidths(int variant) {
    const MedianFn<T> f = medianFn<T>(variant);
    uint32_t seed = 1;
    std::vector<int> widths;
    for (int wd = 1; wd <= 40; ++wd)
        widths.push_back(wd);
    widths.push_back(64);
    widths.push_back(100);
    for (Mask m : kMasks)
        for (auto a : anchorsOf(m))
            for (int W : widths) {
                const bool centre = a.first == m.w / 2 && a.second == m.h / 2;
                if (!centre && W > 3 && W != 17 && W != 33 && W != 100) continue;
                MedianCase<T> c(W, 3, m.w, m.h, a.first, a.second, 0, static_cast<int>(seed % 16));
                ++seed;
                fillRandom(c, seed, seed % 2 ? 7 : 300);
                ASSERT_EQ(c.run(f), vekStsNoErr);
                ASSERT_TRUE(c.matches()) << "mask " << m.w << "x" << m.h << " anchor (" << a.first << ", "
                                         << a.second << ") width " << W;
            }
}

TEST_P(Median, ShapesAnchorsWidths8u) {
    shapesAndWidths<Vek8u>(variant());
}
TEST_P(Median, ShapesAnchorsWidths16s) {
    shapesAndWidths<Vek16s>(variant());
}
TEST_P(Median, ShapesAnchorsWidths16u) {
    shapesAndWidths<Vek16u>(variant());
}
TEST_P(Median, ShapesAnchorsWidths32f) {
    shapesAndWidths<Vek32f>(variant());
}

// Source steps equal to the window part (the tightest layout) and shorter (rows overlapping in memory):
// every window reads the addresses the window rule gives and nothing outside the first window row's and
// last window row's window parts.
template <class T> void tightAndOverlappingSteps(int variant) {
    const MedianFn<T> f = medianFn<T>(variant);
    uint32_t seed = 7;
    for (Mask m : kMasks)
        for (int W = 1; W <= 40; ++W) {
            const int part = MedianCase<T>::partBytes(W, m.w);
            const int es = sizeof(T);
            for (int step : {part, std::max(es, (part / 2) / es * es), es}) {
                MedianCase<T> c(W, 2 + W % 3, m.w, m.h, m.w / 2, m.h / 2, step, W % 16);
                fillRandom(c, ++seed, 50);
                ASSERT_EQ(c.run(f), vekStsNoErr);
                ASSERT_TRUE(c.matches())
                    << "mask " << m.w << "x" << m.h << " width " << W << " step " << step;
            }
        }
}

TEST_P(Median, TightAndOverlappingSteps8u) {
    tightAndOverlappingSteps<Vek8u>(variant());
}
TEST_P(Median, TightAndOverlappingSteps16s) {
    tightAndOverlappingSteps<Vek16s>(variant());
}
TEST_P(Median, TightAndOverlappingSteps16u) {
    tightAndOverlappingSteps<Vek16u>(variant());
}
TEST_P(Median, TightAndOverlappingSteps32f) {
    tightAndOverlappingSteps<Vek32f>(variant());
}

// Larger images with padded steps, values over the whole range and over a few values.
template <class T> void largeImages(int variant) {
    const MedianFn<T> f = medianFn<T>(variant);
    const Mask masks[] = {{3, 3}, {5, 5}, {3, 1}, {1, 5}, {7, 7}, {11, 5}};
    uint32_t seed = 100;
    for (Mask m : masks)
        for (int range : {0, 4}) {
            MedianCase<T> c(77, 23, m.w, m.h, m.w / 2, m.h / 2, MedianCase<T>::partBytes(77, m.w) + 36, 3,
                            12);
            fillRandom(c, ++seed, range);
            ASSERT_EQ(c.run(f), vekStsNoErr);
            ASSERT_TRUE(c.matches()) << "mask " << m.w << "x" << m.h << " range " << range;
        }
}

TEST_P(Median, LargeImages) {
    largeImages<Vek8u>(variant());
    largeImages<Vek16s>(variant());
    largeImages<Vek16u>(variant());
    largeImages<Vek32f>(variant());
}

// The tests in their order; the destination is never touched by a failing call.
TEST_P(Median, ArgumentTestsInOrder) {
    struct Case {
        bool nullSrc, nullDst;
        VekImageSize roi;
        int srcStep, dstStep;
        VekImageSize mask;
        VekImagePoint anchor;
        VekStatus want;
    };
    const Case cases[] = {
        {true, false, {0, 0}, 16, 16, {3, 3}, {1, 1}, vekStsNullPtrErr},
        {false, true, {4, 4}, -1, 16, {2, 2}, {9, 9}, vekStsNullPtrErr},
        {false, false, {0, 4}, -1, 16, {3, 3}, {1, 1}, vekStsSizeErr},
        {false, false, {4, -1}, 16, 16, {0, 0}, {1, 1}, vekStsSizeErr},
        {false, false, {4, 4}, -16, 16, {2, 3}, {1, 1}, vekStsStepErr},
        {false, false, {4, 4}, 16, 0, {3, 3}, {1, 1}, vekStsStepErr},
        {false, false, {4, 4}, 16, 16, {3, 4}, {5, 5}, vekStsMaskSizeErr},
        {false, false, {4, 4}, 16, 16, {0, 3}, {0, 0}, vekStsMaskSizeErr},
        {false, false, {4, 4}, 16, 16, {-3, 3}, {0, 0}, vekStsMaskSizeErr},
        {false, false, {4, 4}, 16, 16, {3, 2}, {0, 0}, vekStsMaskSizeErr},
        {false, false, {4, 4}, 16, 16, {3, 3}, {3, 0}, vekStsAnchorErr},
        {false, false, {4, 4}, 16, 16, {3, 3}, {0, -1}, vekStsAnchorErr},
        {false, false, {4, 4}, 16, 16, {3, 5}, {0, 5}, vekStsAnchorErr},
        {false, false, {4, 4}, 16, 16, {1, 1}, {1, 0}, vekStsAnchorErr},
    };
    alignas(16) unsigned char src[1024] = {}, dst[256];
    for (const Case& c : cases) {
        std::memset(dst, 0x5A, sizeof dst);
        const void* s = c.nullSrc ? nullptr : src + 512;
        void* d = c.nullDst ? nullptr : dst;
        EXPECT_EQ(medianFn<Vek8u>(variant())(static_cast<const Vek8u*>(s), c.srcStep, static_cast<Vek8u*>(d),
                                             c.dstStep, c.roi, c.mask, c.anchor),
                  c.want);
        EXPECT_EQ(medianFn<Vek16s>(variant())(static_cast<const Vek16s*>(s), c.srcStep,
                                              static_cast<Vek16s*>(d), c.dstStep, c.roi, c.mask, c.anchor),
                  c.want);
        EXPECT_EQ(medianFn<Vek16u>(variant())(static_cast<const Vek16u*>(s), c.srcStep,
                                              static_cast<Vek16u*>(d), c.dstStep, c.roi, c.mask, c.anchor),
                  c.want);
        EXPECT_EQ(medianFn<Vek32f>(variant())(static_cast<const Vek32f*>(s), c.srcStep,
                                              static_cast<Vek32f*>(d), c.dstStep, c.roi, c.mask, c.anchor),
                  c.want);
        for (unsigned char b : dst)
            ASSERT_EQ(b, 0x5A);
    }
}

// Buffers that cannot be had: a mask whose buffer count or byte size leaves the int range. The call fails
// before it reads or writes anything, so a small source serves.
TEST_P(Median, AllocationFailureLeavesDestination) {
    struct Case {
        VekImageSize mask;
        bool for8u, for16, for32f;
    };
    const Case cases[] = {
        {{1, 536870913}, true, true, true},  // one column: 4 x h bytes beyond the int range
        {{3, 357913943}, false, true, true}, // 2 x w x h slots beyond the int range; area fits
        {{3, 178956971}, false, true, true}, // 2 x w x h slots fit, their bytes do not
        // (masks three or more wide need no buffer for 8u, and an area that fits is a real job)
        {{46341, 46341}, true, true, true}, // area beyond the int range
    };
    alignas(16) Vek32f src[64] = {}, dst[64];
    for (const Case& c : cases)
        for (int threads : {1, 4}) {
            ScopedThreads t(threads);
            std::memset(dst, 0x5A, sizeof dst);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(dst);
            const auto untouched = [&] {
                return std::all_of(bytes, bytes + sizeof dst, [](unsigned char b) { return b == 0x5A; });
            };
            const VekImageSize roi{4, 4};
            if (c.for8u) {
                EXPECT_EQ(medianFn<Vek8u>(variant())(reinterpret_cast<const Vek8u*>(src), 16,
                                                     reinterpret_cast<Vek8u*>(dst), 16, roi, c.mask, {0, 0}),
                          vekStsMemAllocErr);
            }
            if (c.for16) {
                EXPECT_EQ(medianFn<Vek16s>(variant())(reinterpret_cast<const Vek16s*>(src), 16,
                                                      reinterpret_cast<Vek16s*>(dst), 16, roi, c.mask,
                                                      {0, 0}),
                          vekStsMemAllocErr);
                EXPECT_EQ(medianFn<Vek16u>(variant())(reinterpret_cast<const Vek16u*>(src), 16,
                                                      reinterpret_cast<Vek16u*>(dst), 16, roi, c.mask,
                                                      {0, 0}),
                          vekStsMemAllocErr);
            }
            if (c.for32f) {
                EXPECT_EQ(medianFn<Vek32f>(variant())(src, 16, dst, 16, roi, c.mask, {0, 0}),
                          vekStsMemAllocErr);
            }
            EXPECT_TRUE(untouched()) << "mask " << c.mask.width << "x" << c.mask.height;
        }
}

// The 1x1 mask copies bits: negative 16s, 16u above 0x7FFF, and for 32f (through the general kernel)
// NaN payloads, infinities and -0.
TEST_P(Median, OneByOneCopiesBits) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f,
                              std::numeric_limits<float>::infinity(), 1.5f};
    MedianCase<Vek32f> c(9, 2, 1, 1, 0, 0, 0, 4);
    uint32_t n = 0;
    c.fill([&](int i, int j) {
        uint32_t b = 0x7FC00001u + 77u * static_cast<uint32_t>(i + 9 * j);
        float v;
        std::memcpy(&v, &b, 4);
        return (i + j) % 2 ? v : specials[n++ % 4];
    });
    ASSERT_EQ(c.run(medianFn<Vek32f>(variant())), vekStsNoErr);
    EXPECT_TRUE(c.matches());
    MedianCase<Vek16u> u(9, 2, 1, 1, 0, 0, 0, 1);
    u.fill([](int i, int j) { return 0xFFFF - 4099 * (i + j); });
    ASSERT_EQ(u.run(medianFn<Vek16u>(variant())), vekStsNoErr);
    EXPECT_TRUE(u.matches());
    MedianCase<Vek16s> s(9, 2, 1, 1, 0, 0, 0, 1);
    s.fill([](int i, int j) { return -32768 + 4099 * (i + j); });
    ASSERT_EQ(s.run(medianFn<Vek16s>(variant())), vekStsNoErr);
    EXPECT_TRUE(s.matches());
}

// A window given in row order at the first output of a one-pixel region.
template <class T> T medianOfWindow(int variant, int w, int h, const std::vector<T>& values) {
    MedianCase<T> c(1, 1, w, h, w / 2, h / 2);
    c.fill([&](int i, int j) { return values[static_cast<size_t>(j) * w + i]; });
    EXPECT_EQ(c.run(medianFn<T>(variant)), vekStsNoErr);
    return c.dst.get(0, 0);
}

TEST_P(Median, IntegerWindowsAcrossBinBoundaries) {
    const int v = variant();
    // 3x5 windows (general kernels), 3x3 and 5x5 (fixed shapes).
    std::vector<Vek8u> a(15);
    for (int i = 0; i < 15; ++i)
        a[i] = static_cast<Vek8u>(14 - i);
    EXPECT_EQ(medianOfWindow<Vek8u>(v, 3, 5, a), 7);
    EXPECT_EQ(medianOfWindow<Vek8u>(v, 3, 5, std::vector<Vek8u>(15, 255)), 255);
    EXPECT_EQ(medianOfWindow<Vek8u>(v, 3, 5, {10, 0, 10, 255, 10, 10, 3, 10, 10, 200, 10, 1, 10, 9, 11}), 10);
    EXPECT_EQ(medianOfWindow<Vek16u>(v, 3, 3, {0, 0, 0, 0x7FFF, 0x8000, 0x8000, 0xFFFF, 0xFFFF, 0xFFFF}),
              0x8000);
    EXPECT_EQ(medianOfWindow<Vek16u>(
                  v, 5, 3, {0, 255, 256, 65535, 255, 256, 0, 65535, 256, 255, 0, 1, 65534, 257, 254}),
              255);
    EXPECT_EQ(medianOfWindow<Vek16s>(
                  v, 5, 3, {-32768, -1, 0, 32767, -1, 0, -32768, 32767, 0, -1, -2, 1, 5, -256, 255}),
              0);
    // All keys in one high-byte bin; a median bin holding one value.
    std::vector<Vek16u> one(15);
    for (int i = 0; i < 15; ++i)
        one[i] = static_cast<Vek16u>(256 + 17 * i);
    EXPECT_EQ(medianOfWindow<Vek16u>(v, 3, 5, one), 256 + 17 * 7);
    EXPECT_EQ(medianOfWindow<Vek16u>(
                  v, 3, 5, {1, 2, 3, 4, 5, 6, 7, 700, 60000, 60001, 60002, 60003, 60004, 60005, 60006}),
              700);
    EXPECT_EQ(medianOfWindow<Vek16s>(v, 7, 1, {-1, 0, -1, 0, 0, -1, -1}), -1);
    EXPECT_EQ(medianOfWindow<Vek16s>(v, 1, 7, {-32768, 32767, -32768, 32767, 0, 32767, -32768}), 0);
    EXPECT_EQ(medianOfWindow<Vek8u>(v, 5, 1, {255, 0, 255, 0, 7}), 7);
    EXPECT_EQ(medianOfWindow<Vek8u>(v, 1, 3, {0, 255, 128}), 128);
    EXPECT_EQ(medianOfWindow<Vek16u>(v, 3, 1, {0, 0xFFFF, 1}), 1);
    EXPECT_EQ(medianOfWindow<Vek16s>(v, 1, 5, {-32768, -1, 32767, 0, 1}), 0);
}

// Step edges that move the median across the whole range from one output to the next, both ways.
TEST_P(Median, MedianJumpsAcrossTheRange) {
    for (Mask m : {Mask{5, 5}, Mask{7, 3}, Mask{3, 3}, Mask{9, 9}}) {
        MedianCase<Vek8u> c(40, 4, m.w, m.h, m.w / 2, m.h / 2);
        c.fill([](int i, int) { return (i / 10) % 2 ? 255 : 0; });
        ASSERT_EQ(c.run(medianFn<Vek8u>(variant())), vekStsNoErr);
        EXPECT_TRUE(c.matches()) << m.w << "x" << m.h;
        MedianCase<Vek16u> u(40, 4, m.w, m.h, m.w / 2, m.h / 2);
        u.fill([](int i, int) { return (i / 10) % 2 ? 0xFFFF : 0; });
        ASSERT_EQ(u.run(medianFn<Vek16u>(variant())), vekStsNoErr);
        EXPECT_TRUE(u.matches()) << m.w << "x" << m.h;
    }
}

// A second call on another image starts from an empty histogram.
TEST_P(Median, CallsAreIndependent) {
    for (int pass = 0; pass < 2; ++pass) {
        MedianCase<Vek8u> c(13, 3, 5, 5, 2, 2);
        fillRandom(c, 50 + pass, pass ? 3 : 256);
        ASSERT_EQ(c.run(medianFn<Vek8u>(variant())), vekStsNoErr);
        EXPECT_TRUE(c.matches());
    }
}

// 32f windows from the rules of the exchange sort: a NaN at the centre cell gives NaN; NaN cells before
// the centre shift the rank among the other values; the sign of zero follows the exchanges.
TEST_P(Median, FloatGeneralNaNAndZeros) {
    const int v = variant();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> w(15);
    w[0] = nan;
    for (int i = 1; i < 15; ++i)
        w[i] = static_cast<float>(2 + ((i - 1) * 3) % 14); // 2 to 15 once each
    EXPECT_EQ(medianOfWindow<Vek32f>(v, 3, 5, w), 8.0f);
    w[0] = 3.0f;
    w[7] = nan;
    EXPECT_TRUE(std::isnan(medianOfWindow<Vek32f>(v, 3, 5, w)));
    // 5x5 and 1x5: exact medians through the general kernel, also with mixed zeros.
    const std::vector<float> zeros = {1.0f, -0.0f, 0.0f, -1.0f, -0.0f};
    const float z = medianOfWindow<Vek32f>(v, 1, 5, zeros);
    std::vector<float> ref = zeros;
    for (size_t i = 0; i < ref.size(); ++i)
        for (size_t j = i + 1; j < ref.size(); ++j)
            if (ref[i] > ref[j]) std::swap(ref[i], ref[j]);
    EXPECT_EQ(bitsOf(z), bitsOf(ref[2]));
}

// The 3x3 kernel: which slot of its ring holds the window's left column (destination column x % 3) decides
// what a NaN gives; the sign of zero at the median follows the same steps.
TEST_P(Median, FloatThreeByThreeSlots) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float cells[9]; // the window of output x, row by row
        float want[3];  // for x % 3 == 0, 1, 2
    };
    const Case cases[] = {
        {{1, 2, 3, 4, nan, 6, 7, 8, 9}, {nan, 6, 4}},
        {{nan, 2, 3, 4, 5, 6, 7, 8, 9}, {5, 5, 5}},
        {{1, 2, 3, -0.0f, 0.0f, -0.0f, -5, -6, -7}, {0.0f, -0.0f, -0.0f}},
        {{4, 4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4}},
    };
    // Five rows: four run side by side in the kernel and one alone; every output row gets its own call.
    for (const Case& k : cases)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                MedianCase<Vek32f> c(x + 1, 5, 3, 3, 1, 1);
                c.fill([&](int i, int j) {
                    return i >= x && j >= y && j < y + 3 ? k.cells[3 * (j - y) + i - x] : 100.0f + i + j;
                });
                ASSERT_EQ(c.run(medianFn<Vek32f>(variant())), vekStsNoErr);
                EXPECT_EQ(bitsOf(c.dst.get(x, y)), bitsOf(k.want[x % 3]))
                    << "case " << (&k - cases) << " x " << x << " y " << y;
            }
}

// 32f squares on values with no zero and no NaN (the fast blocks of four outputs) with special cells planted
// at every column around block starts, block ends, the row tail and the 128-output pass boundary: one
// NaN (a quiet one, a negative one with a payload, the smallest signalling one beside an infinity), +0
// beside -0, or a lone zero of either sign, in each window row. Every output of the row must keep the exact
// rule's bits.
TEST_P(Median, FloatSpecialCellsAtBlockEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto fromBits = [](uint32_t b) {
        float v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    };
    const float negNaN = fromBits(0xFFC01234u), sNaN = fromBits(0x7F800001u);
    const float inf = std::numeric_limits<float>::infinity();
    struct Plant {
        float a, b; // b goes one column right of a
    };
    const Plant plants[] = {{nan, 1.0f},   {negNaN, 1.0f}, {sNaN, inf},  {0.0f, -0.0f},
                            {-0.0f, 0.0f}, {0.0f, 2.0f},   {-0.0f, 2.0f}};
    const MedianFn<Vek32f> f = medianFn<Vek32f>(variant());
    uint32_t seed = 11;
    for (int side : {3, 5})
        for (int W : {1, 3, 4, 5, 7, 8, 9, 12, 13, 127, 128, 131, 260}) {
            std::vector<int> cols;
            for (int i = 0; i < W + side - 1; ++i)
                if (W <= 13 || i < 10 || (i >= 122 && i < 136) || i >= W - 6) cols.push_back(i);
            for (int i : cols)
                for (const Plant& p : plants) {
                    const int r = (i + (&p - plants)) % side;
                    MedianCase<Vek32f> c(W, 1, side, side, side / 2, side / 2, 0, i % 16);
                    Rng rng(++seed);
                    // Small values around zero: many ties, and medians next to the planted zeros.
                    c.fill([&](int, int) {
                        const int v = rng.range(-3, 3);
                        return v == 0 ? 0.5f : static_cast<float>(v);
                    });
                    storeAt<float>(c.at(i, r), p.a);
                    if (i + 1 < W + side - 1) storeAt<float>(c.at(i + 1, r), p.b);
                    ASSERT_EQ(c.run(f), vekStsNoErr);
                    ASSERT_TRUE(c.matches()) << side << "x" << side << " width " << W << " column " << i
                                             << " row " << r << " plant " << (&p - plants);
                }
        }
}

// An odd source step of a 16-bit image: the SSE2 build's fixed-shape kernels (and the entry's centring)
// move by whole elements, as if the step were one byte shorter.
TEST(MedianOddSteps, SseTwoFixedShapesDropTheOddByte) {
    for (Mask m : {Mask{3, 3}, Mask{5, 5}, Mask{3, 1}, Mask{1, 5}}) {
        MedianCase<Vek16u> c(13, 4, m.w, m.h, m.w / 2, m.h / 2, MedianCase<Vek16u>::partBytes(13, m.w) + 2);
        fillRandom(c, 5, 0);
        const VekStatus st = mx_vekiFilterMedian_16u_C1R(c.pSrc(), c.srcStep + 1, c.dst.origin(),
                                                         c.dst.step(), {c.W, c.H}, {m.w, m.h}, {c.ax, c.ay});
        ASSERT_EQ(st, vekStsNoErr);
        EXPECT_TRUE(c.matches()) << m.w << "x" << m.h;
    }
}

// The general 16-bit median splits its rows over threads in u8 and y8: identical output and status at
// every thread setting, also with more threads than rows.
TEST_P(Median, ThreadSettingsGiveIdenticalOutput) {
    int defaultThreads = 1;
    vekGetNumThreads(&defaultThreads);
    for (int H : {10, 37}) {
        std::vector<Vek16u> first;
        for (int threads : {1, 2, 3, 16, defaultThreads}) {
            ScopedThreads t(threads);
            MedianCase<Vek16u> c(100, H, 3, 5, 1, 2, 0, 2);
            fillRandom(c, 77, 0);
            ASSERT_EQ(c.run(medianFn<Vek16u>(variant())), vekStsNoErr);
            ASSERT_TRUE(c.matches()) << threads << " threads";
            MedianCase<Vek16s> s(100, H, 7, 7, 0, 6, 0, 2);
            fillRandom(s, 78, 40);
            ASSERT_EQ(s.run(medianFn<Vek16s>(variant())), vekStsNoErr);
            ASSERT_TRUE(s.matches()) << threads << " threads";
        }
    }
}

VEK_INSTANTIATE_VARIANTS(Median);

} // namespace
