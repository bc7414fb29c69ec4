// The further division kernels (constant over a vector, complex, double precision, 32-bit and constant
// divisors) in the m7, u8 and y8 builds, against exact or higher-precision references.
#include "common/div_ref.h"
#include "common/variants.h"

#include "psdiv/psdiv.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace vektest;
using divref::bits;
using divref::f32;
using divref::f64;
using divref::scaled;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kInfD = std::numeric_limits<double>::infinity();
const double kNaND = std::numeric_limits<double>::quiet_NaN();
// Zero-divisor results are compared with these patterns by bits, since NaN never equals itself
// under ==. x86 arithmetic produces a NaN with the sign bit set for 0/0, so a kernel that merely
// let the hardware divide would not match.
constexpr uint32_t kNaN32 = 0x7FC00000u;
constexpr uint64_t kNaN64 = 0x7FF8000000000000ull;

// Runs `call(src1, src2, dst, len)` at lengths 1..40 and destination offsets 0..15; the sources end at an
// inaccessible page, the destination sits in a canary. `check(i, d, n, out)` judges each element and
// `zero(d)` tells whether the divisor counts as zero.
template <class TD, class TN, class TO, class Gen, class Call, class Check, class Zero>
void sweep(Gen gen, Call call, Check check, Zero zero, bool flagged = true) {
    // The generator restarts from the same constant in each sweep, so every kernel build is given
    // the same sequence of inputs.
    divref::Rng rng(99);
    for (int len = 1; len <= 40; ++len) {
        std::vector<TD> d(static_cast<size_t>(len));
        std::vector<TN> n(static_cast<size_t>(len));
        bool anyZero = false;
        for (int i = 0; i < len; ++i) {
            gen(rng, d[i], n[i]);
            // The accumulated value is the reference for the kernel's return flag: one zero
            // divisor anywhere in the run must raise it.
            anyZero |= zero(d[i]);
        }
        // Because the sources end at the page boundary, their start address moves with `len`. The
        // lengths therefore also vary the source alignment, while the inner loop varies only the
        // destination.
        divref::PageEnd<TD> pd(d);
        divref::PageEnd<TN> pn(n);
        for (int off = 0; off < 16; ++off) {
            divref::Canaried<TO> out(len, off);
            const intptr_t flag = call(pd.get(), pn.get(), out.get(), len);
            if (flagged) {
                // Only zero against nonzero is compared, not the flag's exact value. An ASSERT
                // here returns from `sweep` alone, so the calling test still goes on to its next
                // scale or constant.
                ASSERT_EQ(flag != 0, anyZero) << "len " << len << " off " << off;
            }
            for (int i = 0; i < len; ++i)
                ASSERT_TRUE(check(d[i], n[i], out.at(i))) << "len " << len << " off " << off << " i " << i;
            // The canary is read after the elements, so a run that gets every quotient right still
            // fails if it wrote before or past the destination.
            ASSERT_TRUE(out.intact()) << "len " << len << " off " << off;
        }
    }
}

// |got - want| within `ulps` units of the last place of want (NaN for NaN).
template <class T> bool near(T got, long double want, int ulps) {
    // NaN has to be settled first, because every comparison below would be false for it.
    if (std::isnan(want)) return std::isnan(got);
    if (std::isinf(want)) return got == static_cast<T>(want);
    const T w = static_cast<T>(want);
    // The exact value may be finite in long double and still round to infinity in T. The kernel
    // must then overflow too, with the same sign.
    if (std::isinf(w)) return std::isinf(got) && (got > 0) == (w > 0);
    // The unit is the gap from |w| to the next larger T. For w = 1.5f that is 2^-23, and for w = 0
    // it is the smallest subnormal, so the tolerance does not collapse to zero there.
    const long double ulp = std::nextafter(std::fabs(w), std::numeric_limits<T>::infinity()) - std::fabs(w);
    return std::fabs(static_cast<long double>(got) - want) <= ulps * ulp;
}

// Each TEST_P below runs once per kernel build, and `variant()` is the index that picks that
// build's entry from the VEK_SIMD_VARIANTS table.
class DivMore : public VariantTest {};

// ---- constant over a vector, single precision ----

float refCRev(float x, float v) {
    // x == 0.0f also holds for -0.0f, and the sign of the result comes from v alone: 3 / -0 gives
    // +infinity, where IEEE division would give -infinity. A zero or NaN v fails both comparisons
    // and ends at the fixed NaN.
    if (x == 0.0f) return v > 0 ? kInf : v < 0 ? -kInf : f32(kNaN32);
    return divref::ieee32(v, x);
}

TEST_P(DivMore, ConstantOverVector32f) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDivCRev_32f)[variant()];
    // The list covers both zeros, both infinities, NaN, a value near the top of the float range
    // and a subnormal. Each tends to land at many positions in a run, so vector body and tail both
    // meet it.
    const float special[] = {0.0f, -0.0f, kInf, -kInf, kNaN, 3e38f, 1e-40f, 4.0f};
    for (float v : {3.0f, -3.0f, 0.0f, 1e-40f, 3e38f, kInf, kNaN}) {
        sweep<float, float, float>(
            [&](divref::Rng& r, float& d, float&) {
                const uint32_t u = r.next();
                // About one divisor in eight is special. The others are thirds from -1000/3 to
                // 1000/3, whose quotients are mostly inexact and so test the rounding.
                d = (u & 7) == 0 ? special[(u >> 3) % 8]
                                 : static_cast<float>(static_cast<int>(r.next() % 2001) - 1000) / 3.0f;
            },
            [&](const float* d, const float*, float* o, int len) { return k(d, &v, o, len); },
            [&](float d, float, float got) {
                const float want = refCRev(d, v);
                // Over a zero divisor even a NaN must match bit for bit. For other divisors, as in
                // inf / inf, any NaN will do, while ordinary results must agree in every bit,
                // including the sign of zero.
                return d != 0.0f && std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
            },
            [](float d) { return d == 0.0f; });
    }
}

TEST_P(DivMore, ConstantOverVectorListed32f) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDivCRev_32f)[variant()];
    alignas(16) float src[8] = {0.0f, -0.0f, 4.0f, kInf, 2.0f, kNaN, -kInf, 1.0f}, out[8];
    float v = 3.0f;
    EXPECT_NE(k(src, &v, out, 8), 0);
    EXPECT_EQ(out[0], kInf);
    EXPECT_EQ(out[1], kInf);
    EXPECT_EQ(out[2], 0.75f);
    // 3 / inf must be +0 and 3 / -inf must be -0. A plain == treats the two zeros as equal, hence
    // the comparison by bits.
    EXPECT_EQ(bits(out[3]), bits(0.0f));
    EXPECT_EQ(bits(out[5]), kNaN32);
    EXPECT_EQ(bits(out[6]), bits(-0.0f));
    v = -3.0f;
    k(src, &v, out, 2);
    EXPECT_EQ(out[0], -kInf);
    EXPECT_EQ(out[1], -kInf);
    v = 0.0f;
    k(src, &v, out, 2);
    EXPECT_EQ(bits(out[0]), kNaN32);
    // Without a zero divisor: no mark, and an infinite divisor still gives zero.
    v = 3.0f;
    // Starting at src + 2 skips both zeros and puts the source 8 bytes past a 16-byte boundary.
    // Outputs shift by two as well: out[1] belongs to src[3] = inf and out[4] to src[6] = -inf.
    EXPECT_EQ(k(src + 2, &v, out, 6), 0);
    EXPECT_EQ(bits(out[1]), bits(0.0f));
    EXPECT_EQ(bits(out[4]), bits(-0.0f));
}

// ---- complex single precision ----

TEST_P(DivMore, Complex32f) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32fc)[variant()];
    const float special[] = {0.0f, -0.0f, 1e-30f, 3e38f, -3e38f, 1e-40f, 1.0f, kInf, kNaN};
    sweep<Vek32fc, Vek32fc, Vek32fc>(
        [&](divref::Rng& r, Vek32fc& d, Vek32fc& n) {
            const auto one = [&]() {
                const uint32_t u = r.next();
                return (u & 7) == 0 ? special[(u >> 3) % 9]
                                    : static_cast<float>(static_cast<int>(r.next() % 20001) - 10000) / 7.0f;
            };
            d = {one(), one()};
            n = {one(), one()};
            // Two parts that are both zero by chance are rare, roughly one divisor in 1300, so
            // about one in sixteen is forced to zero. The mixed signs check that -0 counts as
            // zero.
            if ((r.next() & 15) == 0) d = {0.0f, -0.0f};
        },
        k,
        [](Vek32fc a, Vek32fc b, Vek32fc got) {
            // a is the divisor and b the dividend. The reference is b * conj(a) / |a|^2, and long
            // double has the range to hold squares such as (3e38)^2 or (1e-40)^2, which float
            // cannot.
            const long double ar = a.re, ai = a.im, br = b.re, bi = b.im;
            const long double nr = ar * br + ai * bi, ni = ar * bi - ai * br, d = ar * ar + ai * ai;
            if (a.re == 0.0f && a.im == 0.0f) {
                // With a zero divisor, an infinite or NaN part of b makes both numerators NaN, as
                // in 0 * inf. Any NaN is then accepted; finite dividends must give the fixed
                // pattern in both parts.
                const bool re = std::isnan(nr) ? std::isnan(got.re) : bits(got.re) == kNaN32;
                const bool im = std::isnan(ni) ? std::isnan(got.im) : bits(got.im) == kNaN32;
                return re && im;
            }
            // The tolerance applies to each part on its own, so a part that nearly cancels must
            // still be accurate to one unit of its own size.
            return near<float>(got.re, nr / d, 1) && near<float>(got.im, ni / d, 1);
        },
        [](Vek32fc a) { return a.re == 0.0f && a.im == 0.0f; });
}

TEST_P(DivMore, Complex32fListed) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32fc)[variant()];
    // Squaring these divisors directly in float fails: (1e-30)^2 underflows to 0 and (2e38)^2
    // overflows to infinity, although the quotients 1e30 and 1.5 are ordinary floats.
    Vek32fc d[5] = {{0.0f, 0.0f}, {1e-30f, 0.0f}, {2e38f, 2e38f}, {0.0f, 2.0f}, {1e-25f, -1e-25f}};
    Vek32fc n[5] = {{1.0f, 2.0f}, {1.0f, 0.0f}, {3e38f, 3e38f}, {10.0f, 0.0f}, {1e-25f, 1e-25f}};
    Vek32fc q[5];
    EXPECT_NE(k(d, n, q, 5), 0);
    EXPECT_EQ(bits(q[0].re), kNaN32);
    EXPECT_EQ(bits(q[0].im), kNaN32);
    // Representable quotients come out without overflow or underflow on the way.
    EXPECT_EQ(q[1].re, 1e30f);
    EXPECT_EQ(q[1].im, 0.0f);
    EXPECT_EQ(q[2].re, 1.5f);
    EXPECT_EQ(q[2].im, 0.0f);
    EXPECT_EQ(q[3].re, 0.0f);
    // 10 / 2i = -5i: the imaginary numerator is 0 * 0 - 2 * 10 = -20 and |d|^2 is 4.
    EXPECT_EQ(q[3].im, -5.0f);
    EXPECT_EQ(q[4].re, 0.0f);
    // (1 + i) / (1 - i) = i: the real numerator cancels to exactly 0, while the imaginary
    // numerator and |d|^2 are both 2e-50.
    EXPECT_EQ(q[4].im, 1.0f);
    // Leaving out the first element removes the only zero divisor, so the flag must drop to 0.
    EXPECT_EQ(k(d + 1, n + 1, q, 4), 0);
}

// ---- double precision ----

TEST_P(DivMore, Double) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_64f)[variant()];
    const double special[] = {0.0, -0.0, kInfD, -kInfD, kNaND, 1.7e308, 4.9e-324, 1e-310, 3.0};
    sweep<double, double, double>(
        [&](divref::Rng& r, double& d, double& n) {
            const uint32_t u = r.next();
            // The mask clears the sign and the lowest exponent bit. The exponent field can then
            // reach at most 0x7FE, so random bits give finite, non-negative divisors across the
            // whole range, and infinities and NaN come only from the list.
            d = (u & 7) == 0
                    ? special[(u >> 3) % 9]
                    : f64((static_cast<uint64_t>(r.next()) << 32 | r.next()) & 0x7FEFFFFFFFFFFFFFull);
            n = (u & 0x70) == 0 ? special[(u >> 7) % 9]
                                : static_cast<double>(static_cast<int>(r.next())) / 3.0;
        },
        k,
        [](double d, double n, double got) {
            // Unlike the single-precision kernel with a constant dividend, x / 0 gives the fixed
            // NaN here, not an infinity. For a NaN dividend the bits depend on the element's
            // position, so the sweep accepts any NaN.
            if (d == 0.0) return std::isnan(n) ? std::isnan(got) : bits(got) == kNaN64;
            const double want = n / d;
            return std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
        },
        [](double d) { return d == 0.0; });
}

TEST_P(DivMore, DoubleListed) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_64f)[variant()];
    alignas(16) double d[9] = {-0.0, 0.0, kInfD, 3.0, 1.0, 0.5, 7.0, 2.0, 1e-300};
    alignas(16) double n[9] = {1.0, 0.0, 1.0, 1.0, 1.7976931348623157e308, 1.5e308, 22.0, kNaND, 1e300};
    alignas(16) double q[9];
    EXPECT_NE(k(d, n, q, 9), 0);
    EXPECT_EQ(bits(q[0]), kNaN64);
    EXPECT_EQ(bits(q[1]), kNaN64);
    EXPECT_EQ(q[2], 0.0);
    EXPECT_EQ(q[3], 1.0 / 3.0);
    // The largest finite quotients stay finite.
    EXPECT_EQ(q[4], 1.7976931348623157e308);
    // 1.5e308 / 0.5 = 3e308 is beyond the double range and must become infinity, in contrast to
    // the element before it, which stays at the largest finite value.
    EXPECT_EQ(q[5], kInfD);
    EXPECT_EQ(q[6], 22.0 / 7.0);
    EXPECT_TRUE(std::isnan(q[7]));
    EXPECT_EQ(q[8], 1e300 / 1e-300);
    // A single element at an address 8 modulo 16.
    alignas(16) double dd[2] = {0, 4.0}, nn[2] = {0, 2.0}, qq[3] = {7, 7, 7};
    EXPECT_EQ(k(dd + 1, nn + 1, qq + 1, 1), 0);
    EXPECT_EQ(qq[1], 0.5);
    EXPECT_EQ(qq[0], 7.0);
    EXPECT_EQ(qq[2], 7.0);
}

// A zero divisor inside a group of eight gives the fixed NaN even over a NaN dividend; a single element
// (lead-in or tail) passes the dividend's own NaN.
TEST_P(DivMore, DoubleZeroDivisorOverNaN) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_64f)[variant()];
    // This is a quiet NaN with nonzero payload bits, so a NaN carried over from the input can be
    // told apart from the fixed one.
    const double payload = f64(0x7FF8000000000123ull);
    alignas(16) double d[10] = {0.0, 1.0, 2.0, 0.0, 4.0, 5.0, 6.0, 7.0, 8.0, -0.0};
    alignas(16) double n[10] = {payload, 1.0, 1.0, payload, 1.0, 1.0, 1.0, 1.0, 1.0, payload};
    alignas(16) double q[10];
    // Ten elements from an aligned start split into a group of eight, indices 0 to 7, and two
    // singles. Indices 0 and 3 therefore give the fixed NaN, while index 9 keeps the payload.
    EXPECT_NE(k(d, n, q, 10), 0);
    EXPECT_EQ(bits(q[0]), kNaN64);
    EXPECT_EQ(bits(q[3]), kNaN64);
    EXPECT_EQ(q[2], 0.5);
    EXPECT_EQ(bits(q[9]), bits(payload));
    // Starting at 8 modulo 16, the first element is single and the group follows.
    alignas(16) double d2[10] = {1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    alignas(16) double n2[10] = {1.0, payload, payload, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    alignas(16) double q2[10];
    // From index 1 the nine elements split into one single and a group covering indices 2 to 9.
    // Two neighbours with the same inputs thus give different NaNs.
    EXPECT_NE(k(d2 + 1, n2 + 1, q2 + 1, 9), 0);
    EXPECT_EQ(bits(q2[1]), bits(payload));
    EXPECT_EQ(bits(q2[2]), kNaN64);
}

// ---- complex double precision ----

TEST_P(DivMore, ComplexDouble) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_64fc)[variant()];
    // Infinities and NaN are left out, so every numerator of the reference is an ordinary number
    // and a zero divisor can be held to exact bits.
    const double special[] = {0.0, -0.0, 1e-300, 1e300, -1.5e308, 4.9e-324, 1.0};
    sweep<Vek64fc, Vek64fc, Vek64fc>(
        [&](divref::Rng& r, Vek64fc& d, Vek64fc& n) {
            const auto one = [&]() {
                const uint32_t u = r.next();
                return (u & 7) == 0 ? special[(u >> 3) % 7]
                                    : static_cast<double>(static_cast<int>(r.next())) * 1e-5;
            };
            d = {one(), one()};
            n = {one(), one()};
            if ((r.next() & 15) == 0) d = {-0.0, 0.0};
        },
        k,
        [](Vek64fc a, Vek64fc b, Vek64fc got) {
            const long double ar = a.re, ai = a.im, br = b.re, bi = b.im;
            const long double nr = ar * br + ai * bi, ni = ar * bi - ai * br, d = ar * ar + ai * ai;
            if (a.re == 0.0 && a.im == 0.0) return bits(got.re) == kNaN64 && bits(got.im) == kNaN64;
            // Normwise: a few roundings relative to |q| (a part that cancels carries the error of the
            // larger one), and an absolute few units in the subnormal range.
            const long double wr = nr / d, wi = ni / d;
            // For a quotient of 3 + 1e-17i both parts get a tolerance of about 5.3e-15. The small
            // part is judged by the size of the large one, not by its own.
            const long double tol =
                8 * std::ldexp(1.0L, -52) * std::fmax(std::fabs(wr), std::fabs(wi)) + 4 * 4.9e-324L;
            const auto ok = [&](double g, long double w) {
                // Where the reference rounds to infinity as a double, the difference below would
                // be useless, so the result must be the infinity of the same sign.
                if (std::isinf(static_cast<double>(w))) return g == static_cast<double>(w);
                return std::fabs(static_cast<long double>(g) - w) <= tol;
            };
            const bool good = ok(got.re, wr) && ok(got.im, wi);
            // The assertion in `sweep` reports only length, offset and index; the operands are
            // printed here so that the failing case can be replayed.
            if (!good)
                ADD_FAILURE() << "(" << b.re << ", " << b.im << ") / (" << a.re << ", " << a.im << ") gave ("
                              << got.re << ", " << got.im << ")";
            return good;
        },
        [](Vek64fc a) { return a.re == 0.0 && a.im == 0.0; });
}

TEST_P(DivMore, ComplexDoubleListed) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_64fc)[variant()];
    // |d|^2 would be 2e600 for the first divisor and 1e-600 for the second, both outside the
    // double range, yet the quotients are exactly 1 and 1 + i.
    Vek64fc d[3] = {{1e300, 1e300}, {1e-300, 0.0}, {0.0, 0.0}};
    Vek64fc n[3] = {{1e300, 1e300}, {1e-300, 1e-300}, {1.0, 0.0}};
    Vek64fc q[3];
    EXPECT_NE(k(d, n, q, 3), 0);
    EXPECT_EQ(q[0].re, 1.0);
    EXPECT_EQ(q[0].im, 0.0);
    EXPECT_EQ(q[1].re, 1.0);
    EXPECT_EQ(q[1].im, 1.0);
    EXPECT_EQ(bits(q[2].re), kNaN64);
    EXPECT_EQ(bits(q[2].im), kNaN64);
    EXPECT_EQ(k(d, n, q, 2), 0);
}

// A zero divisor over a NaN numerator, or a NaN divisor: a pair passes the NaN of its arithmetic, the odd
// last element gives the fixed NaN in both parts.
TEST_P(DivMore, ComplexDoubleZeroDivisorOverNaN) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_64fc)[variant()];
    const double payload = f64(0x7FF8000000000123ull);
    Vek64fc d[3] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, -0.0}};
    Vek64fc n[3] = {{payload, 1.0}, {2.0, 0.0}, {payload, 1.0}};
    Vek64fc q[3];
    // Elements 0 and 1 form the pair and element 2 is the odd one, so the same kind of input is
    // seen on both paths in one call.
    EXPECT_NE(k(d, n, q, 3), 0);
    EXPECT_EQ(bits(q[0].re), bits(payload));
    EXPECT_TRUE(std::isnan(q[0].im));
    EXPECT_EQ(q[1].re, 2.0);
    EXPECT_EQ(bits(q[2].re), kNaN64);
    EXPECT_EQ(bits(q[2].im), kNaN64);
    // The same element inside a pair.
    EXPECT_NE(k(d + 1, n + 1, q, 2), 0);
    EXPECT_EQ(bits(q[1].re), bits(payload));
    // A NaN divisor: its NaN inside a pair, the fixed NaN alone at the end; neither is a zero divisor.
    Vek64fc dn[3] = {{payload, 1.0}, {1.0, 0.0}, {payload, 1.0}},
            nn[3] = {{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}};
    EXPECT_EQ(k(dn, nn, q, 3), 0);
    EXPECT_EQ(bits(q[0].re), bits(payload));
    EXPECT_EQ(bits(q[0].im), bits(payload));
    EXPECT_EQ(bits(q[2].re), kNaN64);
    EXPECT_EQ(bits(q[2].im), kNaN64);
}

// ---- integer kernels ----

const int kScales32[] = {-1023, -63, -40, -31, -21, -20, -8, -1, 0, 1, 5, 31, 32, 40, 1022};

TEST_P(DivMore, Int32) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32s)[variant()];
    for (int s : kScales32)
        sweep<Vek32s, Vek32s, Vek32s>(
            [&](divref::Rng& r, Vek32s& d, Vek32s& n) {
                const uint32_t u = r.next();
                // The bit counts spread the operands over all magnitudes: a count of 0 shifts by
                // 31 and leaves 0 or 1, while 31 keeps all 32 bits. Uniform values would almost
                // always be huge and the quotients tiny.
                const int bitsD = static_cast<int>(u % 32), bitsN = static_cast<int>((u >> 5) % 32);
                d = (u & 0x7000) == 0
                        ? 0
                        : static_cast<Vek32s>(r.next() >> (31 - bitsD)) * ((u >> 10) & 1 ? -1 : 1);
                n = static_cast<Vek32s>(r.next() >> (31 - bitsN)) * ((u >> 11) & 1 ? -1 : 1);
                // INT_MIN has no positive counterpart in 32 bits, so it is forced for about a
                // quarter of the divisors, and independently for the dividends. It also replaces a
                // zero chosen above.
                if ((u & 0x30000) == 0) d = INT_MIN;
                if ((u & 0xC0000) == 0) n = INT_MIN;
            },
            [&](const Vek32s* d, const Vek32s* n, Vek32s* o, int len) { return k(d, n, o, len, s); },
            [&](Vek32s d, Vek32s n, Vek32s got) {
                // A zero divisor saturates by the sign of the dividend, whatever the scale, and 0
                // / 0 gives 0.
                const long long want = d == 0 ? (n > 0   ? INT_MAX
                                                 : n < 0 ? INT_MIN
                                                         : 0)
                                              : scaled(n, d, s, INT_MIN, INT_MAX);
                return got == want;
            },
            [](Vek32s d) { return d == 0; });
}

TEST_P(DivMore, Int32Listed) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32s)[variant()];
    Vek32s d[7] = {2, 2, 2, 0, 0, 0, -1}, n[7] = {7, 5, -7, 5, -5, 0, INT_MIN}, q[7];
    EXPECT_NE(k(d, n, q, 7, 0), 0);
    // Rounding is to nearest with ties to even: 3.5 becomes 4 and 2.5 becomes 2. INT_MIN / -1
    // would be 2^31, one too many for the type, and saturates to INT_MAX.
    const Vek32s want[7] = {4, 2, -4, INT_MAX, INT_MIN, 0, INT_MAX};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(q[i], want[i]) << i;
    // Quotients near 2^30 with a dividend scaled beyond 2^52: still exact.
    Vek32s d2[1] = {1073741823}, n2[1] = {1073741825}, q2[1];
    // A negative scale multiplies: the dividend becomes about 2^60, more than a double's
    // significand holds exactly. The true quotient is just above 1073741826.
    EXPECT_EQ(k(d2, n2, q2, 1, -30), 0);
    EXPECT_EQ(q2[0], scaled(1073741825, 1073741823, -30, INT_MIN, INT_MAX));
    // Exact halves past the double path's reach (s < -20): ties go to the even quotient, either sign.
    Vek32s d3[4] = {1 << 22, 1 << 22, 1 << 22, 1 << 22}, n3[4] = {1, 3, -1, -3}, q3[4];
    EXPECT_EQ(k(d3, n3, q3, 4, -21), 0);
    // With s = -21 each quotient is n * 2^21 / 2^22 = n / 2, so the inputs give 0.5, 1.5, -0.5 and
    // -1.5.
    const Vek32s want3[4] = {0, 2, 0, -2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q3[i], want3[i]) << "tie " << i;
}

TEST_P(DivMore, Int32By16) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_32s16s)[variant()];
    for (int s : kScales32)
        sweep<Vek16s, Vek32s, Vek16s>(
            [&](divref::Rng& r, Vek16s& d, Vek32s& n) {
                const uint32_t u = r.next();
                d = (u & 7) == 0 ? 0
                                 : static_cast<Vek16s>(static_cast<int>(r.next() >> (16 + u % 16)) *
                                                       ((u >> 4) & 1 ? -1 : 1));
                n = static_cast<Vek32s>(r.next() >> ((u >> 8) % 32)) * ((u >> 13) & 1 ? -1 : 1);
            },
            [&](const Vek16s* d, const Vek32s* n, Vek16s* o, int len) { return k(d, n, o, len, s); },
            [&](Vek16s d, Vek32s n, Vek16s got) {
                // Saturation follows the 16-bit destination, not the 32-bit dividend.
                const long long want = d == 0 ? (n > 0   ? 32767
                                                 : n < 0 ? -32768
                                                         : 0)
                                              : scaled(n, d, s, -32768, 32767);
                return got == want;
            },
            [](Vek16s d) { return d == 0; });
    Vek16s d[3] = {1, 5, 0}, q[3];
    Vek32s n[3] = {100000, 100000, 3};
    EXPECT_NE(k(d, n, q, 3, 0), 0);
    EXPECT_EQ(q[0], 32767);
    EXPECT_EQ(q[2], 32767);
    k(d, n, q, 2, 1);
    // 100000 / 5 = 20000, and a scale of 1 halves it to 10000. A positive scale divides by 2^s.
    EXPECT_EQ(q[1], 10000);
}

TEST_P(DivMore, Complex16s) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDiv_16sc)[variant()];
    for (int s : {-1023, -40, -16, -1, 0, 3, 15, 31, 40})
        sweep<Vek16sc, Vek16sc, Vek16sc>(
            [&](divref::Rng& r, Vek16sc& d, Vek16sc& n) {
                const auto part = [&]() {
                    const uint32_t u = r.next();
                    // -32768 is injected because two such parts drive the sums of products to
                    // their extreme of 2^31.
                    if ((u & 31) == 0) return static_cast<Vek16s>(-32768);
                    return static_cast<Vek16s>(static_cast<int>(r.next() >> (16 + u % 16)) *
                                               ((u >> 5) & 1 ? -1 : 1));
                };
                d = {part(), part()};
                n = {part(), part()};
                if ((r.next() & 7) == 0) d = {0, 0};
            },
            [&](const Vek16sc* d, const Vek16sc* n, Vek16sc* o, int len) { return k(d, n, o, len, s); },
            [&](Vek16sc a, Vek16sc b, Vek16sc got) {
                // Here a zero divisor gives 0 in both parts instead of a saturated value, though
                // the flag is still raised.
                if (a.re == 0 && a.im == 0) return got.re == 0 && got.im == 0;
                const long long ar = a.re, ai = a.im, br = b.re, bi = b.im, d = ar * ar + ai * ai;
                return got.re == scaled(ar * br + ai * bi, d, s, -32768, 32767) &&
                       got.im == scaled(ar * bi - ai * br, d, s, -32768, 32767);
            },
            [](Vek16sc a) { return a.re == 0 && a.im == 0; });
    Vek16sc d[6] = {{0, 2}, {0, 0}, {-32768, -32768}, {-32768, -32768}, {-32768, -32768}, {-32768, -32768}};
    Vek16sc n[6] = {{10, 0}, {5, 5}, {-32768, -32768}, {-32768, -32768}, {-32768, -32768}, {-32768, -32768}};
    Vek16sc q[6];
    EXPECT_NE(k(d, n, q, 6, 0), 0);
    EXPECT_EQ(q[0].re, 0);
    EXPECT_EQ(q[0].im, -5);
    EXPECT_EQ(q[1].re, 0);
    EXPECT_EQ(q[1].im, 0);
    // Numerator and |d|^2 are both 2 * 32768^2 = 2^31, one past INT_MAX. Sums kept as signed
    // 32-bit integers would turn negative; four equal elements in a row give vector code a chance
    // to meet the case.
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(q[i].re == 1 && q[i].im == 0) << i;
}

TEST_P(DivMore, Constant16s) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDivC_16s)[variant()];
    for (int s : {-127, -30, -16, -1, 0, 2, 15, 16, 126})
        for (Vek16s v : {Vek16s(1), Vek16s(-1), Vek16s(3), Vek16s(-32768), Vek16s(32767), Vek16s(6)})
            sweep<Vek16s, Vek16s, Vek16s>(
                [&](divref::Rng& r, Vek16s& x, Vek16s&) {
                    x = static_cast<Vek16s>(r.next() >> (r.next() % 17));
                },
                [&](const Vek16s* x, const Vek16s*, Vek16s* o, int len) {
                    // The comma drops whatever the kernel returns and supplies 0 as the flag. That
                    // agrees with the zero test below, which is always false because the divisor
                    // is a nonzero constant.
                    return k(x, v, o, len, s), intptr_t{0};
                },
                [&](Vek16s x, Vek16s, Vek16s got) { return got == scaled(x, v, s, -32768, 32767); },
                [](Vek16s) { return false; });
    Vek16s x[2] = {-32768, 1}, q[2];
    k(x, -1, q, 2, -16);
    // -32768 / -1 * 2^16 is far above the range and clamps to 32767, while 1 / -1 * 2^16 = -65536
    // clamps to -32768.
    EXPECT_EQ(q[0], 32767);
    EXPECT_EQ(q[1], -32768);
}

TEST_P(DivMore, ConstantComplex16s) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDivC_16sc)[variant()];
    const Vek16sc cs[] = {{-32768, -32768}, {3, -32768}, {0, 1}, {-7, 0}, {1000, 2000}};
    for (int s : {-127, -15, -1, 0, 4, 126})
        for (Vek16sc c : cs)
            sweep<Vek16sc, Vek16sc, Vek16sc>(
                [&](divref::Rng& r, Vek16sc& x, Vek16sc&) {
                    x = {static_cast<Vek16s>(r.next() >> (r.next() % 17)),
                         static_cast<Vek16s>(r.next() >> (r.next() % 17))};
                },
                [&](const Vek16sc* x, const Vek16sc*, Vek16sc* o, int len) {
                    return k(x, c, o, len, s), intptr_t{0};
                },
                [&](Vek16sc x, Vek16sc, Vek16sc got) {
                    // The roles are swapped against the vector kernel: x is the dividend and the
                    // constant c the divisor, so the imaginary numerator is xi * cr - xr * ci.
                    const long long xr = x.re, xi = x.im, cr = c.re, ci = c.im, d = cr * cr + ci * ci;
                    return got.re == scaled(xr * cr + xi * ci, d, s, -32768, 32767) &&
                           got.im == scaled(xi * cr - xr * ci, d, s, -32768, 32767);
                },
                [](Vek16sc) { return false; });
    Vek16sc x[1] = {{-32768, 0}}, q[1];
    k(x, Vek16sc{-32768, -32768}, q, 1, -15);
    // The quotient is 1 / (1 + i) = 0.5 - 0.5i, and the scale of -15 multiplies it by 32768.
    EXPECT_EQ(q[0].re, 16384);
    EXPECT_EQ(q[0].im, -16384);
}

TEST_P(DivMore, Constant8u) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDivC_8u)[variant()];
    for (int s : {-127, -24, -8, -1, 0, 1, 3, 8, 9, 126})
        for (Vek8u v : {Vek8u(1), Vek8u(2), Vek8u(3), Vek8u(6), Vek8u(255)})
            sweep<Vek8u, Vek8u, Vek8u>(
                [&](divref::Rng& r, Vek8u& x, Vek8u&) { x = static_cast<Vek8u>(r.next()); },
                [&](const Vek8u* x, const Vek8u*, Vek8u* o, int len) {
                    return k(x, v, o, len, s), intptr_t{0};
                },
                [&](Vek8u x, Vek8u, Vek8u got) { return got == scaled(x, v, s, 0, 255); },
                [](Vek8u) { return false; });
    Vek8u x[3] = {255, 5, 6}, q[3];
    k(x, 1, q, 1, -24);
    EXPECT_EQ(q[0], 255);
    // 5 / 2 / 2 = 1.25 rounds to 1 and 6 / 2 / 2 = 1.5 rounds to 2. Rounding once after the
    // division and again after the scaling could change such results.
    k(x + 1, 2, q, 2, 1);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 2);
}

TEST_P(DivMore, ConstantOverVector16u) {
    const auto k = VEK_SIMD_VARIANTS(ownveksDivCRev_16u)[variant()];
    for (Vek16u v : {Vek16u(0), Vek16u(1), Vek16u(7), Vek16u(32767), Vek16u(32768), Vek16u(65535)})
        sweep<Vek16u, Vek16u, Vek16u>(
            [&](divref::Rng& r, Vek16u& x, Vek16u&) {
                const uint32_t u = r.next();
                // Divisors from 1 to 4 are drawn on purpose, since they give the large quotients;
                // with v = 65535 a divisor of 1 reaches the top of the range and 2 gives a tie.
                x = (u & 7) == 0      ? 0
                    : (u & 0x38) == 0 ? static_cast<Vek16u>(1 + (u >> 6) % 4)
                                      : static_cast<Vek16u>(r.next() >> (u % 16));
            },
            [&](const Vek16u* x, const Vek16u*, Vek16u* o, int len) { return k(x, v, o, len); },
            [&](Vek16u x, Vek16u, Vek16u got) { return got == (x == 0 ? 65535 : scaled(v, x, 0, 0, 65535)); },
            [](Vek16u x) { return x == 0; });
    std::vector<Vek16u> x(24, 2);
    x[0] = 1, x[9] = 1, x[23] = 0;
    std::vector<Vek16u> q(24);
    EXPECT_NE(k(x.data(), 65535, q.data(), 24), 0);
    // 65535 / 2 = 32767.5 is a tie and goes to the even 32768, which no longer fits a signed
    // 16-bit value. Divisor 1 and divisor 0 both end at 65535, but only the zero raises the flag.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(q[i], x[i] == 2 ? 32768 : 65535) << i;
}

// An empty run reads no source element and writes no destination element, whatever the destination's
// offset: the sources sit at an inaccessible page, the destination in canaries.
TEST_P(DivMore, EmptyRunTouchesNothing) {
    const int v = variant();
    const float value = 3.0f;
    const std::vector<float> none32f;
    const std::vector<Vek32fc> none32fc;
    const std::vector<Vek64f> none64f;
    const std::vector<Vek32s> none32s;
    const divref::PageEnd<float> a32f(none32f), b32f(none32f);
    const divref::PageEnd<Vek32fc> a32fc(none32fc), b32fc(none32fc);
    const divref::PageEnd<Vek64f> a64f(none64f), b64f(none64f);
    const divref::PageEnd<Vek32s> a32s(none32s), b32s(none32s);
    for (int off = 0; off < 16; off += 4) {
        divref::Canaried<float> o32f(0, off);
        EXPECT_EQ(VEK_SIMD_VARIANTS(ownveksDivCRev_32f)[v](a32f.get(), &value, o32f.get(), 0), 0);
        EXPECT_TRUE(o32f.intact()) << "32f constant, offset " << off;
        divref::Canaried<Vek32fc> o32fc(0, off);
        EXPECT_EQ(VEK_SIMD_VARIANTS(ownveksDiv_32fc)[v](a32fc.get(), b32fc.get(), o32fc.get(), 0), 0);
        EXPECT_TRUE(o32fc.intact()) << "32fc, offset " << off;
        divref::Canaried<Vek64f> o64f(0, off);
        EXPECT_EQ(VEK_SIMD_VARIANTS(ownveksDiv_64f)[v](a64f.get(), b64f.get(), o64f.get(), 0), 0);
        EXPECT_TRUE(o64f.intact()) << "64f, offset " << off;
        // The two scales lie on either side of the s < -20 limit where the 32-bit kernel leaves
        // its double path, so both routes are tried with no elements.
        for (int s : {0, -21}) {
            divref::Canaried<Vek32s> o32s(0, off);
            EXPECT_EQ(VEK_SIMD_VARIANTS(ownveksDiv_32s)[v](a32s.get(), b32s.get(), o32s.get(), 0, s), 0);
            EXPECT_TRUE(o32s.intact()) << "32s, scale " << s << ", offset " << off;
        }
    }
}

// GoogleTest runs TEST_P bodies only once the suite is instantiated, so this line is what makes
// the tests above execute.
VEK_INSTANTIATE_SIMD_VARIANTS(DivMore);

} // namespace
