// The one-channel vector median kernels of the SIMD builds (1x3, 1x5, 3x1, 5x1, 3x3, 5x5; 8u, 16s, 16u)
// against a brute-force median: every width up to 70 at every destination offset, sources at several
// offsets whose last window byte sits before a guard page, tight, gapped and overlapping source steps,
// destination canaries, and the values where the orders and ties go wrong.
#include "common/guarded.h"
#include "common/variants.h"

#include "core/dispatch.h"
#include "pimedian/median.h"

// The lane orders and networks as the kernels use them, compiled here for the baseline instruction set.
#define VEK_VARIANT vectest
#include "pimedian/median_networks.h"
#include "pimedian/median_vec_lanes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace vektest;

namespace {

template <class T> using Kernel = void (*)(const T*, int, T*, int, int, int);

// One mask shape: its size, its three SIMD entries (slot 0 unused) and the scalar kernel of the mx build
// under the same arguments.
template <class T> struct Shape {
    const char* name;
    int mw, mh;
    std::array<Kernel<T>, kVariants> fn;
    Kernel<T> mx;
};

#define VEK_SHAPES(T, t)                                                                                     \
    std::vector<Shape<T>> {                                                                                  \
        {"3x1", 3, 1, VEK_SIMD_VARIANTS(ownvekiFilterMedianHoriz_##t##_C1R_3x1),                             \
         [](const T* s, int ss, T* d, int ds, int w, int h) {                                                \
             mx_vekiFilterMedianHoriz_##t##_C1R(s, ss, d, ds, {w, h}, 31);                                   \
         }},                                                                                                 \
            {"5x1", 5, 1, VEK_SIMD_VARIANTS(ownvekiFilterMedianHoriz_##t##_C1R_5x1),                         \
             [](const T* s, int ss, T* d, int ds, int w, int h) {                                            \
                 mx_vekiFilterMedianHoriz_##t##_C1R(s, ss, d, ds, {w, h}, 51);                               \
             }},                                                                                             \
            {"1x3", 1, 3, VEK_SIMD_VARIANTS(ownvekiFilterMedianVert_##t##_1x3),                              \
             [](const T* s, int ss, T* d, int ds, int w, int h) {                                            \
                 mx_ownvekiFilterMedianVert_##t(s, ss, d, ds, w, h, 13);                                     \
             }},                                                                                             \
            {"1x5", 1, 5, VEK_SIMD_VARIANTS(ownvekiFilterMedianVert_##t##_1x5),                              \
             [](const T* s, int ss, T* d, int ds, int w, int h) {                                            \
                 mx_ownvekiFilterMedianVert_##t(s, ss, d, ds, w, h, 15);                                     \
             }},                                                                                             \
            {"3x3", 3, 3, VEK_SIMD_VARIANTS(ownvekiFilterMedian_##t##_C1R_3x3),                              \
             [](const T* s, int ss, T* d, int ds, int w, int h) {                                            \
                 mx_ownvekiFilterMedianSqr_##t##_C1R(s, ss, d, ds, {w, h}, 33);                              \
             }},                                                                                             \
            {"5x5", 5, 5, VEK_SIMD_VARIANTS(ownvekiFilterMedian_##t##_C1R_5x5),                              \
             [](const T* s, int ss, T* d, int ds, int w, int h) {                                            \
                 mx_ownvekiFilterMedianSqr_##t##_C1R(s, ss, d, ds, {w, h}, 55);                              \
             }},                                                                                             \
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

// The destination region, read bytewise: 16-bit destinations sit at odd addresses too.
template <class T> std::vector<T> regionOf(const GuardedImage<T>& img) {
    std::vector<T> v;
    const uint8_t* o = reinterpret_cast<const uint8_t*>(img.origin());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            v.push_back(get<T>(o + static_cast<ptrdiff_t>(y) * img.step() + x * sizeof(T)));
    return v;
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
        ASSERT_EQ(regionOf(dst), want) << shape.name << " width " << src.w << " height " << src.h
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
                    // The mx kernel agrees wherever its steps are the vector kernels' (whole elements).
                    if (src.step % static_cast<int>(sizeof(T)) == 0) {
                        std::vector<T> mx(want.size());
                        shape.mx(src.centre(), src.step, mx.data(), width * static_cast<int>(sizeof(T)),
                                 width, height);
                        ASSERT_EQ(mx, want) << "mx " << shape.name << " width " << width;
                    }
                    for (int off = 0; off < 16; ++off)
                        check(shape, src, want, off);
                    if (HasFatalFailure()) return;
                }
    }

    // Source rows that overlap (srcStep down to one element, as the entries accept) or leave a gap, and
    // destination rows with padding between them.
    void steps() {
        std::mt19937 rng(99 + variant());
        const int E = static_cast<int>(sizeof(T));
        for (const Shape<T>& shape : shapes<T>())
            for (int width : {1, 7, 16, 17, 33, 64, 70}) {
                const int part = (width + shape.mw / 2 * 2) * E;
                for (int extra : {E - part, -(part / (2 * E)) * E, 16 + E})
                    for (int dstExtra : {5, 32}) {
                        Source<T> src(shape.mw, shape.mh, width, 5, extra, 3);
                        src.fill(rng);
                        check(shape, src, reference(src), width % 16, dstExtra);
                        if (HasFatalFailure()) return;
                    }
            }
    }
};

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
TEST_P(MedianVec8u, OverlappingAndPaddedRows) {
    steps();
}
TEST_P(MedianVec16s, OverlappingAndPaddedRows) {
    steps();
}
TEST_P(MedianVec16u, OverlappingAndPaddedRows) {
    steps();
}

// The networks in vector lanes: each lane holds its own case, so a lane-order fault (a wrong bias, an
// unsigned/signed mix-up) or a lane shift shows against std::sort.
namespace vm = vek::vectest::median;

template <class O> struct LaneCases {
    using T = typename O::T;
    static constexpr int N = O::lanes;
    static vm::V pack(const T* v) { return O::in(vek::vectest::loadu(v)); }
    static std::array<T, N> unpack(vm::V v) {
        std::array<T, N> a;
        vek::vectest::storeu(a.data(), O::out(v));
        return a;
    }

    // Every five-tuple over five values of the type's special set (all orders and tie patterns).
    static void fives() {
        std::vector<T> sp;
        for (T v : specials<T>())
            if (std::find(sp.begin(), sp.end(), v) == sp.end()) sp.push_back(v);
        const size_t n = sp.size(); // both ends of the type and the values around its middle
        const T vals[5] = {sp[0], sp[1], sp[n - 3], sp[n - 2], sp[n - 1]};
        for (int base = 0; base < 3125; base += N) {
            T in[5][N];
            for (int l = 0; l < N; ++l)
                for (int i = 0, c = (base + l) % 3125; i < 5; ++i, c /= 5)
                    in[i][l] = vals[c % 5];
            vm::V r[5];
            for (int i = 0; i < 5; ++i)
                r[i] = pack(in[i]);
            const auto med = unpack(vm::med5<O>(r[0], r[1], r[2], r[3], r[4]));
            vm::sortColumn5<O>(r[0], r[1], r[2], r[3], r[4]);
            for (int l = 0; l < N; ++l) {
                std::array<T, 5> want{in[0][l], in[1][l], in[2][l], in[3][l], in[4][l]};
                std::sort(want.begin(), want.end());
                ASSERT_EQ(med[l], want[2]) << "case " << base + l;
                for (int i = 0; i < 5; ++i)
                    ASSERT_EQ(unpack(r[i])[l], want[i]) << "case " << base + l << " rank " << i;
            }
        }
    }

    // Windows of 25 and of 9 from sorted columns, with heavy ties and the type's extremes.
    static void windows() {
        std::mt19937 rng(77);
        for (int it = 0; it < 400; ++it) {
            std::vector<T> pool{randomValue<T>(rng, specials<T>()), randomValue<T>(rng, specials<T>()),
                                randomValue<T>(rng, specials<T>())};
            T in[25][N];
            for (auto& row : in)
                for (T& x : row)
                    x = randomValue<T>(rng, pool);
            vm::V c[25];
            for (int i = 0; i < 25; ++i)
                c[i] = pack(in[i]);
            for (int k = 0; k < 5; ++k)
                vm::sortColumn5<O>(c[5 * k], c[5 * k + 1], c[5 * k + 2], c[5 * k + 3], c[5 * k + 4]);
            const auto m25 = unpack(vm::med25<O>([&](int i, int k) { return c[5 * k + i]; }));
            vm::V n[9];
            for (int i = 0; i < 9; ++i)
                n[i] = pack(in[i]);
            for (int k = 0; k < 3; ++k)
                vm::sortColumn3<O>(n[3 * k], n[3 * k + 1], n[3 * k + 2]);
            const auto m9 = unpack(vm::med9Columns<O>(n[0], n[3], n[6], n[1], n[4], n[7], n[2], n[5], n[8]));
            for (int l = 0; l < N; ++l) {
                std::vector<T> w;
                for (int i = 0; i < 25; ++i)
                    w.push_back(in[i][l]);
                std::vector<T> w9(w.begin(), w.begin() + 9);
                std::sort(w.begin(), w.end());
                std::sort(w9.begin(), w9.end());
                ASSERT_EQ(m25[l], w[12]) << "window " << it << " lane " << l;
                ASSERT_EQ(m9[l], w9[4]) << "window " << it << " lane " << l;
            }
        }
    }
};

TEST(MedianVecNetworks, FiveTuplesInLanes) {
    LaneCases<vm::Order8u>::fives();
    LaneCases<vm::Order16s>::fives();
    LaneCases<vm::Order16u>::fives();
}

TEST(MedianVecNetworks, WindowsInLanes) {
    LaneCases<vm::Order8u>::windows();
    LaneCases<vm::Order16s>::windows();
    LaneCases<vm::Order16u>::windows();
}

} // namespace

VEK_INSTANTIATE_SIMD_VARIANTS(MedianVec8u);
VEK_INSTANTIATE_SIMD_VARIANTS(MedianVec16s);
VEK_INSTANTIATE_SIMD_VARIANTS(MedianVec16u);
