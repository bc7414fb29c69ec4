// Image and vector division (8u, 16s, 16u, 32f) and their kernels, in every variant, against the exact
// reference: the quotient x 2^-s rounded half to even and saturated, the IEEE quotient for 32f.
#include "common/div_ref.h"
#include "common/guarded.h"
#include "common/threads.h"
#include "common/variants.h"

#include "psdiv/psdiv.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <omp.h>

using namespace vektest;
using divref::bits;
using divref::f32;
using divref::scaled;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The parameters run divisor first, dividend second, in the order of the library's own arguments,
// while scaled() takes the dividend first. Swapping them here would still compile and silently
// test the inverse quotient.
Vek8u ref8u(Vek8u d, Vek8u n, int s) {
    // A zero divisor is answered before any scaling, so its result does not depend on s: 3 / 0 is
    // 255 and 0 / 0 is 0. Otherwise 7 / 2 at s = 0 is 3.5 and rounds to the even 4, while 5 / 2 =
    // 2.5 rounds to 2.
    return d == 0 ? (n ? 255 : 0) : static_cast<Vek8u>(scaled(n, d, s, 0, 255));
}
Vek16s ref16s(Vek16s d, Vek16s n, int s) {
    // The dividend's sign chooses the saturation limit, and 0 / 0 gives 0. This is settled before
    // scaled() because it holds for any s.
    if (d == 0) return n > 0 ? 32767 : n < 0 ? -32768 : 0;
    return static_cast<Vek16s>(scaled(n, d, s, -32768, 32767));
}
Vek16u ref16u(Vek16u d, Vek16u n, int s) {
    return d == 0 ? (n ? 65535 : 0) : static_cast<Vek16u>(scaled(n, d, s, 0, 65535));
}
// The zero-divisor NaN is 0xFFC00000 in mx and 0x7FC00000 in the SIMD builds.
float ref32f(float d, float n, int variant) {
    // The comparison is also true for -0.0f, so the sign of a zero divisor is ignored: 1 / -0 is
    // expected as +infinity, not -infinity. A NaN dividend fails both sign tests and therefore
    // ends at the fixed NaN, just like 0 / 0.
    if (d == 0.0f) return n > 0 ? kInf : n < 0 ? -kInf : f32(variant == 0 ? 0xFFC00000u : 0x7FC00000u);
    return divref::ieee32(n, d);
}
// Bit equality, except that a NaN of ordinary division may carry any payload.
bool same32f(float got, float want, float d) {
    // With a zero divisor the NaN has one prescribed pattern, so that case falls through to the
    // bit comparison. Comparing bits also tells +0 from -0, which == would not. A NaN divisor
    // counts as nonzero here, so its result may be any NaN.
    if (d != 0.0f && std::isnan(want)) return std::isnan(got);
    return bits(got) == bits(want);
}

using Div8 = VekStatus (*)(const Vek8u*, int, const Vek8u*, int, Vek8u*, int, VekImageSize, int);
using Div16s = VekStatus (*)(const Vek16s*, int, const Vek16s*, int, Vek16s*, int, VekImageSize, int);
using Div16u = VekStatus (*)(const Vek16u*, int, const Vek16u*, int, Vek16u*, int, VekImageSize, int);
using Div32f = VekStatus (*)(const Vek32f*, int, const Vek32f*, int, Vek32f*, int, VekImageSize);

// One element through the image function of variant v.
struct One {
    // Index into the table that VEK_VARIANTS builds; index 0 is mx.
    int v;
    // Status of the latest call. Each call overwrites it, so a test has to check it before the
    // next division.
    VekStatus st = 0;
    Vek8u u8(Vek8u d, Vek8u n, int s) {
        // The destination starts at a value that none of the listed 8u cases expects, so a call
        // that writes nothing fails the comparison instead of passing by luck. The other three
        // methods preset theirs in the same way.
        Vek8u r = 0x77;
        st = VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](&d, 1, &n, 1, &r, 1, {1, 1}, s);
        return r;
    }
    Vek16s s16(Vek16s d, Vek16s n, int s) {
        Vek16s r = 0x777;
        // Steps are in bytes, hence 2 for one 16-bit element and 4 for one float below, where the
        // 8u call passes 1.
        st = VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v](&d, 2, &n, 2, &r, 2, {1, 1}, s);
        return r;
    }
    Vek16u u16(Vek16u d, Vek16u n, int s) {
        Vek16u r = 0x777;
        st = VEK_VARIANTS(vekiDiv_16u_C1RSfs)[v](&d, 2, &n, 2, &r, 2, {1, 1}, s);
        return r;
    }
    float f(float d, float n) {
        float r = 7.0f;
        st = VEK_VARIANTS(vekiDiv_32f_C1R)[v](&d, 4, &n, 4, &r, 4, {1, 1});
        return r;
    }
};

// Runs the image functions through VEK_VARIANTS, so mx is covered as well as the SIMD builds. The
// fixtures for the bare kernels come further down.
class Div : public VariantTest {};

// The entries sit on rounding and saturation edges. At s = 8, 128 / 256 is exactly 0.5 and goes to
// the even 0, while 129 / 256 goes to 1. At s = -15, 1 / 255 becomes 32768 / 255 = 128.502 and
// rounds to 129; at s = -16 it is 65536 / 255 = 257 and saturates to 255.
TEST_P(Div, ListedValues8u) {
    struct C {
        // Each row reads scale, divisor, dividend, expected quotient: {0, 2, 7, 4} means 7 / 2 =
        // 3.5, rounded to 4.
        int s, d, n, q;
    } cases[] = {{0, 2, 7, 4},   {0, 2, 5, 2},       {0, 2, 3, 2},       {0, 2, 1, 0},       {0, 0, 255, 255},
                 {0, 0, 0, 0},   {8, 1, 255, 1},     {8, 1, 128, 0},     {8, 1, 129, 1},     {9, 1, 255, 0},
                 {9, 0, 3, 255}, {-15, 255, 1, 129}, {-15, 255, 2, 255}, {-16, 255, 1, 255}, {-16, 7, 0, 0},
                 {-16, 0, 0, 0}, {-15, 1, 255, 255}, {0, 6, 9, 2},       {0, 6, 15, 2},      {1, 3, 9, 2}};
    One o{variant()};
    for (const C& c : cases) {
        EXPECT_EQ(o.u8(static_cast<Vek8u>(c.d), static_cast<Vek8u>(c.n), c.s), c.q)
            << c.n << " / " << c.d << " s=" << c.s;
        // A zero divisor is a warning, not a refusal: the value checked just above has been
        // written even though the status is not vekStsNoErr.
        EXPECT_EQ(o.st, c.d == 0 ? vekStsDivByZero : vekStsNoErr);
    }
}

// The signed edges differ on the two sides. At s = -30, 1 / 32767 scales to about 32769 and is cut
// to 32767, but 1 / -32768 is exactly -32768 and fits. At s = 16, -32768 / 65536 is -0.5 and
// rounds to 0. The scales -200 and 200 check that the results stay the same far outside the useful
// range.
TEST_P(Div, ListedValues16s) {
    struct C {
        int s, d, n, q;
    } cases[] = {
        {0, -1, -32768, 32767}, {0, -2, 7, -4},           {0, -2, 5, -2},       {0, 0, -1, -32768},
        {15, 1, 16384, 0},      {15, 1, 32767, 1},        {15, 1, -32768, -1},  {16, 1, -32768, 0},
        {-30, 32767, 1, 32767}, {-30, -32768, 1, -32768}, {-31, -5, 1, -32768}, {-31, 7, 0, 0},
        {-31, 0, -3, -32768},   {-200, -5, 1, -32768},    {-200, 7, 0, 0},      {-200, 0, -3, -32768},
        {-6, 1, 1, 64},         {-6, 3, 1, 21},           {-5, 1, 2, 64},       {15, 0, 5, 32767},
        {15, -7, 0, 0},         {-30, 1, -32768, -32768}, {0, 1000, 11499, 11}, {200, 0, 5, 32767}};
    One o{variant()};
    for (const C& c : cases) {
        EXPECT_EQ(o.s16(static_cast<Vek16s>(c.d), static_cast<Vek16s>(c.n), c.s), c.q)
            << c.n << " / " << c.d << " s=" << c.s;
        EXPECT_EQ(o.st, c.d == 0 ? vekStsDivByZero : vekStsNoErr);
    }
}

// Several quotients miss a tie by very little. At s = -31, 1 / 65535 is 2^31 / 65535 =
// 32768.5000076 and must round up to 32769, and 32768 / 65535 = 0.5000076 must give 1. An
// approximation that loses those last digits would see a tie and pick the even neighbour.
TEST_P(Div, ListedValues16u) {
    struct C {
        int s, d, n, q;
    } cases[] = {{0, 2, 7, 4},      {0, 2, 5, 2},           {0, 1, 65535, 65535},   {0, 0, 1, 65535},
                 {0, 0, 0, 0},      {16, 1, 65535, 1},      {16, 1, 32768, 0},      {16, 1, 32769, 1},
                 {17, 1, 65535, 0}, {-31, 65535, 2, 65535}, {-31, 65535, 1, 32769}, {-32, 65535, 1, 65535},
                 {-32, 0, 0, 0},    {0, 65535, 32768, 1},   {0, 6, 9, 2},           {0, 6, 15, 2}};
    One o{variant()};
    for (const C& c : cases) {
        EXPECT_EQ(o.u16(static_cast<Vek16u>(c.d), static_cast<Vek16u>(c.n), c.s), c.q)
            << c.n << " / " << c.d << " s=" << c.s;
        EXPECT_EQ(o.st, c.d == 0 ? vekStsDivByZero : vekStsNoErr);
    }
}

// The subnormal entries fail if operands or results are flushed to zero: 1e-40 / 1e-40 must be 1,
// and 1e-40 / 2 must be the subnormal 5e-41. The 3e38 entry must give exactly 1 although the
// reciprocal of 3e38 is itself subnormal.
TEST_P(Div, ListedValues32f) {
    const uint32_t zeroNaN = variant() == 0 ? 0xFFC00000u : 0x7FC00000u;
    struct C {
        float d, n;
        uint32_t q;
    } cases[] = {{0.0f, 1.0f, bits(kInf)},     {-0.0f, -1.0f, bits(-kInf)},  {0.0f, 0.0f, zeroNaN},
                 {-0.0f, kNaN, zeroNaN},       {-0.0f, 1.0f, bits(kInf)},    {3e38f, 3e38f, bits(1.0f)},
                 {kInf, 1.0f, bits(0.0f)},     {-kInf, 1.0f, bits(-0.0f)},   {1e-40f, 1.0f, bits(kInf)},
                 {1e-40f, 1e-40f, bits(1.0f)}, {2.0f, 1e-40f, bits(5e-41f)}, {0.0f, kInf, bits(kInf)}};
    One o{variant()};
    for (const C& c : cases) {
        EXPECT_EQ(bits(o.f(c.d, c.n)), c.q) << c.n << " / " << c.d;
        EXPECT_EQ(o.st, c.d == 0.0f ? vekStsDivByZero : vekStsNoErr);
    }
    // A NaN from a nonzero divisor has no fixed pattern, so these two cases cannot go in the
    // table, which compares bits. A NaN divisor is not a zero divisor and must not raise the
    // warning.
    EXPECT_TRUE(std::isnan(o.f(kNaN, 1.0f)));
    EXPECT_EQ(o.st, vekStsNoErr);
    EXPECT_TRUE(std::isnan(o.f(kInf, kInf)));
}

// The extreme scale factors take the closed rules without forming -s.
TEST_P(Div, ExtremeScaleFactors) {
    One o{variant()};
    // Negating INT_MIN overflows an int, so code that computes 2^-s by way of -s would break on
    // the first value.
    for (int s : {INT_MIN, INT_MAX}) {
        // A negative s scales up, so 1 / 3 times 2^-s passes the upper limit and saturates; with
        // INT_MAX the same quotient shrinks to 0. The zero-divisor results below are the same for
        // both.
        const bool up = s < 0;
        EXPECT_EQ(o.u8(3, 1, s), up ? 255 : 0);
        EXPECT_EQ(o.u8(0, 1, s), 255);
        EXPECT_EQ(o.st, vekStsDivByZero);
        EXPECT_EQ(o.s16(-3, 1, s), up ? -32768 : 0);
        EXPECT_EQ(o.s16(0, -1, s), -32768);
        EXPECT_EQ(o.st, vekStsDivByZero);
        EXPECT_EQ(o.u16(3, 1, s), up ? 65535 : 0);
        EXPECT_EQ(o.u16(0, 0, s), 0);
        EXPECT_EQ(o.st, vekStsDivByZero);
    }
}

// Every pair of 8u operands at every scale factor around and inside the arithmetic's range: all ties
// and every class boundary.
TEST_P(Div, Every8uPair) {
    // The destination rows are 259 bytes apart for 256 pixels, so the rows start at changing
    // alignments and the gap between them can show stray writes.
    GuardedImage<Vek8u> d(256, 256, 0, 1), n(256, 256, 0, 1), out(256, 256, 259, 1);
    // The divisor is the row number and the dividend the column number, so one call covers all
    // 65536 pairs. Row 0 holds the zero divisors, which is why the call must return the warning at
    // each scale.
    d.fill([](int, int y) { return y; });
    n.fill([](int x, int) { return x; });
    // Both ends go past the point where 8u results stop varying. For nonzero operands, s = 9 gives
    // at most 255 / 512, which rounds to 0, and s = -16 gives at least 65536 / 255 = 257, which
    // saturates.
    for (int s = -17; s <= 10; ++s) {
        ASSERT_EQ(VEK_VARIANTS(vekiDiv_8u_C1RSfs)[variant()](d.origin(), d.step(), n.origin(), n.step(),
                                                             out.origin(), out.step(), {256, 256}, s),
                  vekStsDivByZero);
        // Counts all mismatches of one scale but prints just the first five, since a broken scale
        // could otherwise report thousands. The assertion after the loops then stops the test at
        // that scale.
        int bad = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (out.at(x, y) != ref8u(static_cast<Vek8u>(y), static_cast<Vek8u>(x), s) && bad++ < 5)
                    ADD_FAILURE() << x << " / " << y << " s=" << s << ": " << int(out.at(x, y));
        ASSERT_EQ(bad, 0);
        ASSERT_TRUE(out.canaryIntact());
    }
}

// Operand pairs whose scaled quotient is exactly k + 1/2, for the scale factor s, within lo..hi.
template <class T> std::vector<std::pair<T, T>> ties(int s, long long lo, long long hi) {
    std::vector<std::pair<T, T>> out; // (divisor, dividend)
    // Numerator and denominator of fractions that end in one half, such as 9 / 6 = 1.5 and 15 / 6
    // = 2.5. Both parities of the whole part occur, so rounding half up (2.5 to 3) and truncation
    // (3.5 to 3) are each caught.
    const long long ratios[][2] = {{7, 2}, {5, 2},  {9, 6},  {15, 6}, {1, 2},
                                   {3, 2}, {-7, 2}, {5, -2}, {-9, -6}};
    // The factor m runs through the powers of three up to 2187. It cancels in the quotient, so the
    // tie stays exact while the operands grow.
    for (const auto& r : ratios)
        for (long long m = 1; m <= 4096; m *= 3) {
            // s >= 0: n = p m 2^s, d = q m; s < 0: n = p m, d = q m 2^-s.
            const long long n = s >= 0 && s < 40 ? r[0] * m * (1LL << s) : r[0] * m;
            // Example: for 7 / 2 with m = 1 and s = -3, n = 7 and d = 2 x 8 = 16, and 7 / 16 x 8 =
            // 3.5. The bound of 40 keeps the shift and the product well inside 64 bits.
            const long long d = s < 0 && s > -40 ? r[1] * m * (1LL << -s) : r[1] * m;
            // Beyond |s| = 40 the operands above were left unscaled and are not ties, although
            // they could still fit the type, so they need their own exclusion. The range test must
            // come before the cast to T, which would wrap; with lo = 0 it also drops the negative
            // ratios for unsigned types.
            if ((s >= 40 || s <= -40) || n < lo || n > hi || d < lo || d > hi) continue;
            out.emplace_back(static_cast<T>(d), static_cast<T>(n));
        }
    // A second family with larger quotients. The step 997 is odd, so successive k alternate
    // between even, where the tie rounds to k, and odd, where it rounds to k + 1.
    for (long long k = -40000; k <= 40000; k += 997) {
        // n = (2k + 1) d 2^(s-1) with d carrying 2^(1-s) when s <= 0.
        for (long long odd = 1; odd <= 9; odd += 2) {
            // Example with k = -120, odd = 1 and s = -2: d = 1 << 3 = 8 and n = -239, so -239 / 8
            // x 4 = -119.5, which is k + 1/2. The common odd factor in n and d cancels.
            long long d = odd, n = 2 * k + 1;
            if (s >= 1 && s < 30)
                n = n * d * (1LL << (s - 1));
            else if (s <= 0 && 1 - s < 16)
                d = odd << (1 - s), n = n * odd;
            else
                continue;
            if (n < lo || n > hi || d < lo || d > hi) continue;
            out.emplace_back(static_cast<T>(d), static_cast<T>(n));
        }
    }
    // The list can be empty. At s = -15 the smallest divisor would be 2 x 2^15 = 65536, beyond
    // even 16u, so a caller that indexes the list has to test for that first.
    return out;
}

// Random operands at every scale factor across and beyond the classes, ties mixed in, through images
// with odd steps whose sources end at an inaccessible page.
template <class T, class F, class R>
void randomImages(F div, R ref, int sLo, int sHi, long long lo, long long hi, uint64_t seed) {
    divref::Rng rng(seed);
    for (int s = sLo; s <= sHi; ++s) {
        // Widths of 1 to 70 produce rows shorter than a vector as well as rows with several blocks
        // and a remainder.
        const int w = 1 + static_cast<int>(rng.next() % 70), h = 1 + static_cast<int>(rng.next() % 5);
        // The source steps exceed the row by 0, 2 or 4 bytes, chosen separately for each source.
        // The padding is even so that 16-bit elements stay aligned.
        GuardedImage<T> d(w, h, static_cast<int>(w * sizeof(T) + 2 * (rng.next() % 3))),
            n(w, h, static_cast<int>(w * sizeof(T) + 2 * (rng.next() % 3))), out(w, h, 0, 2);
        std::vector<std::pair<T, T>> tie = ties<T>(s, lo, hi);
        // Draws one operand. About a quarter of the draws come from the tie list and a sixteenth
        // are forced to zero; the rest have a random bit length.
        const auto pick = [&](int x, int y, bool divisor) -> T {
            const uint32_t r = rng.next();
            // Divisor and dividend at one position use the same tie index, so they form a real tie
            // when both draws choose the list. When just one does, it is paired with an unrelated
            // operand.
            const size_t at = static_cast<size_t>(y * w + x);
            if (!tie.empty() && (r & 3) == 0)
                return divisor ? tie[at % tie.size()].first : tie[at % tie.size()].second;
            if ((r & 15) == 1) return 0;
            // Small magnitudes more often, so that every quotient size occurs.
            const int bitsWanted = static_cast<int>((r >> 4) % 17);
            // The mask keeps 0 to 16 low bits, so zero can also come from here, and the magnitude
            // reaches at most 65535. Bit 9 of r chooses the sign.
            const long long v =
                static_cast<long long>(rng.next() & ((1u << bitsWanted) - 1)) * ((r >> 9) & 1 ? -1 : 1);
            // Clamping before the cast keeps a value from wrapping: for 16s, 40000 becomes 32767
            // and not a negative number. For unsigned types each negative draw becomes 0, so they
            // see many more zero operands than the signed type.
            return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
        };
        // Operands are drawn into plain vectors first, so that a divisor and its dividend can be
        // replaced together; the images are then filled from them, and the reference reads the
        // vectors.
        std::vector<T> dv, nv;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                dv.push_back(pick(x, y, true));
                nv.push_back(pick(x, y, false));
                // Independent draws seldom both pick the tie list, so about a quarter of the
                // pixels are overwritten with a complete pair. The zero search has to come after
                // this, because a pair can replace a zero divisor.
                if (!tie.empty() && (rng.next() & 3) == 0) {
                    const auto& t = tie[rng.next() % tie.size()];
                    dv.back() = t.first;
                    nv.back() = t.second;
                }
            }
        d.fill([&](int x, int y) { return dv[static_cast<size_t>(y * w + x)]; });
        n.fill([&](int x, int y) { return nv[static_cast<size_t>(y * w + x)]; });
        // Zeros fall at random, and a small image may have none, so the expected status is worked
        // out from the actual divisors.
        bool anyZero = false;
        for (T v : dv)
            anyZero |= v == 0;
        const VekStatus st =
            div(d.origin(), d.step(), n.origin(), n.step(), out.origin(), out.step(), VekImageSize{w, h}, s);
        ASSERT_EQ(st, anyZero ? vekStsDivByZero : vekStsNoErr) << "s=" << s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(y * w + x);
                // A fatal assertion leaves just this helper, so the repeats in the calling test
                // still run and may report failures of their own.
                ASSERT_EQ(out.at(x, y), ref(dv[at], nv[at], s))
                    << nv[at] << " / " << dv[at] << " s=" << s << " w=" << w << " x=" << x;
            }
        ASSERT_TRUE(out.canaryIntact());
    }
}

// The range -33..18 passes both ends where 16s results become fixed. At s = 16 the largest
// magnitude is 32768 / 65536 = 0.5, which rounds to 0; at s = -31 the smallest nonzero one is 2^31
// / 32768 = 65536, which saturates.
TEST_P(Div, Random16s) {
    for (int rep = 0; rep < 4; ++rep)
        randomImages<Vek16s>(VEK_VARIANTS(vekiDiv_16s_C1RSfs)[variant()], ref16s, -33, 18, -32768, 32767,
                             11 + rep);
    // Scales far below the useful range: a nonzero dividend saturates by the sign of the quotient,
    // and zero stays 0. The tie list is empty here, so all operands come from the random branch.
    randomImages<Vek16s>(VEK_VARIANTS(vekiDiv_16s_C1RSfs)[variant()], ref16s, -300, -250, -32768, 32767, 5);
}

TEST_P(Div, Random16u) {
    for (int rep = 0; rep < 4; ++rep)
        randomImages<Vek16u>(VEK_VARIANTS(vekiDiv_16u_C1RSfs)[variant()], ref16u, -34, 19, 0, 65535,
                             21 + rep);
    // At 100 and above a nonzero divisor gives 0, while a zero divisor must still give 65535 for a
    // nonzero dividend.
    randomImages<Vek16u>(VEK_VARIANTS(vekiDiv_16u_C1RSfs)[variant()], ref16u, 100, 140, 0, 65535, 6);
}

TEST_P(Div, Random8u) {
    for (int rep = 0; rep < 2; ++rep)
        randomImages<Vek8u>(VEK_VARIANTS(vekiDiv_8u_C1RSfs)[variant()], ref8u, -20, 12, 0, 255, 31 + rep);
}

// Ties at every scale factor where the type can express them.
TEST_P(Div, TiesAtEveryScale) {
    // One element per call, so a failure names the exact pair, without neighbours in the same
    // vector that could influence it.
    One o{variant()};
    // Ties exist in 8u for s = -6 to 7: 1 / 128 x 64 and 128 / 2 / 128 are both 0.5, and one step
    // further an operand no longer fits. At the outer scales the inner loop has nothing to do.
    for (int s = -16; s <= 9; ++s)
        for (const auto& t : ties<Vek8u>(s, 0, 255))
            ASSERT_EQ(o.u8(t.first, t.second, s), ref8u(t.first, t.second, s))
                << int(t.second) << "/" << int(t.first);
    for (int s = -31; s <= 16; ++s)
        for (const auto& t : ties<Vek16s>(s, -32768, 32767))
            ASSERT_EQ(o.s16(t.first, t.second, s), ref16s(t.first, t.second, s))
                << t.second << "/" << t.first << " s=" << s;
    for (int s = -32; s <= 17; ++s)
        for (const auto& t : ties<Vek16u>(s, 0, 65535))
            ASSERT_EQ(o.u16(t.first, t.second, s), ref16u(t.first, t.second, s))
                << t.second << "/" << t.first << " s=" << s;
}

TEST_P(Div, Random32f) {
    // Both zeros, the infinities, a NaN, values near the overflow limit, the smallest normal
    // number and subnormals down to 1e-45. Random bit patterns would hardly ever hit these.
    const float special[] = {0.0f,   -0.0f,           kInf,    -kInf, kNaN,  3e38f, -3e38f, 1e-40f, -1e-40f,
                             1e-45f, 1.17549435e-38f, 8.5e37f, 1.0f,  -1.0f, 3.0f};
    divref::Rng rng(41);
    for (int rep = 0; rep < 30; ++rep) {
        const int w = 1 + static_cast<int>(rng.next() % 80), h = 1 + static_cast<int>(rng.next() % 4);
        GuardedImage<float> d(w, h, 4 * w + 4 * static_cast<int>(rng.next() % 3)), n(w, h), out(w, h, 0, 1);
        const auto gen = [&](int, int) {
            const uint32_t r = rng.next();
            // One draw in eight takes a special value. The index uses the bits above the three
            // just tested; reusing those, which are zero here, would restrict the choice.
            if ((r & 7) == 0) return special[(r >> 3) % (sizeof special / sizeof special[0])];
            // Any finite pattern: normal, subnormal, extreme exponents.
            float f = f32((r << 7) ^ rng.next());
            // A random pattern may be an infinity or a NaN. Those are replaced by 1.5, so they
            // enter through the special list alone.
            return std::isfinite(f) ? f : 1.5f;
        };
        d.fill(gen);
        n.fill(gen);
        // -0.0f compares equal to 0.0f and so counts as a zero divisor, while a NaN does not. The
        // library's warning must follow the same rule.
        bool anyZero = false;
        for (float v : d.pixels())
            anyZero |= v == 0.0f;
        ASSERT_EQ(VEK_VARIANTS(vekiDiv_32f_C1R)[variant()](d.origin(), d.step(), n.origin(), n.step(),
                                                           out.origin(), out.step(), {w, h}),
                  anyZero ? vekStsDivByZero : vekStsNoErr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(same32f(out.at(x, y), ref32f(d.at(x, y), n.at(x, y), variant()), d.at(x, y)))
                    << n.at(x, y) << " / " << d.at(x, y) << " gave " << out.at(x, y);
        ASSERT_TRUE(out.canaryIntact());
    }
}

// A zero divisor (with dividends 0, positive, negative) in every scale class: the class's value and the
// warning; the same row without it: no warning.
TEST_P(Div, ZeroDivisorInEveryClass) {
    const int v = variant();
    // The outer scales lie where nonzero quotients are fixed (all 255 at -16, all 0 at 9), the
    // others where they must be computed. A shortcut for the fixed scales must still look for zero
    // divisors.
    for (int s : {-16, -15, 0, 8, 9}) {
        Vek8u d[4] = {0, 0, 3, 1}, n[4] = {0, 200, 9, 200}, r[4];
        EXPECT_EQ(VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](d, 4, n, 4, r, 4, {4, 1}, s), vekStsDivByZero) << s;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], ref8u(d[i], n[i], s)) << s << " " << i;
        // Starting at the third element skips both zero divisors and leaves 9 / 3 and 200 / 1. The
        // steps shrink to 2 bytes, the length of the shorter row.
        EXPECT_EQ(VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](d + 2, 2, n + 2, 2, r, 2, {2, 1}, s), vekStsNoErr);
    }
    for (int s : {-31, -30, -6, -5, 0, 15, 16}) {
        // Three zero divisors, with dividends 0, 300 and -300, reach all three results: 0, 32767
        // and -32768. At s = -31 the two ordinary pairs saturate in opposite directions, since 200
        // / -1 is negative.
        Vek16s d[5] = {0, 0, 0, 3, -1}, n[5] = {0, 300, -300, 9, 200}, r[5];
        EXPECT_EQ(VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v](d, 10, n, 10, r, 10, {5, 1}, s), vekStsDivByZero) << s;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(r[i], ref16s(d[i], n[i], s)) << s << " " << i;
        EXPECT_EQ(VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v](d + 3, 4, n + 3, 4, r, 4, {2, 1}, s), vekStsNoErr);
    }
    for (int s : {-32, -31, -5, -4, 0, 16, 17}) {
        Vek16u d[4] = {0, 0, 3, 1}, n[4] = {0, 300, 9, 60000}, r[4];
        EXPECT_EQ(VEK_VARIANTS(vekiDiv_16u_C1RSfs)[v](d, 8, n, 8, r, 8, {4, 1}, s), vekStsDivByZero) << s;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], ref16u(d[i], n[i], s)) << s << " " << i;
        EXPECT_EQ(VEK_VARIANTS(vekiDiv_16u_C1RSfs)[v](d + 2, 4, n + 2, 4, r, 4, {2, 1}, s), vekStsNoErr);
    }
}

// The only zero divisor in the last row: every row written, the warning returned.
TEST_P(Div, ZeroDivisorInLastRowOnly) {
    const int v = variant(), w = 37, h = 4;
    // Scale 0 computes quotients, 17 makes the nonzero divisors give 0, and -40 saturates them.
    // The warning has to survive the row loop in all three situations.
    for (int s : {0, 17, -40}) {
        GuardedImage<Vek16u> d(w, h), n(w, h), out(w, h, 0, 1);
        // The other divisors are 1 + x and never zero. The single zero is the very last pixel,
        // where a row of 37 leaves a remainder after blocks of eight or sixteen.
        d.fill([&](int x, int y) { return y == h - 1 && x == w - 1 ? 0 : 1 + x; });
        n.fill([](int x, int y) { return 1000 * y + x; });
        ASSERT_EQ(VEK_VARIANTS(vekiDiv_16u_C1RSfs)[v](d.origin(), d.step(), n.origin(), n.step(),
                                                      out.origin(), out.step(), {w, h}, s),
                  vekStsDivByZero);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out.at(x, y), ref16u(d.at(x, y), n.at(x, y), s));
    }
    GuardedImage<Vek8u> d(w, h), n(w, h), out(w, h, 0, 1);
    // Here the zero is the sixth pixel of the last row, near its start rather than at its end. Its
    // dividend is 5, so 255 is expected there.
    d.fill([&](int x, int y) { return y == h - 1 && x == 5 ? 0 : 2; });
    n.fill([](int x, int) { return x; });
    ASSERT_EQ(VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](d.origin(), d.step(), n.origin(), n.step(), out.origin(),
                                                 out.step(), {w, h}, 0),
              vekStsDivByZero);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(out.at(x, y), ref8u(d.at(x, y), n.at(x, y), 0));
}

TEST_P(Div, ArgumentChecks) {
    const int v = variant();
    // The destinations are preset to 9 while a real division of these ones would write 1, so the
    // loop after the calls can prove that a rejected call wrote nothing.
    Vek8u a8[4] = {1, 1, 1, 1}, o8[4] = {9, 9, 9, 9};
    Vek16s a16[4] = {1, 1, 1, 1}, o16[4] = {9, 9, 9, 9};
    Vek16u u16[4] = {1, 1, 1, 1}, p16[4] = {9, 9, 9, 9};
    float af[4] = {1, 1, 1, 1}, of[4] = {9, 9, 9, 9};
    const auto d8 = VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v];
    const auto d16 = VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v];
    const auto d16u = VEK_VARIANTS(vekiDiv_16u_C1RSfs)[v];
    const auto df = VEK_VARIANTS(vekiDiv_32f_C1R)[v];
    // The pointer is null and the width is zero at once: the pointer check has to win. Together
    // with the call marked below, this pins the order of pointers, then sizes, then steps.
    EXPECT_EQ(d8(nullptr, 4, a8, 4, o8, 4, {0, 1}, 0), vekStsNullPtrErr);
    EXPECT_EQ(d8(a8, 4, a8, 4, nullptr, 4, {4, 1}, 0), vekStsNullPtrErr);
    EXPECT_EQ(d8(a8, 4, a8, 4, o8, 4, {4, 0}, 0), vekStsSizeErr);
    EXPECT_EQ(d8(a8, 4, a8, 4, o8, 4, {-1, 1}, 0), vekStsSizeErr);
    EXPECT_EQ(d8(a8, 4, a8, 4, o8, 0, {4, 1}, 0), vekStsStepErr);
    EXPECT_EQ(d8(a8, -4, a8, 4, o8, 4, {4, 1}, 0), vekStsStepErr);
    EXPECT_EQ(d8(a8, 4, a8, 4, o8, 4, {0, 0}, 0), vekStsSizeErr); // sizes before steps
    EXPECT_EQ(d16(a16, 8, nullptr, 8, o16, 8, {0, 0}, 0), vekStsNullPtrErr);
    EXPECT_EQ(d16(a16, 8, a16, 8, o16, 8, {4, -2}, 0), vekStsSizeErr);
    EXPECT_EQ(d16(a16, 8, a16, 0, o16, 8, {4, 1}, 0), vekStsStepErr);
    EXPECT_EQ(df(af, 16, af, 16, of, 0, {4, 1}), vekStsStepErr);
    EXPECT_EQ(df(af, 16, af, 16, nullptr, 16, {4, 1}), vekStsNullPtrErr);
    EXPECT_EQ(df(af, 16, af, 16, of, 16, {4, 0}), vekStsSizeErr);
    // 16u keeps the same order of null pointer before size, although it has no step check to
    // follow.
    EXPECT_EQ(d16u(u16, 8, u16, 8, nullptr, 8, {0, 0}, 0), vekStsNullPtrErr);
    EXPECT_EQ(d16u(u16, 8, u16, 8, p16, 8, {0, 1}, 0), vekStsSizeErr);
    EXPECT_EQ(d16u(u16, 8, u16, 8, p16, 8, {4, 0}, 0), vekStsSizeErr);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(o8[i] == 9 && o16[i] == 9 && of[i] == 9 && p16[i] == 9);
    // No step is compared with the row: a short source step is accepted (the rows overlap).
    Vek8u src[6] = {1, 2, 3, 4, 5, 6}, two[6] = {1, 1, 1, 1, 1, 1}, out[8] = {};
    // The dividend rows start 2 bytes apart, so the second row is 3, 4, 5, 6 and overlaps the
    // first. Divided by ones it lands in out[4] to out[7].
    EXPECT_EQ(d8(two, 1, src, 2, out, 4, {4, 2}, 0), vekStsNoErr);
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(out[7], 6);
    // 16u tests no step: zero and negative steps are used as they are.
    Vek16u img[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}}, one[4] = {1, 1, 1, 1}, res[2][4] = {};
    // The zero step reuses the same row of ones as divisor for both rows. Dividend and destination
    // start at their second row and walk back 8 bytes, so each row ends up at its own index:
    // res[0][0] is 10 and res[1][3] is 80.
    EXPECT_EQ(d16u(one, 0, &img[1][0], -8, &res[1][0], -8, {4, 2}, 0), vekStsNoErr);
    EXPECT_EQ(res[0][0], 10);
    EXPECT_EQ(res[1][3], 80);
}

// Through the exported entries: the tables route each export to its variant.
TEST_P(Div, ExportsReachTheVariant) {
    // The exported functions take no variant index, so the choice is made by this scope object,
    // which has to stay alive through all the calls below.
    ScopedVariant sv(variant());
    Vek8u d8 = 0, n8 = 7, r8 = 1;
    EXPECT_EQ(vekiDiv_8u_C1RSfs(&d8, 1, &n8, 1, &r8, 1, {1, 1}, 0), vekStsDivByZero);
    EXPECT_EQ(r8, 255);
    Vek16s d16 = -2, n16 = 7, r16 = 0;
    EXPECT_EQ(vekiDiv_16s_C1RSfs(&d16, 2, &n16, 2, &r16, 2, {1, 1}, 0), vekStsNoErr);
    EXPECT_EQ(r16, -4);
    Vek16u du = 2, nu = 5, ru = 0;
    EXPECT_EQ(vekiDiv_16u_C1RSfs(&du, 2, &nu, 2, &ru, 2, {1, 1}, 0), vekStsNoErr);
    EXPECT_EQ(ru, 2);
    float df = 0.0f, nf = 0.0f, rf = 1.0f;
    EXPECT_EQ(vekiDiv_32f_C1R(&df, 4, &nf, 4, &rf, 4, {1, 1}), vekStsDivByZero);
    // Of the values checked here, this one differs between variants, and it separates mx from the
    // SIMD builds but not the SIMD builds from one another.
    EXPECT_EQ(bits(rf), variant() == 0 ? 0xFFC00000u : 0x7FC00000u);
}

// Long rows take the two-thread split in u8 and y8: the same bytes at every thread setting.
TEST_P(Div, LongRowsIdenticalAtEveryThreadSetting) {
    // 5003 is above the split length of 8u and 16s and leaves 11 elements after blocks of sixteen.
    // The float images are 4000 wider so that they pass their own longer limit.
    const int v = variant(), w = 5003, h = 3;
    divref::Rng rng(77);
    GuardedImage<Vek16s> d16(w, h), n16(w, h);
    GuardedImage<Vek8u> d8(w, h), n8(w, h);
    GuardedImage<float> df(w + 4000, h), nf(w + 4000, h);
    d16.fill([&](int, int) { return static_cast<Vek16s>(rng.next() % 5 == 0 ? 0 : rng.next()); });
    n16.fill([&](int, int) { return static_cast<Vek16s>(rng.next()); });
    d8.fill([&](int, int) { return static_cast<Vek8u>(rng.next() % 9 == 0 ? 0 : rng.next()); });
    n8.fill([&](int, int) { return static_cast<Vek8u>(rng.next()); });
    df.fill([&](int, int) { return rng.next() % 7 == 0 ? 0.0f : static_cast<float>(rng.next()) - 2e9f; });
    nf.fill([&](int, int) { return static_cast<float>(rng.next()) * 1e-3f; });
    int def = 1;
    vekGetNumThreads(&def);
    std::vector<std::vector<uint8_t>> results;
    for (int threads : {1, 2, def, 3000}) {
        ScopedThreads st(threads);
        // Fresh destinations for each thread setting: bytes left by an earlier setting could hide
        // a part that was never written.
        GuardedImage<Vek16s> o16(w, h);
        GuardedImage<Vek8u> o8(w, h);
        GuardedImage<float> of(w + 4000, h);
        std::vector<uint8_t> all;
        // The 8u call uses s / 2, which truncates toward zero, so the scales are -10, -1 and 2,
        // and its reference has to use the same expression.
        for (int s : {-20, -3, 4}) {
            ASSERT_EQ(VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v](d16.origin(), d16.step(), n16.origin(), n16.step(),
                                                          o16.origin(), o16.step(), {w, h}, s),
                      vekStsDivByZero);
            ASSERT_EQ(VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](d8.origin(), d8.step(), n8.origin(), n8.step(),
                                                         o8.origin(), o8.step(), {w, h}, s / 2),
                      vekStsDivByZero);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(o16.at(x, y), ref16s(d16.at(x, y), n16.at(x, y), s));
                    ASSERT_EQ(o8.at(x, y), ref8u(d8.at(x, y), n8.at(x, y), s / 2));
                }
            const auto p16 = o16.pixels();
            const auto p8 = o8.pixels();
            // Results are collected as raw bytes. This matters most for the floats further down,
            // where a NaN would never compare equal to itself.
            all.insert(all.end(), reinterpret_cast<const uint8_t*>(p16.data()),
                       reinterpret_cast<const uint8_t*>(p16.data() + p16.size()));
            all.insert(all.end(), p8.begin(), p8.end());
        }
        // The float result is not compared with the reference here; it just has to be the same at
        // all settings.
        ASSERT_EQ(VEK_VARIANTS(vekiDiv_32f_C1R)[v](df.origin(), df.step(), nf.origin(), nf.step(),
                                                   of.origin(), of.step(), {w + 4000, h}),
                  vekStsDivByZero);
        const auto pf = of.pixels();
        all.insert(all.end(), reinterpret_cast<const uint8_t*>(pf.data()),
                   reinterpret_cast<const uint8_t*>(pf.data() + pf.size()));
        results.push_back(all);
    }
    // The first entry comes from one thread and serves as the reference for the others.
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_TRUE(results[i] == results[0]) << "setting " << i;
}

// Where the zero divisors of an image are: nowhere, only in the first row, only in the last row, or only
// in the second half of a middle row.
enum class Zeros { None, FirstRow, LastRow, SecondHalf };

// One division of w x h images at the current thread setting: its status and the destination's bytes.
template <class T, class F> Outcome divOutcome(F div, int w, int h, Zeros zeros, uint64_t seed) {
    // The generator restarts from the same seed in each call, so runs at different thread settings
    // divide identical images and their bytes can be compared.
    divref::Rng rng(seed);
    GuardedImage<T> d(w, h), n(w, h), o(w, h);
    d.fill([&](int, int) {
        const uint32_t r = rng.next();
        // No divisor may be zero by chance, or Zeros::None would be wrong. A float divisor is k /
        // 7 plus or minus 0.5, which would need k = 3.5 to vanish. The integers are 1..97 or
        // -1..-89, and the negative ones wrap to 167..255 in 8u.
        if constexpr (std::is_same_v<T, float>)
            return static_cast<float>(static_cast<int>(r % 20001) - 10000) / 7.0f + (r % 2 ? 0.5f : -0.5f);
        else
            return static_cast<T>(r % 2 ? 1 + r % 97 : -(1 + static_cast<int>(r % 89)));
    });
    n.fill([&](int, int) { return static_cast<T>(static_cast<int>(rng.next() % 60000) - 30000); });
    const int mid = h / 2;
    if (zeros == Zeros::FirstRow) d.set(0, 0, T(0));
    if (zeros == Zeros::LastRow) d.set(w - 1, h - 1, T(0));
    // With w = 1023 the column is 511 + 255 = 766, well inside the second half. An image of one
    // row has mid = 0, so there all the placements fall into the same row.
    if (zeros == Zeros::SecondHalf) d.set(w / 2 + w / 4, mid, T(0));
    Outcome out;
    out.status = div(d.origin(), d.step(), n.origin(), n.step(), o.origin(), o.step(), VekImageSize{w, h});
    out.bytes = o.regionBytes();
    EXPECT_TRUE(o.canaryIntact());
    EXPECT_EQ(out.status, zeros == Zeros::None ? vekStsNoErr : vekStsDivByZero);
    return out;
}

// Rows below and above the split's lengths (1024 for 8u and 16s, 4096 for 32f), images of one row (the
// vector split), of two (no team) and of 70 (one team per image): the same bytes and status at thread
// settings 1, 2, 3, the default and 3000.
TEST_P(Div, ImagesIdenticalAtEveryThreadSetting) {
    const int v = variant();
    for (int w : {1023, 1024, 4095, 4097})
        for (int h : {1, 2, 70})
            for (Zeros z : {Zeros::None, Zeros::FirstRow, Zeros::LastRow, Zeros::SecondHalf}) {
                const std::string what = "w " + std::to_string(w) + " h " + std::to_string(h) + " zeros " +
                                         std::to_string(static_cast<int>(z));
                // The wrappers fix the variant and append the scale, so divOutcome can call the
                // integer and float functions with the same seven arguments.
                auto div8 = [&](auto... a) { return VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](a..., 0); };
                auto div16 = [&](auto... a) { return VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v](a..., -2); };
                expectSameAtThreadSettings([&] { return divOutcome<Vek8u>(div8, w, h, z, 5); }, {3000},
                                           "8u " + what);
                expectSameAtThreadSettings([&] { return divOutcome<Vek16s>(div16, w, h, z, 6); }, {3000},
                                           "16s " + what);
                auto div32 = [&](auto... a) { return VEK_VARIANTS(vekiDiv_32f_C1R)[v](a...); };
                expectSameAtThreadSettings([&] { return divOutcome<float>(div32, w, h, z, 7); }, {3000},
                                           "32f " + what);
                // Stops at the first failing size, since the loops cover 48 combinations and one
                // fault would tend to repeat in many of them.
                if (HasFailure()) return;
            }
}

VEK_INSTANTIATE_VARIANTS(Div);

// The split itself: a zero divisor in either part is reported, and the parts join seamlessly.
TEST(DivSplit, ZeroDivisorInEitherPart) {
    for (auto split :
         runnable(std::array{u8_ownveksDiv_16s_omp, y8_ownveksDiv_16s_omp, a2_ownveksDiv_16s_omp})) {
        ScopedThreads st(2);
        // -1 plants no zero. The others are near the start, on both sides of the middle of 1025
        // elements, and in the last element.
        for (int at : {-1, 3, 511, 512, 1024}) {
            std::vector<Vek16s> d(1025), n(1025), r(1025), ref(1025);
            // i % 13 - 6 runs from -6 to 6, and its zero is replaced by 7, so the planted zero is
            // the sole one. The largest dividend, 1024 x 31 = 31744, still fits 16s.
            for (int i = 0; i < 1025; ++i)
                d[i] = static_cast<Vek16s>(i % 13 - 6 ? i % 13 - 6 : 7), n[i] = static_cast<Vek16s>(i * 31);
            if (at >= 0) d[static_cast<size_t>(at)] = 0;
            // The split returns a flag, not a status: nonzero when any part met a zero divisor. A
            // flag taken from one part alone would fail for some of the positions.
            EXPECT_EQ(split(d.data(), n.data(), r.data(), 1025, -2) != 0, at >= 0) << at;
            for (int i = 0; i < 1025; ++i)
                ASSERT_EQ(r[i], ref16s(d[i], n[i], -2)) << i;
        }
    }
    for (auto split :
         runnable(std::array{u8_ownveksDiv_32f_omp, y8_ownveksDiv_32f_omp, a2_ownveksDiv_32f_omp})) {
        ScopedThreads st(2);
        std::vector<float> d(4099, 3.0f), n(4099, 1.0f), r(4099);
        // The zero is negative and in the last element, so the second part has to report it, and 1
        // / -0 still gives +infinity.
        d[4098] = -0.0f;
        EXPECT_NE(split(d.data(), n.data(), r.data(), 4099), 0);
        EXPECT_EQ(r[4098], kInf);
        EXPECT_EQ(r[0], 1.0f / 3.0f);
    }
    for (auto split :
         runnable(std::array{u8_ownveksDiv_8u_omp, y8_ownveksDiv_8u_omp, a2_ownveksDiv_8u_omp})) {
        ScopedThreads st(2);
        std::vector<Vek8u> d(2001, 2), n(2001, 5), r(2001);
        // Here the zero is in the first element instead. The far end must still hold 5 / 2 = 2.5
        // rounded to 2.
        d[0] = 0;
        EXPECT_NE(split(d.data(), n.data(), r.data(), 2001, 0), 0);
        EXPECT_EQ(r[0], 255);
        EXPECT_EQ(r[2000], 2);
    }
}

// Every kernel at lengths 1..maxLen and destination offsets 0..31 bytes from a 32-byte boundary, with its
// sources ending at an inaccessible page and its destination inside a canary.
template <class T, class K, class R>
void sweep(K kernel, R ref, const std::vector<int>& scales, uint64_t seed, long long lo, long long hi,
           int maxLen = 40) {
    divref::Rng rng(seed);
    for (int s : scales)
        for (int len = 1; len <= maxLen; ++len)
            for (int off = 0; off < 32; ++off) {
                std::vector<T> d(static_cast<size_t>(len)), n(static_cast<size_t>(len));
                for (int i = 0; i < len; ++i) {
                    const uint32_t r = rng.next();
                    // One divisor in eight is set to zero, so short rows often have none and both
                    // values of the kernel's flag are exercised.
                    d[i] = (r & 7) == 0
                               ? T(0)
                               : static_cast<T>(lo + static_cast<long long>(rng.next() % (hi - lo + 1)));
                    // A quarter of the divisors become 1 to 7, which gives large quotients that
                    // uniform 16-bit divisors seldom produce. This can overwrite a zero, so the
                    // zero flag is computed later from the finished row.
                    if ((r & 0x30) == 0) d[i] = static_cast<T>(1 + (r >> 8) % 7);
                    n[i] = static_cast<T>(lo + static_cast<long long>(rng.next() % (hi - lo + 1)));
                }
                divref::PageEnd<T> pd(d), pn(n);
                divref::Canaried<T> out(len, off);
                bool zero = false;
                for (T v : d)
                    zero |= v == 0;
                ASSERT_EQ(kernel(pd.get(), pn.get(), out.get(), len, s) != 0, zero) << "len " << len;
                for (int i = 0; i < len; ++i)
                    ASSERT_EQ(out.at(i), ref(d[i], n[i], s)) << n[i] << " / " << d[i] << " s=" << s << " len "
                                                             << len << " off " << off << " i " << i;
                // Checked for each length and offset, since a store that is too wide shows up just
                // for certain combinations of the two.
                ASSERT_TRUE(out.intact()) << "len " << len << " off " << off;
            }
}

class DivKernel : public VariantTest {};

TEST_P(DivKernel, Kernel8u) {
    // The scales stay within -15..8, where an 8u quotient can still fall between the two limits,
    // so the kernel really has to compute.
    sweep<Vek8u>(VEK_SIMD_VARIANTS(ownveksDiv_8u)[variant()], ref8u, {-15, -7, 0, 1, 8}, 1, 0, 255);
}

TEST_P(DivKernel, Kernel16s) {
    sweep<Vek16s>(VEK_SIMD_VARIANTS(ownveksDiv_16s)[variant()], ref16s, {-30, -6, -5, -1, 0, 3, 15}, 2,
                  -32768, 32767);
}

TEST_P(DivKernel, Kernel32f) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32f)[variant()];
    divref::Rng rng(3);
    // Nine values; both picks below index with % 9, so that number has to change along with the
    // list.
    const float special[] = {0.0f, -0.0f, kInf, -kInf, kNaN, 3e38f, 1e-40f, 1.0f, -2.5f};
    for (int len = 1; len <= 40; ++len)
        for (int off = 0; off < 32; ++off) {
            std::vector<float> d(static_cast<size_t>(len)), n(static_cast<size_t>(len));
            for (int i = 0; i < len; ++i) {
                const uint32_t r = rng.next();
                // An ordinary divisor is k / 7 with k from -1000 to 1000, so a zero can also come
                // from k = 0. The flag is therefore taken from the finished row and not from the
                // special picks.
                d[i] = (r & 15) == 0 ? special[(r >> 4) % 9]
                                     : static_cast<float>(static_cast<int>(rng.next() % 2001) - 1000) / 7.0f;
                n[i] =
                    (r & 0x300) == 0 ? special[(r >> 12) % 9] : static_cast<float>(rng.next() % 1000) * 0.37f;
            }
            divref::PageEnd<float> pd(d), pn(n);
            divref::Canaried<float> out(len, off);
            bool zero = false;
            for (float v : d)
                zero |= v == 0.0f;
            ASSERT_EQ(k(pd.get(), pn.get(), out.get(), len) != 0, zero);
            for (int i = 0; i < len; ++i)
                ASSERT_TRUE(same32f(out.at(i), ref32f(d[i], n[i], variant()), d[i]))
                    << n[i] << " / " << d[i] << " len " << len << " off " << off << " gave " << out.at(i);
            ASSERT_TRUE(out.intact());
        }
}

// A group that holds a zero divisor: a NaN divisor there gives the fixed NaN; the others the IEEE quotient.
TEST_P(DivKernel, GroupWithZeroDivisor) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32f)[variant()];
    // Each half of four holds one zero divisor, positive in the first and negative in the second.
    // Its neighbours include a NaN, a subnormal and an infinity, which must not be disturbed by
    // the special handling.
    alignas(16) float d[8] = {4.0f, 0.0f, kNaN, 3.0f, 7.0f, -0.0f, 1e-40f, kInf};
    alignas(16) float n[8] = {3.0f, -2.0f, 1.0f, 1.0f, 0.0f, kNaN, 1.0f, 5.0f};
    alignas(16) float r[8];
    EXPECT_NE(k(d, n, r, 8), 0);
    EXPECT_EQ(r[0], 0.75f);
    EXPECT_EQ(r[1], -kInf);
    EXPECT_EQ(bits(r[2]), 0x7FC00000u);
    EXPECT_EQ(r[3], 1.0f / 3.0f);
    // Comparing bits demands +0 for 0 / 7; a -0 would pass an ordinary comparison.
    EXPECT_EQ(bits(r[4]), bits(0.0f));
    EXPECT_EQ(bits(r[5]), 0x7FC00000u);
    EXPECT_EQ(r[6], kInf);
    EXPECT_EQ(bits(r[7]), bits(0.0f));
    // The same divisors without the zeros: still the IEEE quotients.
    d[1] = 2.0f, d[5] = 2.0f;
    // The NaN divisor is still in the row, and it must not count as zero. Its own result is not
    // checked again, because its pattern is free once the group has no zero divisor.
    EXPECT_EQ(k(d, n, r, 8), 0);
    EXPECT_EQ(r[1], -1.0f);
    EXPECT_EQ(r[6], kInf);
    EXPECT_EQ(bits(r[7]), bits(0.0f));
}

// A NaN divisor with a payload of its own gives the fixed NaN 0x7FC00000 in any group that holds a zero
// divisor, at every position: groups of eight (aligned destination), of four and the two-element lead-in.
TEST_P(DivKernel, NaNDivisorInAZeroGroupGivesTheFixedNaN) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32f)[variant()];
    // The first is a signalling NaN, the second is negative and quiet, and the third differs from
    // the fixed NaN in just its lowest bit, so merely setting the quiet bit would not be enough.
    for (uint32_t nan : {0x7FA12345u, 0xFFC54321u, 0x7FC00001u})
        for (auto [off, len] : {std::pair{0, 12}, std::pair{8, 14}, std::pair{0, 4}, std::pair{8, 6}})
            for (int p = 0; p < len; ++p) {
                // All divisors except the one at p are zero, so whichever group of two or more
                // takes in position p also holds a zero divisor.
                std::vector<float> d(static_cast<size_t>(len), 0.0f), n(static_cast<size_t>(len), 1.0f);
                d[static_cast<size_t>(p)] = divref::f32(nan);
                divref::PageEnd<float> pd(d), pn(n);
                divref::Canaried<float> out(len, off);
                ASSERT_NE(k(pd.get(), pn.get(), out.get(), len), 0);
                ASSERT_EQ(bits(out.at(p)), 0x7FC00000u)
                    << std::hex << nan << std::dec << " at " << p << " of " << len << ", offset " << off;
                ASSERT_TRUE(out.intact());
            }
}

VEK_INSTANTIATE_SIMD_VARIANTS(DivKernel);

// Uses VEK_VARIANTS, so this row function is also tested in mx, unlike the kernels of DivKernel,
// which come from the SIMD table.
class DivRow16u : public VariantTest {};

TEST_P(DivRow16u, Kernel16u) {
    // 72: the a2 lead-in (up to 15 elements), several blocks of sixteen, a block of eight and a tail.
    sweep<Vek16u>(VEK_VARIANTS(ownps_Div_16u_Sfs)[variant()], ref16u, {-31, -5, -4, -1, 0, 7, 15, 16}, 4, 0,
                  65535, 72);
}

VEK_INSTANTIATE_VARIANTS(DivRow16u);

} // namespace
