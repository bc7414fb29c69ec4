// Reconstruction by dilation and by erosion (8u, 32f; 4- and 8-connected) in every variant: the size
// queries, the argument checks, the result against a brute-force geodesic reconstruction on random and
// adversarial images (mirrored for erosion), the serial loop against the two-band form at several thread
// settings, the caller's buffer at the queried size before an inaccessible page, the row passes against a
// plain model and the 8u duality of the two directions, hole filling, and the end of the loop on NaN input.
#include "common/elem.h"
#include "common/guarded.h"
#include "common/threads.h"
#include "common/variants.h"
#include "vekcvreconstruct/reconstruct.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <omp.h>
#include <queue>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace vektest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class T> using Entry = VekStatus (*)(const T*, int, T*, int, VekImageSize, Vek8u*, VekNorm);
template <class T>
using OwnEntry = VekStatus (*)(const T*, int, T*, int, VekImageSize, Vek8u*, VekNorm, int64_t, int*);
using Query = VekStatus (*)(VekImageSize, int*);

template <class T> struct Api;
template <> struct Api<Vek8u> {
    static std::array<Entry<Vek8u>, kVariants> entries(bool erode = false) {
        return erode ? VEK_VARIANTS(vekiMorphReconstructErode_8u_C1IR)
                     : VEK_VARIANTS(vekiMorphReconstructDilate_8u_C1IR);
    }
    static std::array<OwnEntry<Vek8u>, kVariants> own(bool erode = false) {
        return erode ? VEK_VARIANTS(ownMorphReconstructErode_8u_C1IR)
                     : VEK_VARIANTS(ownMorphReconstructDilate_8u_C1IR);
    }
    static std::array<Query, kVariants> query() {
        return VEK_VARIANTS(vekiMorphReconstructGetBufferSize_8u_C1);
    }
};
template <> struct Api<Vek32f> {
    static std::array<Entry<Vek32f>, kVariants> entries(bool erode = false) {
        return erode ? VEK_VARIANTS(vekiMorphReconstructErode_32f_C1IR)
                     : VEK_VARIANTS(vekiMorphReconstructDilate_32f_C1IR);
    }
    static std::array<OwnEntry<Vek32f>, kVariants> own(bool erode = false) {
        return erode ? VEK_VARIANTS(ownMorphReconstructErode_32f_C1IR)
                     : VEK_VARIANTS(ownMorphReconstructDilate_32f_C1IR);
    }
    static std::array<Query, kVariants> query() {
        return VEK_VARIANTS(vekiMorphReconstructGetBufferSize_32f_C1);
    }
};

// An image as a plain row-major vector.
template <class T> struct Img {
    int w = 0, h = 0;
    std::vector<T> px;
    Img() = default;
    Img(int width, int height, T v = T(0)) : w(width), h(height), px(size_t(width) * height, v) {}
    T& at(int x, int y) { return px[size_t(y) * w + x]; }
    T at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// The definition, plainly: lower the marker to the mask, then repeat "largest value of the neighbourhood,
// lowered to the mask" over the whole image until nothing changes; by erosion, raise it to the mask and
// repeat "smallest value of the neighbourhood, raised to the mask". Numbers only (no NaN).
template <class T> Img<T> bruteForce(const Img<T>& mask, Img<T> mk, bool inf, bool erode = false) {
    auto grow = [erode](T a, T b) { return erode ? std::min(a, b) : std::max(a, b); };
    auto clip = [erode](T a, T b) { return erode ? std::max(a, b) : std::min(a, b); };
    for (size_t i = 0; i < mk.px.size(); ++i)
        mk.px[i] = clip(mk.px[i], mask.px[i]);
    for (bool changed = true; changed;) {
        changed = false;
        Img<T> next = mk;
        for (int y = 0; y < mk.h; ++y)
            for (int x = 0; x < mk.w; ++x) {
                T v = mk.at(x, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!inf && dx != 0 && dy != 0) continue;
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= mk.w || yy >= mk.h) continue;
                        v = grow(v, mk.at(xx, yy));
                    }
                v = clip(v, mask.at(x, y));
                if (v != mk.at(x, y)) changed = true;
                next.at(x, y) = v;
            }
        mk = next;
    }
    return mk;
}

// The same image by a flood for large inputs: a pixel ends at the widest path from any marker value to it,
// found by growing from the highest values first (by erosion: the lowest first, everything mirrored).
template <class T> Img<T> flood(const Img<T>& mask, Img<T> mk, bool inf, bool erode = false) {
    using Item = std::pair<T, size_t>;
    // beats(a, b): a lies further from the mask's side than b; the queue yields the best first.
    auto beats = [erode](T a, T b) { return erode ? a < b : a > b; };
    auto cmp = [erode](const Item& a, const Item& b) { return erode ? a > b : a < b; };
    std::priority_queue<Item, std::vector<Item>, decltype(cmp)> q(cmp);
    for (size_t i = 0; i < mk.px.size(); ++i) {
        if (beats(mk.px[i], mask.px[i])) mk.px[i] = mask.px[i];
        q.push({mk.px[i], i});
    }
    while (!q.empty()) {
        const auto [v, i] = q.top();
        q.pop();
        if (beats(mk.px[i], v)) continue;
        const int x = int(i % mk.w), y = int(i / mk.w);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!inf && dx != 0 && dy != 0)) continue;
                const int xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= mk.w || yy >= mk.h) continue;
                const size_t j = size_t(yy) * mk.w + xx;
                const T c = beats(v, mask.px[j]) ? mask.px[j] : v;
                if (beats(c, mk.px[j])) {
                    mk.px[j] = c;
                    q.push({c, j});
                }
            }
    }
    return mk;
}

template <class T> int querySize(int w, int h) {
    int size = 0;
    EXPECT_EQ(Api<T>::query()[0]({w, h}, &size), vekStsNoErr);
    return size;
}

// Fails the whole run when a call does not return within its time: a reconstruction that never ends would
// otherwise hang the suite. One watcher thread serves every call; a call arms it with its deadline.
class Watchdog {
  public:
    explicit Watchdog(int seconds) {
        static const bool started = [] {
            std::thread([] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    const int64_t d = deadline().load();
                    if (d != 0 && nowMs() > d) {
                        std::fprintf(stderr, "a reconstruction did not end in time\n");
                        std::_Exit(1);
                    }
                }
            }).detach();
            return true;
        }();
        (void)started;
        deadline() = nowMs() + int64_t(seconds) * 1000;
    }
    ~Watchdog() { deadline() = 0; }

  private:
    static std::atomic<int64_t>& deadline() {
        static std::atomic<int64_t> d{0};
        return d;
    }
    static int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// How a call is made: through the variant entry (the library's own team threshold) or through the internal
// entry that opens the team from teamFrom pixels on.
struct Form {
    int threads;
    int64_t teamFrom; // -1: the variant entry
    bool erode = false;
};

// One reconstruction in variant v, with the buffer of exactly the queried size ending before an inaccessible
// page. Both images (with padded steps when pad) have, by the shape's parity, either a border of canaries
// (a write outside the region fails) or none, their last pixel before an inaccessible page (a read past
// the region crashes).
template <class T>
Img<T> run(int v, const Img<T>& mask, const Img<T>& marker, VekNorm norm, Form form, int pad = 0,
           int* pCycles = nullptr) {
    const int w = mask.w, h = mask.h;
    const int step = (w + pad) * int(sizeof(T)), border = (w * 7 + h) % 2;
    GuardedImage<T> gm(w, h, step, border), gk(w, h, step, border);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            gm.at(x, y) = mask.at(x, y);
            gk.at(x, y) = marker.at(x, y);
        }
    // The buffer ends right before an inaccessible page, so its alignment is the size's complement to 32
    // (it varies with the image); the 64 bytes before it hold a canary.
    const int size = querySize<T>(w, h);
    GuardedBuffer buf(size_t(size) + 64);
    Vek8u* pBuffer = buf.data() + 64;
    std::memset(buf.data(), 0x5C, 64);
    VekStatus st;
    {
        ScopedThreads threads(form.threads);
        Watchdog dog(60);
        st = form.teamFrom < 0 ? Api<T>::entries(form.erode)[v](gm.origin(), gm.step(), gk.origin(),
                                                                gk.step(), {w, h}, pBuffer, norm)
                               : Api<T>::own(form.erode)[v](gm.origin(), gm.step(), gk.origin(), gk.step(),
                                                            {w, h}, pBuffer, norm, form.teamFrom, pCycles);
    }
    EXPECT_EQ(st, vekStsNoErr);
    EXPECT_TRUE(gk.canaryIntact()) << "marker written outside its region";
    EXPECT_TRUE(gm.canaryIntact()) << "mask written outside its region";
    for (int i = 0; i < 64; ++i)
        if (buf.data()[i] != 0x5C) {
            ADD_FAILURE() << "byte written before the buffer";
            break;
        }
    bool maskKept = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::memcmp(&gm.at(x, y), &mask.px[size_t(y) * w + x], sizeof(T)) != 0) maskKept = false;
    EXPECT_TRUE(maskKept) << "mask changed";
    Img<T> out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.at(x, y) = gk.at(x, y);
    return out;
}

// First differing pixel as text, or empty. Bitwise compares 32f bits; otherwise numbers (+0 equals -0).
template <class T> std::string firstDiff(const Img<T>& a, const Img<T>& b, bool bitwise) {
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const T p = a.at(x, y), q = b.at(x, y);
            bool same;
            if constexpr (std::is_same_v<T, float>)
                same = bitwise ? bitsOf(p) == bitsOf(q) : p == q;
            else
                same = p == q;
            if (!same)
                return "at (" + std::to_string(x) + ", " + std::to_string(y) +
                       "): " + std::to_string(double(p)) + " vs " + std::to_string(double(q));
        }
    return "";
}

} // namespace

namespace {

// Images are built from integer levels 0..255: 8u takes them as they are, 32f maps them monotonically to
// values that are never zero (so every form gives the same bits) and have fractions and signs.
template <class T> T level(int k) {
    if constexpr (std::is_same_v<T, float>)
        return float(k - 100) * 0.5f + 0.25f;
    else
        return static_cast<T>(k);
}

struct Levels {
    Img<int> mask, marker;
};

template <class T> Img<T> toImg(const Img<int>& a) {
    Img<T> out(a.w, a.h);
    for (size_t i = 0; i < a.px.size(); ++i)
        out.px[i] = level<T>(a.px[i]);
    return out;
}

Img<int> noise(int w, int h, std::mt19937& g, int lo, int hi) {
    Img<int> a(w, h);
    std::uniform_int_distribution<int> d(lo, hi);
    for (int& v : a.px)
        v = d(g);
    return a;
}

// 3x3 box mean: a natural-looking mask with slopes and plateaus.
Img<int> smooth(const Img<int>& a) {
    Img<int> out(a.w, a.h);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            int s = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= a.w || yy >= a.h) continue;
                    s += a.at(xx, yy);
                    ++n;
                }
            out.at(x, y) = s / n;
        }
    return out;
}

// The cells of a rectangular spiral with one-pixel walls, from the top-left corner inwards.
std::vector<std::pair<int, int>> spiralPath(int w, int h) {
    std::vector<std::pair<int, int>> path{{0, 0}};
    int x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1, x = 0, y = 0;
    for (;;) {
        const size_t before = path.size();
        while (x < x1)
            path.push_back({++x, y});
        while (y < y1)
            path.push_back({x, ++y});
        if (y1 > y0)
            while (x > x0)
                path.push_back({--x, y});
        if (x1 > x0)
            while (y > y0 + 2)
                path.push_back({x, --y});
        x0 += 2, y0 += 2, x1 -= 2, y1 -= 2;
        if (x0 > x1 || y0 > y1 || path.size() == before) break;
    }
    return path;
}

enum Gen { RandomSeeds, Offset, Plateaus, Spiral, Snake, SingleSeed, Diagonal, kGens };
const char* const kGenNames[kGens] = {"random seeds", "mask minus 20", "plateaus", "spiral",
                                      "snake",        "single seed",   "diagonal"};

Levels make(Gen gen, int w, int h, uint32_t seed) {
    std::mt19937 g(seed);
    Levels L{Img<int>(w, h), Img<int>(w, h)};
    switch (gen) {
    case RandomSeeds: {
        L.mask = noise(w, h, g, 0, 255);
        std::uniform_int_distribution<int> d(0, 255), p(0, 19);
        for (int& v : L.marker.px)
            v = p(g) == 0 ? d(g) : 0;
        break;
    }
    case Offset:
        L.mask = smooth(noise(w, h, g, 0, 255));
        for (size_t i = 0; i < L.mask.px.size(); ++i)
            L.marker.px[i] = std::max(L.mask.px[i] - 20, 0);
        break;
    case Plateaus:
        L.mask = noise(w, h, g, 0, 3);
        L.marker = noise(w, h, g, 0, 3);
        break;
    case Spiral: {
        L.mask = Img<int>(w, h, 10);
        const auto path = spiralPath(w, h);
        for (auto [x, y] : path)
            L.mask.at(x, y) = 200;
        L.marker.at(path.back().first, path.back().second) = 250;
        break;
    }
    case Snake: {
        L.mask = Img<int>(w, h, 5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y % 2 == 0 || x == ((y / 2) % 2 == 0 ? w - 1 : 0)) L.mask.at(x, y) = 180 + (x + y) % 7;
        // The seed at the corridor's far end, so that the value must climb every row.
        const int yl = (h - 1) / 2 * 2;
        L.marker.at((yl / 2) % 2 == 0 ? 0 : w - 1, yl) = 255;
        break;
    }
    case SingleSeed: {
        L.mask = smooth(noise(w, h, g, 40, 160));
        std::uniform_int_distribution<int> dx(0, w - 1), dy(0, h - 1);
        L.marker.at(dx(g), dy(g)) = 255;
        break;
    }
    case Diagonal: {
        // Staircases that only 8-connectivity can climb.
        L.mask = Img<int>(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x + y) % 5 == 0 || (x - y + 50) % 7 == 0) L.mask.at(x, y) = 90 + (x * 7 + y) % 60;
        L.marker.at(w - 1, h - 1) = 255;
        L.marker.at(0, 0) = 200;
        break;
    }
    default:
        break;
    }
    return L;
}

// The forms a case is run in: serial, and for images past 10 x 10 the two-band form forced open at two
// threads and the entry at the default setting (at 2, 3 and the default when all).
std::vector<Form> formsFor(int w, int h, bool all = false, bool erode = false) {
    std::vector<Form> f{{1, -1, erode}};
    if (w > 10 && h > 10) {
        f.push_back({2, 0, erode});
        for (int n : standardThreadSettings())
            if (n > 1 && (all || n == defaultThreads())) f.push_back({n, -1, erode});
    }
    return f;
}

// The kinds of image mirrored for erosion (255 - level): seeds become pits, the mask's hills its valleys.
Levels mirrored(Levels L) {
    for (Img<int>* a : {&L.mask, &L.marker})
        for (int& v : a->px)
            v = 255 - v;
    return L;
}

template <class T> void checkCase(const Levels& L, VekNorm norm, bool large, int pad, bool erode = false) {
    const Img<T> mask = toImg<T>(L.mask), marker = toImg<T>(L.marker);
    const bool inf = norm == vekNormInf;
    const Img<T> want = large ? flood(mask, marker, inf, erode) : bruteForce(mask, marker, inf, erode);
    for (int v : runnableVariants()) {
        Img<T> first;
        for (const Form& form : formsFor(mask.w, mask.h, large, erode)) {
            SCOPED_TRACE(testing::Message() << kVariantNames[v] << " threads " << form.threads
                                            << (form.teamFrom < 0 ? "" : " two-band forced"));
            const Img<T> got = run(v, mask, marker, norm, form, pad);
            const std::string d = firstDiff(got, want, false);
            EXPECT_EQ(d, "");
            if (!d.empty()) return;
            if (first.w == 0)
                first = got;
            else
                EXPECT_EQ(firstDiff(got, first, true), "") << "forms differ in their bits";
        }
    }
}

template <class T> void sweepSizes(bool erode = false) {
    const int sizes[] = {1, 2, 3, 4, 5, 7, 10, 11, 12, 16, 17, 31, 40};
    uint32_t seed = 1;
    for (int w : sizes)
        for (int h : sizes)
            for (int gen = 0; gen < kGens; ++gen)
                for (VekNorm norm : {vekNormInf, vekNormL1}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " " << kGenNames[gen] << " "
                                                    << (norm == vekNormInf ? "Inf" : "L1"));
                    const Levels L = make(Gen(gen), w, h, seed++);
                    checkCase<T>(erode ? mirrored(L) : L, norm, false, (w + h) % 3 == 0 ? 3 : 0, erode);
                    if (::testing::Test::HasFailure()) return;
                }
}

TEST(ReconstructResult, MatchesBruteForce8u) {
    sweepSizes<Vek8u>();
}
TEST(ReconstructResult, MatchesBruteForce32f) {
    sweepSizes<Vek32f>();
}
TEST(ReconstructResult, ErosionMatchesBruteForce8u) {
    sweepSizes<Vek8u>(true);
}
TEST(ReconstructResult, ErosionMatchesBruteForce32f) {
    sweepSizes<Vek32f>(true);
}

TEST(ReconstructResult, LargeImagesMatchFlood) {
    const struct {
        Gen gen;
        int w, h;
    } cases[] = {{Offset, 640, 480}, {SingleSeed, 1000, 3}, {SingleSeed, 3, 1000},
                 {Spiral, 101, 97},  {Snake, 64, 257},      {Plateaus, 333, 129}};
    uint32_t seed = 77;
    for (const auto& c : cases)
        for (VekNorm norm : {vekNormInf, vekNormL1}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << kGenNames[c.gen] << " "
                                            << (norm == vekNormInf ? "Inf" : "L1"));
            const Levels L = make(c.gen, c.w, c.h, seed++);
            checkCase<Vek8u>(L, norm, true, 5);
            checkCase<Vek32f>(L, norm, true, 0);
            checkCase<Vek8u>(mirrored(L), norm, true, 0, true);
            checkCase<Vek32f>(mirrored(L), norm, true, 5, true);
        }
}

// Row y of an image whose rows are step bytes apart.
template <class T> T* row(T* p, int step, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<Vek8u*>(p) + ptrdiff_t(y) * step);
}

// Rows beyond 2 GiB from the first: row offsets must not wrap at 32 bits. The mask's and the marker's rows
// share one reserved mapping (the marker 128 bytes after the mask in each step); only touched pages exist.
template <class T> void farRows(int h, int step) {
    const int w = 24;
    const size_t bytes = size_t(step) * (h - 1) + 128 + w * sizeof(T);
    void* map =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    Vek8u* base = static_cast<Vek8u*>(map);
    T* mask = reinterpret_cast<T*>(base);
    T* marker = reinterpret_cast<T*>(base + 128);
    for (bool erode : {false, true})
        for (VekNorm norm : {vekNormInf, vekNormL1}) {
            const Levels L = erode ? mirrored(make(SingleSeed, w, h, 5)) : make(SingleSeed, w, h, 5);
            const Img<T> m = toImg<T>(L.mask), k = toImg<T>(L.marker);
            const Img<T> want = bruteForce(m, k, norm == vekNormInf, erode);
            for (int v : runnableVariants())
                for (const Form& form : formsFor(w, h, false, erode)) {
                    SCOPED_TRACE(testing::Message() << kVariantNames[v] << " " << h << " rows, threads "
                                                    << form.threads << (erode ? " erode" : ""));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            row(mask, step, y)[x] = m.at(x, y);
                            row(marker, step, y)[x] = k.at(x, y);
                        }
                    std::vector<Vek8u> buf(size_t(querySize<T>(w, h)));
                    ScopedThreads threads(form.threads);
                    const VekStatus st =
                        form.teamFrom < 0
                            ? Api<T>::entries(erode)[v](mask, step, marker, step, {w, h}, buf.data(), norm)
                            : Api<T>::own(erode)[v](mask, step, marker, step, {w, h}, buf.data(), norm,
                                                    form.teamFrom, nullptr);
                    ASSERT_EQ(st, vekStsNoErr);
                    Img<T> got(w, h);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            got.at(x, y) = row(marker, step, y)[x];
                    EXPECT_EQ(firstDiff(got, want, true), "");
                }
        }
    munmap(map, bytes);
}

TEST(ReconstructResult, RowsMoreThan2GiBApart) {
    farRows<Vek8u>(3, (1 << 30) + 256);
    farRows<Vek32f>(3, (1 << 30) + 256);
    // Past 10 x 10 so that the two-band form runs too: steps of 256 MiB reach 2.5 GiB.
    farRows<Vek8u>(11, (1 << 28) + 128);
    farRows<Vek32f>(11, (1 << 28) + 128);
}

// Zeros of both signs in mask and marker: the value is the definition's; its sign may differ by form.
TEST(ReconstructResult, SignedZerosKeepTheirValue) {
    std::mt19937 g(5);
    for (auto [w, h] : {std::pair{9, 7}, std::pair{23, 19}})
        for (VekNorm norm : {vekNormInf, vekNormL1})
            for (bool erode : {false, true}) {
                Img<float> mask(w, h), marker(w, h);
                std::uniform_int_distribution<int> d(0, 5);
                const float vals[] = {0.0f, -0.0f, 0.0f, -0.0f, 1.5f, -2.0f};
                for (size_t i = 0; i < mask.px.size(); ++i) {
                    mask.px[i] = vals[d(g)];
                    marker.px[i] = vals[d(g)];
                }
                const Img<float> want = bruteForce(mask, marker, norm == vekNormInf, erode);
                for (int v : runnableVariants())
                    for (const Form& form : formsFor(w, h, false, erode)) {
                        SCOPED_TRACE(testing::Message()
                                     << kVariantNames[v] << " " << w << "x" << h << (erode ? " erode" : ""));
                        EXPECT_EQ(firstDiff(run(v, mask, marker, norm, form), want, false), "");
                    }
            }
}

} // namespace

namespace {

class Reconstruct : public VariantTest {};

TEST_P(Reconstruct, BufferSizeQueries) {
    const int v = variant();
    // Expected sizes; -1: vekStsSizeErr with the int untouched.
    const struct {
        VekImageSize roi;
        int64_t size8u, size32f;
    } cases[] = {
        {{1, 1}, 166, 181},
        {{100, 50}, 611, 1814},
        {{0, 5}, -1, -1},
        {{5, 0}, -1, -1},
        {{-1, 5}, -1, -1},
        {{5, INT_MIN}, -1, -1},
        // The largest sums that fit, and one more row: refused, not wrapped.
        {{536870871, 2}, INT_MAX, -1},
        {{536870871, 3}, -1, -1},
        {{134217717, 11}, 4 * 134217717LL + 11 + 161, INT_MAX},
        {{134217717, 12}, 4 * 134217717LL + 12 + 161, -1},
        {{INT_MAX, INT_MAX}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roi.width << "x" << c.roi.height);
        for (int t = 0; t < 2; ++t) {
            const int64_t want = t ? c.size32f : c.size8u;
            int got = 12345;
            const VekStatus st = (t ? Api<Vek32f>::query() : Api<Vek8u>::query())[v](c.roi, &got);
            EXPECT_EQ(st, want < 0 ? vekStsSizeErr : vekStsNoErr);
            EXPECT_EQ(got, want < 0 ? 12345 : want);
        }
    }
    EXPECT_EQ(Api<Vek8u>::query()[v]({0, 0}, nullptr), vekStsNullPtrErr);
    EXPECT_EQ(Api<Vek32f>::query()[v]({10, 10}, nullptr), vekStsNullPtrErr);
    // Through the dispatched export as well.
    int size = 0;
    EXPECT_EQ(vekiMorphReconstructGetBufferSize_32f_C1({100, 50}, &size), vekStsNoErr);
    EXPECT_EQ(size, 1814);
}

// Every check in order; a failing call writes nothing to the marker or the buffer.
template <class T> void checkArguments(int v, bool erode) {
    const int w = 8, h = 6, E = sizeof(T), row = w * E;
    std::vector<T> mask(size_t(w) * h * 2, T(3)), marker(mask.size(), T(7));
    std::vector<Vek8u> buf(size_t(querySize<T>(w, h)), 0xEE);
    const std::vector<T> keepMarker = marker;
    const std::vector<Vek8u> keepBuf = buf;
    T* k = marker.data();
    const T* m = mask.data();
    Vek8u* b = buf.data();
    // Norms are held as ints: a value outside the enumeration is only formed in the call.
    const int bad2 = 2, badNeg = -1;
    struct Case {
        const T* m;
        int ms;
        T* k;
        int ks;
        VekImageSize roi;
        Vek8u* b;
        int norm;
        VekStatus want;
    };
    std::vector<Case> cases = {
        {nullptr, row, k, row, {w, h}, b, vekNormInf, vekStsNullPtrErr},
        {m, row, nullptr, row, {w, h}, b, vekNormInf, vekStsNullPtrErr},
        {m, row, k, row, {w, h}, nullptr, vekNormInf, vekStsNullPtrErr},
        {m, row, k, row, {0, h}, nullptr, vekNormInf, vekStsNullPtrErr},
        {m, row, k, row, {w, h}, nullptr, bad2, vekStsNullPtrErr},
        {m, 0, k, 0, {0, h}, b, vekNormInf, vekStsSizeErr},
        {m, row, k, row, {w, 0}, b, vekNormInf, vekStsSizeErr},
        {m, row, k, row, {-3, -3}, b, bad2, vekStsSizeErr},
        {m, row - 1, k, row, {w, h}, b, vekNormInf, vekStsStepErr},
        {m, row, k, row - 1, {w, h}, b, vekNormInf, vekStsStepErr},
        {m, 0, k, row, {w, h}, b, vekNormInf, vekStsStepErr},
        {m, row, k, -row, {w, h}, b, vekNormInf, vekStsStepErr},
        {m, row, k, row, {w, h}, b, bad2, vekStsBadArgErr},
        {m, row, k, row, {w, h}, b, badNeg, vekStsBadArgErr},
        {m,
         row + 3,
         k,
         row + 3,
         {w, h},
         b,
         vekNormL1,
         std::is_same_v<T, float> ? vekStsNotEvenStepErr : vekStsNoErr},
    };
    if constexpr (std::is_same_v<T, float>) {
        // The marker's step is tested first for a multiple of 4, then the mask's; the step lengths before.
        cases.push_back({m, row + 2, k, row + 1, {w, h}, b, bad2, vekStsNotEvenStepErr});
        cases.push_back({m, row - 4, k, row + 1, {w, h}, b, vekNormInf, vekStsStepErr});
        cases.push_back({m, row + 2, k, row, {w, h}, b, bad2, vekStsNotEvenStepErr});
        // 4 x width is formed without overflow: 2^29 pixels fit no int step.
        cases.push_back({m, INT_MAX - 3, k, INT_MAX - 3, {1 << 29, 1}, b, vekNormInf, vekStsStepErr});
        cases.push_back({m, INT_MAX - 3, k, INT_MAX - 3, {(1 << 30) + 1, 1}, b, vekNormInf, vekStsStepErr});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (c.want == vekStsNoErr) continue;
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(Api<T>::entries(erode)[v](c.m, c.ms, c.k, c.ks, c.roi, c.b, static_cast<VekNorm>(c.norm)),
                  c.want);
        EXPECT_TRUE(marker == keepMarker);
        EXPECT_TRUE(buf == keepBuf);
    }
    // Passing checks always succeed, at any buffer alignment.
    for (int off = 0; off < 32; off += 7) {
        std::vector<Vek8u> big(buf.size() + 32);
        EXPECT_EQ(
            Api<T>::entries(erode)[v](m, row + 3 * E, k, row + 3 * E, {w, h}, big.data() + off, vekNormL1),
            vekStsNoErr);
    }
}

TEST_P(Reconstruct, ArgumentChecksInOrder8u) {
    checkArguments<Vek8u>(variant(), false);
    checkArguments<Vek8u>(variant(), true);
}
TEST_P(Reconstruct, ArgumentChecksInOrder32f) {
    checkArguments<Vek32f>(variant(), false);
    checkArguments<Vek32f>(variant(), true);
}

// The worked examples: a diagonal only 8-connectivity follows, a seed that floods a flat mask, a seam row
// that cuts the bands apart, and markers at or above the mask.
TEST_P(Reconstruct, WorkedExamples) {
    const int v = variant();
    {
        Img<Vek8u> mask(3, 3, 0), marker(3, 3, 0);
        for (int i = 0; i < 3; ++i)
            mask.at(i, i) = 100;
        marker.at(0, 0) = 100;
        const Img<Vek8u> inf = run(v, mask, marker, vekNormInf, {1, -1});
        const Img<Vek8u> l1 = run(v, mask, marker, vekNormL1, {1, -1});
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(inf.at(i, i), 100);
            EXPECT_EQ(l1.at(i, i), i == 0 ? 100 : 0);
        }
    }
    for (auto [w, h, sx, sy] : {std::tuple{5, 4, 2, 1}, std::tuple{11, 11, 3, 2}, std::tuple{12, 12, 9, 10}})
        for (VekNorm norm : {vekNormInf, vekNormL1})
            for (Form form : {Form{1, -1}, Form{2, 0}}) {
                Img<Vek8u> mask(w, h, 100), marker(w, h, 0);
                marker.at(sx, sy) = 255;
                const Img<Vek8u> got = run(v, mask, marker, norm, form);
                EXPECT_EQ(firstDiff(got, mask, true), "") << w << "x" << h;
                // A seam row (row h / 2) of zeros keeps the seed's band to itself.
                for (int x = 0; x < w; ++x)
                    mask.at(x, h / 2) = 0;
                const Img<Vek8u> cut = run(v, mask, marker, norm, form);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        EXPECT_EQ(cut.at(x, y), (y < h / 2) == (sy < h / 2) && y != h / 2 ? 100 : 0);
            }
    std::mt19937 g(3);
    for (Form form : {Form{1, -1}, Form{2, 0}}) {
        const Img<Vek32f> mask = toImg<Vek32f>(noise(23, 17, g, 0, 255));
        EXPECT_EQ(firstDiff(run(v, mask, mask, vekNormInf, form), mask, true), "");
        Img<Vek32f> above = mask;
        for (float& x : above.px)
            x += 1000.0f;
        EXPECT_EQ(firstDiff(run(v, mask, above, vekNormL1, form), mask, true), "");
    }
}

// Hole filling by erosion: the marker is the image's maximum inside and the image on the border, so every
// basin that no path at its level links to the border fills up to its rim. A rim broken only at a corner
// holds for 4-connectivity and leaks for 8. Then rings wider and taller than 10, one across the seam row,
// on both paths.
TEST_P(Reconstruct, HoleFilling) {
    const int v = variant();
    auto holes = [](const Img<int>& image) {
        Img<int> marker = image;
        for (int y = 1; y + 1 < image.h; ++y)
            for (int x = 1; x + 1 < image.w; ++x)
                marker.at(x, y) = 255;
        return Levels{image, marker};
    };
    auto rows = [](std::vector<std::vector<int>> r) {
        Img<int> a(int(r[0].size()), int(r.size()));
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x)
                a.at(x, y) = r[size_t(y)][size_t(x)];
        return a;
    };
    const Img<int> image = rows({{1, 1, 1, 1, 1, 1},
                                 {1, 5, 5, 5, 5, 1},
                                 {1, 5, 2, 2, 5, 1},
                                 {1, 5, 2, 2, 5, 1},
                                 {1, 5, 5, 5, 1, 1},
                                 {1, 1, 1, 1, 1, 1}});
    Img<int> filled = image;
    for (int y = 2; y <= 3; ++y)
        for (int x = 2; x <= 3; ++x)
            filled.at(x, y) = 5;
    const Levels L = holes(image);
    EXPECT_EQ(firstDiff(run(v, toImg<Vek8u>(L.mask), toImg<Vek8u>(L.marker), vekNormL1, {1, -1, true}),
                        toImg<Vek8u>(filled), true),
              "");
    EXPECT_EQ(firstDiff(run(v, toImg<Vek8u>(L.mask), toImg<Vek8u>(L.marker), vekNormInf, {1, -1, true}),
                        toImg<Vek8u>(image), true),
              "");
    EXPECT_EQ(firstDiff(run(v, toImg<Vek32f>(L.mask), toImg<Vek32f>(L.marker), vekNormL1, {1, -1, true}),
                        toImg<Vek32f>(filled), true),
              "");
    // Two rings of 80 on a floor of 10, basins of 30 and 50; the second crosses row 7, the seam of 14 rows.
    Img<int> big(24, 14, 10), bigFilled(24, 14, 10);
    const struct { int x0, y0, x1, y1, inside; } rings[] = {{2, 1, 9, 5, 30}, {12, 3, 21, 12, 50}};
    for (const auto& r : rings)
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const bool rim = x == r.x0 || x == r.x1 || y == r.y0 || y == r.y1;
                big.at(x, y) = rim ? 80 : r.inside;
                bigFilled.at(x, y) = 80;
            }
    const Levels B = holes(big);
    for (VekNorm norm : {vekNormInf, vekNormL1})
        for (Form form : {Form{1, -1, true}, Form{2, 0, true}}) {
            SCOPED_TRACE(testing::Message()
                         << (norm == vekNormInf ? "Inf" : "L1") << " threads " << form.threads);
            EXPECT_EQ(firstDiff(run(v, toImg<Vek8u>(B.mask), toImg<Vek8u>(B.marker), norm, form),
                                toImg<Vek8u>(bigFilled), true),
                      "");
            EXPECT_EQ(firstDiff(run(v, toImg<Vek32f>(B.mask), toImg<Vek32f>(B.marker), norm, form),
                                toImg<Vek32f>(bigFilled), true),
                      "");
        }
}

// Zeros of both signs, and NaNs in mask and marker, where the serial loop and the two-band form end on
// different bits.
Img<Vek32f> signedZerosAndNaN(int w, int h, std::mt19937& g, bool nan) {
    Img<Vek32f> a(w, h);
    const float vals[] = {0.0f, -0.0f, 0.0f, -0.0f, 1.5f, -2.0f, 3.0f, kNaN};
    std::uniform_int_distribution<int> d(0, nan ? 7 : 6);
    for (float& x : a.px)
        x = vals[d(g)];
    return a;
}

// Below a size threshold the serial loop runs, from it the two-band form, whatever the thread setting and
// whatever team the runtime grants (here one thread, nested in an active region): the bits, the status and
// the cycle count are the one-thread call's.
TEST_P(Reconstruct, FloatBitsDoNotDependOnTheThreads) {
    const int v = variant();
    std::mt19937 g(11);
    const int64_t never = INT64_MAX;
    // Each side of the library's own threshold (256 x 256), and an internal threshold met exactly or missed
    // by one pixel.
    const struct {
        int w, h;
        int64_t teamFrom;
    } cases[] = {{255, 256, -1}, {256, 256, -1}, {40, 30, 1200}, {40, 30, 1201}};
    for (bool erode : {false, true})
        for (const auto& c : cases) {
            const bool bands = c.teamFrom < 0 ? c.w * c.h >= 256 * 256 : c.w * c.h >= c.teamFrom;
            bool formsDiffer = false;
            for (bool nan : {false, true})
                for (VekNorm norm : {vekNormInf, vekNormL1}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.w << "x" << c.h << " from " << c.teamFrom << (nan ? " NaN" : "")
                                 << (norm == vekNormInf ? " Inf" : " L1") << (erode ? " erode" : ""));
                    const Img<Vek32f> mask = signedZerosAndNaN(c.w, c.h, g, nan);
                    const Img<Vek32f> marker = signedZerosAndNaN(c.w, c.h, g, nan);
                    int cycles1 = -1;
                    const Img<Vek32f> one = run(v, mask, marker, norm, {1, c.teamFrom, erode}, 0, &cycles1);
                    for (int n : standardThreadSettings()) {
                        SCOPED_TRACE(testing::Message() << "threads " << n);
                        int cycles = -2;
                        const Img<Vek32f> got =
                            run(v, mask, marker, norm, {n, c.teamFrom, erode}, 0, &cycles);
                        EXPECT_EQ(firstDiff(got, one, true), "");
                        if (c.teamFrom >= 0) {
                            EXPECT_EQ(cycles, cycles1);
                        }
                    }
                    const int levels = omp_get_max_active_levels();
                    omp_set_max_active_levels(1);
                    Img<Vek32f> nested;
                    int cyclesNested = -3;
#pragma omp parallel num_threads(2)
                    {
#pragma omp master
                        nested = run(v, mask, marker, norm, {2, c.teamFrom, erode}, 0, &cyclesNested);
                    }
                    omp_set_max_active_levels(levels);
                    EXPECT_EQ(firstDiff(nested, one, true), "") << "one-thread team";
                    if (c.teamFrom >= 0) {
                        EXPECT_EQ(cyclesNested, cycles1);
                    }
                    const Img<Vek32f> serial = run(v, mask, marker, norm, {1, never, erode});
                    if (bands) {
                        formsDiffer |= firstDiff(serial, one, true) != "";
                        EXPECT_EQ(firstDiff(run(v, mask, marker, norm, {2, 0, erode}), one, true), "");
                    } else {
                        EXPECT_EQ(firstDiff(serial, one, true), "") << "took the two-band form";
                    }
                }
            // The data tells the forms apart: the two-band form leaves other bits than the serial loop on
            // some of these images, so an image that qualifies has not taken the serial loop.
            if (bands) {
                EXPECT_TRUE(formsDiffer) << c.w << "x" << c.h << " took the serial loop";
            }
        }
}

TEST_P(Reconstruct, LoopTurnsToBothRunsPastNineTenths) {
    auto falls = VEK_VARIANTS(ownReconstructModeFalls)[variant()];
    EXPECT_FALSE(falls(9, 10));
    EXPECT_TRUE(falls(10, 10));
    EXPECT_TRUE(falls(10, 11));
    EXPECT_FALSE(falls(0, 0));
    EXPECT_TRUE(falls(900000001, 1000000000));
    EXPECT_FALSE(falls(900000000, 1000000000));
}

VEK_INSTANTIATE_VARIANTS(Reconstruct);

} // namespace

namespace {

// A few rows of mask and marker for one pass, with its flags and work rows.
template <class T> struct Rows {
    int w;
    std::vector<T> mask, marker, tmp, scratch;
    std::vector<Vek8u> flags;
    Rows(std::vector<std::vector<T>> maskRows, std::vector<std::vector<T>> markerRows, std::vector<Vek8u> f)
        : w(int(maskRows[0].size())), tmp(size_t(w)), scratch(size_t(w)), flags(std::move(f)) {
        for (auto& r : maskRows)
            mask.insert(mask.end(), r.begin(), r.end());
        for (auto& r : markerRows)
            marker.insert(marker.end(), r.begin(), r.end());
    }
    std::vector<T> row(int r) const { return {marker.begin() + r * w, marker.begin() + (r + 1) * w}; }
};

template <class T, class Check> int check(Check pass, Rows<T>& s, int from, int to, int mode) {
    return pass(s.mask.data() + from * s.w, s.w, s.marker.data() + from * s.w, s.w, s.w, from, to, mode,
                s.flags.data(), s.tmp.data(), s.scratch.data());
}

using R8 = std::vector<Vek8u>;

// The 32 passes of one variant, by direction (0 dilating, 1 eroding), kind and norm slot (0 L1, 1 Inf).
template <class T> struct PassFns {
    using Pass = void (*)(const T*, int, T*, int, int, int, int, int, T*);
    using Check = int (*)(const T*, int, T*, int, int, int, int, int, Vek8u*, T*, T*);
    Pass down[2][2], up[2][2];
    Check downCheck[2][2], upCheck[2][2];
};
#define VEK_PASS_PAIR(Way, Kind, T)                                                                          \
    { VEK_VARIANTS(own##Way##Kind##_##T##_C1R)[v], VEK_VARIANTS(own##Way##Kind##_##T##_C1RInf)[v] }
#define VEK_PASS_FNS(T)                                                                                      \
    PassFns<Vek##T> {                                                                                        \
        {VEK_PASS_PAIR(Dilate, Down, T), VEK_PASS_PAIR(Erode, Down, T)},                                     \
            {VEK_PASS_PAIR(Dilate, Up, T), VEK_PASS_PAIR(Erode, Up, T)},                                     \
            {VEK_PASS_PAIR(Dilate, DownCheck, T), VEK_PASS_PAIR(Erode, DownCheck, T)}, {                     \
            VEK_PASS_PAIR(Dilate, UpCheck, T), VEK_PASS_PAIR(Erode, UpCheck, T)                              \
        }                                                                                                    \
    }
template <class T> PassFns<T> passFns(int v) {
    if constexpr (std::is_same_v<T, Vek8u>)
        return VEK_PASS_FNS(8u);
    else
        return VEK_PASS_FNS(32f);
}
#undef VEK_PASS_FNS
#undef VEK_PASS_PAIR

class ReconstructPasses : public VariantTest {
  protected:
    VekDilateCheck_8u down() const { return VEK_VARIANTS(ownDilateDownCheck_8u_C1R)[variant()]; }
    VekDilateCheck_8u up() const { return VEK_VARIANTS(ownDilateUpCheck_8u_C1R)[variant()]; }
};

TEST_P(ReconstructPasses, CheckingPassDirectionsAndModes) {
    const R8 full(8, 200), zero(8, 0), seed{0, 0, 0, 100, 0, 0, 0, 0};
    // No flag set: nothing visited, nothing written, although every row lies above its mask.
    {
        Rows<Vek8u> s({R8(8, 1), R8(8, 1), R8(8, 1)}, {full, full, full}, {0, 0, 0});
        EXPECT_EQ(check(down(), s, 0, 3, 2), 0);
        EXPECT_EQ(s.row(1), full);
        EXPECT_EQ(s.flags, (R8{0, 0, 0}));
    }
    // passMode above 0: one run in the pass's own direction, so a value travels only right going down,
    // only left going up. At 0 and below both runs, and a row changed by both counts once.
    {
        Rows<Vek8u> s({full, full}, {seed, zero}, {0, 1});
        EXPECT_EQ(check(down(), s, 0, 2, 2), 1);
        EXPECT_EQ(s.row(1), (R8{0, 0, 0, 100, 100, 100, 100, 100}));
        EXPECT_EQ(s.flags, (R8{1, 1}));
    }
    {
        Rows<Vek8u> s({full, full}, {zero, seed}, {1, 0});
        EXPECT_EQ(check(up(), s, 1, -1, 2), 1);
        EXPECT_EQ(s.row(0), (R8{100, 100, 100, 100, 0, 0, 0, 0}));
        EXPECT_EQ(s.flags, (R8{1, 1}));
    }
    for (int mode : {0, -2, -1}) {
        Rows<Vek8u> s({full, full}, {seed, zero}, {0, 1});
        EXPECT_EQ(check(down(), s, mode & 1 ? 1 : 0, 2, mode), 1) << mode;
        EXPECT_EQ(s.row(1), R8(8, 100)) << mode;
    }
}

TEST_P(ReconstructPasses, StartRowByMode) {
    const R8 m(4, 50), over(4, 90), low(4, 10);
    // 0: the start row gets its run whatever its flag; the change marks its flag but is neither counted
    // nor carried, so an unflagged next row (above its mask too) is not visited.
    {
        Rows<Vek8u> s({m, m}, {over, over}, {0, 0});
        EXPECT_EQ(check(down(), s, 0, 2, 0), 0);
        EXPECT_EQ(s.row(0), m);
        EXPECT_EQ(s.row(1), over);
        EXPECT_EQ(s.flags, (R8{1, 0}));
    }
    // 2: a flagged start row is counted and carried.
    {
        Rows<Vek8u> s({m, m}, {over, over}, {1, 0});
        EXPECT_EQ(check(down(), s, 0, 2, 2), 2);
        EXPECT_EQ(s.row(1), m);
    }
    // -2: the start row is left alone, but a change of the next row flags it.
    {
        Rows<Vek8u> s({m, m}, {over, low}, {0, 1});
        s.marker[4] = 60;
        EXPECT_EQ(check(down(), s, 0, 2, -2), 1);
        EXPECT_EQ(s.row(0), over);
        EXPECT_EQ(s.flags, (R8{1, 1}));
    }
    // Odd: the start row is an ordinary row whose neighbour lies before the range; its change marks that
    // neighbour's flag. Unflagged, it is skipped; an empty range returns at once.
    {
        Rows<Vek8u> s({m, m, m}, {R8{40, 0, 0, 0}, low, low}, {0, 1, 0});
        EXPECT_EQ(check(down(), s, 1, 3, 1), 2);
        EXPECT_EQ(s.row(1), (R8{40, 40, 40, 40}));
        EXPECT_EQ(s.row(2), (R8{40, 40, 40, 40}));
        EXPECT_EQ(s.flags, (R8{1, 1, 1}));
        s.flags = {0, 0, 0};
        EXPECT_EQ(check(up(), s, 1, -1, -1), 0);
        EXPECT_EQ(s.row(1), (R8{40, 40, 40, 40}));
        EXPECT_EQ(check(up(), s, 1, 1, -1), 0);
        EXPECT_EQ(s.flags, (R8{0, 0, 0}));
    }
    // A visited row that does not change clears its flag and does not carry.
    {
        Rows<Vek8u> s({m, m, m}, {low, low, over}, {0, 1, 0});
        EXPECT_EQ(check(down(), s, 0, 3, 2), 0);
        EXPECT_EQ(s.flags, (R8{0, 0, 0}));
        EXPECT_EQ(s.row(2), over);
    }
}

// The checking passes OR a change into the flags of the start row at passMode 0 and of the row they came
// from, keeping any nonzero value those held; every checking pass, one-pixel rows (mask 10, marker 20 on
// the middle row, which changes; an Up pass mirrors the rows, an eroding pass the values).
template <class T> void flagsAreOred(int v) {
    const PassFns<T> fns = passFns<T>(v);
    using Check = typename PassFns<T>::Check;
    std::vector<std::pair<Check, int>> passes; // pass, vertical direction; the eroding passes last
    for (int erode = 0; erode < 2; ++erode)
        for (int inf = 0; inf < 2; ++inf) {
            passes.push_back({fns.downCheck[erode][inf], 1});
            passes.push_back({fns.upCheck[erode][inf], -1});
        }
    const struct {
        int mode;
        R8 flags, want; // in the Down pass's row order
        int count;
    } cases[] = {{0, {0, 255, 0}, {0, 255, 0}, 0},
                 {0, {0, 6, 0}, {0, 7, 0}, 0},
                 {1, {2, 1, 0}, {3, 1, 0}, 1},
                 {-1, {254, 1, 0}, {255, 1, 0}, 1}};
    for (size_t p = 0; p < passes.size(); ++p)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "pass " << p << " passMode " << c.mode);
            const int dir = passes[p].second;
            // The eroding passes (the last four) on 255 - x.
            const bool erode = p >= 4;
            const T lo = T(erode ? 245 : 10), m0 = T(erode ? 255 : 0), m1 = T(erode ? 235 : 20);
            T mask[3] = {lo, lo, lo}, mark[3] = {m0, m1, m0}, tmp[1], scr[1];
            R8 flags = c.flags, want = c.want;
            if (dir < 0) std::reverse(flags.begin(), flags.end()), std::reverse(want.begin(), want.end());
            EXPECT_EQ(
                passes[p].first(mask + 1, 1, mark + 1, 1, 1, 1, 1 + dir, c.mode, flags.data(), tmp, scr),
                c.count);
            EXPECT_EQ(flags, want);
            EXPECT_EQ(mark[1], lo);
        }
}

TEST_P(ReconstructPasses, ChangesAreOredIntoFlags) {
    flagsAreOred<Vek8u>(variant());
    flagsAreOred<Vek32f>(variant());
}

TEST_P(ReconstructPasses, PlainPassSweepsALoneStartRowEvenWithAnEmptyRange) {
    R8 mask{50, 200, 200, 200}, marker{0, 100, 0, 0}, scratch(4);
    VEK_VARIANTS(ownDilateDown_8u_C1RInf)
    [variant()](mask.data(), 4, marker.data(), 4, 4, 0, 0, 1, scratch.data());
    EXPECT_EQ(marker, (R8{50, 100, 100, 100}));
    marker = {0, 100, 0, 0};
    VEK_VARIANTS(ownDilateUp_8u_C1R)[variant()](mask.data(), 4, marker.data(), 4, 4, 0, 0, 1, scratch.data());
    EXPECT_EQ(marker, (R8{50, 100, 100, 100}));
}

// 32f change test and running step on the start row's own run (passMode 2, flagged).
TEST_P(ReconstructPasses, FloatChangeTestAndRunningStep) {
    auto down = VEK_VARIANTS(ownDilateDownCheck_32f_C1R)[variant()];
    auto one = [&](std::vector<float> mask, std::vector<float> marker, int& count) {
        Rows<float> s({mask}, {marker}, {1});
        count = check(down, s, 0, 1, 2);
        EXPECT_EQ(int(s.flags[0]), count);
        return s.row(0);
    };
    auto bits = [](const std::vector<float>& v) {
        std::vector<uint32_t> b;
        for (float f : v)
            b.push_back(bitsOf(f));
        return b;
    };
    int n = 0;
    // -0 and +0 are equal: no store of one over the other is a change, and equal values keep the running
    // value's bits (the first element's -0 runs on), the mask's equal +0 does not clip it.
    EXPECT_EQ(bits(one({0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f}, n)), bits({-0.0f, -0.0f, -0.0f}));
    EXPECT_EQ(n, 0);
    // A NaN mask element never clips: it takes the larger of candidate and running value.
    EXPECT_EQ(one({10.0f, kNaN, 3.0f}, {1.0f, 5.0f, 2.0f}, n), (std::vector<float>{1.0f, 5.0f, 3.0f}));
    EXPECT_EQ(n, 1);
    // A NaN elsewhere is replaced by the running value; a NaN first element turns the row NaN, a change.
    EXPECT_EQ(one({10.0f, 10.0f, 10.0f}, {1.0f, kNaN, 0.5f}, n), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(n, 1);
    const std::vector<float> nanRow = one({10.0f, 10.0f, 10.0f}, {kNaN, 1.0f, 2.0f}, n);
    EXPECT_EQ(n, 1);
    for (float f : nanRow)
        EXPECT_TRUE(std::isnan(f));
    // A row that is NaN before and after has not changed: not counted, flag cleared.
    one({10.0f, 10.0f, 10.0f}, nanRow, n);
    EXPECT_EQ(n, 0);
}

// Which operand the 32f maximum of a checking pass keeps decides what a neighbour's NaN or -0 does: the
// neighbour's in mx, the row's own from m7 on.
TEST_P(ReconstructPasses, FloatNeighbourOperandByVariant) {
    const bool mx = variant() == 0;
    // The eroding pass on the negated images: the same operand wins.
    for (int erode = 0; erode < 2; ++erode) {
        SCOPED_TRACE(erode ? "erode" : "dilate");
        auto down = passFns<float>(variant()).downCheck[erode][0];
        const float sg = erode ? -1.0f : 1.0f;
        {
            Rows<float> s({{sg, sg}, {sg, sg}}, {{-0.0f, -0.0f}, {0.0f, 0.0f}}, {0, 1});
            EXPECT_EQ(check(down, s, 0, 2, 2), 0);
            for (float f : s.row(1))
                EXPECT_EQ(std::signbit(f), mx);
        }
        {
            Rows<float> s({{5 * sg, 5 * sg}, {5 * sg, 5 * sg}}, {{kNaN, kNaN}, {sg, 2 * sg}}, {0, 1});
            EXPECT_EQ(check(down, s, 0, 2, 2), mx ? 1 : 0);
            EXPECT_EQ(std::isnan(s.row(1)[1]), mx);
        }
    }
}

// The layout in the caller's buffer: rows from the first 32-byte boundary, then the reserved byte, which is
// never written, and the flags, which end holding 0 or 1; nothing before or after them is touched.
TEST_P(ReconstructPasses, BufferLayout) {
    const int v = variant();
    for (auto [w, h] : {std::pair{5, 3}, std::pair{33, 20}, std::pair{64, 64}})
        for (int off : {0, 1, 17, 31}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " offset " << off);
            const int size = querySize<Vek8u>(w, h);
            std::vector<Vek8u> mem(size_t(size) + 64 + 32, 0xC3);
            Vek8u* aligned = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
            Vek8u* pBuffer = aligned + 32 + off;
            const size_t lead = (32 - size_t(off)) % 32, stride = (size_t(w) + 31) / 32 * 32;
            Vek8u* flags = pBuffer + lead + 4 * stride + 1;
            std::mt19937 g(w + off);
            const Img<int> mask = noise(w, h, g, 0, 255), marker = noise(w, h, g, 0, 255);
            std::vector<Vek8u> m(mask.px.begin(), mask.px.end()), k(marker.px.begin(), marker.px.end());
            ScopedThreads one(1);
            // The eroding form lays the buffer out alike; it runs first, so the flags are the dilating one's.
            ASSERT_EQ(Api<Vek8u>::entries(true)[v](m.data(), w, k.data(), w, {w, h}, pBuffer, vekNormInf),
                      vekStsNoErr);
            ASSERT_EQ(Api<Vek8u>::entries()[v](m.data(), w, k.data(), w, {w, h}, pBuffer, vekNormInf),
                      vekStsNoErr);
            EXPECT_EQ(flags[-1], 0xC3) << "reserved byte written";
            for (int r = 0; r < h; ++r)
                EXPECT_LE(flags[r], 1) << "flag " << r;
            for (Vek8u* p = mem.data(); p < pBuffer + lead; ++p)
                ASSERT_EQ(*p, 0xC3) << "lead-in written at " << (p - pBuffer);
            for (Vek8u* p = flags + h; p < mem.data() + mem.size(); ++p)
                ASSERT_EQ(*p, 0xC3) << "written past the flags at " << (p - flags - h);
        }
}

// The 32f runs against the steps taken one by one, bit for bit, on rows where NaN, -0, +0 and infinities
// fall into some blocks and not others: the pass's own row runs both ways and from the neighbour's
// maximum, whose operand on ties and NaN is the build's (the neighbour's in mx, the row's from m7 on).
TEST_P(ReconstructPasses, FloatRunsMatchTheStepsBitForBit) {
    const bool mx = variant() == 0;
    const PassFns<float> fns = passFns<float>(variant());
    for (int erode = 0; erode < 2; ++erode) {
        // Erosion: the candidate wins when strictly less, the mask bounds when strictly greater.
        auto step = [erode](float v, float c, float m) {
            const float t = erode ? (c < v ? c : v) : (c > v ? c : v);
            return (erode ? m > t : m < t) ? m : t;
        };
        auto run = [&](const std::vector<float>& c, std::vector<float>& r, const std::vector<float>& m,
                       bool right) {
            const int w = int(r.size());
            float v = right ? c[0] : c[w - 1];
            bool changed = false;
            for (int k = 0; k < w; ++k) {
                const int i = right ? k : w - 1 - k;
                const float nv = step(v, c[i], m[i]);
                changed |= nv != r[i] && !(std::isnan(nv) && std::isnan(r[i]));
                r[i] = nv;
                v = nv;
            }
            return changed;
        };
        auto max2 = [&](const std::vector<float>& n, const std::vector<float>& r) {
            std::vector<float> t(r.size());
            for (size_t i = 0; i < r.size(); ++i)
                t[i] = erode ? (mx ? (r[i] < n[i] ? r[i] : n[i]) : (n[i] < r[i] ? n[i] : r[i]))
                             : (mx ? (r[i] > n[i] ? r[i] : n[i]) : (n[i] > r[i] ? n[i] : r[i]));
            return t;
        };
        auto bits = [](const std::vector<float>& v) {
            std::vector<uint32_t> b;
            for (float f : v)
                b.push_back(bitsOf(f));
            return b;
        };
        const float special[] = {0.0f, -0.0f, kNaN, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
        std::mt19937 g(21);
        std::uniform_int_distribution<int> pick(0, 99), num(-40, 40);
        auto sample = [&] {
            const int p = pick(g);
            if (p < 12) return special[p % 5];
            const int k = num(g);
            return k == 0 ? 0.5f : float(k) * 0.25f;
        };
        for (int w : {4, 5, 7, 8, 9, 16, 33, 100})
            for (int rep = 0; rep < 30; ++rep) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << " case " << rep << (erode ? " erode" : ""));
                std::vector<float> m0(w), m1(w), r0(w), r1(w);
                for (int i = 0; i < w; ++i) {
                    m0[i] = sample(), m1[i] = sample(), r0[i] = sample(), r1[i] = sample();
                }
                // Downward, passMode 0: row 0 runs right along itself; row 1 runs right from the maximum,
                // then left along itself.
                {
                    Rows<float> s({m0, m1}, {r0, r1}, {1, 1});
                    std::vector<float> e0 = r0, e1 = r1;
                    run(e0, e0, m0, true);
                    const std::vector<float> t = max2(e0, e1);
                    bool ch = run(t, e1, m1, true);
                    ch |= run(e1, e1, m1, false);
                    EXPECT_EQ(check(fns.downCheck[erode][0], s, 0, 2, 0), ch ? 1 : 0);
                    EXPECT_EQ(bits(s.row(0)), bits(e0));
                    EXPECT_EQ(bits(s.row(1)), bits(e1));
                }
                // Upward, passMode 2: row 1 runs left along itself; row 0 runs left from the maximum.
                {
                    Rows<float> s({m0, m1}, {r0, r1}, {1, 1});
                    std::vector<float> e0 = r0, e1 = r1;
                    const bool ch1 = run(e1, e1, m1, false);
                    const bool ch0 = run(max2(e1, e0), e0, m0, false);
                    EXPECT_EQ(check(fns.upCheck[erode][0], s, 1, -1, 2), int(ch0) + int(ch1));
                    EXPECT_EQ(bits(s.row(0)), bits(e0));
                    EXPECT_EQ(bits(s.row(1)), bits(e1));
                }
            }
    }
}

// The passes plainly, from the rule, on a whole image of rows w elements apart: the contribution of the
// neighbour row (itself, or its extremum over columns i - 1 .. i + 1), the running step, one or two runs,
// the start row by passMode, the flags set for a visited row and ORed into the row the pass came from.
// Numbers only, no zeros: which operand wins a tie does not show.
template <class T> struct RefPass {
    bool erode, inf;
    int w;
    std::vector<T>& mask;
    std::vector<T>& marker;
    T ext(T a, T b) const { return erode ? std::min(a, b) : std::max(a, b); }
    T step(T v, T c, T m) const { return erode ? std::max(std::min(v, c), m) : std::min(std::max(v, c), m); }
    T* rowOf(int r) { return marker.data() + size_t(r) * w; }
    bool run(std::vector<T> c, int r, bool right) {
        T* x = rowOf(r);
        const T* m = mask.data() + size_t(r) * w;
        T v = c[right ? 0 : w - 1];
        bool changed = false;
        for (int k = 0; k < w; ++k) {
            const int i = right ? k : w - 1 - k;
            v = step(v, c[i], m[i]);
            changed |= v != x[i];
            x[i] = v;
        }
        return changed;
    }
    std::vector<T> own(int r) { return {rowOf(r), rowOf(r) + w}; }
    // ext(contribution of row nb, row r).
    std::vector<T> merged(int nb, int r) {
        std::vector<T> out(static_cast<size_t>(w));
        for (int i = 0; i < w; ++i) {
            T n = rowOf(nb)[i];
            if (inf) {
                if (i > 0) n = ext(n, rowOf(nb)[i - 1]);
                if (i + 1 < w) n = ext(n, rowOf(nb)[i + 1]);
            }
            out[i] = ext(n, rowOf(r)[i]);
        }
        return out;
    }
    static bool inRange(int r, int to, int dir) { return dir > 0 ? r < to : r > to; }
    void plain(int from, int to, int dir, int alone) {
        int r = from;
        if (alone) {
            run(own(r), r, true);
            run(own(r), r, false);
            r += dir;
        }
        for (; inRange(r, to, dir); r += dir) {
            const std::vector<T> t = merged(r - dir, r);
            std::copy(t.begin(), t.end(), rowOf(r));
            run(own(r), r, true);
            run(own(r), r, false);
        }
    }
    int check(int from, int to, int dir, int mode, std::vector<Vek8u>& flags) {
        int count = 0, r = from;
        bool carry = false;
        if (mode % 2 == 0) {
            if (mode > 0 && flags[r]) {
                const bool ch = run(own(r), r, dir > 0);
                flags[r] = ch;
                count = ch;
                carry = ch;
            } else if (mode == 0) {
                flags[r] |= run(own(r), r, dir > 0);
            }
            r += dir;
        }
        for (; inRange(r, to, dir); r += dir) {
            if (!carry && !flags[r]) continue;
            const std::vector<T> t = merged(r - dir, r);
            bool ch;
            if (mode > 0) {
                ch = run(t, r, dir > 0);
            } else {
                ch = run(t, r, true);
                ch |= run(own(r), r, false);
            }
            flags[r] = ch;
            flags[r - dir] |= ch;
            count += ch;
            carry = ch;
        }
        return count;
    }
};

// Every pass of every kind, norm and direction against the plain rule: random images of 6 rows (levels, or
// a marker near its mask so that some rows stay unchanged), every start and end row the pass may take, the
// modes of both loops, flags of 0, 1 and other nonzero values.
template <class T> void passesFollowTheRule(int v) {
    const PassFns<T> fns = passFns<T>(v);
    const int H = 6;
    std::mt19937 g(17 + v);
    std::uniform_int_distribution<int> lv(0, 255), near(-3, 3), pick(0, 5);
    const Vek8u flagValues[] = {0, 0, 1, 1, 2, 255};
    for (int w : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 40})
        for (int rep = 0; rep < 6; ++rep) {
            std::vector<T> mask(size_t(w) * H), marker(mask.size());
            for (size_t i = 0; i < mask.size(); ++i) {
                const int m = lv(g);
                mask[i] = level<T>(m);
                marker[i] = level<T>(rep % 2 ? std::clamp(m + near(g), 0, 255) : lv(g));
            }
            std::vector<Vek8u> flags0(H);
            for (Vek8u& f : flags0)
                f = flagValues[pick(g)];
            for (int erode = 0; erode < 2; ++erode)
                for (int inf = 0; inf < 2; ++inf)
                    for (int dir : {1, -1})
                        for (int from = 0; from < H; ++from)
                            for (int to = -1; to <= H; ++to) {
                                const int n = dir > 0 ? to - from : from - to;
                                if (n < 0 || (dir > 0 ? to == -1 : to == H)) continue;
                                // The row before the start row, read when the start row takes from it.
                                const bool hasBefore = dir > 0 ? from > 0 : from < H - 1;
                                SCOPED_TRACE(testing::Message()
                                             << "width " << w << " case " << rep
                                             << (erode ? " erode" : " dilate") << (inf ? " Inf" : " L1")
                                             << (dir > 0 ? " down" : " up") << " rows " << from << " to "
                                             << to);
                                const T* m = mask.data() + size_t(from) * w;
                                std::vector<T> tmp(static_cast<size_t>(w)), scratch(static_cast<size_t>(w));
                                for (int alone : {1, 0}) {
                                    if (alone ? n == 0 : !hasBefore) continue;
                                    std::vector<T> got = marker, want = marker;
                                    RefPass<T>{erode != 0, inf != 0, w, mask, want}.plain(from, to, dir,
                                                                                          alone);
                                    (dir > 0 ? fns.down
                                             : fns.up)[erode][inf](m, w, got.data() + size_t(from) * w, w, w,
                                                                   from, to, alone, scratch.data());
                                    EXPECT_TRUE(got == want) << "plain, firstRowAlone " << alone;
                                }
                                if (n == 0) continue;
                                for (int mode : {2, 0, -2, 1, -1, 3}) {
                                    if (mode % 2 != 0 && !hasBefore) continue;
                                    std::vector<T> got = marker, want = marker;
                                    std::vector<Vek8u> fg = flags0, fw = flags0;
                                    const int c = RefPass<T>{erode != 0, inf != 0, w, mask, want}.check(
                                        from, to, dir, mode, fw);
                                    EXPECT_EQ((dir > 0 ? fns.downCheck : fns.upCheck)[erode][inf](
                                                  m, w, got.data() + size_t(from) * w, w, w, from, to, mode,
                                                  fg.data(), tmp.data(), scratch.data()),
                                              c)
                                        << "passMode " << mode;
                                    EXPECT_TRUE(got == want) << "passMode " << mode;
                                    EXPECT_EQ(fg, fw) << "passMode " << mode;
                                }
                                if (::testing::Test::HasFailure()) return;
                            }
        }
}

TEST_P(ReconstructPasses, EveryPassFollowsTheRule8u) {
    passesFollowTheRule<Vek8u>(variant());
}
TEST_P(ReconstructPasses, EveryPassFollowsTheRule32f) {
    passesFollowTheRule<Vek32f>(variant());
}

// 8u: an eroding pass given 255 - mask and 255 - marker leaves 255 - what the dilating pass leaves, with the
// same flags and count, bit for bit, on noise, plateaus and markers near the mask; and the tables hold the
// named passes, L1 in slot 0.
TEST_P(ReconstructPasses, ErodingPassesAreTheDilatingOnesMirrored8u) {
    const int v = variant();
    const PassFns<Vek8u> fns = passFns<Vek8u>(v);
    const int H = 5;
    std::mt19937 g(31 + v);
    std::uniform_int_distribution<int> lv(0, 255), small(0, 2), near(-2, 2), fl(0, 2);
    auto flip = [](std::vector<Vek8u> a) {
        for (Vek8u& x : a)
            x = Vek8u(255 - x);
        return a;
    };
    for (int w : {1, 3, 4, 6, 15, 16, 17, 32, 47, 64})
        for (int rep = 0; rep < 9; ++rep) {
            std::vector<Vek8u> mask(size_t(w) * H), marker(mask.size()), flags(H);
            for (size_t i = 0; i < mask.size(); ++i) {
                mask[i] = Vek8u(rep % 3 == 1 ? small(g) * 127 : lv(g));
                marker[i] = Vek8u(rep % 3 == 2 ? std::clamp(mask[i] + near(g), 0, 255)
                                               : (rep % 3 == 1 ? small(g) * 127 : lv(g)));
            }
            for (Vek8u& f : flags)
                f = Vek8u(fl(g));
            const std::vector<Vek8u> dmask = flip(mask);
            for (int inf = 0; inf < 2; ++inf) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << " case " << rep << (inf ? " Inf" : " L1"));
                std::vector<Vek8u> a = marker, b = flip(marker), tmp(static_cast<size_t>(w)),
                                   scratch(static_cast<size_t>(w));
                fns.down[0][inf](mask.data(), w, a.data(), w, w, 0, H, 1, scratch.data());
                fns.down[1][inf](dmask.data(), w, b.data(), w, w, 0, H, 1, scratch.data());
                EXPECT_TRUE(flip(b) == a) << "Down";
                fns.up[0][inf](mask.data() + 3 * w, w, a.data() + 3 * w, w, w, 3, -1, 0, scratch.data());
                fns.up[1][inf](dmask.data() + 3 * w, w, b.data() + 3 * w, w, w, 3, -1, 0, scratch.data());
                EXPECT_TRUE(flip(b) == a) << "Up";
                for (int mode : {2, 0, -2, 1, -1}) {
                    std::vector<Vek8u> fa = flags, fb = flags, ca = marker, cb = flip(marker);
                    const int from = mode % 2 ? 1 : 0;
                    const int na =
                        fns.downCheck[0][inf](mask.data() + from * w, w, ca.data() + from * w, w, w, from, H,
                                              mode, fa.data(), tmp.data(), scratch.data());
                    const int nb =
                        fns.downCheck[1][inf](dmask.data() + from * w, w, cb.data() + from * w, w, w, from, H,
                                              mode, fb.data(), tmp.data(), scratch.data());
                    EXPECT_EQ(na, nb) << "DownCheck " << mode;
                    EXPECT_TRUE(flip(cb) == ca && fa == fb) << "DownCheck " << mode;
                    const int top = mode % 2 ? H - 2 : H - 1;
                    const int ua = fns.upCheck[0][inf](mask.data() + top * w, w, ca.data() + top * w, w, w,
                                                       top, -1, mode, fa.data(), tmp.data(), scratch.data());
                    const int ub = fns.upCheck[1][inf](dmask.data() + top * w, w, cb.data() + top * w, w, w,
                                                       top, -1, mode, fb.data(), tmp.data(), scratch.data());
                    EXPECT_EQ(ua, ub) << "UpCheck " << mode;
                    EXPECT_TRUE(flip(cb) == ca && fa == fb) << "UpCheck " << mode;
                }
            }
        }
        // Tables decay to their first entry; slot 0 is L1.
#define VEK_TABLE(name)                                                                                      \
    (std::array<decltype(&mx_##name[0]), kVariants>{mx_##name, m7_##name, u8_##name, y8_##name, a2_##name}[v])
    const PassFns<Vek32f> f32 = passFns<Vek32f>(v);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(VEK_TABLE(tabErodeDown_8u_C1R)[s], fns.down[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeUp_8u_C1R)[s], fns.up[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeDownCheck_8u_C1R)[s], fns.downCheck[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeUpCheck_8u_C1R)[s], fns.upCheck[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeDown_32f_C1R)[s], f32.down[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeUp_32f_C1R)[s], f32.up[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeDownCheck_32f_C1R)[s], f32.downCheck[1][s]);
        EXPECT_EQ(VEK_TABLE(tabErodeUpCheck_32f_C1R)[s], f32.upCheck[1][s]);
    }
#undef VEK_TABLE
}

VEK_INSTANTIATE_VARIANTS(ReconstructPasses);

// NaN anywhere in mask or marker: the loop ends on every path, and every number it leaves lies at or below
// a numeric mask (by erosion at or above it).
TEST(ReconstructNaN, LoopEnds) {
    std::mt19937 g(9);
    for (auto [w, h] :
         {std::pair{1, 9}, std::pair{7, 1}, std::pair{13, 12}, std::pair{40, 33}, std::pair{150, 130}})
        for (int density : {50, 8, 2})
            for (VekNorm norm : {vekNormInf, vekNormL1})
                for (bool erode : {false, true}) {
                    Img<float> mask = toImg<float>(smooth(noise(w, h, g, 0, 255)));
                    Img<float> marker = toImg<float>(noise(w, h, g, erode ? 135 : 0, erode ? 255 : 120));
                    std::uniform_int_distribution<int> p(0, density);
                    for (size_t i = 0; i < mask.px.size(); ++i) {
                        if (p(g) == 0) mask.px[i] = kNaN;
                        if (p(g) == 0) marker.px[i] = kNaN;
                    }
                    // A NaN at the start of the first row, where a running value begins.
                    marker.px[0] = kNaN;
                    for (int v : runnableVariants())
                        for (const Form& form : formsFor(w, h, false, erode)) {
                            SCOPED_TRACE(testing::Message()
                                         << kVariantNames[v] << " " << w << "x" << h << " threads "
                                         << form.threads << (erode ? " erode" : ""));
                            const Img<float> got = run(v, mask, marker, norm, form);
                            for (size_t i = 0; i < got.px.size(); ++i)
                                if (!std::isnan(got.px[i]) && !std::isnan(mask.px[i])) {
                                    if (erode)
                                        EXPECT_GE(got.px[i], mask.px[i]);
                                    else
                                        EXPECT_LE(got.px[i], mask.px[i]);
                                }
                        }
                }
}

} // namespace
