// Conversions between integer and floating-point vectors, every kernel in every SIMD build, against
// plain models; the narrowing kernels' treatment of the control and status word.
#include "common/convert_ref.h"
#include "common/convert_rows.h"
#include "common/variants.h"
#include "common/widths.h"

#include "support/convert.h"

#include <cfloat>
#include <climits>

using namespace vektest;

namespace {

// Checks the integer-to-float, float-to-integer and 64-bit-to-32-bit kernels of the selected build
// against scalar models and tables of literal results. The ref functions are the oracles: they
// scale, round and saturate one element, while run32f and run64f pick the kernel that belongs to a
// mode number. The tables check model and kernel side by side, so the random rows can then take
// their expected values from the models alone. Calls made through underCsr run under a chosen
// control word, and the word it returns shows what the kernel left behind.
class ConvertInt : public VariantTest {};

constexpr int32_t kMin = INT_MIN, kMax = INT_MAX;

// Gives 2 to the power -sf, with both ends decided before ldexp. For sf = -128 the factor would be
// 2^128, past the largest float, hence infinity; 2^-150 is half the smallest denormal and becomes
// 0. The first test also keeps INT_MIN away from the negation, which would overflow.
float factor32(int sf) {
    return sf <= -128 ? INFINITY : sf >= 150 ? 0.0f : std::ldexp(1.0f, -sf);
}

// The cast drops any fraction, so callers round first. They must also sort out NaN beforehand: it
// fails both comparisons and would reach the cast, which is undefined for it.
int32_t sat32(long double r) {
    return r <= kMin ? kMin : r >= kMax ? kMax : static_cast<int32_t>(r);
}

// Models under the default control word. mode: 0 truncate, 1 nearest even, 2 the half-away kernel.
int32_t ref32f(float x, int mode, int sf) {
    // The product is formed in single precision before any rounding to integer, so overflow to
    // infinity and the NaN of 0 · inf arise here in the model too.
    const float v = sf ? x * factor32(sf) : x;
    if (mode == 2) {
        // Additions toward zero: exactly sign · floor(|v| + 0.5); NaN by its sign bit.
        if (std::isnan(v)) return (bits(v) >> 31) ? kMin : kMax;
        // Long double holds |v| + 0.5 without rounding wherever the fraction matters, so floor
        // gives the true half-away result: 2.5 becomes floor(3.0) = 3, and copysign turns that
        // into -3 for -2.5.
        return sat32(std::copysign(std::floor(std::fabs(static_cast<long double>(v)) + 0.5L), v));
    }
    // The source is tested before the product: a NaN that was passed in gives 0, while a NaN made
    // by the scaling must fall through to the next line and give kMin.
    if (isNan32(x)) return 0;
    if (std::isnan(v)) return kMin; // the default NaN of 0 · inf has its sign bit set
    return sat32(roundBy(v, mode));
}

int32_t ref64f(double x, int mode, int sf) {
    // The factor is still the float one, only widened, so it becomes infinite at -128 and zero at
    // 150 here as well, although a double could hold both powers.
    const double v = sf ? x * static_cast<double>(factor32(sf)) : x;
    if (mode == 2) {
        // Unlike the 32f model, the sign bit of the NaN plays no part: 0xFFF8000000000000 gives
        // kMax as well.
        if (std::isnan(v)) return kMax;
        const long double m = std::fabs(static_cast<long double>(v));
        // The double-precision addition lifts the largest double below one half to one.
        return sat32(std::copysign(
            m == static_cast<long double>(0.49999999999999994) ? 1.0L : std::floor(m + 0.5L), v));
    }
    if (std::isnan(x)) return 0;
    if (std::isnan(v)) return kMax;
    // nearbyint follows the rounding mode in force when the model runs, so the model has to be
    // evaluated outside underCsr, under the default round to nearest even.
    const long double r = mode == 0 ? std::trunc(static_cast<long double>(v)) : std::nearbyint(v);
    return sat32(r);
}

// Rounds half away from zero by adding half to the magnitude and restoring the sign: -3 with s = 1
// gives (3 + 1) >> 1 = 2, hence -2. The 128-bit type lets INT64_MIN be negated and half be added
// without overflow. The shift by s - 1 needs s of at least 1.
int32_t ref64s(int64_t x, int s) {
    const __int128 half = static_cast<__int128>(1) << (s - 1);
    const __int128 m = x < 0 ? -static_cast<__int128>(x) : x;
    const __int128 q = (m + half) >> s;
    const __int128 r = x < 0 ? -q : q;
    return r > kMax ? kMax : r < kMin ? kMin : static_cast<int32_t>(r);
}

using Near32f = void (*)(const Vek32f*, Vek32s*, int, int, int);
using Near64f = void (*)(const Vek64f*, Vek32s*, int, int, int);

// Mode 2 exists only in these tests. It selects the separate half-away kernel, which takes no mode
// argument; other values go to the general kernel unchanged.
void run32f(int v, const float* s, int32_t* d, int len, int mode, int sf) {
    if (mode == 2)
        VEK_SIMD_VARIANTS(ownveksCnvrtFin_32f32s_Sfs)[v](s, d, len, sf);
    else
        VEK_SIMD_VARIANTS(ownveksCnvrt_32f32s_Sfs)[v](s, d, len, mode, sf);
}
void run64f(int v, const double* s, int32_t* d, int len, int mode, int sf) {
    if (mode == 2)
        VEK_SIMD_VARIANTS(ownveksCnvrtFin_64f32s_Sfs)[v](s, d, len, sf);
    else
        VEK_SIMD_VARIANTS(ownveksCnvrt_64f32s_Sfs)[v](s, d, len, mode, sf);
}

TEST_P(ConvertInt, SmallIntegersToFloatExactly) {
    const int v = variant();
    std::vector<Vek8s> s8(256);
    std::vector<Vek8u> u8(256);
    // The two 8-bit rows run in opposite directions over all 256 values, so each holds the
    // extremes of its type.
    for (int i = 0; i < 256; ++i) {
        s8[i] = static_cast<Vek8s>(i - 128);
        u8[i] = static_cast<Vek8u>(255 - i);
    }
    std::vector<Vek16s> s16(65536);
    std::vector<Vek16u> u16(65536);
    for (int i = 0; i < 65536; ++i) {
        s16[i] = static_cast<Vek16s>(i - 32768);
        // Because 7 is odd, i * 7 modulo 65536 visits every 16-bit value once, in a scattered
        // order: i = 9363 gives 65541, stored as 5.
        u16[i] = static_cast<Vek16u>(i * 7);
    }
    checkRow<Vek8s, float>(
        s8, VEK_SIMD_VARIANTS(ownveksCnvrt_8s32f)[v], [&](int i) { return static_cast<float>(s8[i]); },
        "8s32f");
    checkRow<Vek8u, float>(
        u8, VEK_SIMD_VARIANTS(ownveksCnvrt_8u32f)[v], [&](int i) { return static_cast<float>(u8[i]); },
        "8u32f");
    checkRow<Vek16s, float>(
        s16, VEK_SIMD_VARIANTS(ownveksCnvrt_16s32f)[v], [&](int i) { return static_cast<float>(s16[i]); },
        "16s32f");
    checkRow<Vek16u, float>(
        u16, VEK_SIMD_VARIANTS(ownveksCnvrt_16u32f)[v], [&](int i) { return static_cast<float>(u16[i]); },
        "16u32f");
    // Every short length, for the tails.
    for (int len = 1; len <= 40; ++len) {
        std::vector<Vek8s> a(s8.begin(), s8.begin() + len);
        std::vector<Vek8u> b(u8.end() - len, u8.end());
        std::vector<Vek16s> c(s16.begin(), s16.begin() + len);
        // The last 16-bit unsigned values are the large ones, ending at 65535 · 7 modulo 65536 =
        // 65529. With the top bit set, a tail that sign-extended them would produce negative
        // floats.
        std::vector<Vek16u> e(u16.end() - len, u16.end());
        checkRow<Vek8s, float>(
            a, VEK_SIMD_VARIANTS(ownveksCnvrt_8s32f)[v], [&](int i) { return static_cast<float>(a[i]); },
            "8s32f");
        checkRow<Vek8u, float>(
            b, VEK_SIMD_VARIANTS(ownveksCnvrt_8u32f)[v], [&](int i) { return static_cast<float>(b[i]); },
            "8u32f");
        checkRow<Vek16s, float>(
            c, VEK_SIMD_VARIANTS(ownveksCnvrt_16s32f)[v], [&](int i) { return static_cast<float>(c[i]); },
            "16s32f");
        checkRow<Vek16u, float>(
            e, VEK_SIMD_VARIANTS(ownveksCnvrt_16u32f)[v], [&](int i) { return static_cast<float>(e[i]); },
            "16u32f");
    }
}

TEST_P(ConvertInt, Int32ToFloatAndDouble) {
    const int v = variant();
    Rng rng(3);
    for (int len : edgeWidths()) {
        std::vector<int32_t> s(len);
        // The arithmetic shift by a random amount keeps the sign and spreads the magnitudes, so a
        // row mixes values a float holds exactly with values that need rounding.
        for (int32_t& x : s)
            x = static_cast<int32_t>(rng.bits32()) >> rng.range(0, 31);
        // The first element rotates with the length through three edge values: length 3 gets kMin,
        // 4 gets kMax and 5 gets 2^24 + 1, the first positive integer a float cannot hold. The row
        // must not be empty.
        s[0] = len % 3 == 0 ? kMin : len % 3 == 1 ? kMax : (1 << 24) + 1;
        checkRow<int32_t, float>(
            s, VEK_SIMD_VARIANTS(ownveksCnvrt_32s32f)[v], [&](int i) { return static_cast<float>(s[i]); },
            "32s32f");
        checkRow<int32_t, double>(
            s, VEK_SIMD_VARIANTS(ownveksCnvrt_32s64f)[v], [&](int i) { return static_cast<double>(s[i]); },
            "32s64f");
    }
    // Above 2^24 the control word's rounding decides.
    struct Case {
        uint32_t word;
        int32_t x;
        uint32_t want;
    };
    // Floats above 2^24 are 2 apart. To nearest even, 2^24 + 1 falls back to 2^24 and 2^24 + 3
    // rises to 2^24 + 4 (0x4B800002); rounding up takes 2^24 + 1 to 2^24 + 2. kMax becomes 2^31 to
    // nearest but 2147483520 toward zero.
    const Case cases[] = {
        {kDefaultCsr, (1 << 24) + 1, 0x4B800000},
        {kDefaultCsr, (1 << 24) + 3, 0x4B800002},
        {kDefaultCsr | kRoundUp, (1 << 24) + 1, 0x4B800001},
        {kDefaultCsr, kMax, 0x4F000000},
        {kDefaultCsr | kRoundZero, kMax, 0x4EFFFFFF},
        {kDefaultCsr | kRoundDown, -((1 << 24) + 1), 0xCB800001},
        {kDefaultCsr, kMin, 0xCF000000},
    };
    for (const Case& c : cases) {
        for (int len : {1, 4, 8, 11}) {
            std::vector<int32_t> s(len, c.x);
            std::vector<float> d(len);
            const uint32_t after = underCsr(c.word, [&] {
                VEK_SIMD_VARIANTS(ownveksCnvrt_32s32f)[v](s.data(), d.data(), len);
            });
            // Compared as bit patterns, so the sign and the last mantissa bit count.
            for (int i = 0; i < len; ++i)
                EXPECT_EQ(bits(d[i]), c.want) << c.x << " word " << std::hex << c.word;
            EXPECT_EQ(after & ~kFlags, c.word); // never written
        }
    }
}

// Source values with the results of mode 0 / mode 1 / half away.
TEST_P(ConvertInt, NarrowingValueTable) {
    const int v = variant();
    struct Row32 {
        float x;
        int32_t r[3];
    };
    // 0.49999997 must stay 0 in the half-away column: its sum with 0.5 is rounded toward zero and
    // remains below 1. Likewise 8388609 + 0.5 has no float, and a sum rounded to nearest even
    // would end at 8388610.
    const Row32 rows32[] = {
        {f32(0x7FC00000), {0, 0, kMax}},
        {f32(0xFFC00000), {0, 0, kMin}},
        {f32(0x7F800001), {0, 0, kMax}},
        {INFINITY, {kMax, kMax, kMax}},
        {-INFINITY, {kMin, kMin, kMin}},
        {0.5f, {0, 0, 1}},
        {1.5f, {1, 2, 2}},
        {2.5f, {2, 2, 3}},
        {-0.5f, {0, 0, -1}},
        {-2.5f, {-2, -2, -3}},
        {0.49999997f, {0, 0, 0}},
        {f32(0x4EFFFFFF), {2147483520, 2147483520, 2147483520}},
        {2147483648.0f, {kMax, kMax, kMax}},
        {1e10f, {kMax, kMax, kMax}},
        {-2147483648.0f, {kMin, kMin, kMin}},
        {-2147483904.0f, {kMin, kMin, kMin}},
        {-1e10f, {kMin, kMin, kMin}},
        {-0.0f, {0, 0, 0}},
        {8388609.0f, {8388609, 8388609, 8388609}},
    };
    struct Row64 {
        double x;
        int32_t r[3];
    };
    // 0.49999999999999994 is 0.5 - 2^-54, so adding 0.5 gives a tie that goes to 1.0 in double
    // precision; that is why the half-away column holds 1 here and 0 for the float counterpart.
    // 2147483646.5 tells the modes apart just below saturation.
    const Row64 rows64[] = {
        {f64(0x7FF8000000000000), {0, 0, kMax}},
        {f64(0xFFF8000000000000), {0, 0, kMax}},
        {f64(0x7FF0000000000001), {0, 0, kMax}},
        {f64(0xFFF0000100000000), {0, 0, kMax}},
        {INFINITY, {kMax, kMax, kMax}},
        {-INFINITY, {kMin, kMin, kMin}},
        {0.5, {0, 0, 1}},
        {1.5, {1, 2, 2}},
        {2.5, {2, 2, 3}},
        {-0.5, {0, 0, -1}},
        {-2.5, {-2, -2, -3}},
        {0.49999999999999994, {0, 0, 1}},
        {-0.49999999999999994, {0, 0, -1}},
        {2147483520.0, {2147483520, 2147483520, 2147483520}},
        {2147483646.5, {2147483646, 2147483646, 2147483647}},
        {2147483647.6, {kMax, kMax, kMax}},
        {2147483648.0, {kMax, kMax, kMax}},
        {1e10, {kMax, kMax, kMax}},
        {-2147483648.0, {kMin, kMin, kMin}},
        {-2147483648.5, {kMin, kMin, kMin}},
        {-2147483904.0, {kMin, kMin, kMin}},
        {-1e10, {kMin, kMin, kMin}},
        {-0.0, {0, 0, 0}},
    };
    for (int mode : {0, 1, 2}) {
        for (const Row32& r : rows32) {
            // The model is held to the literal value first, since the random rows have no other
            // oracle.
            EXPECT_EQ(ref32f(r.x, mode, 0), r.r[mode]) << "model " << r.x;
            for (int len : {1, 13}) {
                std::vector<float> s(len, r.x);
                checkRow<float, int32_t>(
                    s, [&](const float* a, int32_t* b, int n) { run32f(v, a, b, n, mode, 0); },
                    [&](int) { return r.r[mode]; }, "32f32s mode " + std::to_string(mode), len == 1);
            }
        }
        for (const Row64& r : rows64) {
            EXPECT_EQ(ref64f(r.x, mode, 0), r.r[mode]) << "model " << r.x;
            for (int len : {1, 7}) {
                std::vector<double> s(len, r.x);
                checkRow<double, int32_t>(
                    s, [&](const double* a, int32_t* b, int n) { run64f(v, a, b, n, mode, 0); },
                    [&](int) { return r.r[mode]; }, "64f32s mode " + std::to_string(mode), len == 1);
            }
        }
    }
    // The nearest kernels read any mode other than 0 as to nearest.
    const float x = 2.5f;
    int32_t d = 0;
    VEK_SIMD_VARIANTS(ownveksCnvrt_32f32s_Sfs)[v](&x, &d, 1, -7, 0);
    EXPECT_EQ(d, 2);
    const double y = 3.5;
    // 3.5 separates the modes: to nearest even it gives 4, truncated it would give 3.
    VEK_SIMD_VARIANTS(ownveksCnvrt_64f32s_Sfs)[v](&y, &d, 1, 99, 0);
    EXPECT_EQ(d, 4);
}

TEST_P(ConvertInt, NarrowingScaleFactors) {
    const int v = variant();
    struct Case {
        int sf;
        double x;
        int32_t r32[3], r64[3]; // mode 0 / 1 / half away
    };
    // The extreme factors turn 0 or infinity into a NaN, and the two source types then saturate to
    // opposite ends: kMin for 32f, kMax for 64f. With sf = 149 the factor is still nonzero, but
    // 3e38 · 2^-149 is far below one half. With sf = -20, 1.25 · 1048576 = 1310720 is exact.
    const Case cases[] = {
        {1, 3.0, {1, 2, 2}, {1, 2, 2}},
        {1, 5.0, {2, 2, 3}, {2, 2, 3}},
        {-1, 1073741824.0, {kMax, kMax, kMax}, {kMax, kMax, kMax}},
        {-128, 0.0, {kMin, kMin, kMin}, {kMax, kMax, kMax}},
        {INT_MIN, 0.0, {kMin, kMin, kMin}, {kMax, kMax, kMax}},
        {-128, 1e-30, {kMax, kMax, kMax}, {kMax, kMax, kMax}},
        {-128, -1e-30, {kMin, kMin, kMin}, {kMin, kMin, kMin}},
        {150, 3e38, {0, 0, 0}, {0, 0, 0}},
        {150, INFINITY, {kMin, kMin, kMin}, {kMax, kMax, kMax}},
        {INT_MAX, -INFINITY, {kMin, kMin, kMin}, {kMax, kMax, kMax}},
        {149, 3e38, {0, 0, 0}, {0, 0, 0}},
        {127, 1e300, {kMax, kMax, kMax}, {kMax, kMax, kMax}},
        {-20, 1.25, {1310720, 1310720, 1310720}, {1310720, 1310720, 1310720}},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1, 2}) {
            // 1e300 turns into infinity here, so its 32f row saturates through an infinite
            // product, whereas the 64f row scales a finite value.
            const float xf = static_cast<float>(c.x);
            EXPECT_EQ(ref32f(xf, mode, c.sf), c.r32[mode]) << "model sf " << c.sf << " " << c.x;
            EXPECT_EQ(ref64f(c.x, mode, c.sf), c.r64[mode]) << "model sf " << c.sf << " " << c.x;
            for (int len : {1, 10}) {
                std::vector<float> s(len, xf);
                std::vector<double> t(len, c.x);
                std::vector<int32_t> d(len);
                run32f(v, s.data(), d.data(), len, mode, c.sf);
                for (int i = 0; i < len; ++i)
                    EXPECT_EQ(d[i], c.r32[mode]) << "32f sf " << c.sf << " x " << c.x;
                // Writes over the same d, so the 32f results have to be checked before this call.
                run64f(v, t.data(), d.data(), len, mode, c.sf);
                for (int i = 0; i < len; ++i)
                    EXPECT_EQ(d[i], c.r64[mode]) << "64f sf " << c.sf << " x " << c.x;
            }
        }
    }
}

TEST_P(ConvertInt, NarrowingRandomRowsAndNanPositions) {
    const int v = variant();
    // Each build gets its own rows, and the same ones on every run.
    Rng rng(77 + v);
    for (int sf : {0, 1, -1, 5, -9, 31, -31, 127, 149, 150, -128}) {
        for (int len : edgeWidths()) {
            // For positive factors below 60 the range grows by 2^sf, so that scaling brings it
            // back to 3e9, past the int32 limits: with sf = 5 it is 9.6e10. Without this, larger
            // factors would shrink the rows until nothing saturated.
            const float range = std::ldexp(3e9f, sf > 0 && sf < 60 ? sf : 0);
            const std::vector<float> s = mixedFloats(rng, static_cast<size_t>(len), range);
            std::vector<double> t(s.begin(), s.end());
            // Adds a multiple of 1/1024 to some elements, which yields doubles that no float can
            // hold; plain widened floats would leave those low bits untested.
            for (double& x : t)
                if (rng.range(0, 2) == 0) x += std::ldexp(rng.range(0, 1023), -10);
            for (int mode : {0, 1, 2}) {
                const std::string what = " sf " + std::to_string(sf) + " mode " + std::to_string(mode);
                checkRow<float, int32_t>(
                    s, [&](const float* a, int32_t* b, int n) { run32f(v, a, b, n, mode, sf); },
                    [&](int i) { return ref32f(s[i], mode, sf); }, "32f32s" + what, len < 10);
                checkRow<double, int32_t>(
                    t, [&](const double* a, int32_t* b, int n) { run64f(v, a, b, n, mode, sf); },
                    [&](int i) { return ref64f(t[i], mode, sf); }, "64f32s" + what, len < 10);
            }
        }
    }
    // One NaN at every position of a short row.
    const int len = 13;
    for (int pos = 0; pos < len; ++pos) {
        std::vector<float> s(len);
        std::vector<double> t(len);
        // The steps of 1.5 from -7 are exact in both types and put a half at each odd index (-5.5,
        // -2.5, 0.5), so neighbours of the NaN also test the rounding.
        for (int i = 0; i < len; ++i)
            t[i] = s[i] = 1.5f * static_cast<float>(i) - 7.0f;
        // Odd positions get a negative quiet NaN and even ones a positive signalling NaN, which
        // lets the half-away kernel's dependence on the sign bit show.
        s[pos] = f32(pos % 2 ? 0xFFC00000 : 0x7FA00000);
        t[pos] = f64(pos % 2 ? 0xFFF8000000000000 : 0x7FF0000000000001);
        for (int mode : {0, 1, 2}) {
            std::vector<int32_t> d(len);
            const uint32_t a = underCsr(kDefaultCsr, [&] { run32f(v, s.data(), d.data(), len, mode, 0); });
            for (int i = 0; i < len; ++i)
                EXPECT_EQ(d[i], ref32f(s[i], mode, 0)) << pos << " " << i;
            const uint32_t b = underCsr(kDefaultCsr, [&] { run64f(v, t.data(), d.data(), len, mode, 0); });
            for (int i = 0; i < len; ++i)
                EXPECT_EQ(d[i], ref64f(t[i], mode, 0)) << pos << " " << i;
            // The whole word is compared, status flags included: after a row with a NaN, neither
            // the invalid flag nor the precision flag from the halves may remain.
            EXPECT_EQ(a, kDefaultCsr);
            EXPECT_EQ(b, kDefaultCsr);
        }
    }
}

TEST_P(ConvertInt, NarrowingControlWord) {
    const int v = variant();
    const uint32_t D = kDefaultCsr;
    struct Case {
        uint32_t entry;
        int mode;
        bool withNan;
        bool writesBack32f, writesBack64f;
    };
    // Going by these rows, mode 1 writes the word back when the caller's rounding is not to
    // nearest, and mode 0 ignores the rounding. A NaN also forces the write, except where the
    // invalid flag was already set on entry.
    const Case cases[] = {
        {D | kDaz, 1, false, false, false},
        {D | kRoundDown | kDaz, 1, false, true, true},
        {D | kRoundUp | kDaz, 0, false, false, false},
        {D | kInvalid | kDaz, 1, true, false, false},
        {D | kDaz | 0x20, 0, true, true, true},
        // The 32f half-away kernel sets round toward zero unless the caller has it.
        {D | kRoundDown | kDaz, 2, false, true, false},
        {D | kRoundZero | kDaz, 2, false, false, false},
        {D | kDaz, 2, true, true, true},
    };
    for (const Case& c : cases) {
        std::vector<float> s = {2.5f, -2.5f, 0.49999997f, 1e9f, -3.5f, 7.0f, 0.75f};
        if (c.withNan) s[3] = f32(0x7FC00000);
        std::vector<double> t(s.begin(), s.end());
        const int len = static_cast<int>(s.size());
        std::vector<int32_t> d(s.size()), e(s.size());
        const uint32_t a = underCsr(c.entry, [&] { run32f(v, s.data(), d.data(), len, c.mode, 0); });
        const uint32_t b = underCsr(c.entry, [&] { run64f(v, t.data(), e.data(), len, c.mode, 0); });
        for (int i = 0; i < len; ++i) {
            EXPECT_EQ(d[i], ref32f(s[i], c.mode, 0)) << i << " entry " << std::hex << c.entry;
            EXPECT_EQ(e[i], ref64f(t[i], c.mode, 0)) << i << " entry " << std::hex << c.entry;
        }
        for (auto [after, back] : {std::pair{a, c.writesBack32f}, std::pair{b, c.writesBack64f}}) {
            if (back) {
                // After a write-back the entry word returns without its DAZ bit and without flags
                // raised by the pass; a flag the caller had set, such as 0x20, survives.
                EXPECT_EQ(after, c.entry & ~kDaz) << std::hex << c.entry;
            } else {
                // Without a write-back the pass may leave status flags behind, so only the control
                // bits are compared here and the invalid flag separately.
                EXPECT_EQ(after & ~kFlags, c.entry & ~kFlags) << std::hex << c.entry;
                EXPECT_EQ(after & kInvalid, c.entry & kInvalid);
            }
        }
    }
    // Nothing written back: the precision flag the pass raised stays beside the caller's bits.
    for (auto [word, mode] : {std::pair{D | kDaz, 1}, {D | kRoundUp | kDaz, 0}, {D | kRoundZero | kDaz, 2}}) {
        const float s[5] = {1.25f, -7.75f, 3.5f, 100.125f, -0.25f};
        const double t[5] = {1.25, -7.75, 3.5, 100.125, -0.25};
        int32_t r[5];
        EXPECT_EQ(underCsr(word, [&] { run32f(v, s, r, 5, mode, 0); }), word | 0x20) << std::hex << word;
        EXPECT_EQ(underCsr(word, [&] { run64f(v, t, r, 5, mode, 0); }), word | 0x20) << std::hex << word;
    }
    // The 64f half-away addition runs under the caller's word: the largest double below one half.
    for (auto [word, want] : {std::pair{D, 1}, {D | kRoundUp, 1}, {D | kRoundDown, 0}, {D | kRoundZero, 0}}) {
        const double x[2] = {0.49999999999999994, -0.49999999999999994};
        int32_t r[2] = {5, 5};
        underCsr(word, [&] { run64f(v, x, r, 2, 2, 0); });
        EXPECT_EQ(r[0], want) << std::hex << word;
        // The same size of result for both signs means that 0.5 is added to the magnitude. Were
        // -0.5 added to the negative value instead, rounding up would give 0 there and rounding
        // down -1.
        EXPECT_EQ(r[1], -want) << std::hex << word;
    }
    // The factor reaches the 64f kernels through the caller's word: DAZ and FTZ make it 0 from 127 on.
    for (uint32_t word : {D, D | kDaz, D | kFtz}) {
        // 2^-127 is a denormal float. Taken as it is, the product is about 5.9e261 and saturates;
        // taken as zero, the result is 0. The preset 5 would expose a result that was not written.
        const double x = 1e300;
        int32_t r = 5;
        underCsr(word, [&] { run64f(v, &x, &r, 1, 0, 127); });
        EXPECT_EQ(r, word == D ? kMax : 0) << std::hex << word;
    }
}

TEST_P(ConvertInt, Int64ToInt32ByPositiveScale) {
    const int v = variant();
    auto fn = VEK_SIMD_VARIANTS(ownsConvert_64s32s_SfPosFin_M7)[v];
    struct Case {
        int sf;
        Vek64s x;
        int32_t want;
    };
    // The pairs sit on both sides of the limits: 4294967293 / 2 = 2147483646.5 rounds to kMax by
    // itself, while 4294967295 / 2 = 2147483647.5 rounds to 2^31 and must saturate. INT64_MIN with
    // sf = 32 lands exactly on kMin.
    const Case cases[] = {
        {1, 3, 2},
        {1, -3, -2},
        {1, 5, 3},
        {1, -1, -1},
        {1, (int64_t(1) << 32) - 3, kMax},
        {1, 4294967295LL, kMax},
        {1, -4294967296LL, kMin},
        {1, -4294967297LL, kMin},
        {32, 2147483648LL, 1},
        {32, -2147483648LL, -1},
        {32, INT64_MAX, kMax},
        {32, INT64_MIN, kMin},
        {2, 10, 3},
        {2, -10, -3},
        {1, 4294967293LL, 2147483647},
        {1, -4294967295LL, kMin},
        {31, -(int64_t(3) << 30), -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ref64s(c.x, c.sf), c.want) << "model " << c.x << " sf " << c.sf;
        int32_t d = 0;
        fn(&c.x, &d, 1, c.sf);
        EXPECT_EQ(d, c.want) << c.x << " sf " << c.sf;
    }
    Rng rng(8);
    for (int sf = 1; sf <= 32; ++sf) {
        for (int len : {1, 3, 4, 5, 37}) {
            std::vector<Vek64s> s(len);
            // Shifting by up to the full width gives both values that saturate at small factors
            // and values that round to 0 at large ones.
            for (Vek64s& x : s)
                x = static_cast<int64_t>(rng.bits64()) >> rng.range(0, 63);
            checkRow<Vek64s, int32_t>(
                s, [&](const Vek64s* a, int32_t* b, int n) { fn(a, b, n, sf); },
                [&](int i) { return ref64s(s[i], sf); }, "64s32s sf " + std::to_string(sf), len < 6);
        }
    }
}

// Googletest runs no TEST_P body until its suite is instantiated.
VEK_INSTANTIATE_SIMD_VARIANTS(ConvertInt);

} // namespace
