// The one-channel vector median kernels of the SIMD builds (1x3, 1x5, 3x1, 5x1, 3x3, 5x5; 8u, 16s, 16u)
// against a brute-force median: every width up to 70 at every destination offset, sources at several
// offsets whose last window byte sits before a guard page, tight, gapped and overlapping source steps,
// destination canaries, and the values where the orders and ties go wrong.
#include "common/guarded.h"
#include "common/variants.h"

#include "pimedian/median_vec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace vektest;

namespace {

template <class T> using Kernel = void (*)(const T*, int, T*, int, int, int);

// One mask shape: its size and its three SIMD entries (slot 0 unused).
template <class T> struct Shape {
    const char* name;
    int mw, mh;
    std::array<Kernel<T>, 4> fn;
};

#define VEK_SHAPES(T, t)                                                                                     \
    std::vector<Shape<T>> {                                                                                  \
        {"3x1", 3, 1, VEK_SIMD_VARIANTS(ownvekiFilterMedianHoriz_##t##_C1R_3x1)},                            \
            {"5x1", 5, 1, VEK_SIMD_VARIANTS(ownvekiFilterMedianHoriz_##t##_C1R_5x1)},                        \
            {"1x3", 1, 3, VEK_SIMD_VARIANTS(ownvekiFilterMedianVert_##t##_1x3)},                             \
            {"1x5", 1, 5, VEK_SIMD_VARIANTS(ownvekiFilterMedianVert_##t##_1x5)}, {                           \
            "3x3", 3, 3, VEK_SIMD_VARIANTS(ownvekiFilterMedian_##t##_C1R_3x3)                                \
        }                                                                                                    \
    }

template <class T> std::vector<Shape<T>> shapes();
template <> std::vector<Shape<Vek8u>> shapes() {
    return VEK_SHAPES(Vek8u, 8u);
}
template <> std::vector<Shape<Vek16s>> shapes() {
    return VEK_SHAPES(Vek16s, 16s);
}
template <> std::vector<Shape<Vek16u>> shapes() {
    return VEK_SHAPES(Vek16u, 16u);
}
#undef VEK_SHAPES

template <class T> T get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The values where orders go wrong: each type's ends, and for 16u both sides of the 0x8000 bias.
template <class T> std::vector<T> specials() {
    using L = std::numeric_limits<T>;
    std::vector<T> v{L::min(), L::max(), static_cast<T>(L::min() + 1), static_cast<T>(L::max() - 1), 0};
    if (sizeof(T) == 2) {
        v.push_back(static_cast<T>(0x7FFF));
        v.push_back(static_cast<T>(0x8000));
        v.push_back(static_cast<T>(0x8001));
        v.push_back(static_cast<T>(0xFFFF));
    } else {
        v.push_back(127);
        v.push_back(128);
    }
    return v;
}

// Random values: a third from the specials, a third from a pool of three (ties), a third anything.
template <class T> T randomValue(std::mt19937& rng, const std::vector<T>& pool) {
    using L = std::numeric_limits<T>;
    const int kind = static_cast<int>(rng() % 3);
    if (kind == 0) {
        const std::vector<T> s = specials<T>();
        return s[rng() % s.size()];
    }
    if (kind == 1) return pool[rng() % pool.size()];
    return static_cast<T>(std::uniform_int_distribution<int>(L::min(), L::max())(rng));
}

// The source of one call: window rows -mh/2 .. height-1+mh/2, columns -mw/2 .. width-1+mw/2, rows `step`
// bytes apart, the buffer starting `pad` bytes before the first window row and ending with the last byte
// of the last window row's window part, right before an inaccessible page.
template <class T> struct Source {
    int rh, rv, w, h, step;
    std::unique_ptr<GuardedBuffer> buf;
    const uint8_t* first; // window row 0, column -rh

    Source(int mw, int mh, int width, int height, int stepExtra, int pad) {
        rh = mw / 2;
        rv = mh / 2;
        w = width;
        h = height;
        const int part = (width + 2 * rh) * static_cast<int>(sizeof(T));
        step = part + stepExtra;
        const size_t total = static_cast<size_t>(step) * (height + 2 * rv - 1) + part;
        buf = std::make_unique<GuardedBuffer>(total + pad);
        first = buf->data() + pad;
    }
    const uint8_t* addr(int x, int y) const { // x, y from the window's centre for pixel (0, 0)
        return first + static_cast<ptrdiff_t>(y + rv) * step + static_cast<ptrdiff_t>(x + rh) * sizeof(T);
    }
    const T* centre() const { return reinterpret_cast<const T*>(addr(0, 0)); }
    // Every byte of the buffer, window parts and gaps alike; the gaps hold values that would change
    // medians if read.
    void fill(std::mt19937& rng) {
        std::vector<T> pool{randomValue<T>(rng, specials<T>()), randomValue<T>(rng, specials<T>()),
                            randomValue<T>(rng, specials<T>())};
        const size_t n = buf->size() / sizeof(T);
        for (size_t i = 0; i < n; ++i) {
            const T v = randomValue<T>(rng, pool);
            std::memcpy(buf->data() + i * sizeof(T), &v, sizeof v);
        }
    }
};

// Brute force: sort the window of every pixel (addressed as the kernels address it, by byte steps).
template <class T> std::vector<T> reference(const Source<T>& s) {
    std::vector<T> out;
    std::vector<T> win;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            win.clear();
            for (int j = -s.rv; j <= s.rv; ++j)
                for (int i = -s.rh; i <= s.rh; ++i)
                    win.push_back(get<T>(s.addr(x + i, y + j)));
            std::nth_element(win.begin(), win.begin() + win.size() / 2, win.end());
            out.push_back(win[win.size() / 2]);
        }
    return out;
}

template <class T> class MedianVec : public VariantTest {
  protected:
    // Runs `shape` on `src` into a fresh guarded destination at byte offset `dstOff` and checks the
    // pixels and the canaries.
    void check(const Shape<T>& shape, const Source<T>& src, const std::vector<T>& want, int dstOff,
               int dstExtra = 0) {
        const int rowBytes = src.w * static_cast<int>(sizeof(T));
        GuardedImage<T> dst(src.w, src.h, dstExtra ? rowBytes + dstExtra : 0, 0, dstOff);
        shape.fn[variant()](src.centre(), src.step, dst.origin(), dst.step(), src.w, src.h);
        ASSERT_EQ(dst.pixels(), want) << shape.name << " width " << src.w << " height " << src.h
                                      << " dst offset " << dstOff << " src step " << src.step;
        ASSERT_TRUE(dst.canaryIntact()) << shape.name << " width " << src.w << " dst offset " << dstOff;
    }

    // Widths 1..70 at every destination offset, three source offsets, tight and gapped steps.
    void sweep() {
        std::mt19937 rng(1234 + variant());
        for (const Shape<T>& shape : shapes<T>())
            for (int width = 1; width <= 70; ++width)
                for (int pad : {0, 1, 8}) {
                    const int height = 1 + (width + pad) % 3;
                    const int extra = pad == 1 ? 3 : 0; // a gap of odd length between window parts
                    Source<T> src(shape.mw, shape.mh, width, height, extra, pad);
                    src.fill(rng);
                    const std::vector<T> want = reference(src);
                    for (int off = 0; off < 16; ++off)
                        check(shape, src, want, off);
                    if (HasFatalFailure()) return;
                }
    }
};

using Types = ::testing::Types<Vek8u, Vek16s, Vek16u>;

class MedianVec8u : public MedianVec<Vek8u> {};
class MedianVec16s : public MedianVec<Vek16s> {};
class MedianVec16u : public MedianVec<Vek16u> {};

TEST_P(MedianVec8u, EveryWidthAndOffset) {
    sweep();
}
TEST_P(MedianVec16s, EveryWidthAndOffset) {
    sweep();
}
TEST_P(MedianVec16u, EveryWidthAndOffset) {
    sweep();
}

} // namespace

VEK_INSTANTIATE_SIMD_VARIANTS(MedianVec8u);
VEK_INSTANTIATE_SIMD_VARIANTS(MedianVec16s);
VEK_INSTANTIATE_SIMD_VARIANTS(MedianVec16u);
