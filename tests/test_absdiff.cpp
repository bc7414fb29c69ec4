// Absolute difference of two images (8u, 16u, 32f) and of an image and a constant, in every variant,
// against the plain reference of common/arith_ref.h.
#include "common/arith_ref.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/threads.h"
#include "common/variants.h"
#include "common/widths.h"
#include "vekcvabsdiff/absdiff.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace vektest;

namespace {

// Draws one pixel and moves st on, so a fill that keeps passing the same state walks one sequence
// from its seed. Extreme values are mixed in on purpose, because plain random draws would seldom
// hit saturation, signed zero, infinity or a denormal.
template <class T> T sample(uint32_t& st) {
    const uint32_t r = nextRandom(st);
    if constexpr (std::is_same_v<T, float>) {
        static const float special[] = {0.0f,
                                        -0.0f,
                                        1.0f,
                                        -1.0f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        1e-40f,
                                        3e38f,
                                        -3e38f};
        // The modulus must match the nine entries of the table. For r = 80, 80 % 5 is 0 and (80 >>
        // 4) % 9 is 5, which picks minus infinity. Pairing 3e38 with -3e38 makes the difference
        // overflow to infinity.
        if (r % 5 == 0) return special[(r >> 4) % 9];
        // The remainder is cast to int before the subtraction, since an unsigned value would wrap
        // below zero. The result lies between about -2702.7 and 2702.7, mostly with a fraction, so
        // rounding is exercised too.
        return static_cast<float>(static_cast<int>(r % 200001) - 100000) / 37.0f;
    } else {
        // The test reads bits 0 and 1 while the choice reads bit 4, so the two do not interfere: r
        // = 16 gives the type's maximum, r = 8 gives 0. Maximum against 0 is the widest difference
        // an unsigned pixel can have.
        if (r % 4 == 0) return (r >> 4) & 1 ? std::numeric_limits<T>::max() : 0;
        // The shift drops the low bits that the test above has just looked at; the cast then keeps
        // as many bits as T holds.
        return static_cast<T>(r >> 3);
    }
}

// Floats are compared by bit pattern. With == a NaN would differ from itself and -0.0f would equal
// 0.0f, so neither the NaN payload nor the sign of a zero result would be tested.
template <class T> bool sameValue(T a, T b) {
    if constexpr (std::is_same_v<T, float>)
        return bitsOf(a) == bitsOf(b);
    else
        return a == b;
}

// The signature shared by the entries of one pixel type: first source and step, second source and
// step, destination and step, then the size. Steps are in bytes, not pixels.
template <class T> using Entry = VekStatus (*)(const T*, int, const T*, int, T*, int, VekImageSize);

// Declared without a general definition: a pixel type that has no specialization below fails at
// link time instead of running an empty table. The tests index the returned array with variant().
template <class T> std::array<Entry<T>, kVariants> entries();
template <> std::array<Entry<Vek8u>, kVariants> entries() {
    return VEK_VARIANTS(vekiAbsDiff_8u_C1R);
}
template <> std::array<Entry<Vek16u>, kVariants> entries() {
    return VEK_VARIANTS(vekiAbsDiff_16u_C1R);
}
template <> std::array<Entry<Vek32f>, kVariants> entries() {
    return VEK_VARIANTS(vekiAbsDiff_32f_C1R);
}

// One call on guarded images, every pixel compared with the reference, the canary checked.
template <class T, class F>
void checkImages(F f, int w, int h, int offA, int offB, int offD, int padRows, uint32_t seed) {
    // padRows widens the second source by 16 bytes a unit but the destination by one pixel a unit.
    // For 16u, w = 5 and padRows = 8 the row is 10 bytes, b gets step 138 and d gets step 26. So
    // b's step keeps its remainder modulo 16 while d's can change it.
    const int rowBytes = w * static_cast<int>(sizeof(T));
    GuardedImage<T> a(w, h, 0, 0, offA), b(w, h, rowBytes + 16 * padRows, 0, offB),
        d(w, h, rowBytes + static_cast<int>(sizeof(T)) * padRows, 1, offD);
    // Both sources draw from the one state, so b continues where a stopped and the two images
    // differ. Filling them in another order would change the data that a seed stands for.
    uint32_t st = seed;
    a.fill([&](int, int) { return sample<T>(st); });
    b.fill([&](int, int) { return sample<T>(st); });
    d.resetCanary();
    // A fatal assertion in this helper leaves only the helper, so the caller goes on with its next
    // shape. The message of a failed pixel therefore carries the size and offsets needed to find
    // the case.
    ASSERT_EQ(vekStsNoErr,
              f(a.origin(), a.step(), b.origin(), b.step(), d.origin(), d.step(), VekImageSize{w, h}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(sameValue(refAbsDiff(a.at(x, y), b.at(x, y)), d.at(x, y)))
                << w << "x" << h << " at " << x << "," << y << " offsets " << offA << offB << offD;
    // The pixel loop sees only the w x h area; this catches a store that ran past a row's end or
    // outside the image.
    EXPECT_TRUE(d.canaryIntact()) << w << "x" << h;
}

class AbsDiffTest : public VariantTest {};

template <class T> void valuesAllShapes(int v) {
    // The entry is taken from the table, so the variant is called directly and the dispatch state
    // is not involved. DispatchThroughEverySlot covers the exported names.
    const auto f = entries<T>()[v];
    constexpr int E = sizeof(T);
    for (int w : edgeWidths()) {
        checkImages<T>(f, w, 5, 0, 0, 0, 0, 1u + w);      // tight rows: aligned only if w * E % 16 == 0
        checkImages<T>(f, w, 5, 0, 0, 0, 16 / E, 2u + w); // aligned pointers and steps
        // Offsets are whole pixels, so each pointer stays aligned for T but not for a 16-byte
        // vector. They are 1, 3, 5 bytes for 8u, 2, 6, 10 for 16u and 4, 12, 4 for 32f, where 5 *
        // 4 = 20 wraps to 4.
        checkImages<T>(f, w, 4, E, 3 * E, 5 * E % 16, 1, 3u + w); // unaligned
    }
}

TEST_P(AbsDiffTest, ValuesAlignedAndUnaligned) {
    valuesAllShapes<Vek8u>(variant());
    valuesAllShapes<Vek16u>(variant());
    valuesAllShapes<Vek32f>(variant());
}

// Large enough to split into bands: 512 x 512 is exactly the threshold.
TEST_P(AbsDiffTest, ParallelSizes) {
    checkImages<Vek8u>(entries<Vek8u>()[variant()], 512, 512, 0, 0, 0, 0, 7);
    // 513 x 511 is 262143 pixels, one below the 262144 of the line above, so both sides of the
    // threshold are run. The 1000 x 263 case is 263000 pixels, clearly above it.
    checkImages<Vek16u>(entries<Vek16u>()[variant()], 513, 511, 2, 0, 6, 1, 8);
    checkImages<Vek32f>(entries<Vek32f>()[variant()], 1000, 263, 0, 0, 0, 4, 9);
}

// Only the steps are tested for evenness, so 16u and 32f rows may start at odd addresses; pixels are then
// moved through memcpy on both sides.
TEST_P(AbsDiffTest, OddAddressedRows) {
    // The tag argument only carries the pixel type; its value is not used. Offsets are in bytes
    // here, unlike the whole-pixel offsets of the other tests.
    auto run = [&](auto tag, int w, int offA, int offB, int offD) {
        using T = decltype(tag);
        // Each row is followed by a gap of three pixels, and the step stays a multiple of the
        // pixel size, so the call is accepted although the start address is odd.
        const int step = (w + 3) * static_cast<int>(sizeof(T));
        // The 16 spare bytes leave room for an offset of up to 15 in front of three full steps.
        const size_t bytes = static_cast<size_t>(step) * 3 + 16;
        GuardedBuffer A(bytes), B(bytes), D(bytes);
        uint32_t st = 5u + w;
        // Raw random bytes let a 32f pixel take any bit pattern, including NaNs with arbitrary
        // payloads, which sample does not produce.
        for (size_t i = 0; i < bytes; ++i) {
            A.data()[i] = static_cast<uint8_t>(nextRandom(st));
            B.data()[i] = static_cast<uint8_t>(nextRandom(st));
        }
        std::memset(D.data(), 0xA5, bytes);
        // These pointers may be misaligned for T. The test only hands them on; its own reads go
        // through get, which copies bytes, because dereferencing them here would be undefined
        // behaviour.
        const T* a = reinterpret_cast<const T*>(A.data() + offA);
        const T* b = reinterpret_cast<const T*>(B.data() + offB);
        T* d = reinterpret_cast<T*>(D.data() + offD);
        ASSERT_EQ(vekStsNoErr, entries<T>()[variant()](a, step, b, step, d, step, VekImageSize{w, 3}));
        auto get = [&](const uint8_t* base, int off, int x, int y) {
            T v;
            std::memcpy(&v, base + off + y * step + x * static_cast<int>(sizeof(T)), sizeof v);
            return v;
        };
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(sameValue(refAbsDiff(get(A.data(), offA, x, y), get(B.data(), offB, x, y)),
                                      get(D.data(), offD, x, y)))
                    << w << " at " << x << "," << y << " offsets " << offA << offB << offD;
            // Walks the gap behind each row, 6 bytes for 16u and 12 for 32f. A store that rounds
            // the row up to a whole vector would overwrite the 0xA5 fill even when the pixels
            // themselves are right.
            for (int i = w * static_cast<int>(sizeof(T));
                 i < step && offD + y * step + i < static_cast<int>(bytes); ++i)
                ASSERT_EQ(0xA5, D.data()[offD + y * step + i]) << "gap written, row " << y;
        }
    };
    for (int w : {1, 5, 17, 40, 100})
        for (int o : {1, 3, 7, 13}) {
            // The offsets stay odd for each o, since adding 2, multiplying by 3 and taking the
            // remainder of 16 all keep an odd number odd. For o = 13 they are 13, 15 and 7.
            run(Vek16u{}, w, o, (o + 2) % 16, (3 * o) % 16);
            run(Vek32f{}, w, o, (o + 2) % 16, (3 * o) % 16);
        }
}

// Aligned sources with steps of whole vectors do not make the rows aligned: the destination's step decides
// too (16 x 2 pixels of 16u, source steps 32, destination step 34, so its row 1 starts at 2 mod 16).
TEST_P(AbsDiffTest, DestinationStepDecidesTheStores) {
    // These widths make source rows of 16, 32 and 48 bytes, so the source rows all start on a
    // 16-byte boundary. The two extra bytes of the destination step put its row 1 at 2 and its row
    // 2 at 4 modulo 16, where an aligned store would fault.
    for (int w : {8, 16, 24}) {
        const int rowBytes = 2 * w;
        GuardedImage<Vek16u> a(w, 3, rowBytes, 0, 0), b(w, 3, rowBytes, 0, 0), d(w, 3, rowBytes + 2, 0, 0);
        uint32_t st = 11u + w;
        a.fill([&](int, int) { return sample<Vek16u>(st); });
        b.fill([&](int, int) { return sample<Vek16u>(st); });
        d.resetCanary();
        ASSERT_EQ(vekStsNoErr, entries<Vek16u>()[variant()](a.origin(), a.step(), b.origin(), b.step(),
                                                            d.origin(), d.step(), VekImageSize{w, 3}));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(refAbsDiff(a.at(x, y), b.at(x, y)), d.at(x, y)) << w << " at " << x << "," << y;
        EXPECT_TRUE(d.canaryIntact());
    }
}

TEST_P(AbsDiffTest, ArgumentChecks) {
    const auto f8 = entries<Vek8u>()[variant()];
    const auto f16 = entries<Vek16u>()[variant()];
    const auto f32 = entries<Vek32f>()[variant()];
    Vek8u p8[16] = {};
    Vek16u p16[16] = {};
    Vek32f p32[16] = {};
    // With all pixels at 7, a refused call that still wrote a difference would leave a 0, which
    // the loop at the end would notice.
    for (auto& x : p8)
        x = 7;
    // Each of the first two calls breaks two rules at once to fix the order: a null source is
    // reported ahead of the zero width, and a null destination ahead of the zero step.
    EXPECT_EQ(vekStsNullPtrErr, f8(nullptr, 4, p8, 4, p8, 4, {0, 1}));
    EXPECT_EQ(vekStsNullPtrErr, f8(p8, 4, p8, 4, nullptr, 0, {4, 1}));
    EXPECT_EQ(vekStsSizeErr, f8(p8, 4, p8, 4, p8, 4, {0, 0}));
    EXPECT_EQ(vekStsSizeErr, f8(p8, 4, p8, 4, p8, 4, {4, -1}));
    EXPECT_EQ(vekStsStepErr, f8(p8, 3, p8, 4, p8, 4, {4, 1}));
    EXPECT_EQ(vekStsStepErr, f8(p8, 4, p8, 4, p8, 0, {4, 1}));
    EXPECT_EQ(vekStsStepErr, f8(p8, -4, p8, 4, p8, 4, {4, 1}));
    // The output goes to p8[8] through p8[11], so the first eight elements still hold 7 for the
    // final check.
    EXPECT_EQ(vekStsNoErr, f8(p8, 5, p8, 7, p8 + 8, 4, {4, 1}));   // any step of at least the row
    EXPECT_EQ(vekStsStepErr, f16(p16, 5, p16, 6, p16, 6, {3, 1})); // short and odd: the step test comes first
    // A step of 7 covers the 6-byte row but is not a multiple of the pixel size, which has its own
    // status. The next call does the same with the destination.
    EXPECT_EQ(vekStsNotEvenStepErr, f16(p16, 6, p16, 7, p16, 6, {3, 1}));
    EXPECT_EQ(vekStsNotEvenStepErr, f16(p16, 6, p16, 6, p16, 9, {3, 1}));
    // The step 14 is an even number and is still refused: for 32f the rule is a multiple of 4,
    // whatever the name of the status suggests.
    EXPECT_EQ(vekStsNotEvenStepErr, f32(p32, 4 * 3 + 2, p32, 12, p32, 12, {3, 1}));
    // The second source is too short (10 < 12) and the destination's 13 is no multiple of 4; the
    // short step is what gets reported.
    EXPECT_EQ(vekStsStepErr, f32(p32, 12, p32, 10, p32, 13, {3, 1}));
    EXPECT_EQ(vekStsNoErr, f32(p32, 12, p32, 12, p32, 12, {3, 1}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(7, p8[i]);
}

TEST_P(AbsDiffTest, DocumentedValues) {
    const float inf = std::numeric_limits<float>::infinity();
    // The quiet bit 0x00400000 is clear in both. The expected result sets it, clears the sign and
    // keeps the payload: 0xFF800AA1 becomes 0xFFC00AA1, then 0x7FC00AA1. With two NaNs the first
    // source's payload is the one kept.
    const uint32_t nanA = 0xFF800AA1u, nanB = 0x7F800BB2u; // signalling; src1's sign set
    // Operands and results are held as bit patterns, so signalling NaNs can be written down
    // exactly and compared with ==.
    struct {
        uint32_t a, b, expected;
    } cases[] = {
        {bitsOf(1.0f), bitsOf(-0.0f), bitsOf(1.0f)},
        {bitsOf(-0.0f), bitsOf(0.0f), 0u},
        {bitsOf(3.0f), bitsOf(5.0f), bitsOf(2.0f)},
        {bitsOf(inf), bitsOf(inf), 0x7FC00000u},
        {bitsOf(inf), bitsOf(1.0f), bitsOf(inf)},
        {bitsOf(-inf), bitsOf(1.0f), bitsOf(inf)},
        {nanA, bitsOf(2.0f), 0x7FC00AA1u},
        {bitsOf(2.0f), nanB, 0x7FC00BB2u},
        {nanA, nanB, 0x7FC00AA1u},
    };
    // 1 pixel (scalar), 40 (blocks and a tail).
    for (int w : {1, 40}) {
        // The whole row repeats one pair, so the block code and the tail code must agree on the
        // same special case.
        for (auto& c : cases) {
            std::vector<Vek32f> a(w, floatOf(c.a)), b(w, floatOf(c.b)), d(w);
            ASSERT_EQ(vekStsNoErr, entries<Vek32f>()[variant()](a.data(), 4 * w, b.data(), 4 * w, d.data(),
                                                                4 * w, {w, 1}));
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(c.expected, bitsOf(d[x])) << std::hex << c.a << " " << c.b;
        }
        std::vector<Vek8u> a8(w, 0), b8(w, 255), d8(w);
        // The first pixel has the larger value in the first source, the others in the second, so
        // both signs of the difference occur. At width 1 the last pixel is also the first, hence
        // 145 instead of 255 below.
        a8[0] = 200, b8[0] = 55;
        entries<Vek8u>()[variant()](a8.data(), w, b8.data(), w, d8.data(), w, {w, 1});
        EXPECT_EQ(145, d8[0]);
        EXPECT_EQ(w > 1 ? 255 : 145, d8[w - 1]);
        std::vector<Vek16u> a16(w, 0), b16(w, 65535), d16(w);
        entries<Vek16u>()[variant()](a16.data(), 2 * w, b16.data(), 2 * w, d16.data(), 2 * w, {w, 1});
        EXPECT_EQ(65535, d16[w - 1]);
    }
}

TEST_P(AbsDiffTest, InPlace) {
    uint32_t st = 4;
    const int w = 45, h = 6;
    std::vector<Vek16u> a(w * h), b(w * h);
    for (auto& x : a)
        x = sample<Vek16u>(st);
    for (auto& x : b)
        x = sample<Vek16u>(st);
    // The destination is the second source here, so the inputs must be copied before the call or
    // there would be nothing left to feed the reference.
    const auto a0 = a, b0 = b;
    ASSERT_EQ(vekStsNoErr,
              entries<Vek16u>()[variant()](a.data(), 2 * w, b.data(), 2 * w, b.data(), 2 * w, {w, h}));
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(refAbsDiff(a0[i], b0[i]), b[i]);
    std::vector<Vek32f> c(w * h), e(w * h);
    for (auto& x : c)
        x = sample<Vek32f>(st);
    for (auto& x : e)
        x = sample<Vek32f>(st);
    // This time the first source is overwritten. Only c needs a copy, because e is just read.
    const auto c0 = c;
    ASSERT_EQ(vekStsNoErr,
              entries<Vek32f>()[variant()](c.data(), 4 * w, e.data(), 4 * w, c.data(), 4 * w, {w, h}));
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(bitsOf(refAbsDiff(c0[i], e[i])), bitsOf(c[i]));
}

// Bands follow the team the runtime grants, so the bytes never depend on the thread setting.
TEST_P(AbsDiffTest, ThreadCountsGiveIdenticalBytes) {
    // Returns the output as raw bytes, so that NaN pixels can be compared across thread settings
    // like any others.
    auto run = [&](auto tag, int w, int h, int threads) {
        using T = decltype(tag);
        ScopedThreads t(threads);
        uint32_t st = 99;
        std::vector<T> a(static_cast<size_t>(w) * h), b(a.size()), d(a.size());
        for (auto& x : a)
            x = sample<T>(st);
        for (auto& x : b)
            x = sample<T>(st);
        const int step = w * static_cast<int>(sizeof(T));
        // A non-fatal check is needed because this lambda returns a value, and the fatal
        // assertions work by a plain return from a void function.
        EXPECT_EQ(vekStsNoErr,
                  entries<T>()[variant()](a.data(), step, b.data(), step, d.data(), step, {w, h}));
        std::vector<uint8_t> bytes(d.size() * sizeof(T));
        std::memcpy(bytes.data(), d.data(), bytes.size());
        // A sparse check against the reference, one pixel in 997. Comparing runs with each other
        // would not notice a result that is wrong in the same way at each setting.
        for (size_t i = 0; i < a.size(); i += 997)
            EXPECT_TRUE(sameValue(refAbsDiff(a[i], b[i]), d[i]));
        return bytes;
    };
    // The first two shapes have the same 262144 pixels, but the second has a single row, which
    // cannot be shared among bands. 700 x 377 is above that count and 512 x 511 below it.
    const int shapes[][2] = {{512, 512}, {262144, 1}, {700, 377}, {512, 511}};
    for (auto& s : shapes)
        expectSameAtThreadSettings(
            [&] {
                // The thread count in force is read here and passed on, because run sets the count
                // again for its own scope.
                int n = 1;
                vekGetNumThreads(&n);
                Outcome o;
                // The three outputs are joined in a fixed order, so a single comparison covers all
                // pixel types.
                for (const auto& part : {run(Vek8u{}, s[0], s[1], n), run(Vek16u{}, s[0], s[1], n),
                                         run(Vek32f{}, s[0], s[1], n)})
                    o.bytes.insert(o.bytes.end(), part.begin(), part.end());
                return o;
            },
            {4, 1000}, std::to_string(s[0]) + "x" + std::to_string(s[1]));
}

TEST_P(AbsDiffTest, BandSplit) {
    const auto band = VEK_VARIANTS(ownAbsDiffBand)[variant()];
    // Each band gets height / n rows and the last one also takes the remainder: 10 rows over 4
    // bands give 2, 2, 2, 4 starting at 0, 2, 4, 6. With 1 row over 4 bands the quotient is 0 and
    // the last band does all the work.
    struct {
        int height, n, t, first, rows;
    } cases[] = {{10, 4, 0, 0, 2}, {10, 4, 1, 2, 2}, {10, 4, 2, 4, 2}, {10, 4, 3, 6, 4}, {1, 4, 0, 0, 0},
                 {1, 4, 2, 0, 0},  {1, 4, 3, 0, 1},  {7, 1, 0, 0, 7},  {8, 2, 1, 4, 4}};
    for (auto& c : cases) {
        int first = -1;
        const int rows = band(c.height, c.n, c.t, &first);
        EXPECT_EQ(c.rows, rows) << c.height << "/" << c.n << " t" << c.t;
        // The start is compared only for a band that has rows; for an empty band the test leaves
        // it open.
        if (c.rows > 0) {
            EXPECT_EQ(c.first, first);
        }
    }
}

VEK_INSTANTIATE_VARIANTS(AbsDiffTest);

// ---- SIMD builds: the store choice and the kernels ----

class AbsDiffSimdTest : public VariantTest {};

TEST_P(AbsDiffSimdTest, StoreChoiceFromCacheSize) {
    const auto streams = VEK_SIMD_VARIANTS(ownAbsDiffStreams)[variant()];
    // Reaching the cache size is enough to stream: 100 bytes against 101 do not, 101 do. The last
    // two calls need a 64-bit byte count, and 2^31 - 2 is exactly one below INT32_MAX.
    EXPECT_EQ(0, streams(100, 101));
    EXPECT_NE(0, streams(101, 101));
    EXPECT_NE(0, streams(0, 0)); // size unknown: always streaming
    EXPECT_NE(0, streams(int64_t{1} << 40, INT32_MAX));
    EXPECT_EQ(0, streams((int64_t{1} << 31) - 2, INT32_MAX));
}

// The same bytes whichever store kind each band gets, with the cache size fed in.
TEST_P(AbsDiffSimdTest, FedCacheSizeSameResults) {
    const int v = variant();
    // By the rule tested in StoreChoiceFromCacheSize, 0 asks for streaming and INT32_MAX is above
    // any byte count used here, so both kinds of store are forced. 1 << 20 lies in between.
    for (int cache : {0, 1 << 20, INT32_MAX}) {
        for (int threads : {1, 3}) {
            ScopedThreads t(threads);
            // The wrapper binds the variant and the extra cache argument, leaving the seven
            // arguments that checkImages passes.
            auto f16 = [&](const Vek16u* a, int sa, const Vek16u* b, int sb, Vek16u* d, int sd,
                           VekImageSize r) {
                return VEK_SIMD_VARIANTS(ownAbsDiffCache_16u_C1R)[v](a, sa, b, sb, d, sd, r, cache);
            };
            auto f32 = [&](const Vek32f* a, int sa, const Vek32f* b, int sb, Vek32f* d, int sd,
                           VekImageSize r) {
                return VEK_SIMD_VARIANTS(ownAbsDiffCache_32f_C1R)[v](a, sa, b, sb, d, sd, r, cache);
            };
            checkImages<Vek16u>(f16, 640, 480, 0, 0, 0, 8, 1);
            checkImages<Vek16u>(f16, 77, 9, 2, 4, 6, 1, 2);
            checkImages<Vek32f>(f32, 640, 480, 0, 0, 0, 4, 3);
            checkImages<Vek32f>(f32, 77, 9, 4, 8, 12, 1, 4);
        }
    }
}

// Kernels take height before width, use pointer-sized integers and return no status, so the
// callers below have to pass valid arguments themselves.
template <class T>
using Kernel = void (*)(const T*, intptr_t, const T*, intptr_t, T*, intptr_t, intptr_t, intptr_t);

// Widths 0..70 at every alignment case; the destination's surroundings keep their canary.
template <class T, class Run> void sweepRows(Run run, uint32_t seed) {
    constexpr int E = sizeof(T);
    uint32_t st = seed;
    for (int w = 1; w <= 70; ++w)
        for (int off : {0, E, 3 * E, 16 - E}) {
            // At offset 0 the padding is 16 bytes, so the step is a multiple of 16 whenever the
            // row is: 8 pixels of 16u give 32. Other offsets get one pixel, 18 bytes in that case,
            // so the alignment changes from row to row.
            const int pad = off == 0 ? 16 / E : 1;
            GuardedImage<T> a(w, 3, (w + pad) * E, 0, off), b(w, 3, (w + pad) * E, 0, off % 16),
                d(w, 3, (w + pad) * E, 1, off);
            a.fill([&](int, int) { return sample<T>(st); });
            b.fill([&](int, int) { return sample<T>(st); });
            d.resetCanary();
            run(a, b, d, w);
            EXPECT_TRUE(d.canaryIntact()) << w << " " << off;
            // A fatal assertion inside run ends only that lambda. Without this test the sweep
            // would go on through the remaining widths and bury the first failure.
            if (::testing::Test::HasFailure()) return;
        }
}

template <class T> void twoImageKernel(Kernel<T> k, uint32_t seed) {
    sweepRows<T>(
        [&](GuardedImage<T>& a, GuardedImage<T>& b, GuardedImage<T>& d, int w) {
            k(a.origin(), a.step(), b.origin(), b.step(), d.origin(), d.step(), 3, w);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_TRUE(sameValue(refAbsDiff(a.at(x, y), b.at(x, y)), d.at(x, y))) << w << " " << x;
        },
        seed);
}

TEST_P(AbsDiffSimdTest, TwoImageKernels) {
    const int v = variant();
    // 16u and 32f have two kernels each, and both are held to the same reference over the same
    // sweep.
    twoImageKernel<Vek8u>(VEK_SIMD_VARIANTS(ownAbsDiff_8u_C1R_M7)[v], 1);
    twoImageKernel<Vek16u>(VEK_SIMD_VARIANTS(ownAbsDiff_16u_C1R_M7)[v], 2);
    twoImageKernel<Vek16u>(VEK_SIMD_VARIANTS(ownAbsDiff_16u_C1R_M7_B)[v], 3);
    twoImageKernel<Vek32f>(VEK_SIMD_VARIANTS(ownAbsDiff_32f_C1R_M7)[v], 4);
    twoImageKernel<Vek32f>(VEK_SIMD_VARIANTS(ownAbsDiff_32f_C1R_M7_B)[v], 5);
}

// value is what the kernel receives and c is what the reference uses. They are separate so that an
// integer with surplus high bits, or a pointer to a float, can be matched with the pixel value it
// should act as.
template <class T, class K, class C> void constantKernel(K k, C value, T c, uint32_t seed) {
    sweepRows<T>(
        [&](GuardedImage<T>& a, GuardedImage<T>&, GuardedImage<T>& d, int w) {
            // The second source that sweepRows fills is ignored, as the constant takes its place.
            k(a.origin(), a.step(), d.origin(), d.step(), 3, w, value);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_TRUE(sameValue(refAbsDiff(a.at(x, y), c), d.at(x, y))) << w << " " << x;
        },
        seed);
}

TEST_P(AbsDiffSimdTest, ConstantKernels) {
    const int v = variant();
    // Only the low 8 or 16 bits of the integer constant count.
    constantKernel<Vek8u>(VEK_SIMD_VARIANTS(ownAbsDiffC_8u_C1R_M7)[v], 0x1FF, Vek8u{255}, 1);
    constantKernel<Vek8u>(VEK_SIMD_VARIANTS(ownAbsDiffC_8u_C1R_M7)[v], 77, Vek8u{77}, 2);
    // (1 << 16) + 10 is 65546, whose low 16 bits are 10; the -1 in the next line has all 16 low
    // bits set and acts as 65535.
    constantKernel<Vek16u>(VEK_SIMD_VARIANTS(ownAbsDiffC_16u_C1R_M7)[v], (1 << 16) + 10, Vek16u{10}, 3);
    constantKernel<Vek16u>(VEK_SIMD_VARIANTS(ownAbsDiffC_16u_C1R_M7_B)[v], -1, Vek16u{65535}, 4);
    const float nan = floatOf(0xFFC01234u);
    // The float constant is handed over by address, so its NaN payload reaches the kernel as
    // stored.
    for (float c : {-0.0f, 2.5f, -1e30f, nan}) {
        constantKernel<Vek32f>(VEK_SIMD_VARIANTS(ownAbsDiffC_32f_C1R_M7)[v], &c, c, 5);
        constantKernel<Vek32f>(VEK_SIMD_VARIANTS(ownAbsDiffC_32f_C1R_M7_B)[v], &c, c, 6);
    }
}

TEST_P(AbsDiffSimdTest, ConstantKernelValuesAndEmptyRows) {
    const int v = variant();
    Vek8u src8[33], dst8[33];
    for (auto& x : src8)
        x = 10;
    VEK_SIMD_VARIANTS(ownAbsDiffC_8u_C1R_M7)[v](src8, 33, dst8, 33, 1, 33, 0x1FF); // one block and one pixel
    for (auto x : dst8)
        EXPECT_EQ(245, x);
    Vek8u keep[4] = {1, 2, 3, 4};
    // Source and destination are the same array, so a stray write would show at once: |1 - 9|
    // would turn keep[0] into 8.
    VEK_SIMD_VARIANTS(ownAbsDiffC_8u_C1R_M7)[v](keep, 4, keep, 4, 1, 0, 9); // width 0 writes nothing
    EXPECT_EQ(1, keep[0]);
    // The third input is a signalling NaN; its expected result 0x7FC00001 has the quiet bit added
    // and the payload kept.
    float in[3] = {0.0f, 1.0f, floatOf(0x7F800001u)}, out[3];
    float c = -0.0f;
    VEK_SIMD_VARIANTS(ownAbsDiffC_32f_C1R_M7)[v](in, 12, out, 12, 1, 3, &c);
    EXPECT_EQ(0u, bitsOf(out[0]));
    EXPECT_EQ(bitsOf(1.0f), bitsOf(out[1]));
    EXPECT_EQ(0x7FC00001u, bitsOf(out[2]));
    c = 2.5f;
    VEK_SIMD_VARIANTS(ownAbsDiffC_32f_C1R_M7_B)[v](in, 12, out, 12, 1, 2, &c);
    EXPECT_EQ(1.5f, out[1]);
    // A NaN constant with its sign set comes out with the sign cleared, 0xFFC00077 to 0x7FC00077,
    // wherever the source is an ordinary number.
    c = floatOf(0xFFC00077u);
    VEK_SIMD_VARIANTS(ownAbsDiffC_32f_C1R_M7)[v](in, 12, out, 12, 1, 3, &c);
    EXPECT_EQ(0x7FC00077u, bitsOf(out[0]));
    EXPECT_EQ(0x7FC00001u, bitsOf(out[2])); // the source's NaN wins
    // In place.
    Vek16u img[40];
    // The values reach 39000 and the differences 34000, both above 32767, so a kernel that
    // compared or saturated as signed 16-bit would fail.
    for (int i = 0; i < 40; ++i)
        img[i] = static_cast<Vek16u>(i * 1000);
    VEK_SIMD_VARIANTS(ownAbsDiffC_16u_C1R_M7_B)[v](img, 80, img, 80, 1, 40, 5000);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(std::abs(i * 1000 - 5000), img[i]);
}

VEK_INSTANTIATE_SIMD_VARIANTS(AbsDiffSimdTest);

TEST(AbsDiffExports, DispatchThroughEverySlot) {
    for (int v : runnableVariants()) {
        // Held for the loop body, so the plain exported names below run variant v. The table-based
        // tests above bypass this route.
        ScopedVariant sv(v);
        Vek8u a[2] = {0, 200}, b[2] = {255, 55}, d[2];
        ASSERT_EQ(vekStsNoErr, vekiAbsDiff_8u_C1R(a, 2, b, 2, d, 2, {2, 1}));
        EXPECT_EQ(255, d[0]);
        EXPECT_EQ(145, d[1]);
        Vek16u p[1] = {0}, q[1] = {65535}, r[1];
        ASSERT_EQ(vekStsNoErr, vekiAbsDiff_16u_C1R(p, 2, q, 2, r, 2, {1, 1}));
        EXPECT_EQ(65535, r[0]);
        Vek32f f[1] = {-0.0f}, g[1] = {0.0f}, o[1];
        ASSERT_EQ(vekStsNoErr, vekiAbsDiff_32f_C1R(f, 4, g, 4, o, 4, {1, 1}));
        EXPECT_EQ(0u, bitsOf(o[0]));
    }
}

} // namespace
