// Image multiplication (8u, 16s, 16u with scale factors; 32f) and its row kernels, in every variant,
// against the plain reference of common/arith_ref.h.
#include "common/arith_ref.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/threads.h"
#include "common/variants.h"
#include "pimul/pimul.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using namespace vektest;

namespace {

// Sources mix extremes, zeros and random values so that every class sees saturation, ties and signs.
template <class T> T sample(uint32_t& st);
// One draw in three picks a listed edge value. The rest take bits from the same random word, so
// `st` advances once per sample and a seed fixes the whole sequence.
template <> uint8_t sample<uint8_t>(uint32_t& st) {
    // 181 and 182 straddle a half at scale 16: 181*181 = 32761 is under 32768 and gives 0, while
    // 182*181 = 32942 is over and gives 1. The modulus below has to equal the length of this
    // table.
    static const uint8_t special[] = {0, 1, 2, 3, 127, 128, 129, 181, 182, 254, 255};
    const uint32_t r = nextRandom(st);
    // The choice uses the whole word and the value uses the bits from 4 up. The cast keeps the low
    // eight of those.
    return r % 3 == 0 ? special[(r >> 4) % 11] : static_cast<uint8_t>(r >> 4);
}
template <> int16_t sample<int16_t>(uint32_t& st) {
    // 181 * 181 = 32761 still fits 16 signed bits, while 181 * -182 = -32942 saturates to -32768.
    // The small odd values give exact halves at scale 1, for example -3 * 1 / 2 = -1.5, which
    // rounds to -2.
    static const int16_t special[] = {0,   1,    -1,    2,      -2,    3,      -3,
                                      181, -182, 16384, -16384, 32767, -32768, -32767};
    const uint32_t r = nextRandom(st);
    return r % 3 == 0 ? special[(r >> 4) % 14] : static_cast<int16_t>(r >> 2);
}
template <> uint16_t sample<uint16_t>(uint32_t& st) {
    // 255 * 257 = 65535 is the largest value that fits and 256 * 256 = 65536 is the first that
    // saturates. Values around 32768 do the same for the rounding limit at scale 32.
    static const uint16_t special[] = {0, 1, 2, 3, 255, 256, 257, 32767, 32768, 32769, 65534, 65535};
    const uint32_t r = nextRandom(st);
    return r % 3 == 0 ? special[(r >> 4) % 12] : static_cast<uint16_t>(r >> 2);
}

using Mul8u = VekStatus (*)(const Vek8u*, int, const Vek8u*, int, Vek8u*, int, VekImageSize, int);
using Mul16s = VekStatus (*)(const Vek16s*, int, const Vek16s*, int, Vek16s*, int, VekImageSize, int);
using Mul16u = VekStatus (*)(const Vek16u*, int, const Vek16u*, int, Vek16u*, int, VekImageSize, int);

// Lets templated checks pick the reference by element type. The primary template has no body, so a
// type without a specialisation below does not build.
template <class T> T refMul(T a, T b, int s);
template <> uint8_t refMul(uint8_t a, uint8_t b, int s) {
    return refMul8u(a, b, s);
}
template <> int16_t refMul(int16_t a, int16_t b, int s) {
    return refMul16s(a, b, s);
}
template <> uint16_t refMul(uint16_t a, uint16_t b, int s) {
    return refMul16u(a, b, s);
}

// Runs one scaled multiplication on guarded images and compares every pixel and the canary.
template <class T, class F>
void checkScaled(F f, int w, int h, int s, uint32_t seed, int offset = -1, const char* what = "") {
    // The second source and the destination ask for rows of w + 3 and w + 5 elements, so code that
    // took the width for the step, or one image's step for another's, would miss its pixels. A
    // destination offset of (offset * 5) % 16 still covers all 16 positions because 5 is odd: 1
    // becomes 5 and 3 becomes 15, while 0, 4, 8 and 12 map to themselves. The -1 default is passed
    // on unscaled.
    GuardedImage<T> a(w, h, 0, 0, offset), b(w, h, (w + 3) * sizeof(T), 0, offset),
        d(w, h, (w + 5) * sizeof(T), 1, offset < 0 ? -1 : (offset * 5) % 16);
    // Both sources draw from one running state, so the second continues the sequence instead of
    // repeating the first.
    uint32_t st = seed;
    a.fillRegion([&] { return sample<T>(st); });
    b.fillRegion([&] { return sample<T>(st); });
    // A known starting value makes a skipped pixel show up as a mismatch, unless its expected
    // product happens to be 77.
    d.fillRegion([] { return 77; });
    // A failing ASSERT returns from this helper only, so the caller's loops go on to the next size
    // or scale. It also requires the helper to return void.
    ASSERT_EQ(vekStsNoErr,
              f(a.origin(), a.step(), b.origin(), b.step(), d.origin(), d.step(), VekImageSize{w, h}, s))
        << what;
    // Expected values are computed from the sources after the call, which works because the
    // destination here is a separate image. The unary plus promotes 8-bit pixels to int, so a
    // failure prints numbers and not characters.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(refMul<T>(a.get(x, y), b.get(x, y), s), d.get(x, y))
                << what << " s=" << s << " " << w << "x" << h << " at " << x << "," << y << " of "
                << +a.get(x, y) << " * " << +b.get(x, y);
    // Checked after the pixels and without aborting: the pixels can be right while a row wrote
    // past its end.
    EXPECT_TRUE(d.canaryIntact()) << what << " s=" << s;
}

// Each test body runs once per build. variant() is the index into the VEK_VARIANTS tables, and
// index 0 is the mx build.
class Mul8u16s16uTest : public VariantTest {};

// Every product of two 8u values, at sizes on both sides of the region thresholds.
TEST_P(Mul8u16s16uTest, Mul8uAllProductsEveryClass) {
    const auto f = VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()];
    // The first source holds its column and the second its row, so pixel (x, y) computes x * y and
    // one 256x256 image covers all 65536 pairs.
    GuardedImage<Vek8u> a(256, 256), b(256, 256), d(256, 256);
    a.fill([](int x, int) { return x; });
    b.fill([](int, int y) { return y; });
    // The result is a * b / 2^s, rounded to nearest with ties to even, then saturated. At -8 and
    // below, a nonzero product is at least 256 and becomes 255. At 17 and above the largest
    // product, 65025 / 131072, is under a half and becomes 0. The list brackets both limits, and
    // INT_MIN and INT_MAX catch code that negates or shifts by s unchecked.
    for (int s : {INT_MIN, -100, -9, -8, -7, -6, -1, 0, 1, 2, 3, 8, 15, 16, 17, 31, 100, INT_MAX}) {
        ASSERT_EQ(vekStsNoErr, f(a.origin(), 256, b.origin(), 256, d.origin(), 256, {256, 256}, s));
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(refMul8u(x, y, s), d.at(x, y)) << "s=" << s << " " << x << "*" << y;
    }
}

TEST_P(Mul8u16s16uTest, MixedSizesAndClasses) {
    // 40x80 and 100x20 sit below 128 or 256 (serial paths); 200x100 above both.
    const int sizes[][2] = {{1, 1}, {3, 2}, {17, 5}, {40, 80}, {100, 20}, {130, 3}, {200, 100}, {63, 65}};
    for (auto& sz : sizes) {
        // The seed is unsigned, so adding INT_MIN or INT_MAX wraps without signed overflow, and
        // each scale gets different data.
        for (int s : {INT_MIN, -9, -8, -7, -3, -1, 0, 1, 2, 7, 16, 17, INT_MAX})
            checkScaled<Vek8u>(VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()], sz[0], sz[1], s, 11u + s, -1,
                               "8u");
        // For 16s the limits are -15, where 1 becomes 32768 and saturates, and 31, where the
        // largest product 2^30 is exactly a half and rounds to the even 0. At 30 that same product
        // still gives 1.
        for (int s : {INT_MIN, -16, -15, -14, -7, -1, 0, 1, 2, 15, 29, 30, 31, INT_MAX})
            checkScaled<Vek16s>(VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()], sz[0], sz[1], s, 21u + s, -1,
                                "16s");
        // For 16u the limits are -16, where 1 becomes 65536 and saturates, and 33, where 65535 *
        // 65535 / 2^33 is just under a half. At 32 it still rounds to 1.
        for (int s : {INT_MIN, -17, -16, -15, -8, -1, 0, 1, 2, 9, 16, 17, 31, 32, 33, INT_MAX})
            checkScaled<Vek16u>(VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()], sz[0], sz[1], s, 31u + s, -1,
                                "16u");
    }
}

TEST_P(Mul8u16s16uTest, MisalignedRegions) {
    // Source and destination regions start at every offset from a 16-byte boundary (odd ones included for
    // the 16-bit types), the destination at a different one.
    for (int off = 0; off < 16; ++off) {
        // A width of 77 is no multiple of a vector length, so rows also end in a tail. Three rows
        // make the step matter as well.
        checkScaled<Vek8u>(VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()], 77, 3, 0, 5u + off, off, "8u");
        checkScaled<Vek16s>(VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()], 77, 3, 3, 6u + off, off, "16s");
        checkScaled<Vek16u>(VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()], 77, 3, 1, 7u + off, off, "16u");
        checkScaled<Vek16u>(VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()], 77, 3, -3, 8u + off, off, "16u");
        // The zero classes go through the 16-bit fill, which must cope with odd destinations too.
        checkScaled<Vek16s>(VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()], 77, 3, 31, 9u + off, off, "16s");
        checkScaled<Vek16u>(VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()], 77, 3, 33, 10u + off, off, "16u");
    }
}

// One row of the tables below. Plain int holds the factors and results of all three pixel types,
// and the casts to the pixel type happen at the call.
struct Case {
    // Scale factor: positive divides the product by 2^s, negative multiplies it by 2^-s.
    int s;
    int a, b, expected;
};

// The documented values, on a single pixel and on a row long enough for the vector path.
TEST_P(Mul8u16s16uTest, DocumentedValues) {
    // At scale 1, 3 / 2 = 1.5 and 5 / 2 = 2.5 both give 2 and 1 / 2 gives 0, which pins ties to
    // even. At scale -7, 1 * 128 still fits and 2 * 128 = 256 saturates. At -8 a zero factor still
    // has to give 0, whatever the other one is.
    const Case c8[] = {{1, 1, 3, 2},       {1, 1, 5, 2},       {1, 1, 1, 0},       {16, 255, 255, 1},
                       {16, 128, 255, 0},  {16, 181, 181, 0},  {16, 182, 181, 1},  {17, 255, 255, 0},
                       {-7, 1, 1, 128},    {-7, 1, 2, 255},    {-8, 1, 1, 255},    {-8, 0, 200, 0},
                       {0, 255, 255, 255}, {0, 129, 255, 255}, {0, 128, 255, 255}, {0, 15, 17, 255},
                       {0, 3, 5, 15},      {-7, 127, 1, 255},  {-7, 128, 2, 255},  {-8, 255, 0, 0}};
    // Negative ties round to even too: -1 / 2 gives 0 and -3 / 2 gives -2. At -15, 1 becomes 32768
    // and is clipped to 32767, while -1 becomes -32768, which is exactly representable. From there
    // down only the sign of the product matters.
    const Case c16s[] = {{0, -32768, -32768, 32767},
                         {0, 200, -200, -32768},
                         {1, -1, 1, 0},
                         {1, -3, 1, -2},
                         {1, 3, 1, 2},
                         {30, -32768, -32768, 1},
                         {31, 5, 5, 0},
                         {-14, 2, 1, 32767},
                         {-14, 1, 1, 16384},
                         {-14, -3, 1, -32768},
                         {-15, 1, 1, 32767},
                         {-15, -1, 1, -32768},
                         {-15, 0, -5, 0},
                         {0, 16384, 2, 32767},
                         {0, -16384, 2, -32768},
                         {-14, 3, 1, 32767},
                         {-14, -2, 1, -32768},
                         {-15, -32768, -1, 32767},
                         {-15, 5, -7, -32768},
                         {-15, 0, -7, 0}};
    // At scale 16, 256 * 128 is exactly a half and gives 0, while 256 * 384 is 1.5 and gives 2. At
    // scale 32, 65535 * 32768 lies just under a half and 65535 * 32769 just over, so a one-step
    // change of a factor flips the result from 0 to 1.
    const Case c16u[] = {
        {0, 256, 256, 65535},  {0, 255, 257, 65535},  {0, 255, 256, 65280},      {1, 1, 3, 2},
        {1, 1, 5, 2},          {1, 1, 1, 0},          {1, 65535, 65535, 65535},  {16, 65535, 65535, 65534},
        {16, 256, 128, 0},     {16, 256, 384, 2},     {17, 65535, 65535, 32767}, {32, 65535, 65535, 1},
        {32, 65535, 32768, 0}, {32, 65535, 32769, 1}, {-15, 1, 1, 32768},        {-15, 1, 2, 65535},
        {-16, 1, 1, 65535},    {-16, 0, 9, 0},        {33, 65535, 65535, 0}};
    for (int w : {1, 40}) {
        // The tag is a null pointer that is never dereferenced: it only carries the pixel type
        // into the generic lambda. A failing ASSERT leaves the lambda, not the test.
        auto run = [&](auto f, auto* tag, const Case& c) {
            using T = std::remove_pointer_t<decltype(tag)>;
            // The destination starts at 99, a value that no table expects, so an unwritten pixel
            // fails.
            std::vector<T> a(w, static_cast<T>(c.a)), b(w, static_cast<T>(c.b)), d(w, 99);
            // Steps of 0 do no harm here, since a single row never advances to a next one.
            ASSERT_EQ(vekStsNoErr, f(a.data(), 0, b.data(), 0, d.data(), 0, VekImageSize{w, 1}, c.s));
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(c.expected, d[x]) << "w=" << w << " s=" << c.s << " " << c.a << "*" << c.b;
            // The reference is held to the same table, because the other tests trust it as the
            // source of their expected values.
            ASSERT_EQ(c.expected, refMul<T>(static_cast<T>(c.a), static_cast<T>(c.b), c.s));
        };
        for (const Case& c : c8)
            run(VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()], static_cast<Vek8u*>(nullptr), c);
        for (const Case& c : c16s)
            run(VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()], static_cast<Vek16s*>(nullptr), c);
        for (const Case& c : c16u)
            run(VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()], static_cast<Vek16u*>(nullptr), c);
    }
}

TEST_P(Mul8u16s16uTest, ArgumentChecks) {
    const auto f8 = VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()];
    const auto f16s = VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()];
    const auto f16u = VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()];
    const auto f32 = VEK_VARIANTS(vekiMul_32f_C1R)[variant()];
    // The same small buffers serve as sources and destination of the rejected calls. They are
    // compared with 9 at the end to show that no error path wrote a pixel.
    Vek8u b8[4] = {9, 9, 9, 9};
    Vek16s b16s[4] = {9, 9, 9, 9};
    Vek16u b16u[4] = {9, 9, 9, 9};
    Vek32f b32[4] = {9, 9, 9, 9};
    // The scales fall into different classes, including those whose result is constant, so the
    // argument checks have to come before any shortcut by scale.
    for (int s : {0, 17, 31, 33, INT_MIN}) {
        EXPECT_EQ(vekStsNullPtrErr, f8(nullptr, 1, b8, 1, b8, 1, {1, 1}, s));
        // Both a null pointer and an empty size: the pointer error wins, so pointers have to be
        // tested before sizes.
        EXPECT_EQ(vekStsNullPtrErr, f8(b8, 1, nullptr, 1, b8, 1, {0, 0}, s));
        EXPECT_EQ(vekStsNullPtrErr, f8(b8, 1, b8, 1, nullptr, 1, {1, 1}, s));
        EXPECT_EQ(vekStsSizeErr, f8(b8, 1, b8, 1, b8, 1, {0, 1}, s));
        // Negative dimensions are rejected like zero ones.
        EXPECT_EQ(vekStsSizeErr, f8(b8, 1, b8, 1, b8, 1, {1, -1}, s));
        EXPECT_EQ(vekStsNullPtrErr, f16s(b16s, 2, nullptr, 2, b16s, 2, {-1, 1}, s));
        EXPECT_EQ(vekStsSizeErr, f16s(b16s, 2, b16s, 2, b16s, 2, {1, 0}, s));
        EXPECT_EQ(vekStsNullPtrErr, f16u(nullptr, 2, b16u, 2, b16u, 2, {0, 0}, s));
        EXPECT_EQ(vekStsNullPtrErr, f16u(b16u, 2, b16u, 2, nullptr, 2, {1, 1}, s));
        EXPECT_EQ(vekStsSizeErr, f16u(b16u, 2, b16u, 2, b16u, 2, {0, 1}, s));
        EXPECT_EQ(vekStsSizeErr, f16u(b16u, 2, b16u, 2, b16u, 2, {1, 0}, s));
    }
    // The zero class of 16u leaves the destination checks to the fill: same codes, sources first.
    EXPECT_EQ(vekStsNullPtrErr, f16u(b16u, 2, nullptr, 2, nullptr, 2, {0, 0}, 33));
    EXPECT_EQ(vekStsNullPtrErr, f16u(b16u, 2, b16u, 2, nullptr, 2, {0, 0}, 33));
    EXPECT_EQ(vekStsNullPtrErr, f32(b32, 4, b32, 4, nullptr, 4, {1, 1}));
    EXPECT_EQ(vekStsSizeErr, f32(b32, 4, b32, 4, b32, 4, {1, 0}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(9, b8[i]);
        EXPECT_EQ(9, b16s[i]);
        EXPECT_EQ(9, b16u[i]);
        EXPECT_EQ(9.0f, b32[i]);
    }
    // No step is ever tested: zero, negative and short steps are used as given.
    EXPECT_EQ(vekStsNoErr, f8(b8, -5, b8, 0, b8, 1, {1, 1}, 0));
    // 9 * 9 at scale 0. With one row the steps are not used to reach another row, so -5 and 0
    // change nothing.
    EXPECT_EQ(81, b8[0]);
}

// In place, zero source steps, and a bottom-up destination (negative step).
TEST_P(Mul8u16s16uTest, InPlaceZeroAndNegativeSteps) {
    const int w = 70, h = 40;
    uint32_t st = 3;
    for (int s : {-2, 0, 1, 5}) {
        std::vector<Vek16s> a(w * h), b(w * h);
        for (auto& v : a)
            v = sample<int16_t>(st);
        for (auto& v : b)
            v = sample<int16_t>(st);
        // The call overwrites its first source, so the reference needs a copy taken beforehand.
        std::vector<Vek16s> a0 = a;
        // Destination and first source are the same buffer with the same step: both operands of a
        // pixel have to be loaded before its result is stored.
        ASSERT_EQ(vekStsNoErr, VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()](a.data(), 2 * w, b.data(), 2 * w,
                                                                           a.data(), 2 * w, {w, h}, s));
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(refMul16s(a0[i], b[i], s), a[i]);

        // With source steps of 0 every output row multiplies the first w elements of `c` and `e`
        // again.
        std::vector<Vek16u> c(w * h), e(w * h), d(w * h, 1);
        for (auto& v : c)
            v = sample<uint16_t>(st);
        for (auto& v : e)
            v = sample<uint16_t>(st);
        // The destination origin is the last row in memory and the step is minus one row in bytes,
        // so output row 0 lands in memory row h - 1 and row 39 in memory row 0.
        ASSERT_EQ(vekStsNoErr, VEK_VARIANTS(vekiMul_16u_C1RSfs)[variant()](
                                   c.data(), 0, e.data(), 0, d.data() + (h - 1) * w, -2 * w, {w, h}, s));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(refMul16u(c[x], e[x], s), d[(h - 1 - y) * w + x]);

        std::vector<Vek8u> p(w * h), q(w * h);
        for (auto& v : p)
            v = sample<uint8_t>(st);
        for (auto& v : q)
            v = sample<uint8_t>(st);
        // Here the second source is the destination, and the first repeats a single row. The copy
        // keeps the factors that the call overwrites.
        std::vector<Vek8u> q0 = q;
        ASSERT_EQ(vekStsNoErr, VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()](p.data(), 0, q.data(), w, q.data(),
                                                                          w, {w, h}, s));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(refMul8u(p[x], q0[y * w + x], s), q[y * w + x]);
    }
}

// The output never depends on the thread setting, the team granted, or surplus threads.
TEST_P(Mul8u16s16uTest, ThreadCountsGiveIdenticalBytes) {
    const int w = 333, h = 97;
    uint32_t st = 9;
    // The inputs are built once and shared by all runs, so any difference in the output comes from
    // the thread setting.
    std::vector<Vek8u> a8(w * h), b8(w * h);
    std::vector<Vek16s> a16(w * h), b16(w * h);
    std::vector<Vek32f> a32(w * h), b32(w * h);
    for (int i = 0; i < w * h; ++i) {
        a8[i] = sample<uint8_t>(st), b8[i] = sample<uint8_t>(st);
        a16[i] = sample<int16_t>(st), b16[i] = sample<int16_t>(st);
        // Small finite quotients, at most about 143 and 334 in size: no NaN arises, whose payload
        // could differ by code path, so the floats can be compared as bytes.
        a32[i] = static_cast<float>(static_cast<int>(nextRandom(st) % 2001) - 1000) / 7.0f;
        b32[i] = static_cast<float>(static_cast<int>(nextRandom(st) % 2001) - 1000) / 3.0f;
    }
    // Runs three pixel types under a given thread count and returns their outputs as one byte
    // string.
    auto run = [&](int threads, int s) {
        ScopedThreads t(threads);
        std::vector<Vek8u> d8(w * h);
        std::vector<Vek16s> d16(w * h);
        std::vector<Vek32f> d32(w * h);
        EXPECT_EQ(vekStsNoErr, VEK_VARIANTS(vekiMul_8u_C1RSfs)[variant()](a8.data(), w, b8.data(), w,
                                                                          d8.data(), w, {w, h}, s));
        EXPECT_EQ(vekStsNoErr, VEK_VARIANTS(vekiMul_16s_C1RSfs)[variant()](
                                   a16.data(), 2 * w, b16.data(), 2 * w, d16.data(), 2 * w, {w, h}, s));
        EXPECT_EQ(vekStsNoErr, VEK_VARIANTS(vekiMul_32f_C1R)[variant()](a32.data(), 4 * w, b32.data(), 4 * w,
                                                                        d32.data(), 4 * w, {w, h}));
        // The layout is the 8u image, then 16s, then 32f: w * h, 2 * w * h and 4 * w * h bytes.
        // The float part therefore starts at byte 3 * w * h, which the check at the end relies on.
        std::vector<uint8_t> all(d8.begin(), d8.end());
        all.insert(all.end(), reinterpret_cast<uint8_t*>(d16.data()),
                   reinterpret_cast<uint8_t*>(d16.data() + w * h));
        all.insert(all.end(), reinterpret_cast<uint8_t*>(d32.data()),
                   reinterpret_cast<uint8_t*>(d32.data() + w * h));
        return all;
    };
    // h + 5: more threads than rows.
    for (int s : {-9, -3, 0, 1, 4})
        expectSameAtThreadSettings(
            [&] {
                // Reads the thread count that the surrounding helper has set and hands it to
                // `run`, which would otherwise need a count of its own.
                int n = 1;
                vekGetNumThreads(&n);
                // The status here is fixed. The real status of each call is checked inside `run`.
                return Outcome{vekStsNoErr, run(n, s)};
            },
            {h + 5}, "s=" + std::to_string(s));
    // Equal outputs could still be equally wrong, so one run is also compared with the reference.
    const auto three = run(3, 0);
    for (int i = 0; i < w * h; ++i) {
        uint32_t got;
        // The float part begins at byte 96903, which is no multiple of 4, so the value is copied
        // out and not read through a float pointer.
        std::memcpy(&got, three.data() + 3 * w * h + 4 * i, 4);
        ASSERT_EQ(bitsOf(refMul32f(a32[i], b32[i])), got) << i;
    }
}

// The exported entries reach the same code through every slot.
TEST_P(Mul8u16s16uTest, ExportsDispatch) {
    // Selects the build that the exported names dispatch to while this object is in scope. The
    // calls below use those names, not the variant tables.
    ScopedVariant sv(variant());
    Vek8u a[3] = {3, 200, 0}, b[3] = {5, 2, 9}, d[3];
    ASSERT_EQ(vekStsNoErr, vekiMul_8u_C1RSfs(a, 3, b, 3, d, 3, {3, 1}, 1));
    // 3 * 5 / 2 = 7.5 rounds to the even 8.
    EXPECT_EQ(8, d[0]);
    EXPECT_EQ(200, d[1]);
    EXPECT_EQ(0, d[2]);
    Vek16s p[2] = {-3, 300}, q[2] = {1, 300}, r[2];
    ASSERT_EQ(vekStsNoErr, vekiMul_16s_C1RSfs(p, 4, q, 4, r, 4, {2, 1}, 1));
    // -3 / 2 = -1.5 rounds to the even -2, and below 300 * 300 / 2 = 45000 is clipped to 32767.
    EXPECT_EQ(-2, r[0]);
    EXPECT_EQ(32767, r[1]);
    Vek16u u[2] = {65535, 2}, v[2] = {65535, 3}, x[2];
    ASSERT_EQ(vekStsNoErr, vekiMul_16u_C1RSfs(u, 4, v, 4, x, 4, {2, 1}, 17));
    // 65535 * 65535 / 2^17 is just over 32767. The other pixel, 6 / 2^17, rounds to 0.
    EXPECT_EQ(32767, x[0]);
    EXPECT_EQ(0, x[1]);
    Vek32f f[2] = {1.5f, -2.0f}, g[2] = {2.0f, 0.0f}, o[2];
    ASSERT_EQ(vekStsNoErr, vekiMul_32f_C1R(f, 8, g, 8, o, 8, {2, 1}));
    EXPECT_EQ(3.0f, o[0]);
    // -2 * 0 is negative zero. Only the bits show this, since -0 and +0 compare equal as floats.
    EXPECT_EQ(0x80000000u, bitsOf(o[1]));
}

// Supplies the variant indices. Without it the TEST_P bodies above have no parameter to run with.
VEK_INSTANTIATE_VARIANTS(Mul8u16s16uTest);

// ---- 32f ----

class Mul32fTest : public VariantTest {};

TEST_P(Mul32fTest, ValuesNanAndSignedZero) {
    const auto f = VEK_VARIANTS(vekiMul_32f_C1R)[variant()];
    const float inf = std::numeric_limits<float>::infinity();
    // The quiet bit 0x00400000 is clear in both. A multiplication sets it and keeps the rest, so
    // they come out as 0x7FE00001 and 0xFFC00123, and the result tells which factor was kept.
    const uint32_t nanA = 0x7FA00001u, nanB = 0xFF800123u; // signalling, distinct payloads
    for (int w : {1, 5, 40}) {
        // Inputs and results are kept as bit patterns because a NaN never compares equal and the
        // sign of a zero would be lost. Zero times infinity gives the default NaN 0xFFC00000, with
        // its sign bit set, and 3e38 * 10 overflows to infinity.
        struct {
            uint32_t a, b, expected;
        } cases[] = {
            {bitsOf(0.0f), bitsOf(inf), 0xFFC00000u},     {bitsOf(-inf), bitsOf(0.0f), 0xFFC00000u},
            {nanA, bitsOf(2.0f), nanA | 0x00400000u},     {bitsOf(3.0f), nanB, nanB | 0x00400000u},
            {bitsOf(-0.0f), bitsOf(5.0f), 0x80000000u},   {bitsOf(-0.0f), bitsOf(-5.0f), 0u},
            {bitsOf(1.5f), bitsOf(-2.0f), bitsOf(-3.0f)}, {bitsOf(3e38f), bitsOf(10.0f), bitsOf(inf)},
        };
        for (auto& c : cases) {
            std::vector<Vek32f> a(w, floatOf(c.a)), b(w, floatOf(c.b)), d(w);
            ASSERT_EQ(vekStsNoErr, f(a.data(), 4 * w, b.data(), 4 * w, d.data(), 4 * w, {w, 1}));
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(c.expected, bitsOf(d[x])) << std::hex << c.a << " * " << c.b;
        }
        // Both NaN: the mx loops keep the second factor's payload.
        if (variant() == 0) {
            // Limited to index 0: in the other builds the surviving payload depends on the
            // alignment of the sources, which the kernel tests cover.
            std::vector<Vek32f> a(w, floatOf(nanA)), b(w, floatOf(nanB)), d(w);
            ASSERT_EQ(vekStsNoErr, f(a.data(), 4 * w, b.data(), 4 * w, d.data(), 4 * w, {w, 1}));
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(nanB | 0x00400000u, bitsOf(d[x]));
        }
    }
}

// mx: both factors NaN keep the second factor's payload at every position of a row, the scalar lead-in
// to the destination's 16-byte boundary (destination at 4, 8 or 12 mod 16) and the tail included.
TEST(Mul32fMx, BothNaNKeepTheSecondPayloadInTheLeadIn) {
    const uint32_t nanA = 0x7FA00001u, nanB = 0xFF800123u;
    for (int off : {0, 4, 8, 12})
        for (int w : {9, 12, 23, 40}) {
            // The first source sits 8 bytes away from the alignment of the other two, for example
            // 12 when they are at 4, so it is not aligned once the destination is.
            GuardedImage<Vek32f> a(w, 2, 0, 0, (off + 8) % 16), b(w, 2, 0, 0, off), d(w, 2, 0, 0, off);
            a.fill([&](int, int) { return floatOf(nanA); });
            b.fill([&](int, int) { return floatOf(nanB); });
            // Calls the mx build by name, so this is a plain TEST and needs no variant parameter.
            ASSERT_EQ(vekStsNoErr, mx_vekiMul_32f_C1R(a.origin(), a.step(), b.origin(), b.step(), d.origin(),
                                                      d.step(), {w, 2}));
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(nanB | 0x00400000u, bitsOf(d.get(x, y)))
                        << "offset " << off << " w " << w << " at " << x << "," << y;
        }
}

TEST_P(Mul32fTest, RandomRowsMatchReference) {
    const auto f = VEK_VARIANTS(vekiMul_32f_C1R)[variant()];
    uint32_t st = 17;
    for (int w : {1, 3, 8, 11, 12, 19, 64, 301}) {
        // Offset 2 leaves the sources off even a 4-byte boundary, so no number of whole floats
        // brings them to a 16-byte one.
        for (int off : {0, 4, 8, 12, 2}) {
            // The destination asks for a step of 4 * w + 12 bytes, 24 for w = 3, so the alignment
            // can change from row to row within one call.
            GuardedImage<Vek32f> a(w, 4, 0, 0, off), b(w, 4, 0, 0, (off + 4) % 16), d(w, 4, 4 * w + 12, 1);
            // Arbitrary bit patterns become floats, so NaNs, infinities and denormals can turn up
            // among the ordinary values. Multiplying by an odd constant loses no information
            // modulo 2^32.
            a.fillRegion([&] { return floatOf(nextRandom(st) * 2654435761u); });
            b.fillRegion([&] { return floatOf(nextRandom(st) * 2246822519u); });
            ASSERT_EQ(vekStsNoErr,
                      f(a.origin(), a.step(), b.origin(), b.step(), d.origin(), d.step(), {w, 4}));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < w; ++x) {
                    const float r = refMul32f(a.get(x, y), b.get(x, y));
                    // Where the reference gives NaN only NaN-ness is required, since the payload
                    // differs between builds and alignments. Other results have to match bit for
                    // bit.
                    if (std::isnan(r))
                        ASSERT_TRUE(std::isnan(d.get(x, y)));
                    else
                        ASSERT_EQ(bitsOf(r), bitsOf(d.get(x, y))) << w << " " << x;
                }
            EXPECT_TRUE(d.canaryIntact());
        }
    }
}

VEK_INSTANTIATE_VARIANTS(Mul32fTest);

// ---- Row kernels ----

class MulKernelTest : public VariantTest {};

// Runs kernel(a, b, d, len) for every len 1..160 and destination offset 0..31 bytes (sources at other
// offsets, so that all four load copies run), checking each element and the bytes around the row: 8u rows
// reach a lead-in to a 32-byte boundary, several 32-byte blocks and a tail.
template <class T, class K, class R> void sweep(K kernel, R ref, const char* what) {
    uint32_t st = 1234;
    // `pad` is the guard in front of the row, in bytes, and `maxLen` counts elements.
    constexpr int pad = 32, maxLen = 160;
    for (int len = 1; len <= maxLen; ++len) {
        for (int off = 0; off < 32; ++off) {
            // The 32-byte alignment makes the offsets below exact. A source offset of at most 31
            // fits the 64 spare bytes. The destination needs 32 + 31 bytes ahead of its row, which
            // leaves at least 33 guard bytes behind the longest one.
            alignas(32) uint8_t ba[maxLen * sizeof(T) + 64], bb[maxLen * sizeof(T) + 64],
                bd[maxLen * sizeof(T) + 2 * pad + 32];
            // 7 is odd, so this source also passes through all 32 byte offsets, in another order
            // than the destination.
            T* a = reinterpret_cast<T*>(ba + ((off * 7) % 32));
            // The len & 8 term moves this source by 8 bytes for lengths such as 8 to 15, so one
            // destination offset meets different source alignments as the length grows.
            T* b = reinterpret_cast<T*>(bb + ((off * 3 + (len & 8)) % 32));
            // Refilled before each call, so a stray write cannot be hidden by an earlier one.
            std::memset(bd, 0xA5, sizeof bd);
            T* d = reinterpret_cast<T*>(bd + pad + off);
            // The values are made in ordinary vectors and copied in as bytes, because at odd
            // offsets `a` and `b` are not aligned for 16-bit elements. The results come back the
            // same way.
            std::vector<T> va(len), vb(len);
            for (int i = 0; i < len; ++i) {
                va[i] = sample<T>(st);
                vb[i] = sample<T>(st);
            }
            std::memcpy(a, va.data(), len * sizeof(T));
            std::memcpy(b, vb.data(), len * sizeof(T));
            kernel(a, b, d, len);
            std::vector<T> vd(len);
            std::memcpy(vd.data(), d, len * sizeof(T));
            for (int i = 0; i < len; ++i)
                ASSERT_EQ(ref(va[i], vb[i]), vd[i]) << what << " len=" << len << " off=" << off << " i=" << i;
            // Bytes in front of the row: a kernel that rounded the destination down to a boundary
            // and stored a whole vector would change them.
            for (int i = 0; i < pad + off; ++i)
                ASSERT_EQ(0xA5, bd[i]) << what;
            // Bytes from the end of the row to the end of the buffer, which catch a tail written
            // as a full vector.
            for (size_t i = pad + off + len * sizeof(T); i < sizeof bd; ++i)
                ASSERT_EQ(0xA5, bd[i]) << what;
        }
    }
}

TEST_P(MulKernelTest, IntegerKernelsEveryLengthAndOffset) {
    const int v = variant();
    // Index 0 has no entry in these kernel tables, so only the 16u sweep at the end runs for it.
    if (v > 0) {
        sweep<Vek8u>(
            VEK_SIMD_VARIANTS(ownsMul_8u)[v], [](int a, int b) { return refMul8u(a, b, 0); }, "8u");
        sweep<Vek8u>(
            VEK_SIMD_VARIANTS(ownsMul_8u_1Sfs)[v], [](int a, int b) { return refMul8u(a, b, 1); }, "8u 1");
        // This kernel takes no scale. Checking against -8 is enough because every scale from there
        // down gives the same result: 0 for a zero product, otherwise 255.
        sweep<Vek8u>(
            VEK_SIMD_VARIANTS(ownsMul_8u_Bound)[v], [](int a, int b) { return refMul8u(a, b, -8); }, "8u B");
        for (int s = 2; s <= 16; ++s)
            sweep<Vek8u>(
                [&](auto a, auto b, auto d, int n) {
                    // The shift is an extra argument, so a lambda adapts the kernel to the
                    // four-argument form that `sweep` calls.
                    VEK_SIMD_VARIANTS(ownsMul_8u_PosSfs)[v](a, b, d, n, s);
                },
                [s](int a, int b) { return refMul8u(a, b, s); }, "8u pos");
        for (int n = 1; n <= 7; ++n)
            sweep<Vek8u>(
                [&](auto a, auto b, auto d, int l) {
                    // The kernel receives the size of the left shift as a positive number, while
                    // the reference receives -n. The range ends at 7 because from 8 on every
                    // nonzero product saturates.
                    VEK_SIMD_VARIANTS(ownsMul_8u_NegSfs)[v](a, b, d, l, n);
                },
                [n](int a, int b) { return refMul8u(a, b, -n); }, "8u neg");
        sweep<Vek16s>(
            VEK_SIMD_VARIANTS(ownsMul_16s)[v], [](int a, int b) { return refMul16s(a, b, 0); }, "16s");
        sweep<Vek16s>(
            VEK_SIMD_VARIANTS(ownsMul_16s_1Sfs)[v], [](int a, int b) { return refMul16s(a, b, 1); }, "16s 1");
        // As with 8u, -15 stands for all lower scales: a positive product gives 32767, a negative
        // one -32768 and zero stays 0.
        sweep<Vek16s>(
            VEK_SIMD_VARIANTS(ownsMul_16s_Bound)[v], [](int a, int b) { return refMul16s(a, b, -15); },
            "16s B");
        for (int s : {2, 3, 8, 15, 16, 17, 29, 30})
            sweep<Vek16s>(
                [&](auto a, auto b, auto d, int n) {
                    // The scales lie on both sides of 16, where the shift passes the width of one
                    // half of the 32-bit product, and end at 30, the last one with a nonzero
                    // result.
                    VEK_SIMD_VARIANTS(ownsMul_16s_PosSfs)[v](a, b, d, n, s);
                },
                [s](int a, int b) { return refMul16s(a, b, s); }, "16s pos");
        for (int n : {1, 2, 7, 13, 14})
            sweep<Vek16s>(
                [&](auto a, auto b, auto d, int l) {
                    // The range ends at 14, where a product of 1 gives 16384 and still fits.
                    VEK_SIMD_VARIANTS(ownsMul_16s_NegSfs)[v](a, b, d, l, n);
                },
                [n](int a, int b) { return refMul16s(a, b, -n); }, "16s neg");
    }
    // The 16u kernel exists in all four builds and takes every scale factor up to 16.
    for (int s : {INT_MIN, -40, -17, -16, -15, -14, -8, -1, 0, 1, 2, 5, 15, 16})
        sweep<Vek16u>(
            [&](auto a, auto b, auto d, int n) {
                // Unlike the kernels above, this one gets the signed scale unchanged, INT_MIN
                // included, so it has to handle the saturating range from -16 down by itself.
                VEK_VARIANTS(ownps_Mul_16u_Sfs)[v](a, b, d, n, s);
            },
            [s](unsigned a, unsigned b) { return refMul16u(a, b, s); }, "16u");
}

// Both factors NaN: a quiet NaN with the first source's payload, except in the block loop run with the first
// source aligned and the second not, which keeps the second's.
TEST_P(MulKernelTest, Float32NanPayloadByAlignment) {
    if (variant() == 0) GTEST_SKIP() << "no mx kernel";
    const auto k = VEK_SIMD_VARIANTS(ownsMul_32f)[variant()];
    // Both are signalling NaNs with the same sign, so after quieting only the payload tells them
    // apart.
    const uint32_t nanA = 0x7F800A0Au, nanB = 0x7F800B0Bu;
    const uint32_t qa = nanA | 0x00400000u, qb = nanB | 0x00400000u;
    // With 16-byte alignment, a shift of one float gives a source that is certainly misaligned. 48
    // elements leave room for 32 after the shift.
    alignas(16) float a[48], b[48], d[40];
    for (float& x : a)
        x = floatOf(nanA);
    for (float& x : b)
        x = floatOf(nanB);
    for (int shiftA : {0, 1})
        for (int shiftB : {0, 1}) {
            const int len = 32; // destination aligned: no lead-in, four blocks, no tail
            k(a + shiftA, b + shiftB, d, len);
            // Multiplication keeps the payload of its first operand when both are NaN, so this
            // pins the operand order of the loop chosen for each alignment pair. Swapping the
            // operands would leave ordinary products unchanged and fail only here.
            const uint32_t expected = (shiftA == 0 && shiftB == 1) ? qb : qa;
            for (int i = 0; i < len; ++i)
                ASSERT_EQ(expected, bitsOf(d[i])) << shiftA << shiftB << " " << i;
        }
    // Scalar rows (below the threshold of 11) keep the first source's payload.
    k(a, b + 1, d, 10);
    // The sources have the one alignment pair for which the block loop keeps the second payload,
    // so getting the first one shows that ten elements took the scalar path.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(qa, bitsOf(d[i]));
}

TEST_P(MulKernelTest, Float32EveryLengthAndOffset) {
    if (variant() == 0) GTEST_SKIP() << "no mx kernel";
    const auto k = VEK_SIMD_VARIANTS(ownsMul_32f)[variant()];
    uint32_t st = 5;
    for (int len = 1; len <= 64; ++len)
        for (int off = 0; off < 16; ++off) {
            // The destination row starts at most 47 bytes in, so 33 guard bytes remain behind 64
            // floats.
            alignas(16) uint8_t ba[64 * 4 + 32], bb[64 * 4 + 32], bd[64 * 4 + 80];
            std::memset(bd, 0x5A, sizeof bd);
            std::vector<float> va(len), vb(len);
            for (int i = 0; i < len; ++i) {
                // Division by 64 is exact in binary and division by 3 is not, so the products need
                // rounding. All values are small and finite, which allows a bit comparison.
                va[i] = static_cast<float>(static_cast<int>(nextRandom(st) % 20001) - 10000) / 64.0f;
                vb[i] = static_cast<float>(static_cast<int>(nextRandom(st) % 20001) - 10000) / 3.0f;
            }
            // The first source cycles through 0, 4, 8 and 12 bytes from a 16-byte boundary, and
            // the second alternates between 0 and 4.
            float* a = reinterpret_cast<float*>(ba + (off * 4) % 16);
            float* b = reinterpret_cast<float*>(bb + (off % 2) * 4);
            std::memcpy(a, va.data(), 4 * len);
            std::memcpy(b, vb.data(), 4 * len);
            // The offset counts bytes, not floats. Unless it is a multiple of 4, no lead-in of
            // whole floats can align the destination.
            float* d = reinterpret_cast<float*>(bd + 32 + off);
            k(a, b, d, len);
            for (int i = 0; i < len; ++i) {
                float got;
                // Copied bytewise because `d` may not be aligned for a float.
                std::memcpy(&got, reinterpret_cast<uint8_t*>(d) + 4 * i, 4);
                ASSERT_EQ(bitsOf(refMul32f(va[i], vb[i])), bitsOf(got)) << len << " " << off;
            }
            // The guard in front grows with the offset, and the loop after it checks the bytes
            // behind the row.
            for (int i = 0; i < 32 + off; ++i)
                ASSERT_EQ(0x5A, bd[i]);
            for (size_t i = 32 + off + 4 * len; i < sizeof bd; ++i)
                ASSERT_EQ(0x5A, bd[i]);
        }
}

VEK_INSTANTIATE_VARIANTS(MulKernelTest);

} // namespace
