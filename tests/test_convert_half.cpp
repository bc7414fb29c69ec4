// Half-precision conversions in every SIMD build: exhaustive over the 16-bit sources, sampled and at every
// rounding boundary for floats, against exact models, plus the values that depend on the control word.
#include "common/convert_ref.h"
#include "common/convert_rows.h"
#include "common/variants.h"

#include "support/convert.h"

#include <climits>

using namespace vektest;

namespace {

// The parameter behind variant() selects one kernel from each VEK_SIMD_VARIANTS table, so a test
// body compares a single SIMD build with the scalar models below. Those models work in double,
// where the halves, 16-bit integers and floats used here are exact.
class ConvertHalf : public VariantTest {};

// Callers pass non-negative magnitudes, so floor here means toward zero. A negative v would go the
// wrong way: -1.5 would become -2.
double roundGrid(double v, bool nearest) {
    return nearest ? roundBy(v, 1) : std::floor(v);
}

// The exact value of a finite half.
double halfValue(Vek16f h) {
    // An exponent field of 31 gets no special treatment, so 0x7C00 yields 1024·2^6 = 65536.
    // FloatToHalf relies on this when it averages 0x7BFF with its successor to get the boundary
    // 65520.
    const int e = (h >> 10) & 31, f = h & 0x3FF;
    const double m = e ? std::ldexp(1024.0 + f, e - 25) : std::ldexp(static_cast<double>(f), -24);
    // Negating the double keeps the sign of zero: 0x8000 gives -0.0, which ref16f32f then turns
    // into 0x80000000.
    return (h & 0x8000) ? -m : m;
}

// The pattern of a non-negative value that is a multiple of 2^-24 with at most 11 significant bits,
// up to 2^16 (which is infinity).
Vek16f encodeHalf(double m) {
    if (m == 0) return 0;
    // Rounding can carry a magnitude up to 65536, which is one step past the largest finite half,
    // 65504.
    if (m >= 65536.0) return 0x7C00;
    int e = static_cast<int>(std::floor(std::log2(m)));
    // Below 2^-14 the exponent field is 0 and the pattern is simply the count of 2^-24 steps, so
    // 2^-20 becomes 0x0010.
    if (e < -14) return static_cast<Vek16f>(std::ldexp(m, 24));
    if (std::ldexp(1.0, e) > m) --e; // guard log2 rounding
    // Scaling by 10 - e brings the significand to 1024..2047, and subtracting 1024 drops the
    // implicit bit. For 2050, e is 11: the field is 26 and the significand 1025, giving 0x6800 | 1
    // = 0x6801.
    return static_cast<Vek16f>(((e + 15) << 10) | (static_cast<int>(std::ldexp(m, 10 - e)) - 1024));
}

// Correct rounding of a magnitude to the half grid (10 fraction bits, subnormal grid 2^-24).
double toHalfGrid(double m, bool nearest) {
    // Zero has to leave early because log2(0) is minus infinity, which cannot be converted to an
    // int exponent.
    if (m == 0) return 0;
    int e = static_cast<int>(std::floor(std::log2(m)));
    // The floating-point log2 may land on the wrong side of a power of two, so e is corrected in
    // both directions until 2^e <= m < 2^(e+1). An e off by one would pick a grid twice too coarse
    // or too fine.
    if (std::ldexp(1.0, e) > m) --e;
    if (std::ldexp(1.0, e + 1) <= m) ++e;
    // q is the exponent of the grid step. For 2051, e = 11 and q = 1, so 1025.5 rounds to 1026
    // (2052) to nearest and to 1025 (2050) toward zero. Below 2^-14 the step stays at 2^-24.
    const int q = e < -14 ? -24 : e - 10;
    return std::ldexp(roundGrid(std::ldexp(m, -q), nearest), q);
}

// The magnitude is taken in double, so -32768 has no overflow, and the sign is added afterwards,
// which makes floor truncate toward zero for negative values too. For 32767 the step is 16:
// 2047.9375 rounds to 2048, and encodeHalf then finds the next exponent and returns 0x7800.
Vek16f ref16s16f(Vek16s x, bool nearest) {
    const double m = toHalfGrid(std::fabs(static_cast<double>(x)), nearest);
    return static_cast<Vek16f>(encodeHalf(m) | (x < 0 ? 0x8000 : 0));
}

uint32_t ref16f32f(Vek16f h) {
    const uint32_t s = static_cast<uint32_t>(h & 0x8000) << 16;
    // An all-ones exponent is infinity or NaN. A NaN keeps its sign and payload, moved up 13 bits,
    // and gains the quiet bit: 0x7C01 becomes 0x7FC02000.
    if ((h & 0x7C00) == 0x7C00)
        return s | 0x7F800000u | ((h & 0x3FF) ? 0x400000u | (static_cast<uint32_t>(h & 0x3FF) << 13) : 0);
    // No rounding happens here: a half has at most 11 significant bits, and even the smallest
    // subnormal, 2^-24, is a normal float.
    return bits(static_cast<float>(halfValue(h)));
}

// Under the default word. Below 2^-14 the magnitude is first rounded to the single-precision subnormal
// grid of its product with 2^-112 (2^-37 here, to nearest), then to the half grid.
Vek16f ref32f16f(float x, bool nearest) {
    const uint32_t u = bits(x);
    const Vek16f s = (u >> 31) ? 0x8000 : 0;
    const uint32_t a = u & 0x7FFFFFFF;
    // The two modes treat NaN differently. To nearest gives all ones below the sign, while toward
    // zero keeps the top nine payload bits under the quiet bit: 0x7FE02000 becomes 0x7F01.
    if (a > 0x7F800000) return static_cast<Vek16f>(s | (nearest ? 0x7FFF : 0x7E00 | ((a >> 13) & 0x1FF)));
    if (a == 0x7F800000) return static_cast<Vek16f>(s | 0x7C00);
    double m = std::fabs(static_cast<double>(x));
    // Infinity has already returned, so toward zero a large finite value stops at the largest
    // finite half, 0x7BFF.
    if (!nearest && m >= 65504.0) return static_cast<Vek16f>(s | 0x7BFF);
    // 65520 lies midway between 65504 and 65536, and the tie goes to the even side, which is
    // infinity.
    if (nearest && m >= 65520.0) return static_cast<Vek16f>(s | 0x7C00);
    if (m < std::ldexp(1.0, -14)) {
        // The first rounding is to nearest in both modes, so it can change the outcome of the
        // second. For 0x33000001, just above 2^-25, 4096.0005 becomes 4096, then 0.5, then 0,
        // though a single rounding would give 1. The integer is already the half pattern, and a
        // carry to 1024 is 0x0400, the smallest normal half.
        const double y = roundBy(std::ldexp(m, 37), 1);
        return static_cast<Vek16f>(s | static_cast<int>(roundGrid(std::ldexp(y, -13), nearest)));
    }
    return static_cast<Vek16f>(s | encodeHalf(toHalfGrid(m, nearest)));
}

// NaN gives 0 and the infinities give the integer limits whatever the scale factor, so both are
// settled before any scaling.
Vek16s ref16f16s(Vek16f h, bool nearest, int sf) {
    const int mag = h & 0x7FFF;
    if (mag > 0x7C00) return 0;
    if (mag == 0x7C00) return (h & 0x8000) ? -32768 : 32767;
    // Limiting the exponent to ±60 avoids negating INT_MIN and does not alter a result: the
    // smallest nonzero half times 2^60 is 2^36, which saturates, and 65504·2^-60 still rounds to
    // 0.
    const double v = std::ldexp(halfValue(h), sf < -60 ? 60 : (sf > 60 ? -60 : -sf));
    // This value carries its sign, so toward zero needs trunc rather than the floor used in
    // roundGrid.
    return static_cast<Vek16s>(saturate(nearest ? roundBy(v, 1) : std::trunc(v), -32768, 32767));
}

TEST_P(ConvertHalf, Int16ToHalfEveryValue) {
    const int v = variant();
    std::vector<Vek16s> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<Vek16s>(i - 32768);
    // Mode -4 pins down that any nonzero mode, not just 1, is expected to round to nearest.
    for (int mode : {0, 1, -4}) {
        checkRow<Vek16s, Vek16f>(
            all,
            [&](const Vek16s* a, Vek16f* b, int n) {
                VEK_SIMD_VARIANTS(ownveksCnvrt_16s16f)[v](a, b, n, mode);
            },
            [&](int i) { return ref16s16f(all[i], mode != 0); }, "16s16f mode " + std::to_string(mode),
            false);
    }
    struct Case {
        Vek16s x;
        Vek16f nearest, zero;
    };
    // Fixed patterns tie the model itself down, since the loop above only shows that kernel and
    // model agree. 2049 and 2051 are ties that go to even in opposite directions.
    const Case cases[] = {{0, 0, 0},
                          {1, 0x3C00, 0x3C00},
                          {-1, 0xBC00, 0xBC00},
                          {2049, 0x6800, 0x6800},
                          {2050, 0x6801, 0x6801},
                          {2051, 0x6802, 0x6801},
                          {32767, 0x7800, 0x77FF},
                          {-32767, 0xF800, 0xF7FF},
                          {-32768, 0xF800, 0xF800}};
    for (const Case& c : cases) {
        EXPECT_EQ(ref16s16f(c.x, true), c.nearest) << "model " << c.x;
        EXPECT_EQ(ref16s16f(c.x, false), c.zero) << "model " << c.x;
    }
    // Short rows at every destination offset, for the tails.
    for (int len = 1; len <= 20; ++len) {
        // These rows start at -2768, where the half step is 2, so the odd values are ties and the
        // tails have real rounding to do.
        std::vector<Vek16s> s(all.begin() + 30000, all.begin() + 30000 + len);
        checkRow<Vek16s, Vek16f>(
            s,
            [&](const Vek16s* a, Vek16f* b, int n) {
                VEK_SIMD_VARIANTS(ownveksCnvrt_16s16f)[v](a, b, n, 1);
            },
            [&](int i) { return ref16s16f(s[i], true); }, "16s16f short");
    }
}

TEST_P(ConvertHalf, HalfToFloatEveryValue) {
    const int v = variant();
    std::vector<Vek16f> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<Vek16f>(i);
    // Results are compared as integer patterns because float equality would fail on NaN and would
    // not tell -0 from +0.
    checkRow<Vek16f, uint32_t>(
        all,
        [&](const Vek16f* a, uint32_t* b, int n) {
            VEK_SIMD_VARIANTS(ownveksCnvrt_16f32f)[v](a, reinterpret_cast<float*>(b), n);
        },
        [&](int i) { return ref16f32f(all[i]); }, "16f32f", false);
    const std::pair<Vek16f, uint32_t> table[] = {
        {0x0001, 0x33800000}, {0x03FF, 0x387FC000}, {0x7BFF, 0x477FE000}, {0x8000, 0x80000000},
        {0x7E00, 0x7FC00000}, {0xFE01, 0xFFC02000}, {0x7C01, 0x7FC02000}};
    for (auto [h, want] : table)
        EXPECT_EQ(ref16f32f(h), want) << std::hex << h;
    for (int len = 1; len <= 20; ++len) {
        // From 0x7BF0 the rows run through the largest finite halves, reach infinity at the 17th
        // element and NaNs from the 18th on.
        std::vector<Vek16f> s(all.begin() + 0x7BF0, all.begin() + 0x7BF0 + len);
        checkRow<Vek16f, uint32_t>(
            s,
            [&](const Vek16f* a, uint32_t* b, int n) {
                VEK_SIMD_VARIANTS(ownveksCnvrt_16f32f)[v](a, reinterpret_cast<float*>(b), n);
            },
            [&](int i) { return ref16f32f(s[i]); }, "16f32f short");
    }
    // Denormals-are-zero makes a subnormal half a zero of its sign; a signalling NaN raises the flag.
    const Vek16f sub[3] = {0x0001, 0x83FF, 0x7C01};
    float d[3];
    const uint32_t after = underCsr(kDefaultCsr | kDaz, [&] {
        VEK_SIMD_VARIANTS(ownveksCnvrt_16f32f)[v](sub, d, 3);
    });
    EXPECT_EQ(bits(d[0]), 0u);
    EXPECT_EQ(bits(d[1]), 0x80000000u);
    EXPECT_EQ(bits(d[2]), 0x7FC02000u);
    EXPECT_EQ(after & kInvalid, kInvalid);
}

TEST_P(ConvertHalf, HalfToInt16EveryValueAndScale) {
    const int v = variant();
    std::vector<Vek16f> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<Vek16f>(i);
    // The list holds both int limits and the points where results change: 65504 scaled by 2^-16 is
    // 0.9995 and still rounds to 1, while by 2^-17 it is 0.4998 and gives 0.
    for (int sf :
         {INT_MIN, -200, -40, -20, -15, -14, -13, -12, -1, 0, 1, 2, 3, 10, 15, 16, 17, 40, INT_MAX}) {
        for (int mode : {0, 1}) {
            checkRow<Vek16f, Vek16s>(
                all,
                [&](const Vek16f* a, Vek16s* b, int n) {
                    VEK_SIMD_VARIANTS(ownveksCnvrt_16f16s_Asm)[v](a, b, n, mode, sf);
                },
                [&](int i) { return ref16f16s(all[i], mode != 0, sf); },
                "16f16s sf " + std::to_string(sf) + " mode " + std::to_string(mode), false);
        }
    }
    // Half values with their results to nearest / toward zero for scale factors 0, 1, 2, -1, 16, 17.
    struct Row {
        Vek16f h;
        int r[6][2];
    };
    const Row rows[] = {
        {0x3800, {{0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}}}, // 0.5
        {0x3E00, {{2, 1}, {1, 0}, {0, 0}, {3, 3}, {0, 0}, {0, 0}}}, // 1.5
        {0x4100, {{2, 2}, {1, 1}, {1, 0}, {5, 5}, {0, 0}, {0, 0}}}, // 2.5
        {0x7BFF, {{32767, 32767}, {32752, 32752}, {16376, 16376}, {32767, 32767}, {1, 0}, {0, 0}}},
        {0xFBFF, {{-32768, -32768}, {-32752, -32752}, {-16376, -16376}, {-32768, -32768}, {-1, 0}, {0, 0}}},
    };
    const int sfs[6] = {0, 1, 2, -1, 16, 17};
    for (const Row& r : rows)
        for (int k = 0; k < 6; ++k)
            for (int mode : {1, 0}) {
                // The table stores the nearest result first, whereas mode 0 means toward zero, so
                // the mode is mapped to the opposite column.
                EXPECT_EQ(ref16f16s(r.h, mode != 0, sfs[k]), r.r[k][mode ? 0 : 1])
                    << "model " << std::hex << r.h;
                // 99 is not a result in the table, so a kernel that leaves the destination
                // unwritten fails the comparison.
                Vek16s d = 99;
                VEK_SIMD_VARIANTS(ownveksCnvrt_16f16s_Asm)[v](&r.h, &d, 1, mode, sfs[k]);
                EXPECT_EQ(d, r.r[k][mode ? 0 : 1]) << std::hex << r.h << std::dec << " sf " << sfs[k];
            }
    // At factor 2^13 even the largest subnormal half, 0x03FF, reaches only 0.4995, so subnormals
    // still give 0 to nearest.
    const std::pair<Vek16f, int> minus13[] = {{0x3800, 4096}, {0x4100, 20480}, {0x5A00, 32767}, {0x0000, 0},
                                              {0x8000, 0},    {0x03FF, 0},     {0x8001, 0},     {0x7E00, 0}};
    for (auto [h, want] : minus13)
        EXPECT_EQ(ref16f16s(h, true, -13), want) << std::hex << h;
    // To nearest the conversion follows the caller's rounding; zeros and NaN still give 0 under a directed
    // rounding, while a subnormal half rounds away from or toward zero by the direction.
    const Vek16f specials[] = {0x0000, 0x8000, 0x7E00, 0xFC01, 0x0001, 0x8001, 0x3E00};
    struct Dir {
        uint32_t word;
        Vek16s want[7];
    };
    const Dir dirs[] = {{kDefaultCsr | kRoundUp, {0, 0, 0, 0, 1, 0, 2}},
                        {kDefaultCsr | kRoundDown, {0, 0, 0, 0, 0, -1, 1}},
                        {kDefaultCsr | kRoundZero, {0, 0, 0, 0, 0, 0, 1}}};
    for (const Dir& dir : dirs) {
        for (int sf : {0, 5, -13}) {
            Vek16s d[7];
            const uint32_t after = underCsr(dir.word, [&] {
                VEK_SIMD_VARIANTS(ownveksCnvrt_16f16s_Asm)[v](specials, d, 7, 1, sf);
            });
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(d[i], dir.want[i]) << std::hex << specials[i] << " sf " << sf;
            // Only 1.5 depends on the scale: factor 5 makes it 0.047 and factor -13 makes it
            // 12288. The other six keep their results, as a smallest subnormal times 2^13 is still
            // far below 1.
            if (sf == 0) {
                EXPECT_EQ(d[6], dir.want[6]);
            }
            EXPECT_EQ(after & ~kFlags, dir.word);
        }
    }
    for (int len = 1; len <= 20; ++len) {
        std::vector<Vek16f> s(all.begin() + 0x3C00, all.begin() + 0x3C00 + len);
        checkRow<Vek16f, Vek16s>(
            s,
            [&](const Vek16f* a, Vek16s* b, int n) {
                VEK_SIMD_VARIANTS(ownveksCnvrt_16f16s_Asm)[v](a, b, n, 1, -3);
            },
            [&](int i) { return ref16f16s(s[i], true, -3); }, "16f16s short");
    }
}

TEST_P(ConvertHalf, FloatToHalf) {
    const int v = variant();
    // The returned lambda captures by copy because it outlives this call; a reference to the
    // parameter mode would dangle.
    auto run = [&](int mode) {
        return [=](const float* a, Vek16f* b, int n) {
            VEK_SIMD_VARIANTS(ownveksCnvrt_32f16f_Asm)[v](a, b, n, mode);
        };
    };
    struct Case {
        uint32_t x;
        Vek16f nearest, zero;
    };
    // The last row shows the double rounding toward zero: 0x3871BFFF times 2^37 is a tie that goes
    // up to 0x78E000, exactly 0x3C7 steps of 2^13, so the result is 0x03C7 where plain truncation
    // would give 0x03C6.
    const Case cases[] = {
        {bits(0.0f), 0x0000, 0x0000},
        {bits(-0.0f), 0x8000, 0x8000},
        {bits(1.0f), 0x3C00, 0x3C00},
        {bits(-2.0f), 0xC000, 0xC000},
        {bits(0.1f), 0x2E66, 0x2E66},
        {bits(2049.0f), 0x6800, 0x6800},
        {bits(2051.0f), 0x6802, 0x6801},
        {bits(65504.0f), 0x7BFF, 0x7BFF},
        {bits(65519.0f), 0x7BFF, 0x7BFF},
        {bits(65520.0f), 0x7C00, 0x7BFF},
        {bits(1e6f), 0x7C00, 0x7BFF},
        {0x7F800000, 0x7C00, 0x7C00},
        {0xFF800000, 0xFC00, 0xFC00},
        {0x38800000, 0x0400, 0x0400},
        {0x33800000, 0x0001, 0x0001},
        {0x33000000, 0x0000, 0x0000},
        {bits(std::ldexp(3.0f, -26)), 0x0001, 0x0000},
        {0x7FC00000, 0x7FFF, 0x7E00},
        {0xFFC00000, 0xFFFF, 0xFE00},
        {0x7F800001, 0x7FFF, 0x7E00},
        {0x7FE02000, 0x7FFF, 0x7F01},
        {0x33000001, 0x0000, 0x0000},
        {0x3871BFFF, 0x03C7, 0x03C7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ref32f16f(f32(c.x), true), c.nearest) << "model " << std::hex << c.x;
        EXPECT_EQ(ref32f16f(f32(c.x), false), c.zero) << "model " << std::hex << c.x;
        for (int len : {1, 11}) {
            std::vector<float> s(len, f32(c.x));
            checkRow<float, Vek16f>(
                s, run(1), [&](int) { return c.nearest; }, "32f16f nearest", len == 1);
            checkRow<float, Vek16f>(
                s, run(0), [&](int) { return c.zero; }, "32f16f toward zero", len == 1);
        }
    }
    // Every half value and the floats next to each rounding boundary, then random patterns.
    std::vector<float> s;
    for (uint32_t h = 0; h < 0x7C00; ++h) {
        const float m = static_cast<float>(halfValue(static_cast<Vek16f>(h)));
        // Halves and their midpoints need at most 12 significant bits, so the casts to float are
        // exact and nextafter really yields the closest floats on either side of the boundary.
        const float mid = static_cast<float>(
            (halfValue(static_cast<Vek16f>(h)) + halfValue(static_cast<Vek16f>(h + 1))) / 2);
        for (float x : {m, mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 1e9f)}) {
            s.push_back(x);
            s.push_back(-x);
        }
    }
    Rng rng(11);
    // Random bit patterns are spread over the float exponents and can also hold NaNs, which evenly
    // drawn values would miss.
    for (int i = 0; i < 300000; ++i)
        s.push_back(f32(rng.bits32()));
    for (int mode : {1, 0, 9}) {
        checkRow<float, Vek16f>(
            s, run(mode), [&](int i) { return ref32f16f(s[i], mode != 0); },
            "32f16f mode " + std::to_string(mode), false);
    }
    for (int len = 1; len <= 20; ++len) {
        // The list holds eight floats per half pattern, so a row starts at pattern 125·len:
        // subnormal results up to length 8, normal ones from length 9.
        std::vector<float> t(s.begin() + 1000 * len, s.begin() + 1000 * len + len);
        checkRow<float, Vek16f>(
            t, run(1), [&](int i) { return ref32f16f(t[i], true); }, "32f16f short");
        checkRow<float, Vek16f>(
            t, run(0), [&](int i) { return ref32f16f(t[i], false); }, "32f16f short");
    }
    // The subnormal results follow the caller's flush-to-zero bit and rounding; the word is never written
    // but the invalid flag a NaN raises stays.
    const float sub[3] = {std::ldexp(1.0f, -20), std::ldexp(3.0f, -26), f32(0x7FC00000)};
    Vek16f d[3];
    uint32_t after = underCsr(kDefaultCsr | kFtz, [&] {
        VEK_SIMD_VARIANTS(ownveksCnvrt_32f16f_Asm)[v](sub, d, 3, 1);
    });
    // 2^-20 would normally give 0x0010, but its product with 2^-112 is 2^-132, a subnormal float
    // that flush-to-zero turns into 0.
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[2], 0x7FFF);
    EXPECT_EQ(after & ~kFlags, kDefaultCsr | kFtz);
    EXPECT_EQ(after & kInvalid, kInvalid);
    // Just below 2^-14 the product lies half a step below 2^-126: to nearest it becomes 2^-126 (0x0400),
    // toward zero it stays below (0x03FF).
    const float below = f32(0x387FFFFF);
    // The model describes the default word only: 8388607.5 ties up to 2^23, giving 0x0400. The
    // result under the caller's round-toward-zero is therefore checked below against a literal.
    EXPECT_EQ(ref32f16f(below, false), 0x0400);
    after = underCsr(kDefaultCsr | kRoundZero, [&] {
        VEK_SIMD_VARIANTS(ownveksCnvrt_32f16f_Asm)[v](&below, d, 1, 0);
    });
    EXPECT_EQ(d[0], 0x03FF);
    EXPECT_EQ(after & ~kFlags, kDefaultCsr | kRoundZero);
}

// Parameterised tests run only for the values a suite is instantiated with, so without this line
// the bodies above would compile but not execute.
VEK_INSTANTIATE_SIMD_VARIANTS(ConvertHalf);

} // namespace
