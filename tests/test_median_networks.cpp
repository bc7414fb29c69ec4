// The median's sorting networks and selections, exhaustively over small value sets (every order and every
// pattern of ties) with scalar lanes.
#define VEK_VARIANT nettest
#include "core/simd.h"
#include "pimedian/median_networks.h"

#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

namespace m = vek::nettest::median;
using Ops = vek::nettest::ScalarOps<int>;
using Five = std::array<int, 5>;

// Every vector of five values in 0..4: all permutations of distinct values and all tie patterns.
template <class F> void forAllFives(F f) {
    // 3125 is 5^5, so the base-5 digits of `code`, lowest first, give each five-tuple exactly
    // once: code 7 becomes {2, 1, 0, 0, 0}.
    for (int code = 0; code < 3125; ++code) {
        Five v;
        for (int i = 0, c = code; i < 5; ++i, c /= 5)
            v[i] = c % 5;
        f(v);
    }
}

Five sorted(Five v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(MedianNetworks, SmallMediansAndColumnSorts) {
    forAllFives([](Five v) {
        const Five s = sorted(v);
        EXPECT_EQ(m::med5<Ops>(v[0], v[1], v[2], v[3], v[4]), s[2]);
        // The column sort works in place, so it gets copies and `v` stays in its input order for
        // the three-value checks.
        int a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
        m::sortColumn5<Ops>(a, b, c, d, e);
        EXPECT_EQ((Five{a, b, c, d, e}), s);
        // The first three digits run through all 125 triples, each met 25 times.
        std::array<int, 3> t{v[0], v[1], v[2]}, ts = t;
        std::sort(ts.begin(), ts.end());
        EXPECT_EQ(m::med3<Ops>(t[0], t[1], t[2]), ts[1]);
        m::sortColumn3<Ops>(t[0], t[1], t[2]);
        EXPECT_EQ(t, ts);
    });
}

// Lower/upper accumulators entering a row network: below, inside and above the row's values.
constexpr int kAcc[] = {-1, 0, 2, 4, 5};

TEST(MedianNetworks, RankRowCandidates) {
    forAllFives([](Five v) {
        const Five s = sorted(v); // s[0] smallest .. s[4] largest
        // 99 lies above every input, so the check against s[3] fails if row 0 leaves `lower` unset
        // or folds the old value in with a maximum.
        int lower = 99;
        EXPECT_EQ(m::rankRow0<Ops>(v[0], v[1], v[2], v[3], v[4], lower), s[4]);
        EXPECT_EQ(lower, s[3]);
        for (int l0 : kAcc)
            for (int u0 : kAcc) {
                // Row k returns s[4 - k], raises `lo` to the next smaller value and drops `up` to
                // the next larger. Row 1 is the exception: it overwrites `up` with s[4] whatever
                // came in. With values 0..4, l0 = 0 and u0 = 4, row 2 returns 2 and leaves lo = 1,
                // up = 3.
                int lo = l0, up = u0;
                EXPECT_EQ(m::rankRow1<Ops>(v[0], v[1], v[2], v[3], v[4], lo, up), s[3]);
                EXPECT_EQ(lo, std::max(l0, s[2]));
                EXPECT_EQ(up, s[4]);
                // The call before has changed both accumulators, so each row starts again from l0
                // and u0.
                lo = l0, up = u0;
                EXPECT_EQ(m::rankRow2<Ops>(v[0], v[1], v[2], v[3], v[4], lo, up), s[2]);
                EXPECT_EQ(lo, std::max(l0, s[1]));
                EXPECT_EQ(up, std::min(u0, s[3]));
                lo = l0, up = u0;
                EXPECT_EQ(m::rankRow3<Ops>(v[0], v[1], v[2], v[3], v[4], lo, up), s[1]);
                EXPECT_EQ(lo, std::max(l0, s[0]));
                EXPECT_EQ(up, std::min(u0, s[2]));
                up = u0;
                EXPECT_EQ(m::rankRow4<Ops>(v[0], v[1], v[2], v[3], v[4], up), s[0]);
                EXPECT_EQ(up, std::min(u0, s[1]));
            }
    });
}

TEST(MedianNetworks, MedianOfNineFromColumns) {
    vektest::Rng rng(9);
    for (int it = 0; it < 20000; ++it) {
        std::array<int, 9> v;
        for (int& x : v)
            x = rng.range(0, 3);
        std::array<int, 9> c = v;
        for (int k = 0; k < 3; ++k)
            m::sortColumn3<Ops>(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
        std::sort(v.begin(), v.end());
        // The arguments go by rank, not by column: the three column minima, then the middles, then
        // the maxima.
        ASSERT_EQ(m::med9Columns<Ops>(c[0], c[3], c[6], c[1], c[4], c[7], c[2], c[5], c[8]), v[4]);
    }
}

// 25 values with heavy ties and the full int range, columns in any order.
TEST(MedianNetworks, MedianOfTwentyFive) {
    vektest::Rng rng(25);
    for (int it = 0; it < 20000; ++it) {
        // Iterations cycle through three values (heavy ties), 26 values (some ties) and the whole
        // int range.
        const int range = it % 3 == 0 ? 3 : it % 3 == 1 ? 26 : 0;
        std::array<int, 25> v;
        for (int& x : v) // range 0: 32 random bits, the whole int range
            x = range ? rng.range(0, range - 1) : static_cast<int>(rng.next() << 8 ^ rng.next());
        std::array<int, 25> col = v;
        for (int k = 0; k < 5; ++k)
            m::sortColumn5<Ops>(col[5 * k], col[5 * k + 1], col[5 * k + 2], col[5 * k + 3], col[5 * k + 4]);
        // A shuffle of the column indices: the columns are sorted inside but stand in no order
        // among themselves, and the median must not depend on that.
        std::array<int, 5> order{0, 1, 2, 3, 4};
        for (int i = 4; i > 0; --i)
            std::swap(order[i], order[rng.range(0, i)]);
        // `i` is the rank within a column and `k` the shuffled column: with order[0] = 3, (2, 0)
        // reads col[17], the middle of column 3.
        const int got = m::med25<Ops>([&](int i, int k) { return col[5 * order[k] + i]; });
        std::sort(v.begin(), v.end());
        ASSERT_EQ(got, v[12]) << "iteration " << it;
    }
}

} // namespace
