// a2 against y8: the same bytes and statuses from every dispatched export, over seeded images of widths
// 1 to 300 with every source and destination offset from a 32-byte boundary.
#include "common/random.h"
#include "common/variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace vektest;

namespace {

// Runs library routines once through slot 3 (y8) and once through slot 4 (a2) and fails where the
// two differ; no expected pixels are stored, so agreement is what it checks. A helper per
// signature family walks the widths 1 to 300 and derives height, offsets, padding, kernel or mode
// from the width by remainders, so the width in a failure message is enough to rebuild the case.
// The helper's lambda builds its images from seeds, calls the given slot and packs status and
// written bytes into an Outcome, which expectSame compares. The two slot numbers must match the
// order of the VEK_VARIANTS arrays.
constexpr int kY8 = 3, kA2 = 4;

// What a call left behind: its status and every byte of the buffers it may write (padding included), and
// the guard bytes past the last row, which no call may write.
struct Outcome {
    VekStatus st = 0;
    std::vector<uint8_t> bytes;
};

// Runs call(slot) in y8 and in a2 and requires the same outcome, byte for byte (NaN payloads included).
template <class Call> void expectSame(const std::string& what, Call call) {
    // The lambda runs twice and must build its images anew each time, or the second call would
    // start from the first one's output. The failing assertions return from expectSame only, so
    // the caller's loop goes on to the next width.
    const Outcome y = call(kY8), a = call(kA2);
    ASSERT_EQ(y.st, a.st) << what;
    // Checked before the loop, which indexes both vectors by y's length.
    ASSERT_EQ(y.bytes.size(), a.bytes.size()) << what;
    for (size_t i = 0; i < y.bytes.size(); ++i)
        if (y.bytes[i] != a.bytes[i])
            FAIL() << what << ": first different byte " << i << " " << std::hex << int{y.bytes[i]} << " "
                   << int{a.bytes[i]};
}

// A w x h image (plus a frame of `margin` elements on every side) whose first pixel lies `offset` elements
// past a 32-byte boundary; `pad` more elements end each row, and kGuard bytes follow the last row. Contents
// are seeded, so two images built alike hold the same bytes.
constexpr size_t kGuard = 64;

// base and origin point into raw, so a copied Image would still refer to the storage of the one it
// was copied from; the helpers build each image in place and pass it by reference.
template <class T> struct Image {
    int w, h, margin, step;
    std::vector<uint8_t> raw;
    uint8_t* base;   // the 32-byte boundary the image is placed from
    uint8_t* origin; // pixel (0, 0)
    size_t size;     // bytes from base to the end of the last row, guard excluded
    Image(int w_, int h_, int margin_, int offset, int pad, uint32_t seed, int every = 4)
        : w(w_), h(h_), margin(margin_), step(static_cast<int>(sizeof(T)) * (w_ + 2 * margin_ + pad)) {
        // For Vek8u with w 5, h 1, offset 5, pad 2 and no margin, step is 7 and size is 5 + 7 * 1
        // = 12. The leading offset elements count as part of the size.
        size = sizeof(T) * static_cast<size_t>(offset) + static_cast<size_t>(step) * (h + 2 * margin);
        // Rounding up to the boundary can skip as many as 31 bytes, so the 32 extra keep base +
        // size + kGuard inside the vector.
        raw.resize(size + kGuard + 32);
        base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw.data()) + 31) & ~uintptr_t{31});
        origin = base + sizeof(T) * static_cast<size_t>(offset);
        Rng rng(seed);
        // The fill starts at base and runs through the guard, so the skipped offset elements, row
        // padding and guard all hold seeded values. Without that, the comparison of whole buffers
        // would not start from equal bytes in both runs.
        for (size_t i = 0; i + sizeof(T) <= size + kGuard; i += sizeof(T))
            storeAt<T>(base + i, randomValue<T>(rng, every));
    }
    // Pixel (x, y) of the region; the frame lies at negative coordinates and past the edges.
    T* at(int x, int y) {
        // origin is where the frame starts: at(-margin, -margin) gives origin, and at(0, 0) lies
        // margin rows and margin elements further on. The step is in bytes, hence the arithmetic
        // on uint8_t pointers before the cast.
        return reinterpret_cast<T*>(origin + static_cast<ptrdiff_t>(y + margin) * step +
                                    static_cast<ptrdiff_t>(sizeof(T)) * (x + margin));
    }
};

// Copies the bytes out, since the image dies with the lambda that built it. Byte 0 is the aligned
// base, so an index reported by expectSame includes the offset elements in front of the first row.
template <class T> Outcome outcome(VekStatus st, const Image<T>& dst) {
    return {st, std::vector<uint8_t>(dst.base, dst.base + dst.size + kGuard)};
}

// The offsets of width w: over the widths every offset of a 32-byte block is met by both images.
template <class T> int offsetOf(int w, int which) {
    const int n = 32 / static_cast<int>(sizeof(T));
    // For Vek8u, n is 32 and w 70 gives 70 % 32 = 6 for image 0, (2 + 210) % 32 = 20 for image 1
    // and (2 + 420) % 32 = 6 for image 2. The w / n term moves the later images one element
    // further for every n widths, so widths that share image 0's offset pair it with different
    // offsets of the others.
    return which == 0 ? w % n : (w / n + 3 * which * w) % n;
}
inline int heightOf(int w) {
    // Heights run from 1 to 5 and repeat every five widths: w 3 gives 1 + 21 % 5 = 2.
    return 1 + (w * 7) % 5;
}

// The form without a scale factor. twoSources compares Fn with this type to choose the call, so an
// export with this signature takes a single 0 in the test, which then serves only as a label.
template <class T> using TwoSrc = VekStatus (*)(const T*, int, const T*, int, T*, int, VekImageSize);

template <class T, class Fn, class... Sf>
void twoSources(const char* name, const std::array<Fn, kVariants>& fn, Sf... sfs) {
    for (int w = 1; w <= 300; ++w) {
        const int h = heightOf(w);
        // The pack must hold at least one factor: an empty braced list has no type to loop over.
        for (int sf : {sfs...}) {
            expectSame(
                std::string(name) + " w " + std::to_string(w) + " sf " + std::to_string(sf), [&](int v) {
                    // The paddings w % 3 and (w + 1) % 3 never agree, so the first source and the
                    // destination always have different steps, and a routine that used one step
                    // for the other would be caught only if a single build did so.
                    Image<T> a(w, h, 0, offsetOf<T>(w, 0), w % 3, 11u * w),
                        b(w, h, 0, offsetOf<T>(w, 1), w % 2, 7u * w);
                    Image<T> d(w, h, 0, offsetOf<T>(w, 2), (w + 1) % 3, 5);
                    VekStatus st;
                    // Must be if constexpr: a pointer of the seven-argument type cannot be called
                    // with sf, so the untaken branch may not be compiled.
                    if constexpr (std::is_same_v<Fn, TwoSrc<T>>)
                        st = fn[v](a.at(0, 0), a.step, b.at(0, 0), b.step, d.at(0, 0), d.step, {w, h});
                    else
                        st = fn[v](a.at(0, 0), a.step, b.at(0, 0), b.step, d.at(0, 0), d.step, {w, h}, sf);
                    return outcome(st, d);
                });
        }
    }
}

TEST(A2MatchesY8, ElementWise) {
    // The skip returns before the first a2 call, which could stop the whole process on a machine
    // without these instructions.
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    // The integer forms at scale factors that round, shift to zero, scale up and saturate every nonzero
    // product.
    twoSources<Vek8u>("Mul_8u", VEK_VARIANTS(vekiMul_8u_C1RSfs), 0, 1, 5, 9, -2, -8);
    // The last factor is the one that saturates: the smallest positive product, 1, becomes 2^15 =
    // 32768, just over the 16s maximum of 32767. For the same reason 8u ends at -8 (256 over 255)
    // and 16u at -16 (65536 over 65535).
    twoSources<Vek16s>("Mul_16s", VEK_VARIANTS(vekiMul_16s_C1RSfs), 0, 1, 7, 17, -3, -15);
    twoSources<Vek16u>("Mul_16u", VEK_VARIANTS(vekiMul_16u_C1RSfs), 0, 1, 7, 17, -3, -16);
    twoSources<Vek32f>("Mul_32f", VEK_VARIANTS(vekiMul_32f_C1R), 0);
    twoSources<Vek8u>("Div_8u", VEK_VARIANTS(vekiDiv_8u_C1RSfs), 0, 1, 5, 9, -2, -8);
    twoSources<Vek16s>("Div_16s", VEK_VARIANTS(vekiDiv_16s_C1RSfs), 0, 1, 7, 17, -3, -15);
    twoSources<Vek16u>("Div_16u", VEK_VARIANTS(vekiDiv_16u_C1RSfs), 0, 1, 7, 17, -3, -16);
    twoSources<Vek32f>("Div_32f", VEK_VARIANTS(vekiDiv_32f_C1R), 0);
    twoSources<Vek8u>("AbsDiff_8u", VEK_VARIANTS(vekiAbsDiff_8u_C1R), 0);
    twoSources<Vek16u>("AbsDiff_16u", VEK_VARIANTS(vekiAbsDiff_16u_C1R), 0);
    twoSources<Vek32f>("AbsDiff_32f", VEK_VARIANTS(vekiAbsDiff_32f_C1R), 0);
}

template <class T, class Fn> void border(const char* name, const std::array<Fn, kVariants>& fn) {
    for (int w = 1; w <= 300; ++w) {
        // top runs over 0 to 3, left over 0 to 36 and right over 0 to 4, zeros included: w 150
        // gives top 2, left 37 % 37 = 0 and right 0, a border above and below only.
        const int h = heightOf(w), top = w % 4, left = (w / 4) % 37, right = w % 5;
        expectSame(std::string(name) + " w " + std::to_string(w), [&](int v) {
            Image<T> s(w, h, 0, offsetOf<T>(w, 0), w % 3, 3u * w);
            // The destination must hold the source plus every border; the 2 in the height is the
            // bottom border, the same for every width.
            Image<T> d(w + left + right, h + top + 2, 0, offsetOf<T>(w, 1), 1, 5);
            // d is passed by reference and copied in the body of outcome, so the copy sees the
            // finished call whichever argument is evaluated first.
            return outcome(fn[v](s.at(0, 0), s.step, {w, h}, d.at(0, 0), d.step, {d.w, d.h}, top, left), d);
        });
    }
}

TEST(A2MatchesY8, BorderReplication) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    border<Vek8u>("CopyReplicateBorder_8u", VEK_VARIANTS(vekiCopyReplicateBorder_8u_C1R));
    border<Vek16u>("CopyReplicateBorder_16u", VEK_VARIANTS(vekiCopyReplicateBorder_16u_C1R));
    border<Vek32f>("CopyReplicateBorder_32f", VEK_VARIANTS(vekiCopyReplicateBorder_32f_C1R));
}

// Kernel shapes and anchors cycled over the widths: the square sizes of the fast paths, rows, columns,
// even sides and corner anchors.
const VekImageSize kKernels[] = {{3, 3}, {5, 5}, {11, 11}, {3, 1}, {1, 3}, {7, 2}, {4, 4}, {1, 1}, {2, 5}};
// The widest kernel side is 11, and with a corner anchor its window reaches 10 pixels to one side
// of a pixel, so a frame of 11 keeps the reads inside the source image.
constexpr int kFrame = 11;

template <class T, class K> std::vector<K> kernelOf(int w, VekImageSize ks) {
    Rng rng(static_cast<uint32_t>(w) * 31u);
    std::vector<K> k(static_cast<size_t>(ks.width) * ks.height);
    // An eighth such as 3/8 is exact in binary, while 3/997 is not, so the random kernels also
    // expose a different order of additions or roundings.
    for (K& x : k)
        // Every third kernel in eighths (sums the integer fast paths take exactly), the others random.
        x = w % 3 == 0 ? static_cast<K>(rng.range(-8, 16)) / K(8)
                       : static_cast<K>(rng.range(-4000, 4000)) / K(997);
    return k;
}

template <class T, class Fn> void filter32f(const char* name, const std::array<Fn, kVariants>& fn) {
    for (int w = 1; w <= 300; ++w) {
        // With nine shapes, the shape also fixes the kind of coefficients: w % 9 of 0, 3 and 6
        // (3x3, 3x1, 4x4) always get eighths, the rest random ones. The odd count lets each shape
        // meet both anchors; w 5 picks 7x2 with the centre anchor (3, 1). Changing the list's
        // length changes both pairings.
        const VekImageSize ks = kKernels[w % std::size(kKernels)];
        const VekImagePoint anchor = w % 2 ? VekImagePoint{ks.width / 2, ks.height / 2} : VekImagePoint{0, 0};
        const std::vector<Vek32f> k = kernelOf<T, Vek32f>(w, ks);
        const int h = heightOf(w);
        expectSame(std::string(name) + " w " + std::to_string(w), [&](int v) {
            Image<T> s(w, h, kFrame, offsetOf<T>(w, 0), w % 3, 3u * w);
            Image<T> d(w, h, 0, offsetOf<T>(w, 1), w % 2, 5);
            return outcome(fn[v](s.at(0, 0), s.step, d.at(0, 0), d.step, {w, h}, k.data(), ks, anchor), d);
        });
    }
}

TEST(A2MatchesY8, LinearFilters) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    filter32f<Vek8u>("Filter32f_8u", VEK_VARIANTS(vekiFilter32f_8u_C1R));
    filter32f<Vek16s>("Filter32f_16s", VEK_VARIANTS(vekiFilter32f_16s_C1R));
    filter32f<Vek16u>("Filter32f_16u", VEK_VARIANTS(vekiFilter32f_16u_C1R));
    filter32f<Vek32f>("Filter_32f", VEK_VARIANTS(vekiFilter_32f_C1R));
    // The 64f filter needs a work buffer whose size its own build reports, so it has a loop of its
    // own instead of using filter32f.
    const auto size = VEK_VARIANTS(vekiFilterGetBufSize_64f_C1R);
    const auto fn = VEK_VARIANTS(vekiFilter_64f_C1R);
    for (int w = 1; w <= 300; ++w) {
        const VekImageSize ks = kKernels[w % std::size(kKernels)];
        const VekImagePoint anchor = w % 2 ? VekImagePoint{ks.width / 2, ks.height / 2} : VekImagePoint{0, 0};
        const std::vector<Vek64f> k = kernelOf<Vek64f, Vek64f>(w, ks);
        const int h = heightOf(w) + (w % 7 == 0 ? 60 : 0); // some regions large enough for the thread split
        expectSame("Filter_64f w " + std::to_string(w), [&](int v) {
            // The -1 stays visible in the outcome if the query writes nothing, and the buffer then
            // still gets one byte.
            int bytes = -1;
            Outcome o;
            o.st = size[v](ks, w, &bytes);
            std::vector<Vek8u> buf(static_cast<size_t>(std::max(bytes, 1)));
            Image<Vek64f> s(w, h, kFrame, offsetOf<Vek64f>(w, 0), w % 3, 3u * w);
            Image<Vek64f> d(w, h, 0, offsetOf<Vek64f>(w, 1), w % 2, 5);
            const VekStatus st =
                fn[v](s.at(0, 0), s.step, d.at(0, 0), d.step, {w, h}, k.data(), ks, anchor, buf.data());
            // The size goes in front here, so bytes 0 to 7 of the outcome are the buffer size and
            // byte 8 is the destination's base.
            const int64_t size64 = bytes;
            o.bytes.assign(reinterpret_cast<const uint8_t*>(&size64),
                           reinterpret_cast<const uint8_t*>(&size64 + 1));
            o.bytes.insert(o.bytes.end(), d.base, d.base + d.size + kGuard);
            // Packs two statuses into one: a query status of -6 with a call status of 0 gives
            // -6000, the reverse gives -6. Two pairs can coincide only if their call statuses
            // differ by a multiple of 1000.
            o.st = o.st * 1000 + st;
            return o;
        });
    }
}

// Mask shapes cycled over the widths: the vector 3x3 and 5x5 engines, rows, columns and the general path.
template <class T> std::vector<VekImageSize> medianMasks() {
    std::vector<VekImageSize> m = {{3, 3}, {5, 5}, {3, 1}, {1, 3}, {5, 1}, {1, 5}, {3, 5}, {7, 7}};
    if (sizeof(T) == 1) m.push_back({9, 9});
    return m;
}

template <class T, class Fn> void median(const char* name, const std::array<Fn, kVariants>& fn) {
    const std::vector<VekImageSize> masks = medianMasks<T>();
    for (int w = 1; w <= 300; ++w) {
        const VekImageSize m = masks[static_cast<size_t>(w) % masks.size()];
        const int h = heightOf(w) + 2;
        expectSame(std::string(name) + " w " + std::to_string(w) + " mask " + std::to_string(m.width) + "x" +
                       std::to_string(m.height),
                   [&](int v) {
                       // The largest mask, 9x9, reaches 4 pixels from its centre, so a frame of 5
                       // covers every mask in the list.
                       Image<T> s(w, h, 5, offsetOf<T>(w, 0), w % 3, 3u * w);
                       Image<T> d(w, h, 0, offsetOf<T>(w, 1), w % 2, 5);
                       return outcome(fn[v](s.at(0, 0), s.step, d.at(0, 0), d.step, {w, h}, m,
                                            {m.width / 2, m.height / 2}),
                                      d);
                   });
    }
}

TEST(A2MatchesY8, Medians) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    median<Vek8u>("FilterMedian_8u", VEK_VARIANTS(vekiFilterMedian_8u_C1R));
    median<Vek16s>("FilterMedian_16s", VEK_VARIANTS(vekiFilterMedian_16s_C1R));
    median<Vek16u>("FilterMedian_16u", VEK_VARIANTS(vekiFilterMedian_16u_C1R));
    median<Vek32f>("FilterMedian_32f", VEK_VARIANTS(vekiFilterMedian_32f_C1R));
}

template <class T, class Fn> void morph(const char* name, const std::array<Fn, kVariants>& fn) {
    for (int w = 1; w <= 300; ++w) {
        const int h = heightOf(w);
        expectSame(std::string(name) + " w " + std::to_string(w), [&](int v) {
            // A frame of one element is exactly what a centred 3x3 window reads past the edges.
            Image<T> s(w, h, 1, offsetOf<T>(w, 0), w % 3, 3u * w);
            Image<T> d(w, h, 0, offsetOf<T>(w, 1), w % 2, 5);
            return outcome(fn[v](s.at(0, 0), s.step, d.at(0, 0), d.step, {w, h}), d);
        });
    }
}

TEST(A2MatchesY8, Morphology3x3) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    morph<Vek8u>("Erode3x3_8u", VEK_VARIANTS(vekiErode3x3_8u_C1R));
    morph<Vek16u>("Erode3x3_16u", VEK_VARIANTS(vekiErode3x3_16u_C1R));
    morph<Vek32f>("Erode3x3_32f", VEK_VARIANTS(vekiErode3x3_32f_C1R));
    morph<Vek8u>("Dilate3x3_8u", VEK_VARIANTS(vekiDilate3x3_8u_C1R));
    morph<Vek16u>("Dilate3x3_16u", VEK_VARIANTS(vekiDilate3x3_16u_C1R));
    morph<Vek32f>("Dilate3x3_32f", VEK_VARIANTS(vekiDilate3x3_32f_C1R));
}

template <class T, class Fn, class Q>
void reconstruct(const char* name, const std::array<Fn, kVariants>& fn, const std::array<Q, kVariants>& query,
                 bool erode) {
    for (int w = 1; w <= 300; ++w) {
        const int h = 1 + (w * 5) % 9;
        const VekNorm norm = w % 2 ? vekNormL1 : vekNormInf;
        expectSame(std::string(name) + " w " + std::to_string(w), [&](int v) {
            int bytes = -1;
            const VekStatus sq = query[v]({w, h}, &bytes);
            std::vector<Vek8u> buf(static_cast<size_t>(std::max(bytes, 1)));
            // Most markers under (over, for erosion) the mask, so that the fills travel.
            Image<T> mask(w, h, 0, offsetOf<T>(w, 0), w % 3, 3u * w, 8),
                marker(w, h, 0, offsetOf<T>(w, 1), 1, 9u * w, 8);
            // Must run before the call, which rewrites marker in place. About one pixel in eleven
            // keeps its random value and may lie on the wrong side of the mask: for w 4, pixel (1,
            // 0) gives 7 + 0 + 4 = 11 and is left alone.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x * 7 + y * 3 + w) % 11)
                        *marker.at(x, y) = erode ? std::max(*marker.at(x, y), *mask.at(x, y))
                                                 : std::min(*marker.at(x, y), *mask.at(x, y));
            const VekStatus st =
                fn[v](mask.at(0, 0), mask.step, marker.at(0, 0), marker.step, {w, h}, buf.data(), norm);
            Outcome o = outcome(sq * 1000 + st, marker);
            // The size is appended last here, so a mismatch in the marker is reported before one
            // in the size.
            o.bytes.insert(o.bytes.end(), reinterpret_cast<const uint8_t*>(&bytes),
                           reinterpret_cast<const uint8_t*>(&bytes) + sizeof bytes);
            return o;
        });
    }
}

TEST(A2MatchesY8, Reconstruction) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    const auto q8 = VEK_VARIANTS(vekiMorphReconstructGetBufferSize_8u_C1);
    const auto q32 = VEK_VARIANTS(vekiMorphReconstructGetBufferSize_32f_C1);
    reconstruct<Vek8u>("MorphReconstructDilate_8u", VEK_VARIANTS(vekiMorphReconstructDilate_8u_C1IR), q8,
                       false);
    reconstruct<Vek32f>("MorphReconstructDilate_32f", VEK_VARIANTS(vekiMorphReconstructDilate_32f_C1IR), q32,
                        false);
    reconstruct<Vek8u>("MorphReconstructErode_8u", VEK_VARIANTS(vekiMorphReconstructErode_8u_C1IR), q8, true);
    reconstruct<Vek32f>("MorphReconstructErode_32f", VEK_VARIANTS(vekiMorphReconstructErode_32f_C1IR), q32,
                        true);
}

template <class T, class Fn> void rotate(const char* name, const std::array<Fn, kVariants>& fn) {
    const auto shift = VEK_VARIANTS(vekiGetRotateShift);
    const int modes[] = {vekInterNearest, vekInterLinear, vekInterCubic, vekInterLinear | vekSmoothEdge,
                         vekInterCubic | vekSmoothEdge};
    for (int w = 1; w <= 300; ++w) {
        // Five modes against quarter turns at multiples of 11 share no factor, so every quarter
        // turn meets every mode within 220 widths.
        const int h = 3 + w % 13, mode = modes[w % 5];
        // Angles near and at the quarter turns as well as oblique ones.
        const double angle = w % 11 == 0 ? 90.0 * (w % 4) : (w % 7 == 0 ? 180.0 + 1e-7 : 7.3 * w);
        // sr starts at column w % 3 and ends at the right edge; for w 1 and 2 it is zero columns
        // wide, so the answer to an empty rectangle is compared too. dr leaves out row 0, which is
        // compared all the same.
        const VekImageRect sr{w % 3, 0, w - w % 3, h}, dr{0, 1, w, h - 1};
        expectSame(std::string(name) + " w " + std::to_string(w) + " mode " + std::to_string(mode),
                   [&](int v) {
                       double xs = 0, ys = 0;
                       // Each build rotates with the shift it computed itself. Both doubles join
                       // the outcome and are compared bit by bit.
                       const VekStatus s0 = shift[v](w / 2.0, h / 2.0, angle, &xs, &ys);
                       Image<T> s(w, h, 0, offsetOf<T>(w, 0), w % 3, 3u * w, 8);
                       Image<T> d(w, h, 0, offsetOf<T>(w, 1), w % 2, 5);
                       const VekStatus st =
                           fn[v](s.at(0, 0), {w, h}, s.step, sr, d.at(0, 0), d.step, dr, mode, angle, xs, ys);
                       Outcome o = outcome(s0 * 1000 + st, d);
                       o.bytes.insert(o.bytes.end(), reinterpret_cast<const uint8_t*>(&xs),
                                      reinterpret_cast<const uint8_t*>(&xs) + sizeof xs);
                       o.bytes.insert(o.bytes.end(), reinterpret_cast<const uint8_t*>(&ys),
                                      reinterpret_cast<const uint8_t*>(&ys) + sizeof ys);
                       return o;
                   });
    }
}

TEST(A2MatchesY8, Rotation) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    rotate<Vek8u>("Rotate_8u", VEK_VARIANTS(vekiRotate_8u_C1R));
    rotate<Vek16u>("Rotate_16u", VEK_VARIANTS(vekiRotate_16u_C1R));
    rotate<Vek32f>("Rotate_32f", VEK_VARIANTS(vekiRotate_32f_C1R));
}

// Allocation succeeds and fails alike; the version record differs by design only in the variant's name.
TEST(A2MatchesY8, AllocationAndVersion) {
    if (!variantRuns(kA2)) GTEST_SKIP() << "a2 needs AVX2 and the OS's YMM state";
    const auto m8 = VEK_VARIANTS(veksMalloc_8u);
    const auto m32 = VEK_VARIANTS(veksMalloc_32f);
    const auto fr = VEK_VARIANTS(veksFree);
    // The last length makes the 32f request 4 * (2^29 + 1) = 2^31 + 4 bytes, more than a 32-bit
    // int can hold.
    for (int len : {-1, 0, 1, 31, 300, 1 << 20, (1 << 29) + 1}) {
        Vek8u* p = m8[kY8](len);
        Vek8u* q = m8[kA2](len);
        EXPECT_EQ(p == nullptr, q == nullptr) << len;
        Vek32f* f = m32[kY8](len);
        Vek32f* g = m32[kA2](len);
        EXPECT_EQ(f == nullptr, g == nullptr) << len;
        // Each block is freed by the other build, so the two must agree on how a block is laid
        // out; a failed allocation passes its null along. The checks above are EXPECT, so the
        // frees run even after a mismatch.
        fr[kA2](p), fr[kY8](q), fr[kA2](f), fr[kY8](g);
    }
    const auto ver = VEK_VARIANTS(vekiGetLibVersion);
    const VekVersionRecord *y = ver[kY8](), *a = ver[kA2]();
    EXPECT_STREQ(a->cpuTag, "a2");
    EXPECT_STREQ(a->libraryName, "vekia2t.a");
    EXPECT_EQ(std::make_tuple(a->versionMajor, a->versionMinor, a->buildMajor, a->buildNumber),
              std::make_tuple(y->versionMajor, y->versionMinor, y->buildMajor, y->buildNumber));
    EXPECT_STREQ(a->versionText, y->versionText);
    EXPECT_STREQ(a->buildDate, y->buildDate);
}

} // namespace
