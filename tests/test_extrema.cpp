// Running extrema: element-wise maxima and minima (three-operand and in place) and the three-wide and
// windowed row extrema, every build against the plain rule, with the 32f winners each build pins.
#include "common/minmax_ref.h"
#include "common/variants.h"

#include "extrema/extrema.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

using namespace vektest;

namespace {

const float kNaN = floatOf(0x7FC00123u);

std::vector<int> lengths1to70() {
    std::vector<int> v;
    for (int n = 1; n <= 70; ++n)
        v.push_back(n);
    return v;
}

template <class T>::testing::AssertionResult sameVec(const std::vector<T>& got, const std::vector<T>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size";
    for (size_t i = 0; i < got.size(); ++i)
        if (!sameBits(got[i], want[i]))
            return ::testing::AssertionFailure()
                   << "element " << i << " of " << got.size() << ": got " << +got[i] << " want " << +want[i];
    return ::testing::AssertionSuccess();
}

// ---- Element-wise, three operands ----------------------------------------------------------------------

class EveryTest : public VariantTest {};

// Which operand challenges in the three-operand forms: pSrc2 in mx, pSrc1 in the SIMD builds.
template <class T, bool Max> T everyRef(int variant, T a, T b) {
    auto pick = Max ? refMax<T> : refMin<T>;
    return variant == 0 ? pick(b, a) : pick(a, b);
}

template <class T, bool Max, class F> void checkEvery(int v, F f) {
    Rng g(7 + v);
    for (int n : lengths1to70()) {
        for (int layout = 0; layout < 4; ++layout) {
            // Offsets: all touching a guard page, then destination and sources at scattered offsets.
            const int o1 = layout == 0 ? -1 : (layout * 5) % 16,
                      o2 = layout == 0 ? -1 : (layout * 3 + 1) % 16;
            const int od = layout == 0 ? -1 : (layout * 7 + 2) % 16;
            GuardedVec<T> a(n, o1), b(n, o2), d(n, od);
            const auto va = randomElems<T>(n, g), vb = randomElems<T>(n, g);
            a.set(va);
            b.set(vb);
            std::vector<T> want(n);
            for (int i = 0; i < n; ++i)
                want[i] = everyRef<T, Max>(v, va[i], vb[i]);
            ASSERT_EQ(f(a.data(), b.data(), d.data(), n), vekStsNoErr);
            ASSERT_TRUE(sameVec(d.get(), want)) << "n " << n << " layout " << layout;
            ASSERT_TRUE(d.intact() && a.intact() && b.intact()) << "n " << n;
            // The destination may be either source.
            ASSERT_EQ(f(a.data(), b.data(), a.data(), n), vekStsNoErr);
            ASSERT_TRUE(sameVec(a.get(), want)) << "pDst == pSrc1, n " << n;
            a.set(va);
            ASSERT_EQ(f(a.data(), b.data(), b.data(), n), vekStsNoErr);
            ASSERT_TRUE(sameVec(b.get(), want)) << "pDst == pSrc2, n " << n;
        }
    }
    // An empty or negative length touches nothing and still succeeds.
    GuardedVec<T> a(4, -1), b(4, -1), d(4, 0);
    std::vector<T> before = d.get();
    for (int n : {0, -1, -1000}) {
        EXPECT_EQ(f(a.data(), b.data(), d.data(), n), vekStsNoErr);
        EXPECT_TRUE(sameVec(d.get(), before) && d.intact());
    }
}

TEST_P(EveryTest, ThreeOperandMatchesRule) {
    const int v = variant();
    checkEvery<Vek8u, true>(v, VEK_VARIANTS(veksMaxEvery_8u)[v]);
    checkEvery<Vek8u, false>(v, VEK_VARIANTS(veksMinEvery_8u)[v]);
    checkEvery<float, true>(v, VEK_VARIANTS(veksMaxEvery_32f)[v]);
    checkEvery<float, false>(v, VEK_VARIANTS(veksMinEvery_32f)[v]);
}

// The winners the builds pin, in the body (index 4 of 6) and in the tail (index 5).
TEST_P(EveryTest, ThreeOperandFloatWinners) {
    const int v = variant();
    struct Case {
        float a, b, mxMax, simdMax, mxMin, simdMin;
    } cases[] = {
        {kNaN, 1.0f, kNaN, 1.0f, kNaN, 1.0f},
        {1.0f, kNaN, 1.0f, kNaN, 1.0f, kNaN},
        {-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f},
        {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f},
    };
    const auto fmax = VEK_VARIANTS(veksMaxEvery_32f)[v];
    const auto fmin = VEK_VARIANTS(veksMinEvery_32f)[v];
    for (const Case& c : cases) {
        for (int at : {0, 3, 4, 5}) {
            std::vector<float> a(6, 2.0f), b(6, 2.0f), dmax(6), dmin(6);
            a[at] = c.a;
            b[at] = c.b;
            fmax(a.data(), b.data(), dmax.data(), 6);
            fmin(a.data(), b.data(), dmin.data(), 6);
            EXPECT_EQ(bitsOf(dmax[at]), bitsOf(v == 0 ? c.mxMax : c.simdMax)) << "max at " << at;
            EXPECT_EQ(bitsOf(dmin[at]), bitsOf(v == 0 ? c.mxMin : c.simdMin)) << "min at " << at;
        }
    }
}

// ---- Element-wise, in place ----------------------------------------------------------------------------

// Both operands are read before the store, so the result is always the challenger rule with pSrc first.
template <class T, bool Max, class F> void checkInPlace(int v, F f) {
    Rng g(11 + v);
    std::vector<int> ns = {1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 70, 100};
    for (int n : ns) {
        for (int od = -1; od < 16; ++od) {
            for (int os : {-1, 0, 1, 4, 8, 13}) {
                if (od < 0 && os >= 0 && n > 20) continue;
                GuardedVec<T> s(n, os), d(n, od);
                const auto vs = randomElems<T>(n, g), vd = randomElems<T>(n, g);
                s.set(vs);
                d.set(vd);
                std::vector<T> want(n);
                for (int i = 0; i < n; ++i)
                    want[i] = Max ? refMax(vs[i], vd[i]) : refMin(vs[i], vd[i]);
                if constexpr (std::is_same_v<decltype(f(s.data(), d.data(), n)), void>)
                    f(s.data(), d.data(), n);
                else
                    ASSERT_EQ(f(s.data(), d.data(), n), vekStsNoErr);
                ASSERT_TRUE(sameVec(d.get(), want)) << "n " << n << " dst " << od << " src " << os;
                ASSERT_TRUE(d.intact() && s.intact()) << "n " << n << " dst " << od << " src " << os;
                ASSERT_TRUE(sameVec(s.get(), vs));
            }
        }
        // pSrc may be pSrcDst: the extremum of an element with itself is itself.
        GuardedVec<T> d(n, 0);
        const auto vd = randomElems<T>(n, g);
        d.set(vd);
        f(d.data(), d.data(), n);
        ASSERT_TRUE(sameVec(d.get(), vd));
    }
}

class InPlaceTest : public VariantTest {};

TEST_P(InPlaceTest, MatchesRuleAtEveryOffset) {
    const int v = variant();
    checkInPlace<Vek8u, true>(v, VEK_VARIANTS(veksMaxEvery_8u_I)[v]);
    checkInPlace<Vek8u, false>(v, VEK_VARIANTS(veksMinEvery_8u_I)[v]);
    checkInPlace<float, true>(v, VEK_VARIANTS(veksMaxEvery_32f_I)[v]);
    checkInPlace<float, false>(v, VEK_VARIANTS(veksMinEvery_32f_I)[v]);
}

TEST_P(InPlaceTest, ChecksPointersBeforeLength) {
    const int v = variant();
    Vek8u b8[4] = {1, 2, 3, 4}, s8[4] = {9, 9, 9, 9};
    float bf[4] = {1, 2, 3, 4}, sf[4] = {9, 9, 9, 9};
    const auto max8 = VEK_VARIANTS(veksMaxEvery_8u_I)[v];
    const auto min8 = VEK_VARIANTS(veksMinEvery_8u_I)[v];
    const auto maxf = VEK_VARIANTS(veksMaxEvery_32f_I)[v];
    const auto minf = VEK_VARIANTS(veksMinEvery_32f_I)[v];
    for (auto f : {max8, min8}) {
        EXPECT_EQ(f(nullptr, nullptr, 0), vekStsNullPtrErr);
        EXPECT_EQ(f(nullptr, b8, 4), vekStsNullPtrErr);
        EXPECT_EQ(f(s8, nullptr, 4), vekStsNullPtrErr);
        EXPECT_EQ(f(s8, b8, 0), vekStsSizeErr);
        EXPECT_EQ(f(s8, b8, -3), vekStsSizeErr);
    }
    for (auto f : {maxf, minf}) {
        EXPECT_EQ(f(nullptr, nullptr, 0), vekStsNullPtrErr);
        EXPECT_EQ(f(nullptr, bf, 4), vekStsNullPtrErr);
        EXPECT_EQ(f(sf, nullptr, 4), vekStsNullPtrErr);
        EXPECT_EQ(f(sf, bf, 0), vekStsSizeErr);
        EXPECT_EQ(f(sf, bf, -3), vekStsSizeErr);
    }
    EXPECT_EQ(b8[0] + b8[1] + b8[2] + b8[3], 10);
    EXPECT_EQ(bf[0] + bf[1] + bf[2] + bf[3], 10.0f);
}

// pSrcDst keeps its element on equal values and NaN, in every build, also in the lead-in, the vector
// blocks, the pair and the last single (positions 0, 5, 40, 41, 42 of 43 from an aligned destination).
TEST_P(InPlaceTest, FloatKeepsDestinationOnTiesAndNaN) {
    const int v = variant();
    const float sNaN = floatOf(0xFF812345u);
    struct Case {
        float src, dst;
    } cases[] = {{kNaN, 1.0f}, {1.0f, kNaN}, {1.0f, sNaN}, {0.0f, -0.0f}, {-0.0f, 0.0f}};
    for (auto f : {VEK_VARIANTS(veksMaxEvery_32f_I)[v], VEK_VARIANTS(veksMinEvery_32f_I)[v]})
        for (const Case& c : cases)
            for (int od : {0, 4, 2}) // 2: a destination off its element alignment goes singly
                for (int at : {0, 5, 40, 41, 42}) {
                    GuardedVec<float> s(43, 8), d(43, od);
                    std::vector<float> vs(43, 3.0f), vd(43, 3.0f);
                    vs[at] = c.src;
                    vd[at] = c.dst;
                    s.set(vs);
                    d.set(vd);
                    f(s.data(), d.data(), 43);
                    EXPECT_EQ(bitsOf(d.get()[at]), bitsOf(c.dst)) << "at " << at << " offset " << od;
                }
}

VEK_INSTANTIATE_VARIANTS(EveryTest);
VEK_INSTANTIATE_VARIANTS(InPlaceTest);

class Kernel16uTest : public VariantTest {};

TEST_P(Kernel16uTest, MatchesRuleAtEveryOffset) {
    const int v = variant();
    checkInPlace<Vek16u, true>(v, VEK_SIMD_VARIANTS(ownps_MaxEvery_16u_I)[v]);
    checkInPlace<Vek16u, false>(v, VEK_SIMD_VARIANTS(ownps_MinEvery_16u_I)[v]);
}

// The saturating forms at both ends of the range, in the blocks (16 elements) and the singles; a count
// of zero writes nothing.
TEST_P(Kernel16uTest, RangeEndsAndEmptyCount) {
    const int v = variant();
    const Vek16u a[] = {0, 65535, 65535, 0, 1, 65534};
    const Vek16u b[] = {65535, 0, 65535, 0, 65535, 65535};
    for (int n : {6, 16, 23}) {
        std::vector<Vek16u> s(n), mx(n), mn(n);
        for (int i = 0; i < n; ++i) {
            s[i] = a[i % 6];
            mx[i] = mn[i] = b[i % 6];
        }
        VEK_SIMD_VARIANTS(ownps_MaxEvery_16u_I)[v](s.data(), mx.data(), n);
        VEK_SIMD_VARIANTS(ownps_MinEvery_16u_I)[v](s.data(), mn.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(mx[i], std::max(a[i % 6], b[i % 6])) << i;
            EXPECT_EQ(mn[i], std::min(a[i % 6], b[i % 6])) << i;
        }
    }
    GuardedVec<Vek16u> s(1, 0), d(1, 0);
    d.set({7});
    s.set({9});
    VEK_SIMD_VARIANTS(ownps_MaxEvery_16u_I)[v](s.data(), d.data(), 0);
    VEK_SIMD_VARIANTS(ownps_MaxEvery_8u_I)
    [v](reinterpret_cast<Vek8u*>(s.data()), reinterpret_cast<Vek8u*>(d.data()), 0);
    EXPECT_EQ(d.get()[0], 7);
}

VEK_INSTANTIATE_SIMD_VARIANTS(Kernel16uTest);

// ---- Row extrema ---------------------------------------------------------------------------------------

template <class T> std::vector<T> plainWindow(const std::vector<T>& s, int W, int A, bool max) {
    const int n = static_cast<int>(s.size());
    std::vector<T> d(n);
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - A), hi = std::min(n - 1, i - A + W - 1);
        T r = s[lo];
        for (int j = lo + 1; j <= hi; ++j)
            r = max ? std::max(r, s[j]) : std::min(r, s[j]);
        d[i] = r;
    }
    return d;
}

using RowFn8 = void (*)(const Vek8u*, Vek8u*, int, int, int);
using RowFnF = void (*)(const float*, float*, int, int, int);

// One row through f against the plain window, both rows guarded (the source touching a page or at
// srcOffset, the destination at dstOffset with canaries). Floats hold no NaN and no -0 here.
template <class T, class F>
::testing::AssertionResult rowMatchesIn(F f, GuardedVec<T>& s, GuardedVec<T>& d, int n, int W, int A,
                                        bool max, Rng& g) {
    const auto vs = randomElems<T>(n, g, 0);
    s.set(vs);
    f(s.data(), d.data(), n, W, A);
    if (!d.intact() || !s.intact()) return ::testing::AssertionFailure() << "write outside the rows";
    return sameVec(d.get(), plainWindow(vs, W, A, max)) << " (n " << n << " W " << W << " A " << A << ")";
}

template <class T, class F>
::testing::AssertionResult rowMatches(F f, int n, int W, int A, bool max, Rng& g, int srcOffset = -1,
                                      int dstOffset = 3) {
    GuardedVec<T> s(n, srcOffset), d(n, dstOffset);
    return rowMatchesIn<T>(f, s, d, n, W, A, max, g);
}

class RowTest : public VariantTest {};

TEST_P(RowTest, ThreeWideMatchesPlainWindow) {
    const int v = variant();
    Rng g(3 + v);
    std::vector<int> ns = lengths1to70();
    for (int n : {100, 127, 128, 129, 130, 145, 146, 147, 300})
        ns.push_back(n);
    for (int n : ns)
        for (int so : {-1, 0, 7}) {
            ASSERT_TRUE(rowMatches<Vek8u>(VEK_VARIANTS(ownFilterMaxRow03_8u_C1R)[v], n, 3, 1, true, g, so));
            ASSERT_TRUE(rowMatches<Vek8u>(VEK_VARIANTS(ownFilterMinRow03_8u_C1R)[v], n, 3, 1, false, g, so));
            ASSERT_TRUE(rowMatches<float>(VEK_VARIANTS(ownFilterMaxRow03_32f_C1R)[v], n, 3, 1, true, g, so));
            ASSERT_TRUE(rowMatches<float>(VEK_VARIANTS(ownFilterMinRow03_32f_C1R)[v], n, 3, 1, false, g, so));
        }
}

TEST_P(RowTest, WindowedMatchesPlainWindow) {
    const int v = variant();
    Rng g(5 + v);
    const auto max8 = VEK_VARIANTS(ownFilterMaxRowVH_8u_C1R)[v];
    const auto min8 = VEK_VARIANTS(ownFilterMinRowVH_8u_C1R)[v];
    const auto maxf = VEK_VARIANTS(ownFilterMaxRowVH_32f_C1R)[v];
    const auto minf = VEK_VARIANTS(ownFilterMinRowVH_32f_C1R)[v];
    for (int n : lengths1to70()) {
        GuardedVec<Vek8u> s8(n, -1), d8(n, 3);
        GuardedVec<float> sf(n, -1), df(n, 3);
        for (int W = 2; W <= 70; ++W)
            for (int A : {0, 1, W / 2, W - 2, W - 1}) {
                if (A < 0) continue;
                ASSERT_TRUE(rowMatchesIn<Vek8u>(max8, s8, d8, n, W, A, true, g));
                ASSERT_TRUE(rowMatchesIn<float>(minf, sf, df, n, W, A, false, g));
                if (W % 3 == 0) {
                    ASSERT_TRUE(rowMatchesIn<Vek8u>(min8, s8, d8, n, W, A, false, g));
                    ASSERT_TRUE(rowMatchesIn<float>(maxf, sf, df, n, W, A, true, g));
                }
            }
    }
    // Widening past 63: one leftward step, one rightward step, several of both; windows wider than the row.
    struct Wide {
        int W, A;
    } wide[] = {{64, 63}, {64, 0}, {200, 150}, {200, 0}, {200, 199}, {127, 63}, {130, 64}, {100, 50}};
    for (const Wide& c : wide)
        for (int n : {1, 10, 63, 64, 65, 150, 300, 601}) {
            ASSERT_TRUE(rowMatches<Vek8u>(max8, n, c.W, c.A, true, g));
            ASSERT_TRUE(rowMatches<Vek8u>(min8, n, c.W, c.A, false, g));
            ASSERT_TRUE(rowMatches<float>(maxf, n, c.W, c.A, true, g));
            ASSERT_TRUE(rowMatches<float>(minf, n, c.W, c.A, false, g));
        }
    // Long first windows and row ends at every source offset (the multi-element row starts of mx), and a
    // float source off its element alignment.
    for (int A : {0, 62})
        for (int n : {100, 137, 200})
            for (int so = 0; so < 16; ++so) {
                ASSERT_TRUE(rowMatches<Vek8u>(max8, n, 63, A, true, g, so));
                ASSERT_TRUE(rowMatches<float>(maxf, n, 63, A, true, g, so));
                ASSERT_TRUE(rowMatches<float>(minf, n, 63, A, false, g, so));
            }
}

struct FloatRowCase {
    const char* name;
    bool windowed, max;
    std::vector<float> src, mx, simd;
};

// Rows whose NaN and signed zeros each build resolves in its own way.
TEST_P(RowTest, FloatWinnersOfEachBuild) {
    const int v = variant();
    const float N = kNaN;
    const std::vector<FloatRowCase> cases = {
        {"03 max NaN first", false, true, {N, 1, 2, 3}, {N, N, 3, 3}, {1, 2, 3, 3}},
        {"03 max NaN middle", false, true, {1, 2, N, 4, 5}, {2, 2, 2, 5, 5}, {2, N, 4, 5, 5}},
        {"03 max zeros", false, true, {-0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}},
        {"03 max NaN left of a pair", false, true, {1, N, 2, 3, 4}, {1, 2, N, 4, 4}, {N, 2, 3, 4, 4}},
        {"VH max zeros", true, true, {-0.0f, 0.0f}, {-0.0f, -0.0f}, {0.0f, 0.0f}},
        {"VH max NaN first", true, true, {N, 1, 2}, {N, N, 2}, {1, 2, 2}},
        {"VH min NaN first", true, false, {N, 1, 2}, {N, N, 1}, {1, 1, 1}},
        {"VH max NaN middle", true, true, {1, 2, N, 4, 5}, {2, 2, 4, 5, 5}, {2, N, 2, 5, 5}},
        {"VH max seam row",
         true,
         true,
         {0, 1, 2, N, 4, 5, 6, 7, 8, 9, 10},
         {1, 2, N, N, N, 6, 7, 8, 9, 10, 10},
         {1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 10}},
        {"VH max NaN late",
         true,
         true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, N, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, 8, 10, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, N, 10, N}},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.src.size());
        RowFnF f = c.windowed ? (c.max ? VEK_VARIANTS(ownFilterMaxRowVH_32f_C1R)[v]
                                       : VEK_VARIANTS(ownFilterMinRowVH_32f_C1R)[v])
                              : (c.max ? VEK_VARIANTS(ownFilterMaxRow03_32f_C1R)[v]
                                       : VEK_VARIANTS(ownFilterMinRow03_32f_C1R)[v]);
        std::vector<float> d(n);
        f(c.src.data(), d.data(), n, 3, 1);
        EXPECT_TRUE(sameVec(d, v == 0 ? c.mx : c.simd)) << c.name;
    }
}

// Widening past 63 keeps each build's order: W 64, A 0 on three elements runs one rightward pass.
TEST_P(RowTest, FloatWideningWinners) {
    const int v = variant();
    const std::vector<float> s = {1.0f, -0.0f, 0.0f};
    std::vector<float> d(3);
    VEK_VARIANTS(ownFilterMaxRowVH_32f_C1R)[v](s.data(), d.data(), 3, 64, 0);
    EXPECT_TRUE(sameVec(d, v == 0 ? std::vector<float>{1, 0.0f, 0.0f} : std::vector<float>{1, -0.0f, 0.0f}));
    const std::vector<float> z = {-0.0f, 0.0f};
    VEK_VARIANTS(ownFilterMaxRowVH_32f_C1R)[v](z.data(), d.data(), 2, 64, 0);
    EXPECT_EQ(bitsOf(d[0]), 0u);
    EXPECT_EQ(bitsOf(d[1]), 0u);
}

// A long first window: mx folds four lanes (lane 0 = -0, lane 1 = +0 here), the SIMD builds take one
// element at a time; both end on +0 for this row.
TEST_P(RowTest, FloatLongRowStartWinner) {
    const int v = variant();
    alignas(16) float s[100];
    float d[100];
    std::fill(s, s + 100, -1.0f);
    s[4] = -0.0f; // s + 1 is 4 bytes past a boundary: three singles, then lanes from s[4]
    s[5] = 0.0f;
    VEK_VARIANTS(ownFilterMaxRowVH_32f_C1R)[v](s, d, 100, 63, 0);
    EXPECT_EQ(bitsOf(d[0]), 0u);
    for (float& x : s)
        x = -x;
    VEK_VARIANTS(ownFilterMinRowVH_32f_C1R)[v](s, d, 100, 63, 0);
    EXPECT_EQ(bitsOf(d[0]), 0x80000000u);
}

VEK_INSTANTIATE_VARIANTS(RowTest);

} // namespace
