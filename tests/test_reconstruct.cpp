// Reconstruction by dilation (8u, 32f; 4- and 8-connected) in every variant: the size queries, the argument
// checks, the result against a brute-force geodesic reconstruction on random and adversarial images, the
// serial loop against the two-band form at several thread settings, the caller's buffer at the queried size
// before an inaccessible page, the row passes' modes and flags, and the end of the loop on NaN input.
#include "common/guarded.h"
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
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace vektest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class T> using Entry = VekStatus (*)(const T*, int, T*, int, VekImageSize, Vek8u*, VekNorm);
template <class T>
using OwnEntry = VekStatus (*)(const T*, int, T*, int, VekImageSize, Vek8u*, VekNorm, int64_t);
using Query = VekStatus (*)(VekImageSize, int*);

template <class T> struct Api;
template <> struct Api<Vek8u> {
    static std::array<Entry<Vek8u>, 4> entries() { return VEK_VARIANTS(vekiMorphReconstructDilate_8u_C1IR); }
    static std::array<OwnEntry<Vek8u>, 4> own() { return VEK_VARIANTS(ownMorphReconstructDilate_8u_C1IR); }
    static std::array<Query, 4> query() { return VEK_VARIANTS(vekiMorphReconstructGetBufferSize_8u_C1); }
};
template <> struct Api<Vek32f> {
    static std::array<Entry<Vek32f>, 4> entries() {
        return VEK_VARIANTS(vekiMorphReconstructDilate_32f_C1IR);
    }
    static std::array<OwnEntry<Vek32f>, 4> own() { return VEK_VARIANTS(ownMorphReconstructDilate_32f_C1IR); }
    static std::array<Query, 4> query() { return VEK_VARIANTS(vekiMorphReconstructGetBufferSize_32f_C1); }
};

inline uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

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
// lowered to the mask" over the whole image until nothing changes. Numbers only (no NaN).
template <class T> Img<T> bruteForce(const Img<T>& mask, Img<T> mk, bool inf) {
    for (size_t i = 0; i < mk.px.size(); ++i)
        mk.px[i] = std::min(mk.px[i], mask.px[i]);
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
                        v = std::max(v, mk.at(xx, yy));
                    }
                v = std::min(v, mask.at(x, y));
                if (v != mk.at(x, y)) changed = true;
                next.at(x, y) = v;
            }
        mk = next;
    }
    return mk;
}

// The same image by a flood for large inputs: a pixel ends at the widest path from any marker value to it,
// found by growing from the highest values first.
template <class T> Img<T> flood(const Img<T>& mask, Img<T> mk, bool inf) {
    using Item = std::pair<T, size_t>;
    std::priority_queue<Item> q;
    for (size_t i = 0; i < mk.px.size(); ++i) {
        mk.px[i] = std::min(mk.px[i], mask.px[i]);
        q.push({mk.px[i], i});
    }
    while (!q.empty()) {
        const auto [v, i] = q.top();
        q.pop();
        if (v < mk.px[i]) continue;
        const int x = int(i % mk.w), y = int(i / mk.w);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!inf && dx != 0 && dy != 0)) continue;
                const int xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= mk.w || yy >= mk.h) continue;
                const size_t j = size_t(yy) * mk.w + xx;
                const T c = std::min(v, mask.px[j]);
                if (c > mk.px[j]) {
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
// otherwise hang the suite.
class Watchdog {
  public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> lock(m_);
              if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "reconstruction did not end within %d s\n", seconds);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// How a call is made: through the variant entry (the library's own team threshold) or through the internal
// entry that opens the team from teamFrom pixels on.
struct Form {
    int threads;
    int64_t teamFrom; // -1: the variant entry
};

// One reconstruction in variant v: both images guarded with canaries (padded steps when pad), the buffer of
// exactly the queried size ending before an inaccessible page.
template <class T>
Img<T> run(int v, const Img<T>& mask, const Img<T>& marker, VekNorm norm, Form form, int pad = 0) {
    const int w = mask.w, h = mask.h;
    const int step = (w + pad) * int(sizeof(T));
    GuardedImage<T> gm(w, h, step, 1), gk(w, h, step, 1);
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
        st = form.teamFrom < 0
                 ? Api<T>::entries()[v](gm.origin(), gm.step(), gk.origin(), gk.step(), {w, h}, pBuffer, norm)
                 : Api<T>::own()[v](gm.origin(), gm.step(), gk.origin(), gk.step(), {w, h}, pBuffer, norm,
                                    form.teamFrom);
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
// threads and the entry at the default setting.
std::vector<Form> formsFor(int w, int h) {
    std::vector<Form> f{{1, -1}};
    if (w > 10 && h > 10) {
        f.push_back({2, 0});
        f.push_back({std::min(omp_get_num_procs(), omp_get_max_threads()), -1});
    }
    return f;
}

template <class T> void checkCase(const Levels& L, VekNorm norm, bool useFlood, int pad) {
    const Img<T> mask = toImg<T>(L.mask), marker = toImg<T>(L.marker);
    const bool inf = norm == vekNormInf;
    const Img<T> want = useFlood ? flood(mask, marker, inf) : bruteForce(mask, marker, inf);
    for (int v = 0; v < 4; ++v) {
        Img<T> first;
        for (const Form& form : formsFor(mask.w, mask.h)) {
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

template <class T> void sweepSizes() {
    const int sizes[] = {1, 2, 3, 4, 5, 7, 10, 11, 12, 16, 17, 31, 40};
    uint32_t seed = 1;
    for (int w : sizes)
        for (int h : sizes)
            for (int gen = 0; gen < kGens; ++gen)
                for (VekNorm norm : {vekNormInf, vekNormL1}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " " << kGenNames[gen] << " "
                                                    << (norm == vekNormInf ? "Inf" : "L1"));
                    checkCase<T>(make(Gen(gen), w, h, seed++), norm, false, (w + h) % 3 == 0 ? 3 : 0);
                    if (::testing::Test::HasFailure()) return;
                }
}

TEST(ReconstructResult, MatchesBruteForce8u) {
    sweepSizes<Vek8u>();
}
TEST(ReconstructResult, MatchesBruteForce32f) {
    sweepSizes<Vek32f>();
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
        }
}

// Zeros of both signs in mask and marker: the value is the definition's; its sign may differ by form.
TEST(ReconstructResult, SignedZerosKeepTheirValue) {
    std::mt19937 g(5);
    for (auto [w, h] : {std::pair{9, 7}, std::pair{23, 19}})
        for (VekNorm norm : {vekNormInf, vekNormL1}) {
            Img<float> mask(w, h), marker(w, h);
            std::uniform_int_distribution<int> d(0, 5);
            const float vals[] = {0.0f, -0.0f, 0.0f, -0.0f, 1.5f, -2.0f};
            for (size_t i = 0; i < mask.px.size(); ++i) {
                mask.px[i] = vals[d(g)];
                marker.px[i] = vals[d(g)];
            }
            const Img<float> want = bruteForce(mask, marker, norm == vekNormInf);
            for (int v = 0; v < 4; ++v)
                for (const Form& form : formsFor(w, h)) {
                    SCOPED_TRACE(testing::Message() << kVariantNames[v] << " " << w << "x" << h);
                    EXPECT_EQ(firstDiff(run(v, mask, marker, norm, form), want, false), "");
                }
        }
}

} // namespace
