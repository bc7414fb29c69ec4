// The fixed-shape vector median kernels, one table over shapes (line, square, cross) x layouts (C1, C3, C4,
// BC4) x types (8u, 16s, 16u), against a per-channel brute-force median in every build that holds them:
// sources that end (or start) at an inaccessible page, tight, gapped and overlapping source steps down to
// one element, destinations at every offset inside canaries; then the networks in vector lanes.
#include "common/elem.h"
#include "common/guarded.h"
#include "common/random.h"
#include "common/variants.h"

#include "pimedian/median_mc.h"

// The lane orders and networks as the kernels use them, compiled here for the baseline instruction set.
#define VEK_VARIANT vectest
#include "pimedian/median_networks.h"
#include "pimedian/median_vec_lanes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

using namespace vektest;

namespace {

// Cells of a mask as (dx, dy) pixel offsets from the centre.
struct Mask {
    int r = 0, R = 0; // horizontal and vertical radius
    std::vector<std::pair<int, int>> cells;
};

Mask maskOf(const std::string& name) {
    Mask m;
    const bool cross = name.find("Cross") != std::string::npos;
    const auto has = [&](const char* s) { return name.find(s) != std::string::npos; };
    int w = 1, h = 1;
    if (has("_1x3")) h = 3;
    if (has("_1x5")) h = 5;
    if (has("_3x1")) w = 3;
    if (has("_5x1")) w = 5;
    if (has("_3x3")) w = h = 3;
    if (has("_5x5")) w = h = 5;
    m.r = w / 2;
    m.R = h / 2;
    for (int dy = -m.R; dy <= m.R; ++dy)
        for (int dx = -m.r; dx <= m.r; ++dx)
            if (!cross || dx == 0 || dy == 0) m.cells.emplace_back(dx, dy);
    return m;
}

template <class T> using Kernel = void (*)(const T*, int, T*, int, int, int);

template <class T> struct Case {
    std::string name;
    std::array<Kernel<T>, kVariants> fn; // slot order; null where the build has no such kernel
    int C = 1;
    bool keep4 = false;
    Mask mask;
};

template <class T> Case<T> makeCase(const char* name, std::array<Kernel<T>, kVariants> fn) {
    Case<T> c;
    c.name = name;
    c.fn = fn;
    const std::string n = name;
    c.C = n.find("C4R") != std::string::npos ? 4 : n.find("_C3R") != std::string::npos ? 3 : 1;
    c.keep4 = n.find("_C4R") != std::string::npos;
    c.mask = maskOf(n);
    return c;
}

#define MC_CASE(v, name, T, ...) makeCase<T>(#name, {nullptr, m7_##name, u8_##name, y8_##name, a2_##name}),
template <class T> std::vector<Case<T>> cases();
template <> std::vector<Case<Vek8u>> cases() {
    return {VEK_MEDIAN_MC_LIST(MC_CASE, _, 8u, Vek8u, _)};
}
template <> std::vector<Case<Vek16s>> cases() {
    return {VEK_MEDIAN_MC_LIST(MC_CASE, _, 16s, Vek16s, _)};
}
template <> std::vector<Case<Vek16u>> cases() {
    auto v = std::vector<Case<Vek16u>>{VEK_MEDIAN_MC_LIST(MC_CASE, _, 16u, Vek16u, _)};
    v.push_back(
        makeCase<Vek16u>("ownvekiFilterMedian_16u_C3R_3x3_prev",
                         {nullptr, nullptr, u8_ownvekiFilterMedian_16u_C3R_3x3_prev,
                          y8_ownvekiFilterMedian_16u_C3R_3x3_prev, a2_ownvekiFilterMedian_16u_C3R_3x3_prev}));
    v.push_back(
        makeCase<Vek16u>("ownvekiFilterMedianCross_16u_C1R_5x5_prev",
                         {nullptr, m7_ownvekiFilterMedianCross_16u_C1R_5x5_prev, nullptr, nullptr, nullptr}));
    return v;
}
#undef MC_CASE

// Bytes whose first one follows an inaccessible page.
class FrontGuarded {
  public:
    explicit FrontGuarded(size_t bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = (bytes + page - 1) / page * page + page;
        void* m = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        map_ = static_cast<uint8_t*>(m);
        mprotect(map_ + page, size_ - page, PROT_READ | PROT_WRITE);
        data_ = map_ + page;
    }
    ~FrontGuarded() { munmap(map_, size_); }
    FrontGuarded(const FrontGuarded&) = delete;
    FrontGuarded& operator=(const FrontGuarded&) = delete;
    uint8_t* data() const { return data_; }

  private:
    uint8_t* map_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// One call's geometry: the source's window parts of rows -R .. height-1+R, rows srcStep bytes apart; the
// destination's rows dstStep apart from an address dstOff past a 16-byte boundary.
struct Geometry {
    int width, height;
    int srcPad;   // bytes before the first window part (moves its alignment); -1: right after a guard page
    int srcExtra; // srcStep minus the window part's length (may be negative: rows overlap)
    int dstOff, dstExtra;
    bool tied;
};

template <class T> void runCase(const Case<T>& k, int v, const Geometry& g, unsigned seed) {
    constexpr int s = sizeof(T);
    const int C = k.C, r = k.mask.r, R = k.mask.R;
    const int lw = C * (g.width + 2 * r) * s;
    const int srcStep = lw + g.srcExtra;
    const int rows = g.height + 2 * R;
    const size_t srcBytes = static_cast<size_t>(srcStep) * (rows - 1) + lw;
    Rng rng(seed);

    // Source: the last window part's last byte sits right before an inaccessible page, or the first
    // window part's first byte right after one.
    const int pad = std::max(g.srcPad, 0);
    GuardedBuffer backGuard(g.srcPad < 0 ? 1 : srcBytes + pad);
    FrontGuarded frontGuard(g.srcPad < 0 ? srcBytes : 1);
    uint8_t* src = g.srcPad < 0 ? frontGuard.data() : backGuard.data() + pad;
    // Tied windows draw only the type's special values (extremes, the sign or 0x8000 boundary).
    for (size_t i = 0; i < srcBytes; i += s) {
        const T val = randomValue<T>(rng, g.tied ? 1 : 4);
        std::memcpy(src + i, &val, std::min<size_t>(s, srcBytes - i));
    }
    const auto S = [&](int x, int y, int c) {
        return loadAt<T>(src + static_cast<ptrdiff_t>(y + R) * srcStep + (C * (x + r) + c) * s);
    };

    const int rowBytes = C * g.width * s;
    const int dstStep = rowBytes + g.dstExtra;
    const size_t dstBytes = static_cast<size_t>(dstStep) * (g.height - 1) + rowBytes + g.dstOff + 16;
    GuardedBuffer dbuf(dstBytes + 16);
    uint8_t* base = dbuf.data() + (16 - reinterpret_cast<uintptr_t>(dbuf.data()) % 16) % 16;
    std::vector<uint8_t> before(dstBytes);
    for (auto& b : before)
        b = static_cast<uint8_t>(rng.next());
    std::memcpy(base, before.data(), dstBytes);
    uint8_t* dst = base + g.dstOff;

    const T* centre = reinterpret_cast<const T*>(src + static_cast<ptrdiff_t>(R) * srcStep + C * r * s);
    k.fn[v](centre, srcStep, reinterpret_cast<T*>(dst), dstStep, g.width, g.height);

    // Expected bytes: medians of the filtered channels, every other byte as it was.
    std::vector<uint8_t> expect = before;
    std::vector<T> win;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            for (int c = 0; c < C; ++c) {
                if (k.keep4 && c == 3) continue;
                win.clear();
                for (auto [dx, dy] : k.mask.cells)
                    win.push_back(S(x + dx, y + dy, c));
                std::nth_element(win.begin(), win.begin() + win.size() / 2, win.end());
                const T m = win[win.size() / 2];
                storeAt<T>(&expect[g.dstOff + static_cast<size_t>(y) * dstStep + (C * x + c) * s], m);
            }
    for (size_t i = 0; i < dstBytes; ++i)
        if (base[i] != expect[i]) {
            const long off = static_cast<long>(i) - g.dstOff;
            const long y = off / dstStep, e = (off % dstStep) / s;
            FAIL() << k.name << " " << kVariantNames[v] << " w " << g.width << " h " << g.height << " srcPad "
                   << g.srcPad << " srcExtra " << g.srcExtra << " dstOff " << g.dstOff << " dstExtra "
                   << g.dstExtra << ": byte " << i << " (row " << y << " element " << e << ") is "
                   << int(base[i]) << ", expected " << int(expect[i]);
        }
}

// Widths from one to three blocks and a few more, so that every head and tail length occurs.
int maxWidth(int C, int s) {
    return 3 * (16 / s) / C + 3;
}

template <class T> void sweep(int v, bool frontGuard) {
    constexpr int s = sizeof(T);
    unsigned seed = 1;
    for (const auto& k : cases<T>()) {
        if (!k.fn[v]) continue;
        std::vector<int> widths;
        for (int w = 1; w <= maxWidth(k.C, s); ++w)
            widths.push_back(w);
        widths.push_back(67);
        for (int w : widths)
            for (int d = 0; d < 16; ++d) {
                if (frontGuard && d % 4) continue;
                Geometry g;
                g.width = w;
                g.height = 1 + (w + d) % 3;
                // Source alignments and steps cycle with the destination offset: exact, odd, a multiple of
                // 16, rows that overlap, and rows one element apart.
                const int lw = k.C * (w + 2 * k.mask.r) * s;
                const int extras[5] = {0, 1, (16 - lw % 16) % 16 + 16, -std::min(lw / 2, 3 * s), s - lw};
                g.srcPad = frontGuard ? -1 : (d * 5 + w) % 16;
                g.srcExtra = extras[(d + w) % 5];
                g.dstOff = d;
                g.dstExtra = (w % 2) ? 3 : 0;
                g.tied = (d % 2) == 0;
                runCase(k, v, g, seed++);
                if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
            }
    }
}

class MedianMC : public VariantTest {};

TEST_P(MedianMC, Kernels8u) {
    sweep<Vek8u>(variant(), false);
}
TEST_P(MedianMC, Kernels16s) {
    sweep<Vek16s>(variant(), false);
}
TEST_P(MedianMC, Kernels16u) {
    sweep<Vek16u>(variant(), false);
}
// No read before the first byte of the top window row's window part.
TEST_P(MedianMC, NothingReadBeforeTheFirstWindowPart) {
    sweep<Vek8u>(variant(), true);
    sweep<Vek16s>(variant(), true);
    sweep<Vek16u>(variant(), true);
}

// One window given cell by cell in one channel, every cell outside the mask at `outside`: the order of the
// type (unsigned 16u across 0x8000, signed 16s) and the cells that take no part, without the reference.
template <class T>
void oneWindow(const Case<T>& k, int v, int channel, const std::vector<int>& cells, int outside, int expect) {
    const Mask& m = k.mask;
    const int C = k.C, w = 2 * m.r + 1, h = 2 * m.R + 1;
    ASSERT_EQ(cells.size(), m.cells.size()) << k.name;
    std::vector<T> src(static_cast<size_t>(w) * h * C), dst(C, static_cast<T>(0x5A));
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<T>(i % C == static_cast<size_t>(channel) ? outside : 17 * i + 3);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto [dx, dy] = m.cells[i];
        src[(static_cast<size_t>(dy + m.R) * w + dx + m.r) * C + channel] = static_cast<T>(cells[i]);
    }
    const int step = w * C * static_cast<int>(sizeof(T));
    k.fn[v](src.data() + (m.R * w + m.r) * C, step, dst.data(), C * static_cast<int>(sizeof(T)), 1, 1);
    EXPECT_EQ(dst[channel], static_cast<T>(expect)) << k.name << " " << kVariantNames[v];
}

template <class T> Case<T> caseNamed(const char* name) {
    for (auto& k : cases<T>())
        if (k.name == name) return k;
    ADD_FAILURE() << "no kernel " << name;
    return {};
}

TEST_P(MedianMC, OrderAndMaskCellsOfSingleWindows) {
    const int v = variant();
    const std::vector<int> z12(12, 0), f12(12, 0xFFFF);
    std::vector<int> w25 = z12;
    w25.push_back(0x8000);
    w25.insert(w25.end(), f12.begin(), f12.end());
    oneWindow(caseNamed<Vek16u>("ownvekiFilterMedianCross_16u_C1R_3x3"), v, 0,
              {0, 0x7FFF, 0x8000, 0xFFFF, 0xFFFF}, 0, 0x8000);
    oneWindow(caseNamed<Vek16u>("ownvekiFilterMedianCross_16u_C3R_5x5"), v, 1,
              {0, 0, 0, 0, 0x7FFF, 0x8000, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF, 0x7FFF);
    oneWindow(caseNamed<Vek16u>("ownvekiFilterMedianCross_16u_C4R_5x5"), v, 2,
              {0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x7FFF, 0, 0, 0, 0}, 0, 0x7FFF);
    oneWindow(caseNamed<Vek16u>("ownvekiFilterMedian_16u_C3R_3x3"), v, 2,
              {0, 0, 0, 0x7FFF, 0x8000, 0x8000, 0xFFFF, 0xFFFF, 0xFFFF}, 0, 0x8000);
    oneWindow(caseNamed<Vek16u>("ownvekiFilterMedian_16u_BC4R_5x5"), v, 3, w25, 0, 0x8000);
    oneWindow(caseNamed<Vek16u>("ownvekiFilterMedianHoriz_16u_C4R_3x1"), v, 0, {0x7FFF, 0x8000, 0xFFFF}, 0,
              0x8000);
    oneWindow(caseNamed<Vek16s>("ownvekiFilterMedianHoriz_16s_C3R_5x1"), v, 2, {-32768, -1, 32767, 0, 1}, 0,
              0);
    oneWindow(caseNamed<Vek16s>("ownvekiFilterMedianVert_16s_C4R_1x3"), v, 1, {-32768, 32767, 0}, 0, 0);
    oneWindow(caseNamed<Vek8u>("ownvekiFilterMedianHoriz_8u_BC4R_3x1"), v, 3, {255, 0, 7}, 0, 7);
    oneWindow(caseNamed<Vek8u>("ownvekiFilterMedianCross_8u_C4R_3x3"), v, 0, {10, 200, 20, 30, 255}, 0, 30);
}

VEK_INSTANTIATE_SIMD_VARIANTS(MedianMC);

// The networks in vector lanes: each lane holds its own case, so a lane-order fault (a wrong bias, an
// unsigned/signed mix-up) or a lane shift shows against std::sort.
namespace vm = vek::vectest::median;

// Five values per type where orders go wrong: both ends and the middle of the range (for 16u both sides
// of the 0x8000 bias, for 16s both sides of zero).
template <class T> std::array<T, 5> orderEdges() {
    if constexpr (std::is_same_v<T, Vek8u>)
        return {0, 127, 128, 254, 255};
    else if constexpr (std::is_same_v<T, Vek16s>)
        return {-32768, -1, 0, 32766, 32767};
    else
        return {0, 0x7FFF, 0x8000, 0x8001, 0xFFFF};
}

template <class O> struct LaneCases {
    using T = typename O::T;
    static constexpr int N = O::lanes;
    static vm::V pack(const T* v) { return O::in(vek::vectest::loadu(v)); }
    static std::array<T, N> unpack(vm::V v) {
        std::array<T, N> a;
        vek::vectest::storeu(a.data(), O::out(v));
        return a;
    }

    // Every five-tuple over the five order edges (all orders and tie patterns).
    static void fives() {
        const std::array<T, 5> vals = orderEdges<T>();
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

    // Windows of 25 and of 9 from sorted columns, with heavy ties and the type's extremes: each value a
    // special one, one of a pool of three, or anything, a third of the time each.
    static void windows() {
        Rng rng(77);
        const std::vector<T> special = specialValues<T>();
        for (int it = 0; it < 400; ++it) {
            const T pool[3] = {randomValue<T>(rng, 2), randomValue<T>(rng, 2), randomValue<T>(rng, 2)};
            T in[25][N];
            for (auto& row : in)
                for (T& x : row) {
                    const uint32_t kind = rng.next() % 3;
                    x = kind == 0   ? special[rng.next() % special.size()]
                        : kind == 1 ? pool[rng.next() % 3]
                                    : randomValue<T>(rng, 0);
                }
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

TEST(MedianLaneNetworks, FiveTuplesInLanes) {
    LaneCases<vm::Order8u>::fives();
    LaneCases<vm::Order16s>::fives();
    LaneCases<vm::Order16u>::fives();
}

TEST(MedianLaneNetworks, WindowsInLanes) {
    LaneCases<vm::Order8u>::windows();
    LaneCases<vm::Order16s>::windows();
    LaneCases<vm::Order16u>::windows();
}

} // namespace
