// Internal kernels of the float-kernel filters: the integer row kernels for one, three and four channels
// against the pass-by-pass model, and the float fast paths for one, three and four channels (alpha kept)
// against a per-channel sum, at every row start alignment.
#include "common/filter_ref.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/variants.h"

#include "pifilter32f/filter32f.h"

#include <cmath>
#include <cstdlib>

using namespace vektest;

namespace {

template <class T> using RowAFn = void (*)(const T*, Vek32f*, ptrdiff_t, const Vek32f*, int, int);
template <class T>
using RowBFn = void (*)(const T*, Vek32f*, Vek32f*, ptrdiff_t, const Vek32f*, const Vek32f*, int, int);

template <class T, int NCH> struct Rows;
#define VEK_ROWS(T, t, NCH, C)                                                                               \
    template <> struct Rows<T, NCH> {                                                                        \
        static RowAFn<T> a(int v) { return VEK_SIMD_VARIANTS(ownAFilterRow32f_##t##_##C)[v]; }               \
        static RowBFn<T> b(int v) { return VEK_SIMD_VARIANTS(ownBFilterRow32f_##t##_##C)[v]; }               \
    };
VEK_ROWS(Vek8u, 8u, 1, C1R)
VEK_ROWS(Vek16s, 16s, 1, C1R)
VEK_ROWS(Vek16u, 16u, 1, C1R)
VEK_ROWS(Vek8u, 8u, 3, C3R)
VEK_ROWS(Vek16s, 16s, 3, C3R)
VEK_ROWS(Vek16u, 16u, 3, C3R)
VEK_ROWS(Vek8u, 8u, 4, C4R)
VEK_ROWS(Vek16s, 16s, 4, C4R)
VEK_ROWS(Vek16u, 16u, 4, C4R)
#undef VEK_ROWS

// 16-byte aligned floats with a canary tail.
struct AlignedFloats {
    float* p;
    size_t n;
    static constexpr uint32_t kCanary = 0x7FA5A5A5u;
    explicit AlignedFloats(size_t count) : n(count) {
        p = static_cast<float*>(std::aligned_alloc(16, ((count + 8) * 4 + 15) / 16 * 16));
        for (size_t i = 0; i < count + 8; ++i)
            std::memcpy(p + i, &kCanary, 4);
    }
    ~AlignedFloats() { std::free(p); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    bool tailIntact() const {
        for (size_t i = n; i < n + 8; ++i)
            if (bitsOf(p[i]) != kCanary) return false;
        return true;
    }
};

// A source row of exactly the elements the kernels may read, its last byte before a guard page.
template <class T> struct GuardedRow {
    GuardedBuffer buf;
    T* p;
    explicit GuardedRow(size_t n) : buf(n * sizeof(T)), p(reinterpret_cast<T*>(buf.data())) {}
};

class FilterRows : public VariantTest {};

template <class T, int NCH> void rowKernelsMatchTheModel(int v) {
    Rng rng(100 + NCH * 7 + v);
    const std::vector<int> pixels = NCH == 1   ? std::vector<int>{4, 5, 6, 7, 16, 17, 18, 19}
                                    : NCH == 3 ? std::vector<int>{2, 3, 5, 17}
                                               : std::vector<int>{1, 2, 3, 17};
    for (int kw : {3, 4, 5, 6, 7, 8, 9, 10, 13})
        for (int px : pixels) {
            const ptrdiff_t len = static_cast<ptrdiff_t>(px) * NCH;
            const size_t srcLen = static_cast<size_t>(len + NCH * (kw - 1));
            GuardedRow<T> src(srcLen);
            for (size_t i = 0; i < srcLen; ++i)
                src.p[i] = randomValue<T>(rng, 0);
            // Lanes differ, so that a lane taken from the wrong place shows.
            AlignedFloats taps0(4 * static_cast<size_t>(kw)), taps1(4 * static_cast<size_t>(kw));
            const auto d = [&rng] { return rng.uniformf(-1.0f, 1.0f); };
            const float scale = std::is_same<T, Vek16s>::value ? 1.52587890625e-05f : 1.0f;
            for (int i = 0; i < 4 * kw; ++i)
                taps0.p[i] = d() * scale, taps1.p[i] = d() * scale;
            for (int rowIndex : {0, 1, 2, -1}) {
                AlignedFloats a0(len), a1(len);
                std::vector<float> r0(len), r1(len);
                for (ptrdiff_t e = 0; e < len; ++e)
                    r0[e] = a0.p[e] = d() * 1000, r1[e] = a1.p[e] = d() * 1000;
                Rows<T, NCH>::a(v)(src.p, a0.p, len, taps0.p, kw, rowIndex);
                rowARef(src.p, r0.data(), len, NCH, taps0.p, kw, rowIndex);
                for (ptrdiff_t e = 0; e < len; ++e)
                    ASSERT_EQ(bitsOf(a0.p[e]), bitsOf(r0[e]))
                        << "A kw=" << kw << " len=" << len << " row=" << rowIndex << " e=" << e;
                ASSERT_TRUE(a0.tailIntact());
                Rows<T, NCH>::b(v)(src.p, a0.p, a1.p, len, taps0.p, taps1.p, kw, rowIndex);
                rowBRef(src.p, r0.data(), r1.data(), len, NCH, taps0.p, taps1.p, kw, rowIndex);
                for (ptrdiff_t e = 0; e < len; ++e) {
                    ASSERT_EQ(bitsOf(a0.p[e]), bitsOf(r0[e]))
                        << "B0 kw=" << kw << " len=" << len << " row=" << rowIndex << " e=" << e;
                    ASSERT_EQ(bitsOf(a1.p[e]), bitsOf(r1[e]))
                        << "B1 kw=" << kw << " len=" << len << " row=" << rowIndex << " e=" << e;
                }
                ASSERT_TRUE(a0.tailIntact() && a1.tailIntact());
            }
        }
}

TEST_P(FilterRows, OneChannel) {
    rowKernelsMatchTheModel<Vek8u, 1>(variant());
    rowKernelsMatchTheModel<Vek16s, 1>(variant());
    rowKernelsMatchTheModel<Vek16u, 1>(variant());
}
TEST_P(FilterRows, ThreeChannels) {
    rowKernelsMatchTheModel<Vek8u, 3>(variant());
    rowKernelsMatchTheModel<Vek16s, 3>(variant());
    rowKernelsMatchTheModel<Vek16u, 3>(variant());
}
TEST_P(FilterRows, FourChannels) {
    rowKernelsMatchTheModel<Vek8u, 4>(variant());
    rowKernelsMatchTheModel<Vek16s, 4>(variant());
    rowKernelsMatchTheModel<Vek16u, 4>(variant());
}

// With one value in all four lanes of every tap, channels never mix; the model's sums stay within the
// last bits of a plain per-channel convolution.
TEST_P(FilterRows, ChannelsStaySeparate) {
    const int v = variant();
    for (int nch : {3, 4}) {
        const int kw = 5, px = 17;
        const ptrdiff_t len = px * nch;
        GuardedRow<Vek8u> src(static_cast<size_t>(len + nch * (kw - 1)));
        for (ptrdiff_t i = 0; i < len + nch * (kw - 1); ++i)
            src.p[i] = i % nch == 2 ? static_cast<Vek8u>(i) : 0;
        AlignedFloats taps(4 * kw), acc(len);
        for (int t = 0; t < kw; ++t)
            for (int l = 0; l < 4; ++l)
                taps.p[4 * t + l] = 0.1f * (t + 1);
        (nch == 3 ? Rows<Vek8u, 3>::a(v) : Rows<Vek8u, 4>::a(v))(src.p, acc.p, len, taps.p, kw, 0);
        for (ptrdiff_t e = 0; e < len; ++e) {
            double exact = 0;
            for (int t = 0; t < kw; ++t)
                exact += src.p[e + nch * t] * static_cast<double>(0.1f * (t + 1));
            if (e % nch != 2)
                EXPECT_EQ(acc.p[e], 0.0f) << nch << " " << e;
            else
                EXPECT_NEAR(acc.p[e], exact, 1e-4 * exact) << nch << " " << e;
        }
    }
}

// 16s extremes times taps scaled by 2^-16 give the single-precision products of the plain coefficients,
// down to coefficients of magnitude 2^-110.
TEST_P(FilterRows, Scaled16sTapsGiveExactProducts) {
    const int v = variant();
    for (float c : {0.7f, -1.3f, 3.0e-5f, std::ldexp(1.5f, -105), std::ldexp(-1.0f, -110), 1000.0f}) {
        const ptrdiff_t len = 7;
        GuardedRow<Vek16s> src(len + 2);
        const Vek16s samples[] = {-32768, 32767, -1, 1, 12345, -32768, 32767, 0, 0};
        std::memcpy(src.p, samples, sizeof samples);
        AlignedFloats taps(12), acc(len);
        for (int l = 0; l < 4; ++l)
            taps.p[l] = c * 1.52587890625e-05f, taps.p[4 + l] = 0.0f, taps.p[8 + l] = 0.0f;
        Rows<Vek16s, 1>::a(v)(src.p, acc.p, len, taps.p, 3, 0);
        for (ptrdiff_t e = 0; e < len; ++e) {
            const volatile float product = static_cast<float>(samples[e]) * c;
            EXPECT_EQ(acc.p[e], product) << c << " " << samples[e];
        }
    }
}

VEK_INSTANTIATE_SIMD_VARIANTS(FilterRows);

// ---- Float fast paths ----

using FloatFn = int (*)(const Vek32f*, int, Vek32f*, int, int, int, const Vek32f*, int, int, Vek32f*);

enum Layout { C1, C3, C4, AC4 };
FloatFn floatFn(Layout l, int v) {
    switch (l) {
    case C1:
        return VEK_SIMD_VARIANTS(owniFilter_32f_C1R)[v];
    case C3:
        return VEK_SIMD_VARIANTS(owniFilter_32f_C3R)[v];
    case C4:
        return VEK_SIMD_VARIANTS(owniFilter_32f_C4R)[v];
    default:
        return VEK_SIMD_VARIANTS(owniFilter_32f_AC4R)[v];
    }
}
int channels(Layout l) {
    return l == C1 ? 1 : l == C3 ? 3 : 4;
}

// The rows a call writes before it returns, from the kernels' tests of the step and of each row start;
// -1 for a decline before anything (the tap buffer included) is touched.
int rowsWritten(Layout l, uintptr_t src, int srcStep, int height, int kw, int* result) {
    *result = 1;
    if (kw < 3) return *result = 0, -1;
    if (l == C4 || l == AC4) return height;
    if (kw >= 4 && srcStep % 4 != 0) return *result = 0, 0;
    const bool aligned = srcStep % 16 == 0;
    for (int y = 0; y < height; ++y) {
        const unsigned a = static_cast<unsigned>((src + static_cast<uintptr_t>(y) * srcStep) % 16);
        if (aligned ? a % 4 != 0 : a % 4 >= 2) return *result = 0, y;
    }
    return height;
}

struct FloatCase {
    Layout layout;
    int width, height, kw, kh;
    int srcOffset; // of the first row start from a 16-byte boundary
    int stepExtra; // bytes added to the tightest source step rounded up to 16
    int dstOffset; // -1: wherever the buffer puts it
};

void runFloatCase(int v, const FloatCase& c, Rng& rng) {
    const int nch = channels(c.layout);
    const int n = nch * c.width, rowElems = n + nch * (c.kw - 1);
    const int srcStep = (rowElems * 4 + 15) / 16 * 16 + c.stepExtra;
    const int rows = c.height + c.kh - 1;
    const size_t total = static_cast<size_t>(srcStep) * (rows - 1) + static_cast<size_t>(rowElems) * 4;
    // The buffer ends at a guard page; trailing slack below 16 bytes sets the first row's alignment.
    size_t slack = 0;
    while ((16 - (total + slack) % 16) % 16 != static_cast<size_t>(c.srcOffset))
        ++slack;
    GuardedBuffer sbuf(total + slack);
    char* s0 = reinterpret_cast<char*>(sbuf.data());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(s0) % 16, static_cast<uintptr_t>(c.srcOffset));
    const auto d = [&rng] { return rng.uniformf(-10.0f, 10.0f); };
    for (int y = 0; y < rows; ++y)
        for (int e = 0; e < rowElems; ++e)
            storeAt(s0 + static_cast<ptrdiff_t>(y) * srcStep + 4 * e, d());
    std::vector<float> k(static_cast<size_t>(c.kw) * c.kh);
    for (float& x : k)
        x = d() / 10;
    if (c.kw * c.kh > 4) k[3] = 0.0f; // a zero tap: -0.0 products and sums show in the bits

    GuardedImage<float> dst(n, c.height, 0, 0, c.dstOffset);
    char* d0 = reinterpret_cast<char*>(dst.origin());
    // Alpha values whose bits a merge by arithmetic would change: -0.0 and a signalling NaN.
    const uint32_t alphaBits[] = {0x40E00000u /*7.0*/, 0x7FC00001u, 0x80000000u, 0x7F800001u};
    auto dstAt = [&](int y, int e) { return d0 + static_cast<ptrdiff_t>(y) * dst.step() + 4 * e; };
    if (c.layout == AC4)
        for (int y = 0; y < c.height; ++y)
            for (int e = 3; e < n; e += 4)
                storeAt(dstAt(y, e), alphaBits[(e / 4 + y) % 4]);
    std::vector<uint8_t> before(static_cast<size_t>(n) * 4 * c.height);
    for (int y = 0; y < c.height; ++y)
        std::memcpy(&before[static_cast<size_t>(y) * n * 4], dstAt(y, 0), 4 * n);

    AlignedFloats taps(4 * k.size());
    int expected = 0;
    const int written =
        rowsWritten(c.layout, reinterpret_cast<uintptr_t>(s0), srcStep, c.height, c.kw, &expected);
    const int got =
        floatFn(c.layout, v)(reinterpret_cast<const float*>(s0), srcStep, reinterpret_cast<float*>(d0),
                             dst.step(), c.width, c.height, k.data() + k.size() - 1, c.kw, c.kh, taps.p);
    const std::string what = "layout=" + std::to_string(c.layout) + " w=" + std::to_string(c.width) +
                             " h=" + std::to_string(c.height) + " kw=" + std::to_string(c.kw) +
                             " kh=" + std::to_string(c.kh) + " src%16=" + std::to_string(c.srcOffset) +
                             " step=" + std::to_string(srcStep) + " dst%16=" + std::to_string(c.dstOffset);
    ASSERT_EQ(got, expected) << what;
    ASSERT_TRUE(dst.canaryIntact()) << what;
    for (size_t i = 0; i < k.size(); ++i)
        for (int l = 0; l < 4; ++l)
            if (written >= 0)
                ASSERT_EQ(bitsOf(taps.p[4 * i + l]), bitsOf(k[k.size() - 1 - i])) << what;
            else
                ASSERT_EQ(bitsOf(taps.p[4 * i + l]), AlignedFloats::kCanary) << what;
    for (int y = 0; y < c.height; ++y)
        for (int e = 0; e < n; ++e) {
            const uint32_t out = loadAt<uint32_t>(dstAt(y, e));
            const uint32_t old = loadAt<uint32_t>(&before[(static_cast<size_t>(y) * n + e) * 4]);
            if (y >= written || (c.layout == AC4 && e % 4 == 3)) {
                ASSERT_EQ(out, old) << what << " untouched y=" << y << " e=" << e;
                continue;
            }
            volatile float acc = 0.0f;
            for (int r = 0; r < c.kh; ++r)
                for (int t = 0; t < c.kw; ++t) {
                    const float s =
                        loadAt<float>(s0 + static_cast<ptrdiff_t>(y + r) * srcStep + 4 * (e + nch * t));
                    const volatile float p = s * k[k.size() - 1 - (static_cast<size_t>(r) * c.kw + t)];
                    acc = acc + p;
                }
            ASSERT_EQ(out, bitsOf(acc)) << what << " y=" << y << " e=" << e;
        }
}

class FilterFloat : public VariantTest {};

TEST_P(FilterFloat, EveryLayoutAlignmentAndWidth) {
    Rng rng(500 + variant());
    int n = 0;
    for (Layout l : {C1, C3, C4, AC4})
        for (int width : {1, 2, 3, 5, 16, 17, 23, 40})
            for (int kw : {2, 3, 4, 5, 6, 7})
                for (int srcOffset : {0, 4, 8, 12, 1, 2}) {
                    // C1 serves only regions of 16 pixels and more; the other kernels any width.
                    if (l == C1 && width < 16) continue;
                    const int extras[] = {0, 4, 8, 1, 2, 12};
                    const int dsts[] = {-1, 0, 4, 8};
                    const FloatCase c{l,         width,         1 + n % 3,  kw, 1 + (n / 3) % 3,
                                      srcOffset, extras[n % 6], dsts[n % 4]};
                    runFloatCase(variant(), c, rng);
                    ++n;
                    if (HasFatalFailure()) return;
                }
}

// Cases named for their paths: lead-ins of 3 with a tail of 5, two blocks and a tail of 7, the
// unaligned-step path, a decline at the second row, one-pixel rows and alpha in lane 0 of the blocks.
TEST_P(FilterFloat, NamedPaths) {
    Rng rng(600 + variant());
    const FloatCase cases[] = {
        {C1, 16, 2, 3, 3, 4, 0, -1},   {C1, 23, 2, 5, 2, 0, 0, 0}, {C1, 16, 3, 3, 2, 0, 8, 4},
        {C1, 16, 3, 4, 1, 1, 1, 8},    {C3, 5, 3, 4, 2, 0, 1, -1}, {C3, 5, 3, 3, 2, 0, 2, -1},
        {C3, 1, 2, 3, 3, 1, 4, -1},    {C3, 5, 2, 3, 1, 4, 0, 4},  {C4, 1, 2, 3, 2, 2, 1, -1},
        {C4, 7, 2, 6, 3, 1, 8, 8},     {AC4, 9, 3, 3, 2, 4, 0, 0}, {AC4, 2, 2, 5, 1, 0, 0, -1},
        {AC4, 16, 2, 4, 2, 12, 16, 4},
    };
    for (const FloatCase& c : cases) {
        runFloatCase(variant(), c, rng);
        if (HasFatalFailure()) return;
    }
}

VEK_INSTANTIATE_SIMD_VARIANTS(FilterFloat);

} // namespace
