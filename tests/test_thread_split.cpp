// The exports that cut their rows into parts on the threads give the one-thread bytes and status at every
// setting, in every variant: rotation paths and interpolations, median routes and types, 3x3 morphology,
// 16u multiplication and division, 32f division of short rows and border replication, on heights around
// the part and threshold boundaries. Destinations start filled, so that a part left unwritten shows.
#include "common/random.h"
#include "common/threads.h"
#include "common/variants.h"
#include "vek.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace vektest;

extern "C" int vekSplitShift;

namespace {

// Settings beyond 1, 2, 3 and the default: 16 cuts small images into as many parts as they have grains.
const std::vector<int> kExtra = {16};

// The library's split thresholds, divided by 2^kShift for the tests' run, so that small images reach the
// split and its boundaries (the parts do not depend on the thresholds otherwise).
constexpr int kShift = 4;
constexpr int64_t threshold(int64_t t) {
    return t >> kShift;
}
class ThreadSplitTest : public VariantTest {
  protected:
    void SetUp() override { vekSplitShift = kShift; }
    void TearDown() override { vekSplitShift = 0; }
};

template <class T> std::vector<T> randomImage(size_t n, uint32_t seed, int every = 8) {
    Rng rng(seed);
    return randomValues<T>(rng, n, every);
}

template <class T> Outcome outcome(VekStatus st, const std::vector<T>& dst) {
    Outcome o;
    o.status = st;
    o.bytes.resize(dst.size() * sizeof(T));
    std::memcpy(o.bytes.data(), dst.data(), o.bytes.size());
    return o;
}

// A destination of n elements in the fill pattern every run starts from.
template <class T> std::vector<T> filled(size_t n) {
    std::vector<T> v(n);
    std::memset(v.data(), 0xA5, n * sizeof(T));
    return v;
}

// ---------------------------------------------------------------------------------------------------------
// Rotation

template <class T> struct Rot;
template <> struct Rot<Vek8u> { static constexpr auto f = vekiRotate_8u_C1R; };
template <> struct Rot<Vek16u> { static constexpr auto f = vekiRotate_16u_C1R; };
template <> struct Rot<Vek32f> { static constexpr auto f = vekiRotate_32f_C1R; };

struct RotCase {
    double angle;
    enum Shift { Centre, Clip, Fraction } shift;
    bool innerRoi;
};

class ThreadSplitRotate : public ThreadSplitTest {};

template <class T, size_t N>
void rotateSize(int w, int h, const RotCase (&cases)[N], const std::vector<int>& modes) {
    {
        // The destination is square on the larger side, so that quarter turns land whole.
        const int d = w > h ? w : h;
        const std::vector<T> src = randomImage<T>(size_t(w) * h, 11u + w + h, 0);
        const int srcStep = w * int(sizeof(T)), dstStep = d * int(sizeof(T));
        for (const RotCase& c : cases)
            for (int mode : modes) {
                double xs = 0, ys = 0;
                vekiGetRotateShift((w - 1) / 2.0, (h - 1) / 2.0, c.angle, &xs, &ys);
                if (c.shift == RotCase::Clip) xs += w / 3, ys -= h / 4;
                if (c.shift == RotCase::Fraction) xs += 0.25;
                const VekImageRect dstRoi =
                    c.innerRoi ? VekImageRect{5, 7, d - 12, d - 20} : VekImageRect{0, 0, d, d};
                const std::string what = std::to_string(w) + "x" + std::to_string(h) + " angle " +
                                         std::to_string(c.angle) + " mode " + std::to_string(mode) +
                                         " shift " + std::to_string(int(c.shift));
                expectSameAtThreadSettings(
                    [&] {
                        std::vector<T> dst = filled<T>(size_t(d) * d);
                        const VekStatus st = Rot<T>::f(src.data(), {w, h}, srcStep, {0, 0, w, h}, dst.data(),
                                                       dstStep, dstRoi, mode, c.angle, xs, ys);
                        return outcome(st, dst);
                    },
                    kExtra, what);
            }
    }
}

template <class T> void rotateCases(int variant) {
    ScopedVariant scoped(variant);
    // Sizes: below the split, a few grains, and a frame whose parts cut inside the span rows.
    const int sizes[][2] = {{40, 30}, {300, 9}, {301, 101}, {400, 300}};
    const RotCase cases[] = {
        {0, RotCase::Centre, false},     {30, RotCase::Centre, false},   {30, RotCase::Clip, true},
        {90, RotCase::Centre, false},    {90, RotCase::Fraction, false}, {180, RotCase::Clip, false},
        {180, RotCase::Centre, true},    {270, RotCase::Centre, false},  {270, RotCase::Clip, true},
        {359.9, RotCase::Centre, false}, {-123.4, RotCase::Clip, false}};
    const std::vector<int> modes = {vekInterNearest, vekInterLinear, vekInterCubic | vekSmoothEdge};
    for (const auto& sz : sizes) {
        const int w = sz[0], h = sz[1];
        rotateSize<T>(w, h, cases, modes);
    }
    // Quarter turns split from 1 MiB copied (over 2^kShift): an image above it for every element size.
    const RotCase quarters[] = {
        {90, RotCase::Centre, false}, {180, RotCase::Clip, true}, {270, RotCase::Clip, false}};
    rotateSize<T>(500, 400, quarters, {vekInterNearest});
}

TEST_P(ThreadSplitRotate, Rotate8u) {
    rotateCases<Vek8u>(variant());
}
TEST_P(ThreadSplitRotate, Rotate16u) {
    rotateCases<Vek16u>(variant());
}
TEST_P(ThreadSplitRotate, Rotate32f) {
    rotateCases<Vek32f>(variant());
}
VEK_INSTANTIATE_VARIANTS(ThreadSplitRotate);

// ---------------------------------------------------------------------------------------------------------
// Median

template <class T> struct Med;
template <> struct Med<Vek8u> { static constexpr auto f = vekiFilterMedian_8u_C1R; };
template <> struct Med<Vek16s> { static constexpr auto f = vekiFilterMedian_16s_C1R; };
template <> struct Med<Vek16u> { static constexpr auto f = vekiFilterMedian_16u_C1R; };
template <> struct Med<Vek32f> { static constexpr auto f = vekiFilterMedian_32f_C1R; };

class ThreadSplitMedian : public ThreadSplitTest {};

// Every mask shape the routers tell apart, an off-centre anchor on one; heights around the work threshold
// (2^20 outputs, weighted by the mask area over 9 in the fixed-shape kernels, twice for 16-bit data, 8 times
// the mask height in the 8u histogram kernel, 3 in the 32f 3x3 kernel and 3 + area / 2 in its sorting one),
// part boundaries at 16 threads, one row, and steps that hold no whole number of 16-bit elements (which stay
// on one thread).
template <class T> void medianCases(int variant) {
    ScopedVariant scoped(variant);
    struct Mask {
        int w, h, ax, ay;
    };
    const Mask masks[] = {{1, 1, 0, 0}, {3, 1, 1, 0}, {5, 1, 2, 0}, {1, 3, 0, 1}, {1, 5, 0, 2}, {3, 3, 1, 1},
                          {3, 3, 0, 2}, {5, 5, 2, 2}, {1, 7, 0, 3}, {7, 7, 3, 3}, {9, 3, 4, 1}};
    constexpr bool is32f = std::is_same_v<T, Vek32f>;
    for (const Mask& m : masks) {
        const bool fixed = is32f ? m.w == 3 && m.h == 3 : m.w * m.h <= 25 && m.h != 7;
        const int area = m.w * m.h;
        const int cost = is32f   ? (fixed ? 3 : 3 + area / 2)
                         : fixed ? (area + 8) / 9 * (sizeof(T) == 1 ? 1 : 2)
                                 : 8 * m.h;
        const int at = int((threshold(1048576) / cost + 127) / 128); // rows of 128 outputs at the threshold
        std::vector<std::array<int, 2>> sizes = {{128, at}, {333, 1}};
        // The general 16-bit median splits its rows itself: a small image is enough to route it.
        if (!fixed && !is32f && sizeof(T) == 2) sizes = {{200, 40}, {333, 1}};
        if (fixed) sizes.push_back({1000, 150});
        if (m.w == 3 && m.h == 3 && m.ax == 1) sizes.insert(sizes.end(), {{128, at - 1}, {128, at + 1}});
        for (const auto& sz : sizes)
            for (int extraStep : {0, 1}) {
                if (extraStep && (sizeof(T) == 1 || sz[0] != 128 || sz[1] != at)) continue;
                const int w = sz[0], h = sz[1];
                const int sw = w + m.w - 1, sh = h + m.h - 1;
                const int srcStep = sw * int(sizeof(T)) + extraStep, dstStep = w * int(sizeof(T)) + extraStep;
                const size_t srcBytes = size_t(srcStep) * sh, dstBytes = size_t(dstStep) * h;
                // The anchor moves by whole elements, the kernels by the step: slack for an odd step's last
                // rows.
                const std::vector<T> src = randomImage<T>(srcBytes / sizeof(T) + 16, 7u + w + m.w, 12);
                const T* origin = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src.data()) +
                                                             size_t(srcStep) * m.ay) +
                                  m.ax;
                const std::string what = std::to_string(w) + "x" + std::to_string(h) + " mask " +
                                         std::to_string(m.w) + "x" + std::to_string(m.h) + " anchor " +
                                         std::to_string(m.ax) + "," + std::to_string(m.ay) + " step+" +
                                         std::to_string(extraStep);
                expectSameAtThreadSettings(
                    [&] {
                        std::vector<T> dst = filled<T>(dstBytes / sizeof(T) + 1);
                        const VekStatus st =
                            Med<T>::f(origin, srcStep, dst.data(), dstStep, {w, h}, {m.w, m.h}, {m.ax, m.ay});
                        return outcome(st, dst);
                    },
                    kExtra, what);
            }
    }
}

TEST_P(ThreadSplitMedian, Median8u) {
    medianCases<Vek8u>(variant());
}
TEST_P(ThreadSplitMedian, Median16s) {
    medianCases<Vek16s>(variant());
}
TEST_P(ThreadSplitMedian, Median16u) {
    medianCases<Vek16u>(variant());
}
TEST_P(ThreadSplitMedian, Median32f) {
    medianCases<Vek32f>(variant());
}
VEK_INSTANTIATE_VARIANTS(ThreadSplitMedian);

// ---------------------------------------------------------------------------------------------------------
// 3x3 morphology

template <class T> using MorphFn = VekStatus (*)(const T*, int, T*, int, VekImageSize);

class ThreadSplitMorph : public ThreadSplitTest {};

// 520 columns: rows of more than 512 outputs take the streaming stores where the destination is aligned;
// 256 x 255 lies just below the split (1 Mpixel over 2^kShift), 256 x 256 on it. The destination offset of
// one element (on the small sizes) puts the stream path off.
template <class T> void morphCases(int variant, MorphFn<T> erode, MorphFn<T> dilate) {
    ScopedVariant scoped(variant);
    const int sizes[][2] = {{520, 1}, {520, 300}, {256, 255}, {256, 256}, {1000, 300}, {17, 16000}};
    for (const auto& sz : sizes)
        for (int off : {0, 1})
            for (MorphFn<T> f : {erode, dilate}) {
                const int w = sz[0], h = sz[1];
                if (off && int64_t(w) * h > 160000) continue;
                const int srcStep = (w + 2) * int(sizeof(T)), dstStep = (w + 4) * int(sizeof(T));
                const std::vector<T> src = randomImage<T>(size_t(w + 2) * (h + 2), 3u + w + h, 6);
                expectSameAtThreadSettings(
                    [&] {
                        std::vector<T> dst = filled<T>(size_t(w + 4) * h + 4);
                        const VekStatus st =
                            f(src.data() + (w + 2) + 1, srcStep, dst.data() + off, dstStep, {w, h});
                        return outcome(st, dst);
                    },
                    kExtra, std::to_string(w) + "x" + std::to_string(h) + " offset " + std::to_string(off));
            }
}

TEST_P(ThreadSplitMorph, Morph8u) {
    morphCases<Vek8u>(variant(), vekiErode3x3_8u_C1R, vekiDilate3x3_8u_C1R);
}
TEST_P(ThreadSplitMorph, Morph16u) {
    morphCases<Vek16u>(variant(), vekiErode3x3_16u_C1R, vekiDilate3x3_16u_C1R);
}
TEST_P(ThreadSplitMorph, Morph32f) {
    morphCases<Vek32f>(variant(), vekiErode3x3_32f_C1R, vekiDilate3x3_32f_C1R);
}
VEK_INSTANTIATE_VARIANTS(ThreadSplitMorph);

// ---------------------------------------------------------------------------------------------------------
// Pixel arithmetic and border replication

class ThreadSplitArith : public ThreadSplitTest {};

// Divisors are zero in one row only, near the bottom or at the top, so that the status comes from one
// part; `split` elements is the threshold.
template <class T, class F> void binaryCases(F f, int split, std::initializer_list<int> scales, bool zeros) {
    split = int(threshold(split));
    const int sizes[][2] = {{512, split / 512},
                            {512, split / 512 - 1},
                            {512, split / 512 + 1},
                            {3000, split / 3000 + 100},
                            {3, split / 3 + 7}};
    for (const auto& sz : sizes)
        for (int s : scales)
            for (int zeroRow : {-1, 0, sz[1] - 1}) {
                // Every scale class on the first size, the first class (and the zero rows) on all.
                if (s != *scales.begin() && &sz != &sizes[0]) continue;
                if (zeroRow >= 0 && (!zeros || s != *scales.begin())) continue;
                const int w = sz[0], h = sz[1];
                const int step = (w + 3) * int(sizeof(T));
                const size_t n = size_t(w + 3) * h;
                // The first source is the divisor.
                std::vector<T> a = randomImage<T>(n, 5u + w, 0);
                const std::vector<T> b = randomImage<T>(n, 9u + h, 0);
                for (size_t i = 0; i < n; ++i)
                    if (a[i] == T(0)) a[i] = T(1);
                if (zeroRow >= 0) a[size_t(zeroRow) * (w + 3) + w / 2] = T(0);
                expectSameAtThreadSettings(
                    [&] {
                        std::vector<T> dst = filled<T>(n);
                        return outcome(
                            f(a.data(), step, b.data(), step, dst.data(), step, VekImageSize{w, h}, s), dst);
                    },
                    kExtra,
                    std::to_string(w) + "x" + std::to_string(h) + " scale " + std::to_string(s) +
                        " zero row " + std::to_string(zeroRow));
            }
}

TEST_P(ThreadSplitArith, Mul16u) {
    ScopedVariant scoped(variant());
    binaryCases<Vek16u>(vekiMul_16u_C1RSfs, 1 << 20, {0, 3, 17, 40}, false);
}
TEST_P(ThreadSplitArith, Div16u) {
    ScopedVariant scoped(variant());
    binaryCases<Vek16u>(vekiDiv_16u_C1RSfs, 1 << 18, {0, -7, 17, -40}, true);
}
TEST_P(ThreadSplitArith, Div32f) {
    ScopedVariant scoped(variant());
    binaryCases<Vek32f>([](const Vek32f* a, int sa, const Vek32f* b, int sb, Vek32f* d, int sd,
                           VekImageSize roi, int) { return vekiDiv_32f_C1R(a, sa, b, sb, d, sd, roi); },
                        1 << 19, {0}, true);
}

template <class T>
using BorderFn = VekStatus (*)(const T*, int, VekImageSize, T*, int, VekImageSize, int, int);

// A source apart from the destination (split from 1 MiB of destination on, over 2^kShift), and one inside it
// (the in-place fill, which stays in row order).
template <class T> void borderCases(BorderFn<T> f) {
    struct Case {
        int w, h, W, H, top, left;
        bool inPlace;
    };
    const int px = int(sizeof(T));
    const int rows = int(threshold(1048576) / (520 * px)); // the destination height at the split
    const Case cases[] = {
        {500, rows - 20, 520, rows - 1, 7, 9, false},  {500, rows - 20, 520, rows, 7, 9, false},
        {500, rows - 20, 520, rows + 1, 0, 20, false}, {500, 3, 520, rows * 2, rows, 0, false},
        {1, 1, 600, 2000, 1000, 300, false},           {500, rows, 520, rows + 40, 20, 10, true}};
    for (const Case& c : cases) {
        const int dstStep = (c.W + 5) * px;
        const int srcStep = c.inPlace ? dstStep : (c.w + 3) * px;
        const std::vector<T> src = randomImage<T>(size_t(c.w + 3) * c.h, 13u + c.h, 6);
        expectSameAtThreadSettings(
            [&] {
                std::vector<T> dst = filled<T>(size_t(c.W + 5) * c.H);
                const T* s = src.data();
                if (c.inPlace) {
                    // The source is the destination's inner region.
                    T* inner = dst.data() + size_t(c.top) * (c.W + 5) + c.left;
                    for (int y = 0; y < c.h; ++y)
                        std::memcpy(inner + size_t(y) * (c.W + 5), src.data() + size_t(y) * (c.w + 3),
                                    size_t(c.w) * px);
                    s = inner;
                }
                const VekStatus st =
                    f(s, srcStep, {c.w, c.h}, dst.data(), dstStep, {c.W, c.H}, c.top, c.left);
                return outcome(st, dst);
            },
            kExtra, std::to_string(c.W) + "x" + std::to_string(c.H) + (c.inPlace ? " in place" : ""));
    }
}

TEST_P(ThreadSplitArith, Border) {
    ScopedVariant scoped(variant());
    borderCases<Vek8u>(vekiCopyReplicateBorder_8u_C1R);
    borderCases<Vek16u>(vekiCopyReplicateBorder_16u_C1R);
    borderCases<Vek32f>(vekiCopyReplicateBorder_32f_C1R);
}
VEK_INSTANTIATE_VARIANTS(ThreadSplitArith);

} // namespace
