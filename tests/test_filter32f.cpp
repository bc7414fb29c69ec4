// Float-kernel filters of 8u, 16s, 16u and 32f images: argument checks, the direct loop, the integer
// row-pair fast path, the float fast path, threads and the work block, in every variant.
#include "common/filter_ref.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/variants.h"
#include "common/window_images.h"

#include "pifilter32f/filter32f.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace vektest;

namespace {

template <class T>
using FilterFn = VekStatus (*)(const T*, int, T*, int, VekImageSize, const Vek32f*, VekImageSize,
                               VekImagePoint);

template <class T> FilterFn<T> filterFn(int v);
template <> FilterFn<Vek8u> filterFn(int v) {
    return VEK_VARIANTS(vekiFilter32f_8u_C1R)[v];
}
template <> FilterFn<Vek16s> filterFn(int v) {
    return VEK_VARIANTS(vekiFilter32f_16s_C1R)[v];
}
template <> FilterFn<Vek16u> filterFn(int v) {
    return VEK_VARIANTS(vekiFilter32f_16u_C1R)[v];
}
template <> FilterFn<Vek32f> filterFn(int v) {
    return VEK_VARIANTS(vekiFilter_32f_C1R)[v];
}

template <class T> constexpr bool isFloat = std::is_same<T, Vek32f>::value;

// The filter's window images with its calls and models.
template <class T> struct FilterImages : WindowImages<T> {
    using WindowImages<T>::WindowImages;
    VekStatus run(FilterFn<T> f, const std::vector<float>& k) const {
        return f(this->pSrc(), this->src.step(), this->pDst(), this->dst.step(), {this->w, this->h}, k.data(),
                 {this->kw, this->kh}, {this->ax, this->ay});
    }
    std::vector<T> direct(const std::vector<float>& k) const {
        return directRef(this->pSrc(), this->src.step(), this->w, this->h, k.data(), this->kw, this->kh,
                         this->ax, this->ay);
    }
    std::vector<T> fast(const std::vector<float>& k) const {
        return fastIntRef(this->pSrc(), this->src.step(), this->w, this->h, k.data(), this->kw, this->kh,
                          this->ax, this->ay);
    }
};

template <class T> T randomSample(Rng& rng) {
    if constexpr (isFloat<T>) {
        return rng.uniformf(-100.0f, 100.0f);
    } else {
        return randomValue<T>(rng, 0);
    }
}

// Kernels of two kinds: coefficients near 1 / (kw kh), so that integer sums stay in range and land near
// rounding boundaries, and plain coefficients in [-1, 1].
std::vector<float> randomKernel(Rng& rng, int kw, int kh, bool normalised) {
    std::vector<float> k(static_cast<size_t>(kw) * kh);
    for (float& c : k) {
        const float d = rng.uniformf(-1.0f, 1.0f);
        c = normalised ? (1.0f + 0.5f * d) / static_cast<float>(kw * kh) : d;
    }
    return k;
}

// Float outputs match to the bit, NaN payloads included.
template <class T> bool sameValue(T a, T b) {
    if constexpr (isFloat<T>) return bitsOf(a) == bitsOf(b);
    return a == b;
}

// A value for a failure message: floats with their bits, so that NaN payloads show.
template <class T> std::string shown(T a) {
    if constexpr (isFloat<T>) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%08x", bitsOf(a));
        return std::to_string(a) + " (" + bits + ")";
    }
    return std::to_string(+a);
}

// Whether the integer fast path takes a band of this shape and kernel (its declines).
bool fastIntApplies(bool isInt16s, bool isInt16u, int w, const std::vector<float>& k, int kw, bool dstEven) {
    if (kw < 3 || w < 16) return false;
    float s = 0.0f;
    for (float c : k)
        s = s + std::fabs(c);
    if (isInt16s && s > 32767.0f) return false;
    if (isInt16u && s > 65535.0f) return false;
    return dstEven;
}

// The integer fast path writes 16-bit rows only where they start on an element.
template <class T> bool dstElementAligned(const FilterImages<T>& img) {
    return reinterpret_cast<uintptr_t>(img.pDst()) % sizeof(T) == 0 && img.dst.step() % sizeof(T) == 0;
}

// Where the fast path's summation order may move an integer result by one from the direct loop's.
bool mayDiffer(int x, int w, int kw) {
    return x >= w - w % 4 || kw == 5 || (kw >= 9 && kw % 4 == 1);
}

// Checks one filter call against the model of the path that the variant takes.
template <class T>
void checkCase(int v, const FilterImages<T>& img, const std::vector<float>& k, const char* what) {
    const std::vector<T> direct = img.direct(k);
    std::vector<T> expected = direct;
    if constexpr (!isFloat<T>) {
        if (v > 0 && fastIntApplies(std::is_same<T, Vek16s>::value, std::is_same<T, Vek16u>::value, img.w, k,
                                    img.kw, dstElementAligned(img))) {
            expected = img.fast(k);
            for (int y = 0; y < img.h; ++y)
                for (int x = 0; x < img.w; ++x) {
                    const int d =
                        static_cast<int>(expected[y * img.w + x]) - static_cast<int>(direct[y * img.w + x]);
                    if (mayDiffer(x, img.w, img.kw))
                        ASSERT_LE(std::abs(d), 1) << what << " x=" << x << " y=" << y;
                    else
                        ASSERT_EQ(d, 0) << what << " x=" << x << " y=" << y;
                }
        }
    }
    const std::vector<T> got = img.output();
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(sameValue(got[i], expected[i])) << what << " at x=" << i % img.w << " y=" << i / img.w
                                                    << ": " << shown(got[i]) << " vs " << shown(expected[i]);
    ASSERT_TRUE(img.dst.canaryIntact()) << what;
}

class Filter32f : public VariantTest {};

TEST_P(Filter32f, ArgumentChecksInOrder) {
    const int v = variant();
    const float k[9] = {};
    Vek8u b8[64] = {};
    Vek16s b16[64] = {};
    const auto f8 = filterFn<Vek8u>(v);
    const auto f16 = filterFn<Vek16s>(v);
    struct Case {
        const Vek8u* src;
        int srcStep;
        Vek8u* dst;
        int dstStep;
        VekImageSize roi;
        const float* kernel;
        VekImageSize ks;
        VekStatus expected;
    } cases[] = {
        {nullptr, 12, b8, 12, {10, 1}, k, {3, 1}, vekStsNullPtrErr},
        {b8, 12, nullptr, 12, {10, 1}, k, {3, 1}, vekStsNullPtrErr},
        {b8, 12, b8 + 32, 12, {0, 1}, nullptr, {3, 1}, vekStsNullPtrErr},
        {b8, 0, b8 + 32, 12, {0, 1}, k, {3, 1}, vekStsSizeErr},
        {b8, 12, b8 + 32, 12, {10, 0}, k, {3, 1}, vekStsSizeErr},
        {b8, 12, b8 + 32, 12, {10, 1}, k, {0, 1}, vekStsSizeErr},
        {b8, 12, b8 + 32, 12, {10, 1}, k, {3, -1}, vekStsSizeErr},
        {b8, 11, b8 + 32, 12, {10, 1}, k, {3, 1}, vekStsStepErr},
        {b8, 12, b8 + 32, 9, {10, 1}, k, {3, 1}, vekStsStepErr},
        {b8, -12, b8 + 32, 12, {10, 1}, k, {3, 1}, vekStsStepErr},
        {b8, 12, b8 + 32, 0, {10, 1}, k, {3, 1}, vekStsStepErr},
        // (w + kw - 1) * es beyond the int range must not wrap into an accepted step.
        {b8, INT_MAX, b8 + 32, INT_MAX, {INT_MAX, 1}, k, {3, 1}, vekStsStepErr},
        {b8, 12, b8 + 32, 12, {10, 1}, k, {3, 1}, vekStsNoErr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f8(c.src, c.srcStep, c.dst, c.dstStep, c.roi, c.kernel, c.ks, {2, 0}), c.expected)
            << c.srcStep << " " << c.dstStep << " " << c.roi.width;
    // 16s with the same sizes: steps in bytes.
    EXPECT_EQ(f16(b16, 23, b16 + 32, 20, {10, 1}, k, {3, 1}, {2, 0}), vekStsStepErr);
    EXPECT_EQ(f16(b16, 24, b16 + 32, 19, {10, 1}, k, {3, 1}, {2, 0}), vekStsStepErr);
    EXPECT_EQ(f16(b16, 24, b16 + 32, 20, {10, 1}, k, {3, 1}, {2, 0}), vekStsNoErr);
    const Vek16s big = 0x7FFF;
    EXPECT_EQ(f16(&big, INT_MAX, b16, INT_MAX, {INT_MAX / 2 + 1, 1}, k, {1, 1}, {0, 0}), vekStsStepErr);

    // A failing check writes nothing.
    FilterImages<Vek32f> img(16, 4, 3, 3, 1, 1);
    img.fillSrc([](int, int) { return 1.0f; });
    const auto f32 = filterFn<Vek32f>(v);
    EXPECT_EQ(f32(img.pSrc(), img.src.step(), img.pDst(), 63, {16, 4}, k, {3, 3}, {1, 1}), vekStsStepErr);
    EXPECT_TRUE(img.dst.canaryIntact());
    for (float o : img.output())
        EXPECT_EQ(bitsOf(o), 0xA5A5A5A5u);
}

// Every kernel width 1-13 and height 1-7 over the region widths around the vector sizes, with anchors
// inside, at the corner and outside the kernel, and steps with odd pads (some no multiple of es).
template <class T> void sweep(int v) {
    ScopedThreads one(1);
    Rng rng(1234 + v);
    const int widths[] = {1, 15, 16, 17, 63, 64, 65};
    int n = 0;
    for (int kw = 1; kw <= 13; ++kw)
        for (int kh = 1; kh <= 7; ++kh)
            for (int wi = 0; wi < 7; ++wi, ++n) {
                const int w = widths[wi], h = 1 + (kw + kh + wi) % 5;
                int ax = kw / 2, ay = kh / 2;
                if (n % 3 == 1) ax = ay = 0;
                if (n % 3 == 2) ax = kw + 1, ay = -2;
                const int pads[] = {0, 3 * static_cast<int>(sizeof(T)), 1, 16};
                const int srcPad = pads[n % 4], dstPad = pads[(n / 4) % 4];
                FilterImages<T> img(w, h, kw, kh, ax, ay, srcPad, dstPad);
                img.fillSrc([&](int, int) { return randomSample<T>(rng); });
                const std::vector<float> k = randomKernel(rng, kw, kh, n % 2 == 0);
                ASSERT_EQ(img.run(filterFn<T>(v), k), vekStsNoErr);
                const std::string what = "kw=" + std::to_string(kw) + " kh=" + std::to_string(kh) +
                                         " w=" + std::to_string(w) + " h=" + std::to_string(h) +
                                         " pads=" + std::to_string(srcPad) + "/" + std::to_string(dstPad);
                checkCase(v, img, k, what.c_str());
                if (::testing::Test::HasFatalFailure()) return;
            }
}

TEST_P(Filter32f, Sweep8u) {
    sweep<Vek8u>(variant());
}
TEST_P(Filter32f, Sweep16s) {
    sweep<Vek16s>(variant());
}
TEST_P(Filter32f, Sweep16u) {
    sweep<Vek16u>(variant());
}
TEST_P(Filter32f, Sweep32f) {
    sweep<Vek32f>(variant());
}

// NaNs of several payloads and both signs, quiet and signalling, dense enough that two meet in most sums
// and products, in lead-ins, blocks and tails of every row alignment and both step paths: each output keeps
// the payload of the first NaN its visiting order forms (the running sum before the product, the sample
// before the coefficient), in every build. Half of the kernels hold NaNs too.
TEST_P(Filter32f, NaNPayloadsFollowTheVisitingOrder) {
    const int v = variant();
    const uint32_t nans[] = {0x7FC00001u, 0xFFC12345u, 0x7F800001u, 0xFF812345u, 0x7FFFFFFFu, 0xFFC00000u};
    Rng rng(4321 + v);
    const auto sample = [&](int every) {
        const uint32_t r = rng.next();
        if (r % every == 0) return floatOf(nans[(r >> 4) % std::size(nans)]);
        if (r % 37 == 1) return (r & 64) ? std::numeric_limits<float>::infinity() : -0.0f;
        return rng.uniformf(-10.0f, 10.0f);
    };
    int n = 0;
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 5}, {11, 11}, {4, 4}, {7, 2}, {2, 3}, {1, 1}})
        for (int w : {4, 15, 16, 17, 23, 31, 40, 47, 64, 71, 100})
            for (int srcPad : {0, 4, 12, 16, 1}) {
                ++n;
                const int h = 1 + n % 3;
                FilterImages<Vek32f> img(w, h, kw, kh, kw / 2, n % 2 ? kh / 2 : 0, srcPad, 4 * (n % 3));
                img.fillSrc([&](int, int) { return sample(2 + n % 3); });
                std::vector<float> k(static_cast<size_t>(kw) * kh);
                for (float& c : k)
                    c = n % 2 ? sample(3) : rng.uniformf(-1.0f, 1.0f);
                ASSERT_EQ(img.run(filterFn<Vek32f>(v), k), vekStsNoErr);
                const std::string what = std::to_string(kw) + "x" + std::to_string(kh) +
                                         " w=" + std::to_string(w) + " pad=" + std::to_string(srcPad);
                checkCase(v, img, k, what.c_str());
                if (HasFatalFailure()) return;
            }
}

// Rounding half to even and saturation, through the direct loop (w 15) and the fast path (w 16).
TEST_P(Filter32f, RoundsHalfToEvenAndSaturates) {
    const std::vector<float> k = {0.5f, 0.5f, 0.5f};
    for (int w : {15, 16}) {
        struct Case {
            int a, b, c, expected;
        };
        auto check = [&](auto tag, std::initializer_list<Case> cases) {
            using T = decltype(tag);
            for (const Case& c : cases) {
                FilterImages<T> img(w, 1, 3, 1, 1, 0);
                img.fillSrc([&](int x, int) {
                    return (x + 1) % 3 == 0 ? c.a : (x + 1) % 3 == 1 ? c.b : c.c;
                });
                // Every output's window holds the three samples once.
                ASSERT_EQ(img.run(filterFn<T>(variant()), k), vekStsNoErr);
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(img.out(x, 0), c.expected) << c.a << " " << c.b << " " << c.c << " w=" << w;
            }
        };
        check(Vek8u{}, {{1, 2, 2, 2},
                        {1, 2, 4, 4},
                        {0, 0, 1, 0},
                        {254, 254, 1, 254},
                        {255, 255, 1, 255},
                        {255, 255, 255, 255},
                        {0, 0, 0, 0}});
        check(Vek16s{}, {{-1, -2, -2, -2},
                         {-1, -2, -4, -4},
                         {0, 0, 1, 0},
                         {-32768, -32768, -32768, -32768},
                         {32767, 32767, 32767, 32767},
                         {32767, 32767, 1, 32767}});
        check(Vek16u{}, {{1, 2, 2, 2}, {65535, 65535, 65535, 65535}, {65535, 65534, 1, 65535}});
    }
}

TEST_P(Filter32f, NaNAndInfinity) {
    const int v = variant();
    for (int w : {15, 16, 33}) {
        std::vector<float> k(9, 0.1f);
        k[4] = std::numeric_limits<float>::quiet_NaN();
        FilterImages<Vek8u> i8(w, 3, 3, 3, 1, 1);
        i8.fillSrc([](int x, int y) { return x + y; });
        ASSERT_EQ(i8.run(filterFn<Vek8u>(v), k), vekStsNoErr);
        for (Vek8u o : i8.output())
            EXPECT_EQ(o, 0);
        FilterImages<Vek32f> f(w, 3, 3, 3, 1, 1);
        f.fillSrc([](int x, int y) { return static_cast<float>(x - y); });
        ASSERT_EQ(f.run(filterFn<Vek32f>(v), k), vekStsNoErr);
        for (float o : f.output())
            EXPECT_TRUE(std::isnan(o));

        // A NaN or infinite sample reaches exactly the outputs whose windows hold it.
        std::vector<float> k1(9, 0.25f);
        FilterImages<Vek32f> g(w, 4, 3, 3, 1, 1);
        g.fillSrc([](int x, int y) { return static_cast<float>(x + 2 * y); });
        g.setSrc(7, 1, std::numeric_limits<float>::quiet_NaN());
        ASSERT_EQ(g.run(filterFn<Vek32f>(v), k1), vekStsNoErr);
        checkCase(v, g, k1, "NaN sample");
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(std::isnan(g.out(x, y)), std::abs(x - 7) <= 1 && std::abs(y - 1) <= 1)
                    << x << " " << y;
        FilterImages<Vek16s> s(w, 4, 3, 3, 1, 1);
        s.fillSrc([](int x, int y) { return x - 3 * y; });
        std::vector<float> kinf(9, 0.0f);
        kinf[0] = std::numeric_limits<float>::infinity();
        ASSERT_EQ(s.run(filterFn<Vek16s>(v), kinf), vekStsNoErr);
        // K(0, 0) multiplies the bottom-right pixel of each window: infinities of its sign saturate, zero
        // times infinity is NaN and stores 0.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w; ++x) {
                const int sample = (x + 1) - 3 * (y + 1);
                const int expected = sample > 0 ? 32767 : sample < 0 ? -32768 : 0;
                EXPECT_EQ(s.out(x, y), expected) << x << " " << y;
            }
    }
}

// Sums beyond the integer range saturate on both paths (w 15: the direct loop; 16 and 33: the fast path,
// which takes an infinite coefficient for 8u and sums up to the coefficient limit for 16s).
TEST_P(Filter32f, SumsBeyondTheRangeSaturate) {
    const int v = variant();
    for (int w : {15, 16, 33}) {
        for (float c : {std::numeric_limits<float>::infinity(), 1e20f, 3e9f, -3e9f, 300.0f, -0.75f}) {
            std::vector<float> k(9, 0.0f);
            k[4] = c;
            FilterImages<Vek8u> img(w, 3, 3, 3, 1, 1);
            img.fillSrc([](int x, int y) { return 1 + (x + 2 * y) % 200; });
            ASSERT_EQ(img.run(filterFn<Vek8u>(v), k), vekStsNoErr);
            for (Vek8u o : img.output())
                ASSERT_EQ(o, c > 0 ? 255 : 0) << c << " w=" << w;
        }
        for (Vek16s sample : {Vek16s{32767}, Vek16s{-32768}}) {
            const std::vector<float> k(9, 3640.0f); // absolute sum 32760, within the fast path's limit
            FilterImages<Vek16s> img(w, 3, 3, 3, 1, 1);
            img.fillSrc([&](int, int) { return sample; });
            ASSERT_EQ(img.run(filterFn<Vek16s>(v), k), vekStsNoErr);
            for (Vek16s o : img.output())
                ASSERT_EQ(o, sample) << w;
        }
    }
}

// A 1x1 kernel of 1.0 copies the image; in 32f a -0.0 becomes +0.0 because every sum starts at +0.0.
TEST_P(Filter32f, UnitKernelCopies) {
    const int v = variant();
    const std::vector<float> one = {1.0f};
    for (int w : {5, 16, 40}) {
        FilterImages<Vek16u> u(w, 3, 1, 1, 0, 0);
        u.fillSrc([](int x, int y) { return 65535 - 37 * x - 1001 * y; });
        ASSERT_EQ(u.run(filterFn<Vek16u>(v), one), vekStsNoErr);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(u.out(x, y), 65535 - 37 * x - 1001 * y);
        FilterImages<Vek32f> f(w, 3, 1, 1, 0, 0);
        f.fillSrc([](int x, int) { return x % 2 ? -0.0f : 1.5f * x; });
        ASSERT_EQ(f.run(filterFn<Vek32f>(v), one), vekStsNoErr);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(bitsOf(f.out(x, 1)), bitsOf(x % 2 ? 0.0f : 1.5f * x));
    }
}

// Every sum starts at +0.0, on the fast path (kernels at least 3 wide, regions at least 16 wide) as in the
// direct loop: a source of -0.0 gives +0.0 everywhere, the first and last outputs of each row included.
TEST_P(Filter32f, NegativeZeroSourceGivesPositiveZero) {
    const int v = variant();
    const std::vector<float> row = {0.0f, 1.0f, 0.0f};
    std::vector<float> square(9, 0.0f);
    square[4] = 1.0f;
    for (int w : {15, 16, 17, 33, 40})
        for (int h : {1, 4}) {
            FilterImages<Vek32f> a(w, h, 3, 1, 1, 0), b(w, h, 3, 3, 1, 1);
            a.fillSrc([](int, int) { return -0.0f; });
            b.fillSrc([](int, int) { return -0.0f; });
            ASSERT_EQ(a.run(filterFn<Vek32f>(v), row), vekStsNoErr);
            ASSERT_EQ(b.run(filterFn<Vek32f>(v), square), vekStsNoErr);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(bitsOf(a.out(x, y)), 0u) << "3x1, w " << w << " at " << x << "," << y;
                    ASSERT_EQ(bitsOf(b.out(x, y)), 0u) << "3x3, w " << w << " at " << x << "," << y;
                }
        }
}

// The window moves with any anchor, inside or far outside the kernel.
TEST_P(Filter32f, AnchorsOutsideTheKernel) {
    const int v = variant();
    Rng rng(77);
    for (auto [ax, ay] : {std::pair{-5, 100}, std::pair{3, 3}, std::pair{3, 0}, std::pair{0, -7}}) {
        FilterImages<Vek8u> img(20, 5, 3, 3, ax, ay);
        img.fillSrc([&](int, int) { return randomSample<Vek8u>(rng); });
        const std::vector<float> k = randomKernel(rng, 3, 3, true);
        ASSERT_EQ(img.run(filterFn<Vek8u>(v), k), vekStsNoErr);
        checkCase(v, img, k, "anchor");
        FilterImages<Vek32f> f(20, 5, 4, 3, ax, ay);
        f.fillSrc([&](int, int) { return randomSample<Vek32f>(rng); });
        const std::vector<float> k4 = randomKernel(rng, 4, 3, false);
        ASSERT_EQ(f.run(filterFn<Vek32f>(v), k4), vekStsNoErr);
        checkCase(v, f, k4, "anchor 32f");
    }
}

// The window area of the first row right after an inaccessible page: no path reads before a window.
template <class T> void frontGuardCase(int v, int w, int kw, int kh, int pad, Rng& rng) {
    const int h = 66, rows = h + kh - 1;
    const int srcStep = (w + kw - 1) * static_cast<int>(sizeof(T)) + pad;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = static_cast<size_t>(srcStep) * rows;
    GuardedBuffer buf((bytes + page - 1) / page * page);
    char* area = reinterpret_cast<char*>(buf.data());
    for (size_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T))
        storeAt(area + i, randomSample<T>(rng));
    // Anchor (kw - 1, kh - 1): every window lies right of and below its output.
    const T* pSrc = reinterpret_cast<const T*>(area);
    const std::vector<float> k = randomKernel(rng, kw, kh, true);
    std::vector<T> out(static_cast<size_t>(w) * h);
    ASSERT_EQ(filterFn<T>(v)(pSrc, srcStep, out.data(), w * static_cast<int>(sizeof(T)), {w, h}, k.data(),
                             {kw, kh}, {kw - 1, kh - 1}),
              vekStsNoErr);
    const std::vector<T> direct = directRef(pSrc, srcStep, w, h, k.data(), kw, kh, kw - 1, kh - 1);
    for (size_t i = 0; i < out.size(); ++i) {
        if constexpr (isFloat<T>)
            ASSERT_TRUE(sameValue(out[i], direct[i])) << w << " " << kw << " " << i;
        else
            ASSERT_LE(std::abs(static_cast<int>(out[i]) - static_cast<int>(direct[i])), 1) << w << " " << kw;
    }
}

TEST_P(Filter32f, NoReadBeforeTheWindow) {
    const int v = variant();
    Rng rng(95);
    ScopedThreads t(3);
    for (int w : {16, 23, 70})
        for (int kw : {3, 4, 5, 9})
            for (int kh : {1, 3})
                for (int pad : {0, 2, 4}) {
                    frontGuardCase<Vek8u>(v, w, kw, kh, pad, rng);
                    frontGuardCase<Vek16s>(v, w, kw, kh, pad, rng);
                    frontGuardCase<Vek16u>(v, w, kw, kh, pad, rng);
                    frontGuardCase<Vek32f>(v, w, kw, kh, pad, rng);
                    if (HasFatalFailure()) return;
                }
}

// Large regions split into bands: the result does not depend on the thread count for any kernel width
// (bands start on even rows, so the pairing of 5 and 4k + 1 wide kernels is that of one thread).
template <class T> void threadCase(int v, int w, int h, int kw, int kh, uint32_t seed) {
    Rng rng(seed);
    FilterImages<T> img(w, h, kw, kh, kw / 2, kh / 2);
    img.fillSrc([&](int, int) { return randomSample<T>(rng); });
    const std::vector<float> k = randomKernel(rng, kw, kh, true);
    std::vector<T> base;
    {
        ScopedThreads t(1);
        ASSERT_EQ(img.run(filterFn<T>(v), k), vekStsNoErr);
        checkCase(v, img, k, "one thread");
        base = img.output();
    }
    int all = 1;
    vekGetNumThreads(&all);
    for (int threads : {2, 3, all > 1 ? all : 4}) {
        ScopedThreads t(threads);
        img.dst.invertRegion();
        ASSERT_EQ(img.run(filterFn<T>(v), k), vekStsNoErr);
        const std::vector<T> got = img.output();
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(sameValue(got[i], base[i])) << threads << " threads, kw=" << kw << " at " << i;
        ASSERT_TRUE(img.dst.canaryIntact());
    }
}

TEST_P(Filter32f, ThreadCountsGiveTheSameResult) {
    const int v = variant();
    for (int kw : {3, 4, 5, 7}) {
        threadCase<Vek8u>(v, 130, 97, kw, 3, 10 + kw);
        threadCase<Vek16s>(v, 64, 100, kw, 4, 20 + kw);
        threadCase<Vek16u>(v, 67, 64, kw, 2, 30 + kw);
        threadCase<Vek32f>(v, 100, 71, kw, 5, 40 + kw);
    }
    threadCase<Vek8u>(v, 64, 64, 9, 3, 55);
    threadCase<Vek32f>(v, 64, 64, 2, 2, 56);
}

// Thread setting 3 on 64 x 100: bands of 32, 34 and 34 rows (q = 33, each band's first row rounded down
// to an even row), so that with kw = 5 the pairs are those of one band over the whole region.
TEST_P(Filter32f, BandsFollowTheTeam) {
    const int v = variant();
    Rng rng(91);
    FilterImages<Vek8u> img(64, 100, 5, 3, 2, 1);
    img.fillSrc([&](int, int) { return randomSample<Vek8u>(rng); });
    const std::vector<float> k = randomKernel(rng, 5, 3, true);
    ScopedThreads t(3);
    ASSERT_EQ(img.run(filterFn<Vek8u>(v), k), vekStsNoErr);
    std::vector<Vek8u> expected;
    for (auto [y0, rows] : {std::pair{0, 32}, std::pair{32, 34}, std::pair{66, 34}}) {
        const Vek8u* s = reinterpret_cast<const Vek8u*>(reinterpret_cast<const char*>(img.pSrc()) +
                                                        static_cast<ptrdiff_t>(y0) * img.src.step());
        const std::vector<Vek8u> band = v > 0 ? fastIntRef(s, img.src.step(), 64, rows, k.data(), 5, 3, 2, 1)
                                              : directRef(s, img.src.step(), 64, rows, k.data(), 5, 3, 2, 1);
        expected.insert(expected.end(), band.begin(), band.end());
    }
    EXPECT_EQ(img.output(), expected);
    EXPECT_EQ(img.output(), v > 0 ? img.fast(k) : img.direct(k));
}

// The widths whose pairing moves sums (5 and 4k + 1), on heights around the threshold and an odd height of
// many bands, with weights in +-1/3 so that sums land near rounding boundaries: every thread setting 1 to
// 16 gives the one-thread bytes.
template <class T> void pairingIdentical(int v, int w, int h, int kw, uint32_t seed) {
    Rng rng(seed);
    const int kh = 3;
    FilterImages<T> img(w, h, kw, kh, kw / 2, kh / 2);
    img.fillSrc([&](int, int) { return randomSample<T>(rng); });
    std::vector<float> k(static_cast<size_t>(kw) * kh);
    for (float& c : k)
        c = rng.uniformf(-1.0f / 3, 1.0f / 3);
    std::vector<T> base;
    for (int threads = 1; threads <= 16; ++threads) {
        ScopedThreads t(threads);
        img.dst.invertRegion();
        ASSERT_EQ(img.run(filterFn<T>(v), k), vekStsNoErr);
        if (threads == 1) {
            base = img.output();
            continue;
        }
        const std::vector<T> got = img.output();
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i)
            differ += got[i] != base[i];
        ASSERT_EQ(differ, 0u) << threads << " threads, kw " << kw << ", " << w << " x " << h;
    }
}

TEST_P(Filter32f, IntegerResultsIdenticalAtEveryThreadSetting) {
    const int v = variant();
    for (int kw : {5, 9, 13}) {
        pairingIdentical<Vek8u>(v, 64, 1083, kw, 600 + kw);
        pairingIdentical<Vek16s>(v, 64, 1083, kw, 700 + kw);
        // mx has no fast path: its direct loop never depends on the bands.
        if (v == 0) continue;
        for (int h = 63; h <= 70; ++h)
            pairingIdentical<Vek8u>(v, 64, h, kw, 300 + h);
        for (int h : {63, 64, 67, 70}) {
            pairingIdentical<Vek16s>(v, 67, h, kw, 400 + h);
            pairingIdentical<Vek16u>(v, 64, h, kw, 500 + h);
        }
    }
}

// A team larger than the region: q = 0, and the last thread computes every row as one band.
TEST_P(Filter32f, TeamLargerThanTheRegion) {
    const int v = variant();
    Rng rng(92);
    FilterImages<Vek16u> img(64, 64, 5, 5, 2, 2);
    img.fillSrc([&](int, int) { return randomSample<Vek16u>(rng); });
    const std::vector<float> k = randomKernel(rng, 5, 5, true);
    ScopedThreads t(128);
    ASSERT_EQ(img.run(filterFn<Vek16u>(v), k), vekStsNoErr);
    checkCase(v, img, k, "128 threads");
}

// A work block the allocator cannot give: every band runs the direct loop, and the call still succeeds.
TEST_P(Filter32f, FailedAllocationFallsBackToTheDirectLoop) {
    const int v = variant();
    Rng rng(93);
    ScopedThreads t(1 << 28); // slot length times this exceeds the allocator's range; the region is < 64 wide
    FilterImages<Vek8u> img(40, 9, 5, 3, 2, 1);
    img.fillSrc([&](int, int) { return randomSample<Vek8u>(rng); });
    const std::vector<float> k = randomKernel(rng, 5, 3, true);
    ASSERT_EQ(img.run(filterFn<Vek8u>(v), k), vekStsNoErr);
    EXPECT_EQ(img.output(), img.direct(k));
    FilterImages<Vek32f> f(40, 9, 5, 3, 2, 1);
    f.fillSrc([&](int, int) { return randomSample<Vek32f>(rng); });
    ASSERT_EQ(f.run(filterFn<Vek32f>(v), k), vekStsNoErr);
    checkCase(v, f, k, "no block");
}

// A region 63 pixels wide stays on the caller's thread: one band, paired from its first row.
TEST_P(Filter32f, NarrowRegionIsOneBand) {
    const int v = variant();
    Rng rng(94);
    FilterImages<Vek8u> img(63, 100, 5, 3, 2, 1);
    img.fillSrc([&](int, int) { return randomSample<Vek8u>(rng); });
    const std::vector<float> k = randomKernel(rng, 5, 3, true);
    ScopedThreads t(3);
    ASSERT_EQ(img.run(filterFn<Vek8u>(v), k), vekStsNoErr);
    checkCase(v, img, k, "63 wide");
}

VEK_INSTANTIATE_VARIANTS(Filter32f);

// The integer fast path's declines, in order, with nothing written; the coefficient limits of 16s and 16u
// are inclusive, and a NaN sum does not decline.
class FilterFastInt : public VariantTest {};

TEST_P(FilterFastInt, DeclinesAndLimits) {
    const int v = variant();
    const auto f16s = VEK_SIMD_VARIANTS(ownCFilter32f_16s_C1R)[v];
    const auto f16u = VEK_SIMD_VARIANTS(ownCFilter32f_16u_C1R)[v];
    const auto f8u = VEK_SIMD_VARIANTS(ownCFilter32f_8u_C1R)[v];
    const int w = 16, h = 3, kw = 3, kh = 3;
    std::vector<float> slot(4 * kw * kh + 2 * w + 16 + 4);
    float* aligned = slot.data() + (16 - reinterpret_cast<uintptr_t>(slot.data()) % 16) % 16 / 4;
    auto kernelSum = [](float total) {
        std::vector<float> k(9, 0.0f);
        k[0] = total / 2, k[8] = -total / 2; // absolute values add up to total
        return k;
    };
    struct Case {
        int width, kwidth;
        float total;
        bool withSlot;
        VekStatus s16s, s16u, s8u;
    } cases[] = {
        {16, 2, 1.0f, true, vekStsSizeErr, vekStsSizeErr, vekStsSizeErr},
        {15, 3, 1.0f, true, vekStsSizeErr, vekStsSizeErr, vekStsSizeErr},
        {16, 3, 32767.0f, true, vekStsNoErr, vekStsNoErr, vekStsNoErr},
        {16, 3, 32768.0f, true, vekStsSizeErr, vekStsNoErr, vekStsNoErr},
        {16, 3, 65535.0f, true, vekStsSizeErr, vekStsNoErr, vekStsNoErr},
        {16, 3, 65536.0f, true, vekStsSizeErr, vekStsSizeErr, vekStsNoErr},
        {16, 3, std::numeric_limits<float>::quiet_NaN(), true, vekStsNoErr, vekStsNoErr, vekStsNoErr},
        {16, 3, 1.0f, false, vekStsNoMemErr, vekStsNoMemErr, vekStsNoMemErr},
        {16, 3, 40000.0f, false, vekStsSizeErr, vekStsNoMemErr, vekStsNoMemErr},
    };
    for (const Case& c : cases) {
        const std::vector<float> k = kernelSum(c.total);
        FilterImages<Vek16s> s(w, h, kw, kh, 1, 1);
        FilterImages<Vek16u> u(w, h, kw, kh, 1, 1);
        FilterImages<Vek8u> b(w, h, kw, kh, 1, 1);
        s.fillSrc([](int x, int y) { return x * 100 - y * 300; });
        u.fillSrc([](int x, int y) { return x * 100 + y * 300; });
        b.fillSrc([](int x, int y) { return x * 10 + y; });
        float* sl = c.withSlot ? aligned : nullptr;
        EXPECT_EQ(f16s(s.pSrc(), s.src.step(), s.pDst(), s.dst.step(), {c.width, h}, k.data(), {c.kwidth, kh},
                       {1, 1}, sl),
                  c.s16s)
            << c.total;
        EXPECT_EQ(f16u(u.pSrc(), u.src.step(), u.pDst(), u.dst.step(), {c.width, h}, k.data(), {c.kwidth, kh},
                       {1, 1}, sl),
                  c.s16u)
            << c.total;
        EXPECT_EQ(f8u(b.pSrc(), b.src.step(), b.pDst(), b.dst.step(), {c.width, h}, k.data(), {c.kwidth, kh},
                      {1, 1}, sl),
                  c.s8u)
            << c.total;
        // A decline writes nothing; a NaN coefficient stores 0 everywhere.
        const std::vector<Vek16s> untouched(static_cast<size_t>(w) * h, static_cast<Vek16s>(0xA5A5));
        if (c.s16s != vekStsNoErr) {
            EXPECT_EQ(s.output(), untouched);
        }
        if (std::isnan(c.total)) {
            for (Vek16s o : s.output())
                EXPECT_EQ(o, 0);
            for (Vek8u o : b.output())
                EXPECT_EQ(o, 0);
        }
        EXPECT_TRUE(s.dst.canaryIntact() && u.dst.canaryIntact() && b.dst.canaryIntact());
    }
}

VEK_INSTANTIATE_SIMD_VARIANTS(FilterFastInt);

} // namespace
