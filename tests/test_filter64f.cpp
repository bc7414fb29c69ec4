// Double-kernel filter and its buffer query, in every build, against a plain model of each output's sum.
#include "common/filter_ref.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/variants.h"

#include "pifilter64f/filter64f.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <vector>

using namespace vektest;

namespace {

// Runs the filter in its different builds and checks the outputs, mainly bit for bit, against a
// scalar model that repeats the build's own order of additions. A test fills samples and
// coefficients, sizes the caller's buffer through kQuery[v], filters through kFilter[v] and walks
// the outputs with expected(). That function picks one of three summation orders from the variant,
// the kernel size, the width and the 16-byte alignment of the destination row. Variants 0 and 1
// follow the direct loop and need no buffer; from 2 up, wide enough cases follow the vector kernel
// and the buffer holds one slot per thread.
const auto kFilter = VEK_VARIANTS(vekiFilter_64f_C1R);
// Indexed by the same variant number as kFilter, so a build is given a buffer sized by its own
// query. Slots 0 and 1 report 0 bytes, which CallerBuffer turns into a null pointer.
const auto kQuery = VEK_VARIANTS(vekiFilterGetBufSize_64f_C1R);
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A window source: sample (j, i) of output (x, y) is at org + (y + i) * step + (x + j) * 8 bytes, where org
// is the window origin of output (0, 0).
struct Window {
    const uint8_t* org;
    ptrdiff_t step;
    // Reads from a byte address because odd steps leave samples at addresses that are no multiple
    // of 8. With step 184, sample (2, 1) of output (1, 0) is at 1 * 184 + 3 * 8 = 208 bytes from
    // org.
    double at(int x, int y, int j, int i) const { return loadAt<double>(org + (y + i) * step + (x + j) * 8); }
};

// Product i, j of output (x, y): the sample's NaN before the coefficient's.
double product(const Window& s, const double* k, int kw, int kh, int x, int y, int j, int i) {
    // The window runs forwards while the kernel runs backwards from its last coefficient. For 3 x
    // 3, sample (0, 0) takes k[8], sample (0, 1), the first of the second row, takes k[5], and
    // sample (2, 2) takes k[0].
    return productRef(s.at(x, y, j, i), k[kw * kh - 1 - (i * kw + j)]);
}
// The direct loop: rows from the top, columns from the left, kernel read backwards, from +0.0; every sum
// keeps the running sum's NaN before the product's.
double directSum(const Window& s, const double* k, int kw, int kh, int x, int y) {
    // The +0.0 seed is part of the result: when the products are all -0.0 the sum is still +0.0,
    // whereas starting from the first product would give -0.0.
    double acc = 0.0;
    for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j)
            acc = sumRef(acc, product(s, k, kw, kh, x, y, j, i));
    return acc;
}
// A group output: even and odd window columns summed apart in the same order, then added.
double groupSum(const Window& s, const double* k, int kw, int kh, int x, int y) {
    double even = 0.0, odd = 0.0;
    for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j) {
            // Parity is that of the window column j, not of the image column, so the split is the
            // same for every x. A 3 x 3 window puts six products in the even sum and three in the
            // odd one.
            double& acc = j % 2 ? odd : even;
            acc = sumRef(acc, product(s, k, kw, kh, x, y, j, i));
        }
    // The even sum is the left operand, so when both halves are NaN its payload is the one that
    // survives.
    return sumRef(even, odd);
}
// A 3 x 3 single: columns 0 and 2 of a row first, then the rows; even plus odd.
double single3x3Sum(const Window& s, const double* k, int x, int y) {
    double e[3], o[3];
    for (int i = 0; i < 3; ++i) {
        // No +0.0 seed here, unlike the other two sums: products are added to each other directly,
        // so a window of -0.0 products gives -0.0. Column 0 is the left operand and its NaN wins
        // over that of column 2.
        e[i] = sumRef(product(s, k, 3, 3, x, y, 0, i), product(s, k, 3, 3, x, y, 2, i));
        o[i] = product(s, k, 3, 3, x, y, 1, i);
    }
    // Three row sums are chained from the top for the even columns and again for the odd column,
    // then joined with even on the left. Regrouping these calls would change last-bit rounding and
    // which NaN payload comes out.
    return sumRef(sumRef(sumRef(e[0], e[1]), e[2]), sumRef(sumRef(o[0], o[1]), o[2]));
}

// The three orders add the same products, so they agree in exact arithmetic and can differ only in
// rounding, in the sign of a zero and in the NaN payload that is kept.
enum Kind { Direct, Group, Single3x3 };

// Which sum the u8/y8 vector kernel uses for output x of a row whose destination starts at `rowAddr`.
Kind vectorKind(uintptr_t rowAddr, int w, int kw, int kh, int x) {
    const bool is3x3 = kw == 3 && kh == 3;
    const Kind single = is3x3 ? Single3x3 : Direct;
    // The choice depends on where the row lies in memory, so the same picture written to another
    // address can differ in its last bits. The model therefore needs the real row address.
    const unsigned align = rowAddr & 15;
    // A 3 x 3 row that is not even 8-byte aligned has no lead-in, because one single output could
    // not bring it to a 16-byte boundary. Groups start at x = 0 and cover whole fours: with w = 21
    // outputs 0 to 19 are grouped and 20 is single, and with w = 20 there is no single.
    if (is3x3 && (align & 7)) return x < 4 * (w / 4) ? Group : single;
    // One 8-byte output moves a row at offset 8 to the next 16-byte boundary. Kernels other than 3
    // x 3 also reach this line with offsets such as 4, and then have no lead-in.
    const int lead = align == 8 ? 1 : 0;
    // Holds back one to four outputs as trailing singles, even when the rest divides by four. For
    // w = 18 at offset 0, 21 / 4 - 1 = 4 groups leave outputs 16 and 17; for w = 16, 19 / 4 - 1 =
    // 3 groups leave four. With w = 1 at offset 8 the count is -1, and the range test below then
    // accepts no x as a group.
    const int groups = (w - lead + 3) / 4 - 1;
    return x >= lead && x < lead + 4 * groups ? Group : single;
}

// The sum the u8/y8 vector kernel stores for output x.
double vectorSum(const Window& s, const double* k, int kw, int kh, int w, int x, int y, uintptr_t rowAddr) {
    switch (vectorKind(rowAddr, w, kw, kh, x)) {
    case Group:
        return groupSum(s, k, kw, kh, x, y);
    case Single3x3:
        return single3x3Sum(s, k, x, y);
    default:
        return directSum(s, k, kw, kh, x, y);
    }
}

// The value the build in slot v must produce, bit for bit.
double expected(int v, const Window& s, const double* k, int kw, int kh, int w, int x, int y,
                uintptr_t rowAddr) {
    // A kernel under three columns or a region under 16 columns takes the direct loop in the
    // vector builds too. Both limits must match the library's own dispatch, or the model would
    // expect the wrong order for cases such as w = 15 or a 2 x 2 kernel.
    if (v < 2 || kw < 3 || w < 16) return directSum(s, k, kw, kh, x, y);
    return vectorSum(s, k, kw, kh, w, x, y, rowAddr);
}

// To the bit, NaN payloads included.
bool sameValue(double a, double b) {
    // Operator == would call equal NaNs different and would accept -0.0 for +0.0, and these tests
    // depend on both distinctions.
    return bitsOf(a) == bitsOf(b);
}

// The buffer a caller would pass: exactly the queried size, ending right before an inaccessible page.
struct CallerBuffer {
    explicit CallerBuffer(int v, int kw, int kh, int w = 16) {
        // Starting at -1 means that a failed query, like an answer of 0, allocates nothing and
        // leaves data() null.
        int size = -1;
        EXPECT_EQ(kQuery[v]({kw, kh}, w, &size), vekStsNoErr);
        if (size > 0) {
            mem = std::make_unique<GuardedBuffer>(static_cast<size_t>(size));
            // The fill is also a marker: tests that look at slots take any byte other than 0xCD as
            // proof that the filter wrote there.
            std::memset(mem->data(), 0xCD, mem->size());
        }
    }
    Vek8u* data() const { return mem ? mem->data() : nullptr; }
    // Empty when the build asks for no buffer, so tests read mem->size() only for variants from 2
    // up.
    std::unique_ptr<GuardedBuffer> mem;
};

std::vector<double> uniformValues(size_t n, uint32_t seed) {
    // The generator is local and seeded by the caller, so a failing case can be repeated from its
    // seed alone.
    Rng gen(seed);
    std::vector<double> v(n);
    for (double& x : v)
        x = gen.uniform(-1.0, 1.0);
    return v;
}

// Uniform values with, on average every `every`-th, NaNs of several payloads and both signs, quiet and
// signalling, and some infinities and negative zeros.
std::vector<double> nanLadenValues(size_t n, uint32_t seed, int every) {
    const uint64_t nans[] = {0x7FF8000000000001ull, 0xFFF8123456789ABCull, 0x7FF0000000000001ull,
                             0xFFF0000012345678ull, 0x7FFFFFFFFFFFFFFFull, 0xFFF8000000000000ull};
    Rng gen(seed);
    std::vector<double> v(n);
    for (double& x : v) {
        const uint32_t r = gen.next();
        // The tests run in order, so a draw divisible by `every` is a NaN even if it would also
        // qualify for the second branch; `every` must not be 0. The payload comes from higher bits
        // of the same draw. The infinities made here are positive.
        x = r % every == 0 ? doubleOf(nans[(r >> 4) % std::size(nans)])
            : r % 37 == 1  ? (r & 64 ? kInf : -0.0)
                           : gen.uniform(-1.0, 1.0);
    }
    return v;
}

struct Geometry {
    // The tests initialise these six by position, so their order matters. The anchor (ax, ay) need
    // not lie inside the kernel.
    int w, h, kw, kh, ax, ay;
    int srcPad = 0, dstPad = 0; // extra bytes per row (multiples of 8)
    int dstAlign = 0;           // the destination's first pixel modulo 16
    int nanEvery = 0;           // NaN-laden samples (and every third coefficient a NaN) when nonzero
};

// Runs one filter call with guarded images and the caller's buffer and checks every output and the canary.
void runCase(int v, const Geometry& g, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << kVariantNames[v] << " w=" << g.w << " h=" << g.h << " k=" << g.kw
                                    << "x" << g.kh << " anchor=(" << g.ax << "," << g.ay
                                    << ") dstAlign=" << g.dstAlign << " dstPad=" << g.dstPad);
    // A window reaches kw - 1 columns and kh - 1 rows beyond its origin, so the readable area must
    // be larger than the output: w = 16 with kw = 3 needs 18 columns. The image is made no wider,
    // so that reads past the last window run off its end.
    const int aw = g.w + g.kw - 1, ah = g.h + g.kh - 1;
    GuardedImage<double> area(aw, ah, aw * 8 + g.srcPad);
    const size_t areaSize = static_cast<size_t>(aw) * ah, kernelSize = static_cast<size_t>(g.kw) * g.kh;
    const std::vector<double> vals =
        g.nanEvery ? nanLadenValues(areaSize, seed, g.nanEvery) : uniformValues(areaSize, seed);
    area.fill([&](int x, int y) { return vals[static_cast<size_t>(y) * aw + x]; });
    GuardedImage<double> dst(g.w, g.h, g.w * 8 + g.dstPad, 0, g.dstAlign);
    // The changed seed starts another random sequence; with the same seed the coefficients would
    // repeat the first samples.
    const std::vector<double> kernel =
        g.nanEvery ? nanLadenValues(kernelSize, seed ^ 0x5eed, 3) : uniformValues(kernelSize, seed ^ 0x5eed);
    const uint8_t* org = reinterpret_cast<const uint8_t*>(area.origin());
    // Turns the window origin into the pointer that the filter expects for this anchor. For 3 x 3
    // with anchor (1, 1) it lies one row down and one column right of org. An anchor outside the
    // kernel can put the pointer itself outside the area, although the windows stay inside it.
    const Vek64f* pSrc =
        reinterpret_cast<const Vek64f*>(org + (static_cast<ptrdiff_t>(g.kh) - 1 - g.ay) * area.step() +
                                        (static_cast<ptrdiff_t>(g.kw) - 1 - g.ax) * 8);
    CallerBuffer buf(v, g.kw, g.kh, g.w);
    ASSERT_EQ(kFilter[v](pSrc, area.step(), dst.origin(), dst.step(), {g.w, g.h}, kernel.data(), {g.kw, g.kh},
                         {g.ax, g.ay}, buf.data()),
              vekStsNoErr);
    EXPECT_TRUE(dst.canaryIntact());
    const Window s{org, area.step()};
    // Five mismatches end both loops, so one broken case does not flood the log with a message per
    // output.
    int bad = 0;
    for (int y = 0; y < g.h && bad < 5; ++y) {
        // Taken anew for each row, because a step that is not a multiple of 16 changes the
        // alignment from row to row and with it the expected order.
        const uintptr_t row = reinterpret_cast<uintptr_t>(&dst.at(0, y));
        for (int x = 0; x < g.w && bad < 5; ++x) {
            const double want = expected(v, s, kernel.data(), g.kw, g.kh, g.w, x, y, row);
            const double got = dst.at(x, y);
            if (!sameValue(got, want)) {
                ADD_FAILURE() << "output (" << x << "," << y << "): " << got << " want " << want << std::hex
                              << " (" << bitsOf(got) << " want " << bitsOf(want) << ")";
                ++bad;
            }
        }
    }
}

// Parameterised over the variants: variant() gives the index used for kFilter and kQuery, and so
// decides which branch of expected() applies.
class Filter64f : public VariantTest {};

TEST_P(Filter64f, MatchesTheModelForEveryShape) {
    const int v = variant();
    // The widths sit on both sides of the limit of 16 and then run through consecutive values, so
    // that the trailing singles take each count from one to four at both alignments.
    const int widths[] = {1, 3, 15, 16, 17, 18, 19, 20, 31, 33, 64};
    // One- and two-column kernels stay on the direct loop at any width. The others mix odd and
    // even column counts, down to a single row.
    const int kernels[][2] = {{1, 1}, {2, 2}, {1, 4}, {3, 3}, {3, 1}, {3, 2},  {4, 2}, {5, 5},
                              {6, 3}, {7, 1}, {7, 4}, {8, 4}, {9, 2}, {11, 3}, {2, 7}};
    uint32_t seed = 1;
    for (auto& k : kernels)
        for (int w : widths)
            for (int dstAlign : {0, 8}) {
                Geometry g{w, 3, k[0], k[1], k[0] / 2, k[1] / 2};
                g.dstAlign = dstAlign;
                // An odd number of doubles per row alternates the rows' 16-byte alignment.
                g.dstPad = (w % 2) ? 0 : 8;
                runCase(v, g, seed++);
                // Stops at the first failing shape, since later ones would probably repeat the
                // same mismatch.
                if (HasFailure()) return;
            }
}

// NaNs dense enough that two meet in most sums and products, in lead-ins, groups and singles: each output
// keeps the payload its model's order forms first (running sums before products, samples before
// coefficients, the even columns' sum before the odd ones'), in every build.
TEST_P(Filter64f, NaNPayloadsFollowTheSummationOrder) {
    const int v = variant();
    uint32_t seed = 700;
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 5}, {7, 3}, {4, 2}, {11, 11}, {2, 2}, {1, 1}})
        for (int w : {3, 15, 16, 17, 19, 24, 33, 64})
            for (int dstAlign : {0, 8}) {
                Geometry g{w, 2, kw, kh, kw / 2, kh / 2};
                g.dstAlign = dstAlign;
                g.dstPad = (w % 2) ? 0 : 8;
                // Cycles through 2, 3 and 4, so a half to a quarter of the samples are NaNs, while
                // runCase() keeps the coefficients at about a third.
                g.nanEvery = 2 + static_cast<int>(seed % 3);
                runCase(v, g, seed++);
                if (HasFailure()) return;
            }
}

TEST_P(Filter64f, AnchorsAnywhereAndPaddedSteps) {
    const int v = variant();
    const struct {
        // Covers both corners of a 3 x 3 kernel, an anchor just outside it, and anchors far off or
        // negative. For {5, 4, -5, 100} the source pointer is 9 columns right of and 97 rows above
        // the window origin, so an anchor must be neither clamped nor rejected.
        int kw, kh, ax, ay;
    } cases[] = {{3, 3, 0, 0}, {3, 3, 2, 2}, {3, 3, 3, 3}, {5, 4, -5, 100}, {4, 3, 4, -2}, {1, 1, 0, 0}};
    uint32_t seed = 100;
    for (const auto& c : cases)
        for (int w : {16, 21}) {
            Geometry g{w, 4, c.kw, c.kh, c.ax, c.ay};
            g.srcPad = 24;
            // With w = 16 the destination step is 144, a multiple of 16, and the rows share one
            // alignment. With w = 21 it is 184, and they alternate.
            g.dstPad = 16;
            runCase(v, g, seed++);
        }
}

TEST_P(Filter64f, OneByOneKernelCopiesAndClearsNegativeZero) {
    const int v = variant();
    const double one = 1.0;
    // The last value is subnormal, so it comes through intact only if the arithmetic does not
    // flush such numbers to zero.
    const double src[4] = {-0.0, 2.5, -7.0, 1e-310};
    double dst[4];
    CallerBuffer buf(v, 1, 1, 4);
    ASSERT_EQ(kFilter[v](src, 32, dst, 32, {4, 1}, &one, {1, 1}, {0, 0}, buf.data()), vekStsNoErr);
    // The product -0.0 * 1.0 is added to a +0.0 sum, which gives +0.0, so even an identity kernel
    // is not a plain copy. The bits are compared because == cannot tell the two zeros apart.
    EXPECT_EQ(bitsOf(dst[0]), bitsOf(0.0));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(dst[i], src[i]);
}

// Rows addressed by odd byte steps: destination rows at every alignment, including no multiple of 8.
TEST_P(Filter64f, OddByteSteps) {
    const int v = variant();
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 2}, {4, 4}}) {
        const int w = 21, h = 9;
        // Consecutive destination rows are 173 bytes apart, 13 modulo 16, so the nine rows start
        // at nine different offsets within 16 bytes.
        const int srcStep = 8 * (w + kw - 1) + 3, dstStep = 8 * w + 5;
        std::vector<uint8_t> src(static_cast<size_t>(srcStep) * (h + kh - 1));
        const std::vector<double> vals = uniformValues(src.size() / 8, 77 + kw);
        // The doubles are laid down end to end while the rows start at odd offsets, so many
        // samples straddle two of them and hold unplanned bit patterns. The model reads the same
        // bytes, so the comparison still holds.
        std::memcpy(src.data(), vals.data(), vals.size() * 8);
        std::vector<uint8_t> dst(static_cast<size_t>(dstStep) * h + 16, 0xA5);
        const std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 5);
        // Starting one byte in leaves dst[0] as a sentinel before the first row; it is checked
        // after the rows.
        uint8_t* d0 = dst.data() + 1;
        CallerBuffer buf(v, kw, kh, w);
        ASSERT_EQ(kFilter[v](reinterpret_cast<const Vek64f*>(
                                 src.data() + static_cast<ptrdiff_t>(kh - 1) * srcStep + (kw - 1) * 8),
                             srcStep, reinterpret_cast<Vek64f*>(d0), dstStep, {w, h}, kernel.data(), {kw, kh},
                             {0, 0}, buf.data()),
                  vekStsNoErr);
        const Window s{src.data(), srcStep};
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = d0 + static_cast<ptrdiff_t>(y) * dstStep;
            for (int x = 0; x < w; ++x) {
                const double want =
                    expected(v, s, kernel.data(), kw, kh, w, x, y, reinterpret_cast<uintptr_t>(row));
                ASSERT_TRUE(sameValue(loadAt<double>(row + 8 * x), want))
                    << kw << "x" << kh << " (" << x << "," << y << ")";
            }
            // The five bytes between two rows must keep their fill. A store of two doubles at the
            // last output would run into them.
            for (int b = 8 * w; b < dstStep && (y + 1 < h || b < 8 * w + 16); ++b)
                ASSERT_EQ(row[b], 0xA5) << "row " << y << " byte " << b;
        }
        EXPECT_EQ(dst[0], 0xA5);
    }
}

// Products that are all -0.0: sums from +0.0 stay +0.0, while a 3 x 3 single adds products directly and
// keeps -0.0.
TEST_P(Filter64f, NegativeZeroProducts) {
    const int v = variant();
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 3}})
        for (int dstAlign : {0, 8}) {
            const int w = 18, h = 2, aw = w + kw - 1, ah = h + kh - 1;
            GuardedImage<double> area(aw, ah);
            area.fill([](int, int) { return 0.0; });
            // Zero samples times -1.0 make every product -0.0, so the sign of an output shows only
            // whether its sum began at +0.0.
            const std::vector<double> kernel(static_cast<size_t>(kw) * kh, -1.0);
            GuardedImage<double> dst(w, h, 0, 0, dstAlign);
            CallerBuffer buf(v, kw, kh, w);
            ASSERT_EQ(kFilter[v](&area.at(kw - 1, kh - 1), area.step(), dst.origin(), dst.step(), {w, h},
                                 kernel.data(), {kw, kh}, {0, 0}, buf.data()),
                      vekStsNoErr);
            int negative = 0;
            for (int y = 0; y < h; ++y) {
                const uintptr_t row = reinterpret_cast<uintptr_t>(&dst.at(0, y));
                for (int x = 0; x < w; ++x) {
                    const bool single3x3 =
                        v >= 2 && kw == 3 && kh == 3 && vectorKind(row, w, kw, kh, x) == Single3x3;
                    EXPECT_EQ(bitsOf(dst.at(x, y)), bitsOf(single3x3 ? -0.0 : 0.0))
                        << kw << "x" << kh << " dstAlign " << dstAlign << " (" << x << "," << y << ")";
                    negative += single3x3;
                }
            }
            // 18 outputs a row: two singles at the end, or the lead-in and one at the end.
            if (v >= 2 && kw == 3) {
                // Fixes the number of singles independently of vectorKind(), which the loop above
                // relies on for each position. An error in that model's group count would show up
                // here.
                EXPECT_EQ(negative, 2 * h) << "dstAlign " << dstAlign;
            }
        }
}

// Group outputs and 3 x 3 singles add in another order than the direct loop; they stay within the
// rounding bound of a kw * kh term sum of it.
TEST_P(Filter64f, ReorderedSumsStayWithinRoundingOfTheDirectLoop) {
    const int v = variant();
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 5}, {4, 2}, {9, 9}}) {
        const int w = 40, h = 6;
        const int aw = w + kw - 1, ah = h + kh - 1;
        const std::vector<double> src = uniformValues(static_cast<size_t>(aw) * ah, 9 + kw);
        const std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 19 + kh);
        std::vector<double> dst(static_cast<size_t>(w) * h);
        CallerBuffer buf(v, kw, kh, w);
        ASSERT_EQ(kFilter[v](src.data() + (kh - 1) * aw + (kw - 1), aw * 8, dst.data(), w * 8, {w, h},
                             kernel.data(), {kw, kh}, {0, 0}, buf.data()),
                  vekStsNoErr);
        const Window s{reinterpret_cast<const uint8_t*>(src.data()), aw * 8};
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The sum of the products' magnitudes, not the magnitude of their sum, is the
                // scale of the rounding error: terms that cancel leave a small result but not a
                // small error.
                double mag = 0.0;
                for (int i = 0; i < kh; ++i)
                    for (int j = 0; j < kw; ++j)
                        mag += std::fabs(s.at(x, y, j, i) * kernel[kw * kh - 1 - (i * kw + j)]);
                const double d = directSum(s, kernel.data(), kw, kh, x, y);
                const double got = dst[static_cast<size_t>(y) * w + x];
                // To first order each of the two sums is off by at most kw * kh * DBL_EPSILON / 2
                // * mag, so they can differ by about kw * kh * DBL_EPSILON * mag. The factor 2
                // doubles that allowance; for 3 x 3 the limit is 18 * DBL_EPSILON * mag.
                EXPECT_LE(std::fabs(got - d), 2.0 * kw * kh * DBL_EPSILON * mag) << x << "," << y;
                differ += got != d;
            }
        if (v < 2) {
            // The first two builds use the direct order itself, so rounding gives them no excuse
            // for a difference.
            EXPECT_EQ(differ, 0);
        }
    }
}

// An infinity or NaN anywhere in the readable area changes exactly the outputs whose windows hold it.
TEST_P(Filter64f, NonFiniteSamplesReachOnlyTheirWindows) {
    const int v = variant();
    for (auto [kw, kh] : {std::pair{3, 3}, {4, 2}, {5, 5}, {6, 3}, {3, 1}})
        for (double bad : {kInf, -kInf, kNaN})
            for (int dstAlign : {0, 8}) {
                const int w = 24, h = 3;
                const int aw = w + kw - 1, ah = h + kh - 1;
                // Positive coefficients: an infinite sample gives an infinite (never NaN) output.
                std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 3);
                for (double& c : kernel)
                    c = std::fabs(c) + 0.25;
                for (int bx = 0; bx < aw; ++bx)
                    for (int by : {0, 1, ah - 1}) {
                        GuardedImage<double> area(aw, ah);
                        area.fill([&](int x, int y) { return 0.5 + 0.01 * x - 0.02 * y; });
                        area.at(bx, by) = bad;
                        GuardedImage<double> dst(w, h, 0, 0, dstAlign);
                        CallerBuffer buf(v, kw, kh, w);
                        ASSERT_EQ(kFilter[v](&area.at(kw - 1, kh - 1), area.step(), dst.origin(), dst.step(),
                                             {w, h}, kernel.data(), {kw, kh}, {0, 0}, buf.data()),
                                  vekStsNoErr);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                // Output x reads columns x to x + kw - 1, so for kw = 3 a bad
                                // sample in column 5 reaches outputs 3, 4 and 5. Reading one
                                // column too many fails even with a zero coefficient, because
                                // infinity times zero is NaN.
                                const bool inside = bx >= x && bx < x + kw && by >= y && by < y + kh;
                                const double got = dst.at(x, y);
                                if (inside)
                                    EXPECT_TRUE(std::isnan(bad) ? std::isnan(got) : got == bad)
                                        << kw << "x" << kh << " bad at " << bx << "," << by << " out " << x
                                        << "," << y;
                                else
                                    EXPECT_TRUE(std::isfinite(got)) << kw << "x" << kh << " bad at " << bx
                                                                    << "," << by << " out " << x << "," << y;
                            }
                        if (HasFailure()) return;
                    }
            }
}

TEST_P(Filter64f, ThreadCountsGiveIdenticalResults) {
    const int v = variant();
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 5}, {2, 3}}) {
        const int w = 130, h = 97;
        const int aw = w + kw - 1, ah = h + kh - 1;
        const std::vector<double> src = uniformValues(static_cast<size_t>(aw) * ah, 31);
        const std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 32);
        std::vector<double> first;
        // One thread comes first and sets the reference. The height 97 divides by neither 2 nor 3,
        // giving bands of 48 and 49 rows, or 32, 32 and 33. The entry 0 stands for the setting
        // found outside the loop body.
        for (int threads : {1, 2, 3, 0}) {
            int def = 1;
            vekGetNumThreads(&def);
            // Lives for one pass of the loop, so the next vekGetNumThreads() sees the outer
            // setting again and not the count tried last.
            ScopedThreads scoped(threads ? threads : def);
            // An odd number of doubles per row, so that rows alternate their alignment.
            GuardedImage<double> dst(w, h, w * 8 + 8);
            CallerBuffer buf(v, kw, kh, w);
            ASSERT_EQ(kFilter[v](src.data() + (kh - 1) * aw + (kw - 1), aw * 8, dst.origin(), dst.step(),
                                 {w, h}, kernel.data(), {kw, kh}, {0, 0}, buf.data()),
                      vekStsNoErr);
            EXPECT_TRUE(dst.canaryIntact());
            const std::vector<double> out = dst.pixels();
            if (first.empty()) {
                first = out;
                const Window s{reinterpret_cast<const uint8_t*>(src.data()), aw * 8};
                // Seven is odd, so the sampled rows fall on both 16-byte alignments even though
                // only every seventh is checked against the model.
                for (int y = 0; y < h; y += 7)
                    for (int x = 0; x < w; ++x)
                        ASSERT_TRUE(sameValue(out[static_cast<size_t>(y) * w + x],
                                              expected(v, s, kernel.data(), kw, kh, w, x, y,
                                                       reinterpret_cast<uintptr_t>(&dst.at(0, y)))));
            } else {
                // Byte equality also needs the runs' images to share the same 16-byte alignment,
                // since that selects the order of additions.
                EXPECT_EQ(std::memcmp(out.data(), first.data(), out.size() * 8), 0) << "threads " << threads;
            }
        }
    }
}

// u8/y8 split rows among threads from 64 x 64 up, each thread on its own slot; smaller regions use slot 0.
TEST_P(Filter64f, SlotsFollowTheThreadThreshold) {
    const int v = variant();
    ScopedThreads scoped(2);
    // Both dimensions must reach 64: the second and third cases each miss by one in a single
    // dimension and have to stay on one thread.
    for (auto [w, h, split] : {std::tuple{64, 64, true}, {64, 63, false}, {63, 64, false}}) {
        const int kw = 3, kh = 3;
        const int aw = w + kw - 1, ah = h + kh - 1;
        const std::vector<double> src = uniformValues(static_cast<size_t>(aw) * ah, 41);
        const std::vector<double> kernel = uniformValues(9, 42);
        std::vector<double> dst(static_cast<size_t>(w) * h);
        CallerBuffer buf(v, kw, kh, w);
        ASSERT_EQ(kFilter[v](src.data() + (kh - 1) * aw + (kw - 1), aw * 8, dst.data(), w * 8, {w, h},
                             kernel.data(), {kw, kh}, {0, 0}, buf.data()),
                  vekStsNoErr);
        if (v < 2) {
            EXPECT_EQ(buf.data(), nullptr);
            continue;
        }
        const uint64_t sl = vekFilter64fSlotBytes(kw, kh);
        // The buffer is sized from the thread setting and not from the region, so it has two slots
        // even for the regions that will use one.
        ASSERT_EQ(buf.mem->size(), 2 * sl);
        bool slot1Used = false;
        // Bytes sl to 2 * sl - 1 are the second slot; one changed byte is enough to show that a
        // second thread built its kernel copies there.
        for (uint64_t i = sl; i < 2 * sl; ++i)
            slot1Used |= buf.data()[i] != 0xCD;
        EXPECT_EQ(slot1Used, split) << w << "x" << h;
    }
}

// Bands of q = h / n rows, the last thread also taking the remainder: a thread's slot is rebuilt only when
// its band holds rows. With more threads than rows every band but the last is empty.
TEST_P(Filter64f, BandsLeaveEmptyThreadsIdle) {
    const int v = variant();
    if (v < 2) GTEST_SKIP() << "mx and m7 run on the caller's thread without a buffer";
    // Bands of 33, 33 and 34 rows, then of 16, 16, 16 and 18. In the last case 64 / 128 = 0, so
    // the final thread alone does all 64 rows.
    const struct { int threads, w, h; } cases[] = {{3, 64, 100}, {4, 70, 66}, {128, 64, 64}};
    for (const auto& c : cases) {
        ScopedThreads scoped(c.threads);
        const int kw = 3, kh = 3, aw = c.w + kw - 1, ah = c.h + kh - 1;
        const std::vector<double> src = uniformValues(static_cast<size_t>(aw) * ah, 43);
        const std::vector<double> kernel = uniformValues(9, 44);
        GuardedImage<double> dst(c.w, c.h);
        CallerBuffer buf(v, kw, kh, c.w);
        ASSERT_EQ(kFilter[v](src.data() + (kh - 1) * aw + (kw - 1), aw * 8, dst.origin(), dst.step(),
                             {c.w, c.h}, kernel.data(), {kw, kh}, {0, 0}, buf.data()),
                  vekStsNoErr);
        EXPECT_TRUE(dst.canaryIntact());
        const uint64_t sl = vekFilter64fSlotBytes(kw, kh);
        ASSERT_EQ(buf.mem->size(), c.threads * sl);
        std::vector<int> used;
        for (int t = 0; t < c.threads; ++t) {
            bool touched = false;
            for (uint64_t i = t * sl; i < (t + 1) * sl; ++i)
                touched |= buf.data()[i] != 0xCD;
            if (touched) used.push_back(t);
        }
        // One slot per band of the setting, whichever thread runs it; with fewer rows than bands only
        // the last band has rows.
        std::vector<int> want;
        // If h / threads is at least 1 every slot must be used, otherwise the list starts and ends
        // with the last one. For 64 rows on 128 threads that is slot 127 alone.
        for (int t = c.h / c.threads ? 0 : c.threads - 1; t < c.threads; ++t)
            want.push_back(t);
        EXPECT_EQ(used, want) << c.threads << " threads";
        const Window s{reinterpret_cast<const uint8_t*>(src.data()), aw * 8};
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_TRUE(sameValue(dst.at(x, y), expected(v, s, kernel.data(), kw, kh, c.w, x, y,
                                                             reinterpret_cast<uintptr_t>(&dst.at(0, y)))))
                    << c.threads << " threads (" << x << "," << y << ")";
    }
}

// The slot holds copy A, copy B (A moved one position right) and the pair offsets, last visited first.
TEST_P(Filter64f, SlotLayoutOfAThreeByTwoKernel) {
    const int v = variant();
    if (v < 2) GTEST_SKIP() << "mx and m7 use no buffer";
    // The step is 184 bytes or 23 doubles, 40 bytes more than the 18 columns need, so the row part
    // of a stored offset cannot be confused with the packed row size. Width 16 and three columns
    // are the smallest that take the vector path.
    const int w = 16, kw = 3, kh = 2, step = 8 * (w + kw - 1) + 40;
    std::vector<double> src(static_cast<size_t>(step / 8) * 2, 1.0);
    const double kernel[6] = {1, 2, 3, 4, 5, 6};
    std::vector<double> dst(w);
    CallerBuffer buf(v, kw, kh, w);
    ASSERT_EQ(kFilter[v](src.data() + step / 8 + 2, step, dst.data(), w * 8, {w, 1}, kernel, {kw, kh}, {0, 0},
                         buf.data()),
              vekStsNoErr);
    for (double d : dst)
        EXPECT_EQ(d, 21.0);
    // The buffer is placed by its end and may start at any address; the copies begin at the first
    // 16-byte boundary inside it, and the test must round up in the same way.
    const uint8_t* base =
        reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(buf.data()) + 15) & ~uintptr_t{15});
    double a[8], b[8];
    std::memcpy(a, base, sizeof a);
    std::memcpy(b, base + 64, sizeof b);
    // A row takes four doubles: three reversed coefficients and a zero that makes the count even.
    // Laid over the same samples, B's leading zero puts coefficient 6 on the second sample, where
    // the output one pixel further right has its window origin.
    const double wantA[8] = {6, 5, 4, 0, 3, 2, 1, 0}, wantB[8] = {0, 6, 5, 4, 0, 3, 2, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], wantA[i]) << i;
        EXPECT_EQ(b[i], wantB[i]) << i;
    }
    int32_t offsets[4];
    std::memcpy(offsets, base + 128, sizeof offsets);
    // Two pairs per row, 16 bytes apart, over two rows make four offsets. Stored backwards they
    // are 200, 184, 16 and 0.
    EXPECT_EQ(offsets[0], step + 16);
    EXPECT_EQ(offsets[1], step);
    EXPECT_EQ(offsets[2], 16);
    EXPECT_EQ(offsets[3], 0);
}

// Window rows more than 2 GiB apart: offsets and row addresses must not wrap at 32 bits.
TEST_P(Filter64f, WindowRowsBeyondTheInt32Range) {
    const int v = variant();
    const int w = 20, h = 2;
    const ptrdiff_t step = 1100000008; // (kh - 1) * step passes INT32_MAX for kh >= 3
    for (auto [kw, kh] : {std::pair{3, 3}, {5, 3}, {5, 5}, {4, 3}, {9, 3}}) {
        // The last row index is h + kh - 2, so only that many full steps are needed, plus a short
        // tail for the last row itself.
        const size_t bytes = static_cast<size_t>(step) * (h + kh - 2) + 8 * (w + kw);
        // MAP_NORESERVE reserves addresses without committing memory for the gigabytes between
        // rows; only the pages that are touched get backed.
        void* m =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) GTEST_SKIP() << "no address space for 4 GiB";
        uint8_t* area = static_cast<uint8_t*>(m);
        const int aw = w + kw - 1;
        for (int r = 0; r < h + kh - 1; ++r) {
            const std::vector<double> vals = uniformValues(aw, 50 + r);
            std::memcpy(area + r * step, vals.data(), 8 * aw);
        }
        const std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 60);
        std::vector<double> dst(static_cast<size_t>(w) * h);
        CallerBuffer buf(v, kw, kh, w);
        // EXPECT rather than ASSERT, because a return at this point would skip the munmap() at the
        // end of the loop body.
        EXPECT_EQ(kFilter[v](reinterpret_cast<const Vek64f*>(area + (kh - 1) * step + (kw - 1) * 8),
                             static_cast<int>(step), dst.data(), w * 8, {w, h}, kernel.data(), {kw, kh},
                             {0, 0}, buf.data()),
                  vekStsNoErr);
        const Window s{area, step};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_TRUE(
                    sameValue(dst[static_cast<size_t>(y) * w + x],
                              expected(v, s, kernel.data(), kw, kh, w, x, y,
                                       reinterpret_cast<uintptr_t>(&dst[static_cast<size_t>(y) * w]))))
                    << kw << "x" << kh << " (" << x << "," << y << ")";
        munmap(m, bytes);
    }
}

// Bands that start tens of GiB into both images: the band offsets t * q * step must not wrap.
TEST_P(Filter64f, ThreadedBandsFarApart) {
    const int v = variant();
    const int w = 64, h = 64, kw = 3, kh = 3, aw = w + kw - 1, ah = h + kh - 1;
    // The step is a multiple of 8 but not of 16, so the destination rows alternate their alignment
    // here as well. It fits an int, while twice its value does not.
    const ptrdiff_t step = 1100000008;
    const size_t srcBytes = static_cast<size_t>(step) * (ah - 1) + 8 * aw;
    const size_t dstBytes = static_cast<size_t>(step) * (h - 1) + 8 * w;
    void* sm =
        mmap(nullptr, srcBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (sm == MAP_FAILED) GTEST_SKIP() << "no address space for the source";
    void* dm =
        mmap(nullptr, dstBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (dm == MAP_FAILED) {
        // The source mapping already exists, and the skip below returns from the test, so it has
        // to be released first.
        munmap(sm, srcBytes);
        GTEST_SKIP() << "no address space for the destination";
    }
    uint8_t* src = static_cast<uint8_t*>(sm);
    uint8_t* dst = static_cast<uint8_t*>(dm);
    for (int r = 0; r < ah; ++r) {
        const std::vector<double> vals = uniformValues(aw, 200 + r);
        std::memcpy(src + r * step, vals.data(), 8 * aw);
    }
    const std::vector<double> kernel = uniformValues(9, 201);
    // Four bands of 16 rows start at rows 0, 16, 32 and 48; the last begins 48 * 1100000008 bytes
    // in, about 52.8 GB.
    ScopedThreads scoped(4);
    CallerBuffer buf(v, kw, kh, w);
    ASSERT_EQ(kFilter[v](reinterpret_cast<const Vek64f*>(src + (kh - 1) * step + (kw - 1) * 8),
                         static_cast<int>(step), reinterpret_cast<Vek64f*>(dst), static_cast<int>(step),
                         {w, h}, kernel.data(), {kw, kh}, {0, 0}, buf.data()),
              vekStsNoErr);
    const Window s{src, step};
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = dst + y * step;
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(sameValue(loadAt<double>(row + 8 * x), expected(v, s, kernel.data(), kw, kh, w, x, y,
                                                                        reinterpret_cast<uintptr_t>(row))))
                << "(" << x << "," << y << ")";
    }
    munmap(sm, srcBytes);
    munmap(dm, dstBytes);
}

TEST_P(Filter64f, ArgumentChecksInOrder) {
    const int v = variant();
    const bool needsBuffer = v >= 2;
    std::vector<double> src(64 * 4, 1.0), dst(64 * 4);
    const double k[9] = {};
    // A 10 x 1 region is below the threading limit and uses one slot, so 1024 bytes are enough
    // whatever the thread setting; a 3 x 3 slot takes 243.
    alignas(16) Vek8u buffer[1024];
    // Rows with two faults pin the order: image and kernel pointers, then sizes, then steps, then
    // the buffer. For w = 10 and kw = 3 the smallest steps are 12 * 8 = 96 and 10 * 8 = 80. In the
    // INT_MAX rows w + kw - 1 or 8 * w passes the int range, as 8 * 268435456 = 2147483648 does,
    // and must still count as a step error.
    struct Case {
        const double* s;
        double* d;
        const double* k;
        int sStep, dStep, w, h, kw, kh;
        Vek8u* buf;
        VekStatus want;
    } cases[] = {
        {nullptr, dst.data(), k, 96, 80, 10, 1, 3, 3, buffer, vekStsNullPtrErr},
        {src.data(), nullptr, k, 96, 80, 10, 1, 3, 3, buffer, vekStsNullPtrErr},
        {src.data(), dst.data(), nullptr, 0, 80, 0, 1, 3, 3, buffer, vekStsNullPtrErr},
        {src.data(), dst.data(), k, 0, 80, 0, 1, 3, 3, buffer, vekStsSizeErr},
        {src.data(), dst.data(), k, 96, 80, 10, -1, 3, 3, nullptr, vekStsSizeErr},
        {src.data(), dst.data(), k, 96, 80, 10, 1, 0, 3, buffer, vekStsSizeErr},
        {src.data(), dst.data(), k, 96, 80, 10, 1, 3, 0, buffer, vekStsSizeErr},
        {src.data(), dst.data(), k, 95, 80, 10, 1, 3, 3, nullptr, vekStsStepErr},
        {src.data(), dst.data(), k, 96, 79, 10, 1, 3, 3, nullptr, vekStsStepErr},
        {src.data(), dst.data(), k, -96, 80, 10, 1, 3, 3, buffer, vekStsStepErr},
        {src.data(), dst.data(), k, INT_MAX, INT_MAX, INT_MAX, 1, 2, 1, buffer, vekStsStepErr},
        {src.data(), dst.data(), k, INT_MAX, INT_MAX, INT_MAX / 8 + 1, 1, 1, 1, buffer, vekStsStepErr},
        {src.data(), dst.data(), k, 96, 80, 10, 1, 3, 3, nullptr,
         needsBuffer ? vekStsNullPtrErr : vekStsNoErr},
        {src.data(), dst.data(), k, 96, 80, 10, 1, 2, 3, nullptr,
         needsBuffer ? vekStsNullPtrErr : vekStsNoErr},
        {src.data(), dst.data(), k, 96, 80, 10, 1, 3, 3, buffer, vekStsNoErr},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Refilled before each call, so a rejected call that had written anything would be noticed
        // below.
        std::fill(dst.begin(), dst.end(), 7.0);
        // A null source has to be passed on as null; adding 2 to it first would hide the case.
        // With anchor (1, 2) and three columns, the pointer src + 2 puts the first window at src +
        // 1, inside the vector.
        const VekStatus st = kFilter[v](c.s ? c.s + 2 : nullptr, c.sStep, c.d, c.dStep, {c.w, c.h}, c.k,
                                        {c.kw, c.kh}, {1, 2}, c.buf);
        EXPECT_EQ(st, c.want) << "case " << i;
        if (st != vekStsNoErr) {
            for (double d : dst)
                ASSERT_EQ(d, 7.0) << "case " << i;
        }
        ++i;
    }
}

TEST_P(Filter64f, BufferQuery) {
    const int v = variant();
    const bool sized = v >= 2;
    const struct {
        // The listed sizes equal threads * (16 * kh * E + 4 * kw * kh + 15), where E is the next
        // even number above kw. For 3 x 3 that is 192 + 36 + 15 = 243, and for 4 x 2 on two
        // threads 2 * (192 + 32 + 15) = 478.
        int kw, kh, threads, size;
    } listed[] = {{3, 3, 1, 243}, {4, 2, 2, 478}, {5, 5, 1, 595}, {3, 1, 1, 91}, {1, 1, 4, 4 * 51}};
    for (const auto& c : listed) {
        ScopedThreads scoped(c.threads);
        // The region width must not affect the size, so three very different widths share one
        // expected value.
        for (int roiWidth : {1, 16, 1920}) {
            int size = -1;
            EXPECT_EQ(kQuery[v]({c.kw, c.kh}, roiWidth, &size), vekStsNoErr);
            EXPECT_EQ(size, sized ? c.size : 0) << c.kw << "x" << c.kh << " threads " << c.threads;
        }
    }
    int size = -1;
    // The kernel size is wrong here as well, so the result shows that the null pointer is tested
    // first.
    EXPECT_EQ(kQuery[v]({0, 3}, 10, nullptr), vekStsNullPtrErr);
    EXPECT_EQ(kQuery[v]({3, 3}, 0, &size), vekStsSizeErr);
    EXPECT_EQ(kQuery[v]({0, 3}, 10, &size), vekStsSizeErr);
    EXPECT_EQ(kQuery[v]({3, -1}, 10, &size), vekStsSizeErr);
    // None of the refused queries may write to the result.
    EXPECT_EQ(size, -1);
    // Totals past the int range cannot be reported and are refused rather than wrapped.
    {
        // By the sizes listed above, one 2000 x 2000 slot takes about 80 million bytes and fits an
        // int, but 64 of them do not. This catches a check made on the slot and not on the total.
        ScopedThreads scoped(64);
        size = -1;
        const VekStatus st = kQuery[v]({2000, 2000}, 10, &size);
        EXPECT_EQ(st, sized ? vekStsSizeErr : vekStsNoErr);
        EXPECT_EQ(size, sized ? -1 : 0);
        EXPECT_EQ(kQuery[v]({INT_MAX, INT_MAX}, 1, &size), sized ? vekStsSizeErr : vekStsNoErr);
    }
}

// The vector kernel on its own, on rows shorter than the bands give it: every count of lead-in, groups and
// singles, destination rows at offsets 0, 8 and 4 from a 16-byte boundary.
class Filter64fKernel : public VariantTest {};

TEST_P(Filter64fKernel, ShortRowsAtEveryAlignment) {
    const int v = variant();
    // Variants 2 and 3 have kernels of their own; later ones share the a2 function. The suite
    // starts at variant 2, so the first two builds do not reach this choice.
    const auto kernelFn = v == 2   ? u8_ownFilter_64f_C1R
                          : v == 3 ? y8_ownFilter_64f_C1R
                                   : a2_ownFilter_64f_C1R;
    for (auto [kw, kh] : {std::pair{3, 3}, {4, 2}, {5, 5}, {6, 1}, {9, 2}})
        for (int w = 1; w <= 20; ++w)
            for (int offset : {0, 8, 4}) {
                // E is the row length of the kernel copies: even, so that rows split into pairs,
                // and at least kw + 1, so that copy B has room for its shift. It is 4 for kw = 3
                // and 6 for kw = 4.
                const int aw = w + kw - 1, h = 2, ah = h + kh - 1, E = kw + 2 - (kw & 1);
                GuardedImage<double> area(aw, ah);
                const std::vector<double> vals = uniformValues(static_cast<size_t>(aw) * ah, 90 + w);
                area.fill([&](int x, int y) { return vals[static_cast<size_t>(y) * aw + x]; });
                const std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 91);
                // Room for two copies of kh * E doubles, an offset for each of the kh * E / 2
                // pairs, and two spare doubles for rounding up to 16 bytes. Elements not assigned
                // below stay 0.0, which supplies the padding columns.
                std::vector<double> slot(static_cast<size_t>(2 * kh * E + kh * E / 2 + 2), 0.0);
                double* copyA = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(slot.data()) + 15) &
                                                          ~uintptr_t{15});
                double* copyB = copyA + kh * E;
                // Builds by hand the copies that the filter normally makes: the kernel reversed in
                // both directions, with B one position to the right of A.
                for (int r = 0; r < kh; ++r)
                    for (int k = 0; k < kw; ++k)
                        copyA[r * E + k] = copyB[r * E + k + 1] = kernel[(kh - 1 - r) * kw + (kw - 1 - k)];
                // Rows of 8 * w + 8 bytes: a 4-byte offset stays, offsets 0 and 8 alternate for even w.
                const int dstStep = 8 * w + 8;
                // The extra 32 bytes cover up to 15 lost to rounding and up to 8 of offset.
                std::vector<uint8_t> dst(static_cast<size_t>(dstStep) * h + 32, 0xA5);
                uint8_t* d0 = reinterpret_cast<uint8_t*>(
                    ((reinterpret_cast<uintptr_t>(dst.data()) + 15) & ~uintptr_t{15}) + offset);
                // Called below the public entry, so the source is the window origin itself with no
                // anchor applied, and no width limit diverts short rows. The offset area is passed
                // without having been set up.
                kernelFn(area.origin(), area.step(), reinterpret_cast<Vek64f*>(d0), dstStep, w, h, copyA, kw,
                         kh, reinterpret_cast<Vek32s*>(copyB + kh * E));
                const Window s{reinterpret_cast<const uint8_t*>(area.origin()), area.step()};
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = d0 + static_cast<ptrdiff_t>(y) * dstStep;
                    for (int x = 0; x < w; ++x) {
                        // vectorSum() and not expected(), which would choose the direct loop for
                        // widths under 16, whereas this call runs the vector kernel at any width.
                        const double want =
                            vectorSum(s, kernel.data(), kw, kh, w, x, y, reinterpret_cast<uintptr_t>(row));
                        ASSERT_TRUE(sameValue(loadAt<double>(row + 8 * x), want))
                            << kw << "x" << kh << " w=" << w << " offset " << offset << " (" << x << "," << y
                            << ")";
                    }
                    // Eight guard bytes follow each row; they change if a final single output is
                    // stored as a pair.
                    for (int b = 8 * w; b < dstStep; ++b)
                        ASSERT_EQ(row[b], 0xA5) << "row " << y << " byte " << b;
                }
            }
}

// Starts at 2 because the first two builds have no vector kernel to call.
INSTANTIATE_TEST_SUITE_P(Variants, Filter64fKernel, ::testing::Range(2, kVariants), variantParamName);

// The exports route to the selected build; mx and m7 run without a buffer.
TEST(Filter64fExport, DispatchesToTheSelectedBuild) {
    const int w = 32, h = 4, kw = 5, kh = 3;
    const int aw = w + kw - 1;
    const std::vector<double> src = uniformValues(static_cast<size_t>(aw) * (h + kh - 1), 70);
    const std::vector<double> kernel = uniformValues(static_cast<size_t>(kw) * kh, 71);
    for (int v : runnableVariants()) {
        // Selects the build for this pass, so the exported query and filter below should both
        // reach variant v.
        ScopedVariant sv(v);
        int size = -1;
        ASSERT_EQ(vekiFilterGetBufSize_64f_C1R({kw, kh}, w, &size), vekStsNoErr);
        // Empty for builds that report size 0; the calls then pass an explicit null pointer and
        // not the data() of an empty vector.
        std::vector<Vek8u> buf(static_cast<size_t>(size));
        std::vector<double> viaExport(static_cast<size_t>(w) * h), direct(viaExport.size());
        ASSERT_EQ(vekiFilter_64f_C1R(src.data() + (kh - 1) * aw + kw - 1, aw * 8, viaExport.data(), w * 8,
                                     {w, h}, kernel.data(), {kw, kh}, {0, 0}, size ? buf.data() : nullptr),
                  vekStsNoErr);
        ASSERT_EQ(kFilter[v](src.data() + (kh - 1) * aw + kw - 1, aw * 8, direct.data(), w * 8, {w, h},
                             kernel.data(), {kw, kh}, {0, 0}, size ? buf.data() : nullptr),
                  vekStsNoErr);
        // Both outputs come from the same build, so even the rounding must agree, provided that
        // the two vectors start at the same 16-byte alignment.
        EXPECT_EQ(std::memcmp(viaExport.data(), direct.data(), direct.size() * 8), 0) << kVariantNames[v];
    }
}

VEK_INSTANTIATE_VARIANTS(Filter64f);

} // namespace
