// Linear and cubic warp kernels and the cubic interpolation routines, in every build and layout, against
// the plain references of common/warp_ref.h; the worked examples of their arithmetic.
#include "common/guarded.h"
#include "common/variants.h"
#include "common/warp_ref.h"

#include "geometry/interp.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace vektest;
using namespace vektest::warpref;

namespace {

using Kernel = void(*) VEK_WARP_KERNEL_PARAMS;

#define VEK_LAYOUT_ROW(v, K, t)                                                                              \
    {                                                                                                        \
        v##_ownpi_WarpAffine_##K##_##t##_C1, v##_ownpi_WarpAffine_##K##_##t##_C3,                            \
            v##_ownpi_WarpAffine_##K##_##t##_AC4, v##_ownpi_WarpAffine_##K##_##t##_P3,                       \
            v##_ownpi_WarpAffine_##K##_##t##_C4, v##_ownpi_WarpAffine_##K##_##t##_P4                         \
    }
#define VEK_VARIANT_KERNELS(v)                                                                               \
    {                                                                                                        \
        {VEK_LAYOUT_ROW(v, L, 8u), VEK_LAYOUT_ROW(v, L, 16u), VEK_LAYOUT_ROW(v, L, 32f)},                    \
            {VEK_LAYOUT_ROW(v, C, 8u), VEK_LAYOUT_ROW(v, C, 16u), VEK_LAYOUT_ROW(v, C, 32f)},                \
    }
// [variant][0 linear, 1 cubic][0 8u, 1 16u, 2 32f][layout code]
const Kernel kKernels[4][2][3][6] = {VEK_VARIANT_KERNELS(mx), VEK_VARIANT_KERNELS(m7),
                                     VEK_VARIANT_KERNELS(u8), VEK_VARIANT_KERNELS(y8)};

template <class T> constexpr int typeIndex() {
    return sizeof(T) == 1 ? 0 : (sizeof(T) == 2 ? 1 : 2);
}

// An image of a layout: one guarded image per plane (one for interleaved layouts), elements read and
// written through memcpy so that odd steps are allowed.
template <class T> struct LayImage {
    Lay lay;
    int w, h;
    std::vector<std::unique_ptr<GuardedImage<T>>> planes;
    std::vector<T*> ptrs;
    LayImage(Lay l, int width, int height, int pad) : lay(l), w(width), h(height) {
        const int n = l.planes ? l.planes : 1;
        const int rowBytes = width * l.stride * static_cast<int>(sizeof(T));
        for (int k = 0; k < n; ++k) {
            planes.emplace_back(new GuardedImage<T>(width * l.stride, height, rowBytes + pad));
            ptrs.push_back(planes.back()->origin());
        }
    }
    int step() const { return planes[0]->step(); }
    char* addr(int c, int x, int y) const {
        const int p = lay.planes ? c : 0;
        const int e = lay.planes ? x : x * lay.stride + c;
        return reinterpret_cast<char*>(planes[p]->origin()) + static_cast<ptrdiff_t>(y) * step() +
               static_cast<ptrdiff_t>(e) * sizeof(T);
    }
    T get(int c, int x, int y) const {
        T v;
        std::memcpy(&v, addr(c, x, y), sizeof v);
        return v;
    }
    void set(int c, int x, int y, T v) { std::memcpy(addr(c, x, y), &v, sizeof v); }
    // Every element of every pixel, the alpha of AC4 included.
    template <class F> void fill(F f) {
        const int n = lay.planes ? lay.planes : lay.stride;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < n; ++c)
                    set(c, x, y, f(c, x, y));
    }
    // The kernel's image argument: the origin, or the array of plane origins.
    void* arg() { return lay.planes ? static_cast<void*>(ptrs.data()) : static_cast<void*>(ptrs[0]); }
    // Row y's argument: the same advanced by y rows (planes is then an array of its own).
    void* rowArg(int y, std::vector<T*>& rows) {
        rows.clear();
        for (T* p : ptrs)
            rows.push_back(
                reinterpret_cast<T*>(reinterpret_cast<char*>(p) + static_cast<ptrdiff_t>(y) * step()));
        return lay.planes ? static_cast<void*>(rows.data()) : static_cast<void*>(rows[0]);
    }
    bool intact() const {
        for (auto& p : planes)
            if (!p->canaryIntact()) return false;
        return true;
    }
};

template <class T> T sample(std::mt19937& rng);
template <> uint8_t sample<uint8_t>(std::mt19937& rng) {
    const uint32_t r = rng();
    return r % 5 == 0 ? ((r >> 8) & 1 ? 255 : 0) : static_cast<uint8_t>(r >> 8);
}
template <> uint16_t sample<uint16_t>(std::mt19937& rng) {
    const uint32_t r = rng();
    return r % 5 == 0 ? ((r >> 8) & 1 ? 65535 : 0) : static_cast<uint16_t>(r >> 8);
}
template <> float sample<float>(std::mt19937& rng) {
    const uint32_t r = rng();
    if (r % 11 == 0) return -0.0f;
    return static_cast<float>(static_cast<int32_t>(r) % 200000) / 64.0f;
}

template <class T> bool same(T a, T b) {
    if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(a) && std::isnan(b)) return true;
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return a == b;
}

// Spans of the destination pixels whose source points lie in [0, maxX] x [0, maxY] (up to 1e-9).
struct Spans {
    int yStart = 0, yEnd = -1;
    std::vector<int> v;
};
Spans spansFor(const double a[6], int dw, int dh, int maxX, int maxY) {
    Spans s;
    std::vector<std::pair<int, int>> rows(dh, {1, 0});
    for (int y = 0; y < dh; ++y) {
        int first = dw, last = -1;
        for (int x = 0; x < dw; ++x) {
            const double sx = a[0] * x + a[1] * y + a[2], sy = a[3] * x + a[4] * y + a[5];
            if (sx < -1e-9 || sy < -1e-9 || sx > maxX + 1e-9 || sy > maxY + 1e-9) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
        rows[y] = {first, last};
        if (first <= last) {
            if (s.yEnd < s.yStart) s.yStart = y;
            s.yEnd = y;
        }
    }
    for (int y = s.yStart; y <= s.yEnd; ++y) {
        s.v.push_back(rows[y].first);
        s.v.push_back(rows[y].second);
    }
    return s;
}

// Inverse maps (destination to source): rotations about the images' centres, with scale and shift.
struct Map {
    const char* name;
    double a[6];
};
Map rotation(const char* name, double deg, double scale, double dx, double dy, int sw, int sh, int dw,
             int dh) {
    const double t = deg * M_PI / 180.0, c = std::cos(t) * scale, s = std::sin(t) * scale;
    const double cxs = (sw - 1) / 2.0 + dx, cys = (sh - 1) / 2.0 + dy, cxd = (dw - 1) / 2.0,
                 cyd = (dh - 1) / 2.0;
    return {name, {c, s, cxs - c * cxd - s * cyd, -s, c, cys + s * cxd - c * cyd}};
}

// The reference kernel: the same walk (bases and points stepped by addition) and the per-build value.
template <class T>
void refKernel(int v, int kind, const LayImage<T>& src, LayImage<T>& dst, const Spans& sp, const double* a) {
    const int maxX = src.w - 1, maxY = src.h - 1;
    const Lay lay = src.lay;
    double bx = a[1] * sp.yStart + a[2], by = a[4] * sp.yStart + a[5];
    for (int y = sp.yStart, k = 0; y <= sp.yEnd; ++y, ++k, bx += a[1], by += a[4]) {
        const int first = sp.v[2 * k], last = sp.v[2 * k + 1];
        if (first > last) continue;
        double sx = a[0] * first + bx, sy = a[3] * first + by;
        for (int x = first; x <= last; ++x, sx += a[0], sy += a[3]) {
            const float fx = static_cast<float>(sx), fy = static_cast<float>(sy);
            if (kind == 1 && v > 0 && (fx < -1 || fy < -1 || fx > maxX + 1 || fy > maxY + 1)) continue;
            for (int c = 0; c < lay.count(); ++c) {
                auto p = [&](int i, int j) { return src.get(c, i, j); };
                T r;
                if (kind == 0)
                    r = v == 0 ? linearMx<T>(p, sx, sy, maxX, maxY)
                               : linearSimd<T>(p, sx, sy, maxX, maxY, lay.stride == 1 && lay.planes == 0);
                else
                    r = v == 0 ? cubicMx<T>(p, sx, sy, maxX, maxY, lay.planes != 0)
                               : cubicSimd<T>(p, fx, fy, maxX, maxY);
                dst.set(c, x, y, r);
            }
        }
    }
}

// Runs one kernel on one map and compares with the reference, canaries and untouched pixels included.
template <class T>
void checkKernel(int v, int kind, int layout, const Map& m, int sw, int sh, int dw, int dh, int pad,
                 uint32_t seed, bool emptyRow = false) {
    const Lay lay = kLayouts[layout];
    std::mt19937 rng(seed);
    LayImage<T> src(lay, sw, sh, pad), dst(lay, dw, dh, pad * 3), ref(lay, dw, dh, 0);
    src.fill([&](int, int, int) { return sample<T>(rng); });
    dst.fill([&](int c, int x, int y) { return static_cast<T>((c * 7 + x * 3 + y * 5) % 97); });
    ref.fill([&](int c, int x, int y) { return dst.get(c, x, y); });
    Spans sp = spansFor(m.a, dw, dh, sw - 1, sh - 1);
    ASSERT_LE(sp.yStart, sp.yEnd);
    if (emptyRow && sp.yEnd - sp.yStart >= 2) {
        int* r = &sp.v[2 * ((sp.yEnd - sp.yStart) / 2)];
        r[0] = r[1] + 1;
    }
    GuardedBuffer rowBuf(8 * static_cast<size_t>(dw));
    std::vector<T*> rows;
    kKernels[v][kind][typeIndex<T>()][layout](src.arg(), dst.rowArg(sp.yStart, rows), src.step(), dst.step(),
                                              sp.yStart, sp.yEnd, sp.v.data(), m.a, sw - 1, sh - 1,
                                              v && kind == 1 ? rowBuf.data() : nullptr);
    refKernel<T>(v, kind, src, ref, sp, m.a);
    const int n = lay.planes ? lay.planes : lay.stride;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < n; ++c)
                ASSERT_TRUE(same(dst.get(c, x, y), ref.get(c, x, y)))
                    << kVariantNames[v] << " " << (kind ? "cubic " : "linear ") << lay.name << " " << m.name
                    << " pixel (" << x << ", " << y << ") channel " << c << ": " << +dst.get(c, x, y)
                    << " expected " << +ref.get(c, x, y);
    ASSERT_TRUE(dst.intact()) << kVariantNames[v] << " " << lay.name << " " << m.name;
}

class WarpKernels : public VariantTest {};

template <class T> void allLayoutsAndMaps(int v, int kind) {
    const int sw = 23, sh = 19, dw = 31, dh = 27;
    const Map maps[] = {
        rotation("rot30", 30, 1.0, 0, 0, sw, sh, dw, dh),
        rotation("rot200x0.8", 200, 0.8, 0.37, -0.21, sw, sh, dw, dh),
        rotation("rot-113x1.3", -113, 1.3, 0.0, 0.5, sw, sh, dw, dh),
        {"shear", {0.61, 0.13, -2.3, -0.07, 0.77, 1.1}},
        {"shift", {1, 0, -3, 0, 1, -2}},
    };
    for (int layout = 0; layout < 6; ++layout)
        for (size_t mi = 0; mi < std::size(maps); ++mi)
            checkKernel<T>(v, kind, layout, maps[mi], sw, sh, dw, dh,
                           static_cast<int>(mi) * sizeof(T) / 2 + (mi & 1),
                           static_cast<uint32_t>(layout * 31 + mi), mi == 1);
}

TEST_P(WarpKernels, LinearAgreesWithReference) {
    allLayoutsAndMaps<uint8_t>(variant(), 0);
    allLayoutsAndMaps<uint16_t>(variant(), 0);
    allLayoutsAndMaps<float>(variant(), 0);
}

TEST_P(WarpKernels, CubicAgreesWithReference) {
    allLayoutsAndMaps<uint8_t>(variant(), 1);
    allLayoutsAndMaps<uint16_t>(variant(), 1);
    allLayoutsAndMaps<float>(variant(), 1);
}

VEK_INSTANTIATE_VARIANTS(WarpKernels);

} // namespace
