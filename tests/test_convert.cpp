// Float vectors to 8u, 8s, 16s and 16u: entries and kernels of every SIMD build against a plain model,
// the scale factor, the control and status word on exit, the NaN pass and the elements touched.
#include "common/convert_ref.h"
#include "common/guarded.h"
#include "common/variants.h"
#include "common/widths.h"

#include "support/convert.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <omp.h>

using namespace vektest;

namespace {

template <class T> struct Conv;
#define VEK_CONV_TRAITS(T, suffix, LO, HI, ENTRY)                                                            \
    template <> struct Conv<T> {                                                                             \
        static constexpr int lo = LO, hi = HI;                                                               \
        static constexpr const char* name = #suffix;                                                         \
        static auto near(int v) { return VEK_SIMD_VARIANTS(ownveksCnvrt_32f##suffix##_Sfs)[v]; }             \
        static auto fin(int v) { return VEK_SIMD_VARIANTS(ownveksCnvrtFin_32f##suffix##_Sfs)[v]; }           \
        static auto entry([[maybe_unused]] int v) { return ENTRY; }                                          \
    };
VEK_CONV_TRAITS(Vek8u, 8u, 0, 255, VEK_SIMD_VARIANTS(veksConvert_32f8u_Sfs)[v])
VEK_CONV_TRAITS(Vek8s, 8s, -128, 127,
                static_cast<VekStatus (*)(const Vek32f*, Vek8s*, int, int, int)>(nullptr))
VEK_CONV_TRAITS(Vek16s, 16s, -32768, 32767, VEK_SIMD_VARIANTS(veksConvert_32f16s_Sfs)[v])
VEK_CONV_TRAITS(Vek16u, 16u, 0, 65535, VEK_SIMD_VARIANTS(veksConvert_32f16u_Sfs)[v])
#undef VEK_CONV_TRAITS

template <class F> void forEachType(F f) {
    f(Vek8u{});
    f(Vek8s{});
    f(Vek16s{});
    f(Vek16u{});
}
// Type index in the order of forEachType.
template <class T> constexpr int typeIndex() {
    return std::is_same_v<T, Vek8u> ? 0 : std::is_same_v<T, Vek8s> ? 1 : std::is_same_v<T, Vek16s> ? 2 : 3;
}

// Converts through the entry (where the type has one) or straight through the kernel the entry would
// pick: mode 0 and 1 the nearest/truncating kernel, any other the half-away kernel.
template <class T> void convert(int v, bool viaEntry, const float* s, T* d, int len, int mode, int sf) {
    if (viaEntry && Conv<T>::entry(v)) {
        ASSERT_EQ(Conv<T>::entry(v)(s, d, len, mode, sf), vekStsNoErr);
    } else if (mode == 0 || mode == 1) {
        Conv<T>::near(v)(s, d, len, mode, sf);
    } else {
        Conv<T>::fin(v)(s, d, len, sf);
    }
}

float factorOf(int sf) {
    return std::ldexp(1.0f, -sf);
}

// The visible result under the default control word: nearest/truncating kernels give 0 for a NaN source
// (the NaN pass, or the 16u clamp), the clamp's value for a NaN product of the scaling; half-away kernels
// round sign(v)·floor(|v| + 0.5) with the single-precision exception just below one half.
template <class T> int reference(float x, int mode, int sf) {
    const bool u16 = std::is_same_v<T, Vek16u>;
    float f = 1.0f;
    if (sf != 0) f = sf <= -128 ? INFINITY : (sf >= 150 ? 0.0f : factorOf(sf));
    const float v = sf != 0 ? x * f : x;
    double r;
    if (mode == 0 || mode == 1) {
        if (isNan32(x)) return 0;
        if (std::isnan(v)) return u16 ? 0 : Conv<T>::hi;
        r = roundBy(v, mode);
    } else {
        if (std::isnan(v)) return u16 ? 0 : Conv<T>::hi;
        const double m = std::fabs(v);
        r = std::copysign(m == 0.49999997f ? 1.0 : std::floor(m + 0.5), v);
    }
    return static_cast<int>(saturate(r, Conv<T>::lo, Conv<T>::hi));
}

class Convert32f : public VariantTest {};

// Source values with their results as mode 0 / mode 1 / other mode, per 8u, 8s, 16s, 16u.
struct Row {
    float x;
    int r[4][3];
};
#define A(a)                                                                                                 \
    { a, a, a }
#define M(a, b, c)                                                                                           \
    { a, b, c }
const Row kValueTable[] = {
    {f32(0x7FC00000), {M(0, 0, 255), M(0, 0, 127), M(0, 0, 32767), A(0)}},
    {f32(0xFFC00000), {M(0, 0, 255), M(0, 0, 127), M(0, 0, 32767), A(0)}},
    {f32(0x7F800001), {M(0, 0, 255), M(0, 0, 127), M(0, 0, 32767), A(0)}},
    {INFINITY, {A(255), A(127), A(32767), A(65535)}},
    {-INFINITY, {A(0), A(-128), A(-32768), A(0)}},
    {0.5f, {M(0, 0, 1), M(0, 0, 1), M(0, 0, 1), M(0, 0, 1)}},
    {1.5f, {M(1, 2, 2), M(1, 2, 2), M(1, 2, 2), M(1, 2, 2)}},
    {2.5f, {M(2, 2, 3), M(2, 2, 3), M(2, 2, 3), M(2, 2, 3)}},
    {-0.5f, {A(0), M(0, 0, -1), M(0, 0, -1), A(0)}},
    {-2.5f, {A(0), M(-2, -2, -3), M(-2, -2, -3), A(0)}},
    {0.49999997f, {M(0, 0, 1), M(0, 0, 1), M(0, 0, 1), M(0, 0, 1)}},
    {-0.49999997f, {A(0), M(0, 0, -1), M(0, 0, -1), A(0)}},
    {254.5f, {M(254, 254, 255), A(127), M(254, 254, 255), M(254, 254, 255)}},
    {255.5f, {A(255), A(127), M(255, 256, 256), M(255, 256, 256)}},
    {32767.5f, {A(255), A(127), A(32767), M(32767, 32768, 32768)}},
    {-32768.5f, {A(0), A(-128), A(-32768), A(0)}},
    {65535.5f, {A(255), A(127), A(32767), A(65535)}},
    {2147483648.0f, {A(255), A(127), A(32767), A(65535)}},
    {3e9f, {A(255), A(127), A(32767), A(65535)}},
    {-0.0f, {A(0), A(0), A(0), A(0)}},
};
#undef A
#undef M

TEST_P(Convert32f, ValueTableInEveryMode) {
    const int v = variant();
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (const Row& row : kValueTable) {
            for (int mode : {0, 1, 2}) {
                const int want = row.r[typeIndex<T>()][mode];
                EXPECT_EQ(reference<T>(row.x, mode, 0), want) << "model, " << row.x;
                // Alone, and filling a row long enough for every block size.
                for (int len : {1, 37}) {
                    for (bool viaEntry : {true, false}) {
                        std::vector<float> s(len, row.x);
                        std::vector<T> d(len, T(7));
                        convert(v, viaEntry, s.data(), d.data(), len, mode, 0);
                        for (int i = 0; i < len; ++i)
                            ASSERT_EQ(d[i], want)
                                << Conv<T>::name << " " << row.x << " mode " << mode << " len " << len
                                << " at " << i << (viaEntry ? " entry" : " kernel");
                    }
                }
            }
            // Kernels read any mode other than 0 as to nearest, the entries any other than 0 and 1 as half
            // away.
            std::vector<float> s(9, row.x);
            std::vector<T> d(9);
            Conv<T>::near(v)(s.data(), d.data(), 9, -3, 0);
            EXPECT_EQ(d[8], row.r[typeIndex<T>()][1]);
            if (Conv<T>::entry(v)) {
                Conv<T>::entry(v)(s.data(), d.data(), 9, 77, 0);
                EXPECT_EQ(d[8], row.r[typeIndex<T>()][2]);
            }
        }
    });
}

TEST_P(Convert32f, ScaleFactorsInEveryMode) {
    const int v = variant();
    struct Case {
        int sf;
        float x;
        int r[4][3]; // 8u, 8s, 16s, 16u; mode 0 / 1 / other
    };
    const Case cases[] = {
        {1, 3.0f, {{1, 2, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 2}}},
        {1, 5.0f, {{2, 2, 3}, {2, 2, 3}, {2, 2, 3}, {2, 2, 3}}},
        {-1, 127.5f, {{255, 255, 255}, {127, 127, 127}, {255, 255, 255}, {255, 255, 255}}},
        // Factor +inf: a zero source makes a NaN product, which the NaN pass leaves.
        {-128, 0.0f, {{255, 255, 255}, {127, 127, 127}, {32767, 32767, 32767}, {0, 0, 0}}},
        {INT_MIN, 0.0f, {{255, 255, 255}, {127, 127, 127}, {32767, 32767, 32767}, {0, 0, 0}}},
        {-128, 1e-30f, {{255, 255, 255}, {127, 127, 127}, {32767, 32767, 32767}, {65535, 65535, 65535}}},
        {-128, -1e-30f, {{0, 0, 0}, {-128, -128, -128}, {-32768, -32768, -32768}, {0, 0, 0}}},
        {-127, 1.0f, {{255, 255, 255}, {127, 127, 127}, {32767, 32767, 32767}, {65535, 65535, 65535}}},
        // Factor 2^-149 and 0: finite values vanish, an infinity times 0 is NaN.
        {149, 3e38f, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {127, 3e38f, {{1, 2, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 2}}},
        {150, 3e38f, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {150, INFINITY, {{255, 255, 255}, {127, 127, 127}, {32767, 32767, 32767}, {0, 0, 0}}},
        {INT_MAX, -INFINITY, {{255, 255, 255}, {127, 127, 127}, {32767, 32767, 32767}, {0, 0, 0}}},
        {0, 1.5f, {{1, 2, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 2}}},
    };
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (const Case& c : cases) {
            for (int mode : {0, 1, 2}) {
                const int want = c.r[typeIndex<T>()][mode];
                EXPECT_EQ(reference<T>(c.x, mode, c.sf), want) << "model, sf " << c.sf << " x " << c.x;
                for (int len : {1, 21}) {
                    std::vector<float> s(len, c.x);
                    std::vector<T> d(len, T(9));
                    convert(v, true, s.data(), d.data(), len, mode, c.sf);
                    for (int i = 0; i < len; ++i)
                        ASSERT_EQ(d[i], want) << Conv<T>::name << " sf " << c.sf << " x " << c.x << " mode "
                                              << mode << " at " << i;
                }
            }
        }
    });
}

TEST_P(Convert32f, RandomRowsAgainstTheModel) {
    const int v = variant();
    std::mt19937 rng(1234 + v);
    const int sfs[] = {0, 1, -1, 3, -4, 8, -8, 16, -127, -128, 126, 127, 140, 149, 150};
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (int len : edgeWidths()) {
            for (int sf : sfs) {
                const float range = std::ldexp(70000.0f, sf > 0 && sf < 100 ? sf : 0);
                const std::vector<float> s = mixedFloats(rng, static_cast<size_t>(len), range);
                for (int mode : {0, 1, 2}) {
                    std::vector<T> d(len);
                    convert(v, (len + sf) % 2 == 0, s.data(), d.data(), len, mode, sf);
                    for (int i = 0; i < len; ++i)
                        ASSERT_EQ(d[i], reference<T>(s[i], mode, sf))
                            << Conv<T>::name << " x " << s[i] << " (0x" << std::hex << bits(s[i]) << std::dec
                            << ") sf " << sf << " mode " << mode << " len " << len << " at " << i;
                }
            }
        }
    });
}

TEST_P(Convert32f, NanAtEveryPositionOfAShortRow) {
    const int v = variant();
    const float nans[] = {f32(0x7FC00000), f32(0xFFC00001), f32(0x7F800001), f32(0xFFBFFFFF)};
    const int len = 23;
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (int pos = 0; pos < len; ++pos) {
            for (float nan : nans) {
                std::vector<float> s(len);
                for (int i = 0; i < len; ++i)
                    s[i] = 0.75f * static_cast<float>(i) - 3.0f;
                s[pos] = nan;
                // With the invalid flag clear on entry the NaN raises it (and the call clears it again);
                // with it already set the call finds it set whatever the row holds.
                for (uint32_t word : {kDefaultCsr, kDefaultCsr | kInvalid}) {
                    for (int mode : {0, 1, 2}) {
                        std::vector<T> d(len + 4, T(0x5A));
                        const uint32_t after =
                            underCsr(word, [&] { convert(v, true, s.data(), d.data(), len, mode, 0); });
                        for (int i = 0; i < len; ++i)
                            ASSERT_EQ(d[i], reference<T>(s[i], mode, 0))
                                << Conv<T>::name << " NaN at " << pos << " mode " << mode << " element " << i;
                        for (int i = len; i < len + 4; ++i)
                            ASSERT_EQ(d[i], T(0x5A));
                        if (word & kInvalid) // not written back: the precision flag of the pass may stay
                            EXPECT_EQ(after & ~(kFlags & ~kInvalid), word)
                                << Conv<T>::name << " mode " << mode;
                        else
                            EXPECT_EQ(after, word) << Conv<T>::name << " mode " << mode;
                    }
                }
            }
        }
    });
}

// Every length up to 40 with the source's last element before an inaccessible page and the destination at
// every element offset from a 16-byte boundary, inside canaries.
TEST_P(Convert32f, TouchesOnlyTheRowAtEveryAlignment) {
    const int v = variant();
    std::mt19937 rng(99);
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (int len = 1; len <= 40; ++len) {
            GuardedBuffer src(static_cast<size_t>(len) * 4);
            float* s = reinterpret_cast<float*>(src.data());
            const std::vector<float> vals = mixedFloats(rng, static_cast<size_t>(len), 300.0f);
            std::memcpy(s, vals.data(), static_cast<size_t>(len) * 4);
            for (int off = 0; off < static_cast<int>(16 / sizeof(T)); ++off) {
                alignas(16) T buf[64 + 16];
                std::memset(buf, 0xC3, sizeof buf);
                T* d = buf + off;
                for (int mode : {0, 1, 2}) {
                    convert(v, mode != 1, s, d, len, mode, mode == 2 ? -1 : 0);
                    for (int i = 0; i < len; ++i)
                        ASSERT_EQ(d[i], reference<T>(s[i], mode, mode == 2 ? -1 : 0)) << len << " " << off;
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(buf);
                    for (size_t k = 0; k < sizeof buf; ++k) {
                        const bool inRow = k >= off * sizeof(T) && k < (off + len) * sizeof(T);
                        if (!inRow) {
                            ASSERT_EQ(b[k], 0xC3) << Conv<T>::name << " len " << len << " off " << off;
                        }
                    }
                }
            }
        }
    });
}

// The source at every element offset from a 16-byte boundary, between signalling NaNs: a finite row
// leaves a round-to-nearest caller's word as it was (DAZ still set, invalid flag clear), which it would
// not if any lane had taken in a neighbour.
TEST_P(Convert32f, ReadsOnlyTheRowAtEverySourceAlignment) {
    const int v = variant();
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (int len = 1; len <= 24; ++len) {
            for (int off = 0; off < 4; ++off) {
                alignas(16) float buf[40];
                for (float& x : buf)
                    x = f32(0x7F800001);
                float* s = buf + 4 + off;
                for (int i = 0; i < len; ++i)
                    s[i] = 0.5f * static_cast<float>(i) - 5.25f;
                for (int mode : {0, 1, 2}) {
                    T d[24];
                    const uint32_t word = kDefaultCsr | kDaz;
                    const uint32_t after = underCsr(word, [&] { convert(v, true, s, d, len, mode, 0); });
                    EXPECT_EQ(after & ~(kFlags & ~kInvalid), word)
                        << Conv<T>::name << " len " << len << " off " << off << " mode " << mode;
                    for (int i = 0; i < len; ++i)
                        ASSERT_EQ(d[i], reference<T>(s[i], mode, 0));
                }
            }
        }
    });
}

TEST_P(Convert32f, EntryErrorsWriteNothing) {
    const int v = variant();
    float s[4] = {1, 2, 3, 4};
    Vek8u d8[4] = {9, 9, 9, 9};
    Vek16s d16[4] = {9, 9, 9, 9};
    Vek16u du[4] = {9, 9, 9, 9};
    const uint32_t word = kRoundDown | kDaz | 0x1F80;
    VekStatus st[9];
    const uint32_t after = underCsr(word, [&] {
        st[0] = VEK_SIMD_VARIANTS(veksConvert_32f8u_Sfs)[v](nullptr, d8, 4, 1, 0);
        st[1] = VEK_SIMD_VARIANTS(veksConvert_32f8u_Sfs)[v](s, nullptr, 0, 1, 0);
        st[2] = VEK_SIMD_VARIANTS(veksConvert_32f8u_Sfs)[v](s, d8, 0, 1, 0);
        st[3] = VEK_SIMD_VARIANTS(veksConvert_32f16s_Sfs)[v](nullptr, d16, 4, 0, 0);
        st[4] = VEK_SIMD_VARIANTS(veksConvert_32f16s_Sfs)[v](s, d16, -5, 2, 3);
        st[5] = VEK_SIMD_VARIANTS(veksConvert_32f16s_Sfs)[v](s, d16, INT_MIN, 1, 0);
        st[6] = VEK_SIMD_VARIANTS(veksConvert_32f16u_Sfs)[v](s, nullptr, 4, 1, 0);
        st[7] = VEK_SIMD_VARIANTS(veksConvert_32f16u_Sfs)[v](s, du, 0, 1, 0);
    });
    st[8] = VEK_SIMD_VARIANTS(veksConvert_32f16u_Sfs)[v](s, du, 4, -9, INT_MIN);
    const VekStatus want[9] = {vekStsNullPtrErr, vekStsNullPtrErr, vekStsSizeErr,
                               vekStsNullPtrErr, vekStsSizeErr,    vekStsSizeErr,
                               vekStsNullPtrErr, vekStsSizeErr,    vekStsNoErr};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(st[i], want[i]) << i;
    EXPECT_EQ(after, word);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d8[i], 9);
        EXPECT_EQ(d16[i], 9);
        EXPECT_EQ(du[i], 65535); // the last call is valid: factor +inf saturates every positive value
    }
}

// The control and status word after a call: back to the caller's (with DAZ cleared) when the call
// changed the rounding field or raised the invalid flag, else as the pass left it.
TEST_P(Convert32f, ControlWordOnExit) {
    const int v = variant();
    struct Case {
        uint32_t entry;
        int mode;
        bool withNan;
        bool writesBack;
    };
    const uint32_t D = kDefaultCsr;
    const Case cases[] = {
        {D, 1, false, false},
        {D | kDaz, 1, false, false},
        {D | kDaz | kFtz, 0, false, false},
        {D | kRoundDown | kDaz, 1, false, true},
        {D | kRoundZero, 1, false, true},
        {D | kRoundUp | kDaz, 0, false, false},
        {D | kRoundDown | kDaz, 2, false, false},
        {D, 1, true, true},
        {D | kDaz | 0x20, 1, true, true},
        {D | kRoundDown | kDaz | 0x10, 0, true, true},
        {D | kDaz, 2, true, true},
        // The flag already set: the NaN pass runs, and the word stays as it was.
        {D | kInvalid | kDaz, 1, true, false},
        {D | kInvalid, 0, false, false},
        {D | kInvalid | kRoundUp | kDaz, 1, true, true},
    };
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (const Case& c : cases) {
            std::vector<float> s = {0.25f, 3.0f, 250.0f, -7.0f, 1.5f, 2.5f, -2.5f, 100.0f, 11.0f};
            if (c.withNan) s[4] = f32(0x7FC00000);
            const int len = static_cast<int>(s.size());
            std::vector<T> d(s.size());
            const uint32_t after =
                underCsr(c.entry, [&] { convert(v, true, s.data(), d.data(), len, c.mode, 0); });
            if (c.writesBack) {
                EXPECT_EQ(after, c.entry & ~kDaz) << Conv<T>::name << " entry " << std::hex << c.entry;
            } else {
                EXPECT_EQ(after & ~kFlags, c.entry & ~kFlags)
                    << Conv<T>::name << " entry " << std::hex << c.entry;
                EXPECT_EQ(after & c.entry & kFlags, c.entry & kFlags);
                EXPECT_EQ(after & kInvalid, c.entry & kInvalid);
            }
            // The rounding is the mode's whatever the caller's word.
            for (int i = 0; i < len; ++i)
                EXPECT_EQ(d[i], reference<T>(s[i], c.mode, 0)) << i;
        }
    });
}

// A call that leaves the word alone also leaves the flags its own pass raised: an inexact row sets the
// precision flag, and it is still set afterwards, beside the caller's DAZ and rounding bits.
TEST_P(Convert32f, FlagsOfThePassStayWhenNothingIsWrittenBack) {
    const int v = variant();
    const uint32_t D = kDefaultCsr, kPrecision = 0x20;
    struct Case {
        uint32_t entry;
        int mode, sf;
    };
    const Case cases[] = {
        {D, 1, 0}, {D | kDaz, 1, 0},           {D | kDaz, 1, 2}, {D, 0, 0}, {D | kRoundDown | kDaz, 0, -1},
        {D, 2, 0}, {D | kRoundUp | kDaz, 2, 1}};
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (const Case& c : cases) {
            for (int len : {1, 5, 19}) {
                std::vector<float> s(len);
                for (int i = 0; i < len; ++i)
                    s[i] = 1.25f + 2.0f * static_cast<float>(i);
                std::vector<T> d(len);
                const uint32_t after =
                    underCsr(c.entry, [&] { convert(v, true, s.data(), d.data(), len, c.mode, c.sf); });
                EXPECT_EQ(after, c.entry | kPrecision) << Conv<T>::name << " entry " << std::hex << c.entry
                                                       << std::dec << " mode " << c.mode << " len " << len;
            }
        }
    });
}

// DAZ and FTZ reach the arithmetic wherever the caller's word stays in force.
TEST_P(Convert32f, CallerDenormalControlsReachTheArithmetic) {
    const int v = variant();
    const float sub = std::ldexp(1.0f, -127); // subnormal; times 2^127 it is 1
    struct Case {
        uint32_t entry;
        int mode;
        int sf;
        float x;
        int want;
    };
    const uint32_t D = kDefaultCsr;
    const Case cases[] = {
        {D, 1, -127, sub, 1},
        {D | kDaz, 1, -127, sub, 0},              // round-to-nearest caller: its DAZ stays in force
        {D | kDaz | kRoundDown, 1, -127, sub, 1}, // the kernel's own word clears DAZ
        {D | kDaz, 0, -127, sub, 0},              // mode 0: the caller's word rules
        {D | kDaz, 2, -127, sub, 0},
        {D, 0, 127, 1.7014118e38f, 1},
        {D | kFtz, 0, 127, 1.7014118e38f, 0}, // the factor itself is flushed
        {D | kFtz | kRoundDown, 1, 127, 1.7014118e38f, 0},
        {D | kFtz, 2, 127, 1.7014118e38f, 0},
        // Half away under the caller's rounding: the largest float below one half.
        {D, 2, 0, 0.49999997f, 1},
        {D | kRoundUp, 2, 0, 0.49999997f, 1},
        {D | kRoundDown, 2, 0, 0.49999997f, 0},
        {D | kRoundZero, 2, 0, 0.49999997f, 0},
        // The factor is formed under the caller's rounding: toward zero it is the largest float, not +inf,
        // so a zero source gives 0 rather than the clamp of a NaN product.
        {D | kRoundZero, 0, -128, 0.0f, 0},
        {D | kRoundZero, 1, -128, 0.0f, 0},
    };
    forEachType([&](auto tag) {
        using T = decltype(tag);
        for (const Case& c : cases) {
            for (int len : {1, 12}) {
                std::vector<float> s(len, c.x);
                std::vector<T> d(len);
                const uint32_t after =
                    underCsr(c.entry, [&] { convert(v, true, s.data(), d.data(), len, c.mode, c.sf); });
                for (int i = 0; i < len; ++i)
                    EXPECT_EQ(d[i], c.want) << Conv<T>::name << " entry " << std::hex << c.entry << std::dec
                                            << " mode " << c.mode << " sf " << c.sf;
                EXPECT_EQ(after & kFtz, c.entry & kFtz);
                EXPECT_EQ(after & 0x6000, c.entry & 0x6000);
            }
        }
    });
}

// Threads converting at the same time each change and restore only their own control word.
TEST_P(Convert32f, ThreadsKeepTheirOwnControlWords) {
    const int v = variant();
    int bad[8] = {};
#pragma omp parallel num_threads(8)
    {
        const int t = omp_get_thread_num();
        const uint32_t word = kDefaultCsr | kDaz | (t % 2 ? kRoundDown : kRoundNearest);
        std::vector<float> s(301);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = 0.5f * static_cast<float>(i + t) - 40.0f;
        s[static_cast<size_t>(t) * 17] = f32(0x7FC00000);
        std::vector<Vek16s> d(s.size());
        for (int it = 0; it < 200; ++it) {
            const uint32_t after = underCsr(word, [&] {
                VEK_SIMD_VARIANTS(veksConvert_32f16s_Sfs)[v](s.data(), d.data(), 301, 1, it % 3);
            });
            if (after != (word & ~kDaz)) ++bad[t];
            for (size_t i = 0; i < s.size(); ++i)
                if (d[i] != reference<Vek16s>(s[i], 1, it % 3)) ++bad[t];
        }
    }
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST_P(Convert32f, ScaleFactorValues) {
    using ScaleFn = __m128 (*)(int);
    const ScaleFn fns[kVariants] = {nullptr, m7_ownSetScFctr, u8_ownSetScFctr, y8_ownSetScFctr,
                                    a2_ownSetScFctr};
    const ScaleFn fn = fns[variant()];
    auto lanes = [&](int sf, uint32_t word) {
        alignas(16) float out[4];
        underCsr(word, [&] { _mm_store_ps(out, fn(sf)); });
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(bits(out[i]), bits(out[0])) << sf;
        return bits(out[0]);
    };
    struct Case {
        int sf;
        uint32_t word, want;
    };
    const uint32_t D = kDefaultCsr;
    const Case cases[] = {
        {1, D, 0x3F000000},
        {-1, D, 0x40000000},
        {126, D, 0x00800000},
        {127, D, 0x00400000},
        {149, D, 0x00000001},
        {150, D, 0},
        {INT_MAX, D, 0},
        {-127, D, 0x7F000000},
        {-128, D, 0x7F800000},
        {INT_MIN, D, 0x7F800000},
        {127, D | kFtz, 0},
        {126, D | kFtz, 0x00800000},
        {INT_MAX, D | kFtz, 0},
        {127, D | kDaz, 0x00400000},
        {128, D | kDaz, 0},
        {150, D | kRoundUp, 1},
        {INT_MAX, D | kRoundUp, 1},
        {150, D | kRoundZero, 0},
        {-128, D | kRoundZero, 0x7F7FFFFF},
        {INT_MIN, D | kRoundDown, 0x7F7FFFFF},
        {-200, D | kRoundUp, 0x7F800000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lanes(c.sf, c.word), c.want) << c.sf << " word " << std::hex << c.word;
    for (int sf = -127; sf <= 149; ++sf)
        EXPECT_EQ(f32(lanes(sf, D)), std::ldexp(1.0f, -sf)) << sf;
}

VEK_INSTANTIATE_SIMD_VARIANTS(Convert32f);

} // namespace
