// The shared kernel parts: band placement for every policy, lane min/max/sort2 winners, packing, windows.
#include "common/elem.h"
#include "common/random.h"
#include "common/variants.h"
#include "probes/shared_probe.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <omp.h>
#include <vector>

using namespace vektest;

namespace {

// Runs vector kernel probes and compares their results with plain scalar answers worked out here
// or written as literals. Each test picks its probe from a table by the current variant index, so
// one body serves every instantiated variant. The band tests hand the policy numbers below to the
// probes as plain ints and use the same numbers in a row-by-row reference split, so both sides
// must agree on them. The lane tests build operand arrays, receive min, max and sorted pairs in
// one output buffer, and compare bit patterns.
enum { RemainderLast = 0, RemainderFirst = 1, EvenStarts = 2 };

const auto probeBand = VEK_VARIANTS(probeBand);
const auto probeSeam = VEK_VARIANTS(probeSeam);
const auto probeForBands = VEK_VARIANTS(probeForBands);
const auto probeLanes = VEK_VARIANTS(probeLanes);
const auto probePack = VEK_VARIANTS(probePack);
const auto probeWindow = VEK_VARIANTS(probeWindow);

// A band with rows == 0 is empty, and its first can then equal the start of the next band.
struct Span {
    int first, rows;
};

// The bands written out row by row, as a reader would count them.
std::vector<Span> referenceBands(int h, int n, int policy) {
    std::vector<Span> out(n);
    // With fewer rows than threads q is 0. RemainderFirst then gives one row to each of the first
    // r threads, while the other two policies leave every row to the last thread.
    const int q = h / n, r = h % n;
    int at = 0;
    for (int t = 0; t < n; ++t) {
        int rows = q;
        if (policy == RemainderLast && t == n - 1) rows += r;
        if (policy == RemainderFirst && t < r) rows += 1;
        if (policy == EvenStarts) {
            // Integer division rounds the start down to an even row, and the last band runs to h
            // to pick up what is left. For h = 7, n = 4, q is 1, so the starts are 0, 0, 2, 2 and
            // the row counts 0, 2, 0, 5.
            const int start = (t * q) / 2 * 2;
            const int next = t == n - 1 ? h : ((t + 1) * q) / 2 * 2;
            out[t] = {start, next - start};
            continue;
        }
        out[t] = {at, rows};
        at += rows;
    }
    return out;
}

class SharedBands : public VariantTest {};

TEST_P(SharedBands, EveryPolicyMatchesTheRowCount) {
    const int heights[] = {0, 1, 2, 3, 7, 10, 63, 64, 65, 100, 1083};
    const int teams[] = {1, 2, 3, 4, 7, 13, 16, 128};
    for (int policy : {RemainderLast, RemainderFirst, EvenStarts})
        for (int h : heights)
            for (int n : teams) {
                const std::vector<Span> want = referenceBands(h, n, policy);
                int next = 0;
                for (int t = 0; t < n; ++t) {
                    // Starting at -1 makes a probe that writes nothing fail, since no expected
                    // first or row count is negative.
                    int first = -1, rows = -1;
                    probeBand[variant()](h, n, t, policy, &first, &rows);
                    SCOPED_TRACE(::testing::Message()
                                 << "policy " << policy << " h " << h << " n " << n << " t " << t);
                    EXPECT_EQ(first, want[t].first);
                    EXPECT_EQ(rows, want[t].rows);
                    // Contiguous, in thread order, ending at h.
                    if (rows > 0) {
                        EXPECT_EQ(first, next);
                        // Empty bands don't move this mark, so the next band with rows must begin
                        // exactly where the last such band ended.
                        next = first + rows;
                        if (policy == EvenStarts) {
                            EXPECT_EQ(first % 2, 0);
                        }
                    }
                }
                // Catches rows missing at the bottom. For h = 0 every band is empty and next stays
                // 0, which still matches.
                EXPECT_EQ(next, h) << "policy " << policy << " h " << h << " n " << n;
            }
}

TEST_P(SharedBands, KnownSplits) {
    int f = 0, r = 0;
    // Ten rows on four threads, remainder first: 3, 3, 2, 2 from rows 0, 3, 6, 8.
    const int wantFirst[] = {0, 3, 6, 8}, wantRows[] = {3, 3, 2, 2};
    for (int t = 0; t < 4; ++t) {
        probeBand[variant()](10, 4, t, RemainderFirst, &f, &r);
        EXPECT_EQ(f, wantFirst[t]);
        EXPECT_EQ(r, wantRows[t]);
    }
    // 100 rows on three threads, remainder last: 33, 33, 34.
    probeBand[variant()](100, 3, 2, RemainderLast, &f, &r);
    EXPECT_EQ(f, 66);
    EXPECT_EQ(r, 34);
    // 64 rows on 128 threads: the last thread takes them all.
    probeBand[variant()](64, 128, 127, RemainderLast, &f, &r);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(r, 64);
    // 1083 rows on 13 threads with even starts: q = 83, thread 1 starts on 82, not 83.
    probeBand[variant()](1083, 13, 1, EvenStarts, &f, &r);
    EXPECT_EQ(f, 82);
    EXPECT_EQ(r, 84);
    probeBand[variant()](1083, 13, 12, EvenStarts, &f, &r);
    EXPECT_EQ(f, 996);
    EXPECT_EQ(r, 87);
}

TEST_P(SharedBands, SeamRowBetweenTwoBands) {
    // After the height, the expected values read as first row and row count of the upper band, the
    // seam row, then first row and row count of the lower band. For height 12 that is 6 rows from
    // 0, seam row 6, and 5 rows from 7, so 6 + 1 + 5 = 12. Height 2 leaves the lower band empty.
    const int cases[][6] = {{11, 0, 5, 5, 6, 5}, {12, 0, 6, 6, 7, 5}, {2, 0, 1, 1, 2, 0}};
    for (const auto& c : cases) {
        int out[5];
        probeSeam[variant()](c[0], out);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[i], c[i + 1]) << "height " << c[0] << " field " << i;
    }
}

// Every row exactly once, in the bands of the count asked for; serial calls run one band, band 0.
TEST_P(SharedBands, RegionCoversEveryRowOnce) {
    // The last case asks for more threads than there are rows.
    const std::pair<int, int> cases[] = {
        {1083, 1}, {1083, 2}, {1083, 3}, {1083, omp_get_num_procs()}, {50, 64}};
    for (int policy : {RemainderLast, RemainderFirst, EvenStarts})
        for (auto [h, threads] : cases)
            for (int parallel : {0, 1}) {
                // Rows start with owner -1, which is no thread number, so a row that no band
                // visits fails the comparison below.
                std::vector<int> owner(h, -1);
                const int n = probeForBands[variant()](h, threads, parallel, policy, owner.data());
                SCOPED_TRACE(::testing::Message()
                             << "policy " << policy << " threads " << threads << " parallel " << parallel);
                EXPECT_EQ(n, parallel ? threads : 1);
                // The reference uses the returned count, not the requested one, so a serial call
                // expects band 0 to own all h rows.
                const std::vector<Span> want = referenceBands(h, n, policy);
                for (int t = 0; t < n; ++t)
                    for (int r = want[t].first; r < want[t].first + want[t].rows; ++r)
                        ASSERT_EQ(owner[r], t) << "row " << r;
            }
}

// GoogleTest runs TEST_P bodies only for instantiated suites, so a new fixture needs its own such
// line.
VEK_INSTANTIATE_VARIANTS(SharedBands);

// ---- lanes

// Plain definitions of the two rules: OrB returns b unless the comparison holds, OrA mirrors it.
template <class T> T refMin(T a, T b, bool winsA) {
    // A comparison with NaN is false, so the fallback operand is returned. With a = NaN and b = 2
    // this gives NaN, while the other rule gives 2.
    if (winsA) return b < a ? b : a;
    return a < b ? a : b;
}
template <class T> T refMax(T a, T b, bool winsA) {
    if (winsA) return b > a ? b : a;
    return a > b ? a : b;
}

// The type code has to name the same element type as T, because T shapes the buffers and the
// expected values while the code tells the probe what to run.
template <class T> void checkLanes(int variant, int type) {
    const std::vector<T> sv = specialValues<T>();
    // Every ordered pair of special values, padded to a whole number of 16-byte registers.
    std::vector<T> a, b;
    for (T x : sv)
        for (T y : sv) {
            a.push_back(x);
            b.push_back(y);
        }
    const size_t lanes = 16 / sizeof(T);
    // Five special values would give 25 pairs, and floats with 4 lanes would pad them to 28. The
    // filler is itself an ordinary pair and is checked like the rest; it needs at least two
    // special values.
    while (a.size() % lanes) {
        a.push_back(sv[0]);
        b.push_back(sv[1]);
    }
    const int n = static_cast<int>(a.size());
    for (int winsA : {0, 1})
        for (int vector : {0, 1}) {
            // Four blocks of n results lie end to end: min, max, sort2 low, sort2 high.
            std::vector<T> out(4 * n);
            probeLanes[variant](type, winsA, vector, a.data(), b.data(), out.data(), n);
            for (int i = 0; i < n; ++i) {
                const T mn = refMin(a[i], b[i], winsA), mx = refMax(a[i], b[i], winsA);
                // The unary plus promotes byte elements to int, so they print as numbers, not
                // characters.
                SCOPED_TRACE(::testing::Message() << "type " << type << " winsA " << winsA << " vector "
                                                  << vector << " a " << +a[i] << " b " << +b[i]);
                // Bits are compared because == would reject a matching NaN and accept +0 in place
                // of -0.
                EXPECT_TRUE(sameBits(out[i], mn)) << "min " << +out[i];
                EXPECT_TRUE(sameBits(out[n + i], mx)) << "max " << +out[n + i];
                EXPECT_TRUE(sameBits(out[2 * n + i], mn)) << "sort2 low";
                EXPECT_TRUE(sameBits(out[3 * n + i], mx)) << "sort2 high";
            }
        }
}

class SharedLanes : public VariantTest {};

TEST_P(SharedLanes, WinnersOnNaNAndEqualValuesFollowTheirNames) {
    checkLanes<Vek8u>(variant(), 0);
    checkLanes<Vek16s>(variant(), 1);
    checkLanes<Vek16u>(variant(), 2);
    checkLanes<Vek32f>(variant(), 3);
}

// The two rules really differ for floats: a NaN and a signed zero pick opposite operands.
TEST_P(SharedLanes, FloatRulesDiffer) {
    // The low payload bit marks this NaN, so the checks show that the operand itself came through
    // and not a default quiet NaN.
    const float nan = floatOf(0x7FC00001u);
    alignas(16) float a[4] = {nan, -0.0f, 1.0f, 0.0f}, b[4] = {2.0f, 0.0f, nan, -0.0f};
    for (int vector : {0, 1}) {
        float outB[16], outA[16];
        probeLanes[variant()](3, 0, vector, a, b, outB, 4);
        probeLanes[variant()](3, 1, vector, a, b, outA, 4);
        EXPECT_EQ(bitsOf(outB[0]), bitsOf(2.0f));
        EXPECT_EQ(bitsOf(outA[0]), 0x7FC00001u);
        EXPECT_EQ(bitsOf(outB[1]), bitsOf(0.0f));
        EXPECT_EQ(bitsOf(outA[1]), bitsOf(-0.0f));
        // Offset 4 is the start of the max block. In lane 2, 1 > NaN is false, so OrB returns b,
        // the NaN, and OrA returns a, the 1.
        EXPECT_EQ(bitsOf(outB[4 + 2]), 0x7FC00001u);
        EXPECT_EQ(bitsOf(outA[4 + 2]), bitsOf(1.0f));
        EXPECT_EQ(bitsOf(outB[4 + 3]), bitsOf(-0.0f));
        EXPECT_EQ(bitsOf(outA[4 + 3]), bitsOf(0.0f));
    }
}

TEST_P(SharedLanes, PackingSaturates) {
    // The inputs sit on both sides of the 16-bit limits. Plain truncation would turn 65536 into 0
    // and -70000 into -4464, and 32768 fits the unsigned result but must clamp to 32767 in the
    // signed one.
    const int in[8] = {-70000, -1, 0, 1, 32767, 32768, 65535, 65536};
    const Vek16u want16u[8] = {0, 0, 0, 1, 32767, 32768, 65535, 65535};
    const Vek16s want16s[8] = {-32768, -1, 0, 1, 32767, 32767, 32767, 32767};
    Vek16u o16u[8];
    Vek16s o16s[8];
    probePack[variant()](in, o16u, o16s);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(o16u[i], want16u[i]) << in[i];
        EXPECT_EQ(o16s[i], want16s[i]) << in[i];
    }
}

TEST_P(SharedLanes, WindowRowsAroundTheAnchor) {
    // Six rows of 5 bytes, step 5: row r starts with the value r.
    Vek8u img[30] = {};
    for (int r = 0; r < 6; ++r)
        img[5 * r] = static_cast<Vek8u>(r);
    Vek8u out[6];
    probeWindow[variant()](img, 5, 2, out);
    // The first three values are rows 1 to 3 around anchor row 2, and the next three are the same
    // window one row further down. Bytes outside the first column are 0, a value not expected
    // here, so reading a wrong column fails.
    const Vek8u want[6] = {1, 2, 3, 2, 3, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
}

VEK_INSTANTIATE_VARIANTS(SharedLanes);

} // namespace
