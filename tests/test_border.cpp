// Border replication: every variant of the three exports and the internal 2- and 4-byte forms against one
// reference, at borders 0-3 on every side, in place, and the argument checks in their order.
#include "common/support_ref.h"
#include "common/variants.h"

#include "support/copyset.h"

#include <cmath>
#include <limits>

using namespace vektest;

namespace {

class Border : public VariantTest {};
VEK_INSTANTIATE_VARIANTS(Border);

// The five entries of a variant (8u, 16u, 32f exports; 16s, 32s internal forms) over raw bytes.
struct Entry {
    // Pixel size in bytes. The tests use it to choose the pixel type with which the images are
    // built.
    size_t px;
    // The pixel type is erased to void pointers so that five differently typed routines fit in one
    // table. t and l are the rows above and the columns left of the source.
    VekStatus (*call)(int v, const void* s, int ss, VekImageSize sr, void* d, int ds, VekImageSize dr, int t,
                      int l);
};

template <class T, class Arr>
VekStatus callAs(const Arr& arr, int v, const void* s, int ss, VekImageSize sr, void* d, int ds,
                 VekImageSize dr, int t, int l) {
    // T puts back the pixel type the chosen routine expects. It must match the array, or the
    // indexed call will not compile.
    return arr[v](static_cast<const T*>(s), ss, sr, static_cast<T*>(d), ds, dr, t, l);
}

// Lambdas without captures convert to plain function pointers. Keep the 8u entry first:
// WideRowsEveryLoadPath and OverlappingSourceRows pick it by index 0.
const Entry kEntries[] = {
    {1,
     [](int v, const void* s, int ss, VekImageSize sr, void* d, int ds, VekImageSize dr, int t, int l) {
         return callAs<Vek8u>(VEK_VARIANTS(vekiCopyReplicateBorder_8u_C1R), v, s, ss, sr, d, ds, dr, t, l);
     }},
    {2,
     [](int v, const void* s, int ss, VekImageSize sr, void* d, int ds, VekImageSize dr, int t, int l) {
         return callAs<Vek16u>(VEK_VARIANTS(vekiCopyReplicateBorder_16u_C1R), v, s, ss, sr, d, ds, dr, t, l);
     }},
    {4,
     [](int v, const void* s, int ss, VekImageSize sr, void* d, int ds, VekImageSize dr, int t, int l) {
         return callAs<Vek32f>(VEK_VARIANTS(vekiCopyReplicateBorder_32f_C1R), v, s, ss, sr, d, ds, dr, t, l);
     }},
    {2,
     [](int v, const void* s, int ss, VekImageSize sr, void* d, int ds, VekImageSize dr, int t, int l) {
         return callAs<Vek16s>(VEK_VARIANTS(vekiCopyReplicateBorder_16s_C1R), v, s, ss, sr, d, ds, dr, t, l);
     }},
    {4,
     [](int v, const void* s, int ss, VekImageSize sr, void* d, int ds, VekImageSize dr, int t, int l) {
         return callAs<Vek32s>(VEK_VARIANTS(vekiCopyReplicateBorder_32s_C1R), v, s, ss, sr, d, ds, dr, t, l);
     }},
};

// Source pixel bytes: distinct per position; 4-byte pixels include NaNs with payloads, negative zero,
// infinities and denormals so that any float handling would show.
inline void sourceBytes(Vek8u* p, size_t px, int x, int y) {
    // One position in five takes a special pattern: x = 2, y = 3 sums to 5 and picks index (6 + 3)
    // % 6 = 3, an infinity. The copy takes just px bytes of it, so the patterns are complete only
    // for 4-byte pixels.
    const uint32_t special[] = {0x7FC00001u, 0xFFA00003u, 0x80000000u, 0x7F800000u, 0x00000001u, 0xFF800000u};
    const uint32_t v = (x + y) % 5 == 0 ? special[(x * 3 + y) % 6] : 0x01000193u * (x * 131 + y * 7 + 1);
    std::memcpy(p, &v, px);
}

// Pixels are written as bytes, so no float load or store in the test itself can alter a NaN.
template <class T> void fillSource(GuardedImage<T>& img, size_t px) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sourceBytes(reinterpret_cast<Vek8u*>(&img.at(x, y)), px, x, y);
}

template <class T> void runCase(const Entry& e, int v, int w, int h, int t, int l, int r, int b) {
    // The right and bottom borders are not arguments of the routine; they are what remains of W
    // and H after the offset and the source.
    const int W = l + w + r, H = t + h + b;
    // The source rows get w % 3 pixels of padding, so the step varies with the width: 2 spare
    // pixels at w = 5 and 1 at w = 70.
    GuardedImage<T> src(w, h, static_cast<int>(w * sizeof(T)) + (w % 3) * static_cast<int>(sizeof(T)));
    fillSource(src, sizeof(T));
    // The destination offset follows the width and is rounded down to a whole pixel: w = 5 gives
    // 15 for 8u, 14 for 2-byte and 12 for 4-byte pixels.
    GuardedImage<T> dst(W, H, static_cast<int>((W + 2) * sizeof(T)), 1,
                        (w * 3) & 15 & ~static_cast<int>(sizeof(T) - 1));
    std::vector<T> want(static_cast<size_t>(W) * H);
    refReplicateBorder(src.origin(), src.step(), w, h, want.data(), static_cast<int>(W * sizeof(T)), W, H, t,
                       l);
    ASSERT_EQ(e.call(v, src.origin(), src.step(), sz(w, h), dst.origin(), dst.step(), sz(W, H), t, l),
              vekStsNoErr);
    // Both sides are packed rows, compared bytewise, so a changed NaN payload or a lost sign of
    // zero counts as a difference.
    ASSERT_EQ(0, std::memcmp(dst.pixels().data(), want.data(), want.size() * sizeof(T)))
        << "px " << sizeof(T) << " w " << w << " h " << h << " t " << t << " l " << l << " r " << r << " b "
        << b;
    ASSERT_TRUE(dst.canaryIntact()) << "w " << w << " t " << t << " l " << l << " r " << r << " b " << b;
}

TEST_P(Border, BordersZeroToThreeOnEachSide) {
    for (const Entry& e : kEntries)
        for (int w : {1, 5, 17, 70})
            for (int h : {1, 3})
                for (int t = 0; t < 4; ++t)
                    for (int l = 0; l < 4; ++l)
                        for (int r = 0; r < 4; ++r)
                            for (int b = 0; b < 4; ++b) {
                                // Both 4-byte entries are driven with Vek32u images, so the test
                                // handles the bits as integers even for the 32f routine.
                                if (e.px == 1) runCase<Vek8u>(e, variant(), w, h, t, l, r, b);
                                if (e.px == 2) runCase<Vek16u>(e, variant(), w, h, t, l, r, b);
                                if (e.px == 4) runCase<Vek32u>(e, variant(), w, h, t, l, r, b);
                                // A fatal failure in runCase returns only from runCase. This stops
                                // the 256 border combinations per size from running on after the
                                // first mismatch.
                                if (HasFatalFailure()) return;
                            }
}

TEST_P(Border, WideBorders) {
    for (const Entry& e : kEntries)
        for (int w : {1, 70})
            for (int l : {15, 16, 17, 40})
                for (int r : {16, 33}) {
                    // Left borders of 15, 16 and 17 pixels lie on both sides of 16, and the two
                    // source rows are repeated into 5 rows above and 6 below.
                    if (e.px == 1) runCase<Vek8u>(e, variant(), w, 2, 5, l, r, 6);
                    if (e.px == 2) runCase<Vek16u>(e, variant(), w, 2, 5, l, r, 6);
                    if (e.px == 4) runCase<Vek32u>(e, variant(), w, 2, 5, l, r, 6);
                    if (HasFatalFailure()) return;
                }
}

TEST_P(Border, WideRowsEveryLoadPath) {
    // 8u rows of 64 bytes and more at source offsets 0-15 reach the aligned, joined and unaligned loads.
    for (int w : {64, 65, 100, 143, 300})
        for (int so = 0; so < 16; ++so) {
            const int l = so % 4, t = 1, H = 4, W = w + l + 2;
            std::vector<Vek8u> sbuf(static_cast<size_t>(w + 16) * 2 + 32);
            // Rounds the address up to a multiple of 16 and then adds so, which makes the source
            // offset exact whatever the allocator returned. The 32 spare bytes of the buffer cover
            // the shift of at most 30.
            Vek8u* s =
                reinterpret_cast<Vek8u*>((reinterpret_cast<uintptr_t>(sbuf.data()) + 15) & ~uintptr_t{15}) +
                so;
            // The bound is the end of the second source row, (w + 16) + w. As 37 is odd, the byte
            // values repeat only after 256 positions, so a shifted load shows up.
            for (int i = 0; i < (w + 16) * 2 - 16; ++i)
                s[i] = static_cast<Vek8u>(i * 37 + so);
            // Multiplying by 7 modulo 16 gives a different destination offset for each source
            // offset: 1 goes with 7, 2 with 14, 3 with 5.
            GuardedImage<Vek8u> dst(W, H, W + 5, 1, (so * 7) & 15);
            std::vector<Vek8u> want(static_cast<size_t>(W) * H);
            refReplicateBorder(s, w + 16, w, 2, want.data(), W, W, H, t, l);
            ASSERT_EQ(
                kEntries[0].call(variant(), s, w + 16, sz(w, 2), dst.origin(), dst.step(), sz(W, H), t, l),
                vekStsNoErr);
            ASSERT_EQ(dst.pixels(), want) << w << " " << so;
            ASSERT_TRUE(dst.canaryIntact());
        }
}

// The source inside the destination at (l, t) with the same step: borders filled around it in place.
TEST_P(Border, InPlace) {
    for (const Entry& e : kEntries)
        for (int w : {1, 9, 70})
            for (int h : {1, 4})
                for (int t : {0, 2})
                    for (int l : {0, 3}) {
                        const int W = l + w + 2, H = t + h + 3, step = static_cast<int>((W + 1) * e.px);
                        // Both buffers start as 0xEE and each row has one spare pixel. As the
                        // whole buffers are compared at the end, a write into that spare pixel is
                        // caught as well.
                        std::vector<Vek8u> img(static_cast<size_t>(step) * H, 0xEE), want(img.size(), 0xEE);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                sourceBytes(&img[static_cast<size_t>(y + t) * step + (x + l) * e.px], e.px, x,
                                            y);
                        const Vek8u* src = &img[static_cast<size_t>(t) * step + l * e.px];
                        // The expected image is built from a snapshot, because the call works in
                        // img itself, where source and destination share the memory.
                        const std::vector<Vek8u> copy(img);
                        const Vek8u* csrc = &copy[static_cast<size_t>(t) * step + l * e.px];
                        for (int y = 0; y < H; ++y)
                            for (int x = 0; x < W; ++x) {
                                // Clamping gives the nearest source pixel. With t = 2 and h = 4,
                                // row 0 maps to -2 and is raised to 0, and row 8 maps to 6 and is
                                // lowered to 3.
                                const int sy = std::min(std::max(y - t, 0), h - 1),
                                          sx = std::min(std::max(x - l, 0), w - 1);
                                std::memcpy(&want[static_cast<size_t>(y) * step + x * e.px],
                                            csrc + static_cast<size_t>(sy) * step + sx * e.px, e.px);
                            }
                        ASSERT_EQ(e.call(variant(), src, step, sz(w, h), img.data(), step, sz(W, H), t, l),
                                  vekStsNoErr);
                        ASSERT_EQ(img, want) << e.px << " " << w << " " << h << " " << t << " " << l;
                    }
}

// Steps smaller than the source row (rows overlapping in memory) are accepted.
TEST_P(Border, OverlappingSourceRows) {
    Vek8u src[64];
    for (int i = 0; i < 64; ++i)
        src[i] = static_cast<Vek8u>(i);
    Vek8u dst[12 * 8];
    Vek8u want[12 * 8];
    // With step 3 and width 10, neighbouring rows share seven bytes, and the last byte read is at
    // 4 * 3 + 9 = 21, well inside src.
    refReplicateBorder(src, 3, 10, 5, want, 12, 12, 8, 1, 1);
    ASSERT_EQ(kEntries[0].call(variant(), src, 3, sz(10, 5), dst, 12, sz(12, 8), 1, 1), vekStsNoErr);
    EXPECT_EQ(0, std::memcmp(dst, want, sizeof dst));
}

TEST_P(Border, ArgumentChecksInOrder) {
    Vek8u s[256] = {};
    // Several rows break more than one rule to fix the order: null pointers first, then steps,
    // then sizes. The same numbers serve all pixel sizes, so a step of 8 is shorter than eight
    // 4-byte pixels and the size error is still the one expected.
    struct Case {
        bool nullSrc, nullDst;
        int ss, ds, w, h, W, H, t, l;
        VekStatus want;
    } cases[] = {
        {true, true, 0, 0, 0, 0, 0, 0, -1, -1, vekStsNullPtrErr},
        {false, true, 0, 8, 4, 4, 8, 8, 0, 0, vekStsNullPtrErr},
        {false, false, 0, 8, 0, 4, 8, 8, 0, 0, vekStsStepErr},
        {false, false, 8, -1, 0, 4, 8, 8, 0, 0, vekStsStepErr},
        {false, false, 8, 8, 0, 0, 0, 0, -1, -1, vekStsSizeErr},
        {false, false, 8, 8, 4, 0, 8, 8, 0, 0, vekStsSizeErr},
        {false, false, 8, 8, 4, 4, 0, 8, 0, 0, vekStsSizeErr},
        {false, false, 8, 8, 4, 4, 8, 0, 0, 0, vekStsSizeErr},
        {false, false, 8, 8, 4, 4, 8, 8, -1, 0, vekStsSizeErr},
        {false, false, 8, 8, 4, 4, 8, 8, 0, -1, vekStsSizeErr},
        {false, false, 8, 8, 4, 4, 6, 8, 0, 3, vekStsSizeErr},
        {false, false, 8, 8, 4, 4, 8, 6, 3, 0, vekStsSizeErr},
        // l + w and t + h are exact: a 32-bit wrap would let these through.
        {false, false, 8, 8, 2, 2, std::numeric_limits<int>::max(), 8, 0, std::numeric_limits<int>::max() - 1,
         vekStsSizeErr},
        {false, false, 8, 8, 2, 2, 8, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0,
         vekStsSizeErr},
    };
    for (const Entry& e : kEntries)
        for (const Case& c : cases) {
            // The destination is filled with a marker, and the loop after the call checks that a
            // refused call has written nothing.
            Vek8u d[256];
            std::memset(d, 0x77, sizeof d);
            EXPECT_EQ(e.call(variant(), c.nullSrc ? nullptr : s, c.ss, sz(c.w, c.h), c.nullDst ? nullptr : d,
                             c.ds, sz(c.W, c.H), c.t, c.l),
                      c.want)
                << e.px << " " << c.w << " " << c.W << " " << c.t << " " << c.l;
            for (Vek8u b : d)
                ASSERT_EQ(b, 0x77);
        }
}

// The exported entries route to the selected variant's routine.
TEST_P(Border, ThroughTheExports) {
    // Selects the variant for the exported names called below, in contrast to the other tests,
    // which index the variant tables.
    ScopedVariant sv(variant());
    const float src[4] = {-0.0f, std::numeric_limits<float>::quiet_NaN(), 1.5f, -2.0f};
    float dst[4 * 4];
    ASSERT_EQ(vekiCopyReplicateBorder_32f_C1R(src, 8, sz(2, 2), dst, 16, sz(4, 4), 1, 1), vekStsNoErr);
    float want[16];
    refReplicateBorder(src, 8, 2, 2, want, 16, 4, 4, 1, 1);
    EXPECT_EQ(0, std::memcmp(dst, want, sizeof dst));
    // dst[0] is a corner pixel replicated from src[0], so the sign of the negative zero must
    // survive the copy.
    EXPECT_TRUE(std::signbit(dst[0]));
    const Vek16u s16[2] = {1, 65535};
    Vek16u d16[3 * 2];
    // With no top or left border, the 3 x 2 destination gains only a right column and a bottom
    // row. Elements 2 and 5 end those two rows, and both repeat the last source pixel.
    ASSERT_EQ(vekiCopyReplicateBorder_16u_C1R(s16, 4, sz(2, 1), d16, 6, sz(3, 2), 0, 0), vekStsNoErr);
    EXPECT_EQ(d16[2], 65535);
    EXPECT_EQ(d16[5], 65535);
    const Vek8u s8[1] = {9};
    Vek8u d8[9];
    ASSERT_EQ(vekiCopyReplicateBorder_8u_C1R(s8, 1, sz(1, 1), d8, 3, sz(3, 3), 1, 1), vekStsNoErr);
    for (Vek8u b : d8)
        EXPECT_EQ(b, 9);
    // A zero source step is refused through the export too, even though a one-row source would not
    // need its step.
    EXPECT_EQ(vekiCopyReplicateBorder_8u_C1R(s8, 0, sz(1, 1), d8, 3, sz(3, 3), 1, 1), vekStsStepErr);
}

} // namespace
