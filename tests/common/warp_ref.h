// Plain references of the warps' linear and cubic interpolation, per build: the cell or window choice,
// the weights and the order of every sum as the kernels must form them.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vektest {
namespace warpref {

// Layouts by code: C1, C3, AC4, P3, C4, P4.
struct Lay {
    const char* name;
    int stride, channels, planes;
    int count() const { return planes ? planes : channels; }
};
inline const Lay kLayouts[6] = {{"C1", 1, 1, 0}, {"C3", 3, 3, 0}, {"AC4", 4, 3, 0},
                                {"P3", 1, 1, 3}, {"C4", 4, 4, 0}, {"P4", 1, 1, 4}};

inline int trunc32(double v) {
    return static_cast<int>(std::trunc(v));
}

// Linear, baseline build: cell from s + 1e-7, clamped from above with fraction 1; blend in double.
template <class T, class Get> T linearMx(Get p, double sx, double sy, int maxX, int maxY) {
    int ix = trunc32(sx + 1e-7), iy = trunc32(sy + 1e-7);
    double fx = sx - ix, fy = sy - iy;
    if (ix >= maxX) ix = maxX - 1, fx = 1.0;
    if (iy >= maxY) iy = maxY - 1, fy = 1.0;
    const double p00 = p(ix, iy), p01 = p(ix + 1, iy), p10 = p(ix, iy + 1), p11 = p(ix + 1, iy + 1);
    const double t = p00 + (p01 - p00) * fx;
    const double b = p10 + (p11 - p10) * fx;
    if (std::is_same_v<T, uint8_t>) return static_cast<T>(trunc32((b - t) * fy + 0.5 + t));
    if (std::is_same_v<T, uint16_t>) return static_cast<T>(trunc32((b - t) * fy + t));
    return static_cast<T>((b - t) * fy + t);
}

// Linear, SIMD builds: truncated cell, only an index on the last column or row moved back.
// oneChannel selects the weight forms (32f rows first, 16u columns first) over the difference form.
template <class T, class Get> T linearSimd(Get p, double sx, double sy, int maxX, int maxY, bool oneChannel) {
    int ix = trunc32(sx), iy = trunc32(sy);
    if (ix == maxX) --ix;
    if (iy == maxY) --iy;
    const double fx = sx - ix, fy = sy - iy;
    if (std::is_same_v<T, uint8_t>) {
        const int Fx = static_cast<int>(std::nearbyint(fx * 16384.0));
        const int Fy = static_cast<int>(std::nearbyint(fy * 16384.0));
        const int t = static_cast<int>(std::floor((p(ix, iy) * (16384 - Fx) + p(ix + 1, iy) * Fx) / 256.0));
        const int b =
            static_cast<int>(std::floor((p(ix, iy + 1) * (16384 - Fx) + p(ix + 1, iy + 1) * Fx) / 256.0));
        const int64_t v = int64_t(t) * (16384 - Fy) + int64_t(b) * Fy;
        return static_cast<T>(static_cast<int>(std::floor((v + 524288) / 1048576.0)));
    }
    const float gx = static_cast<float>(fx), gy = static_cast<float>(fy);
    const float p00 = static_cast<float>(p(ix, iy)), p01 = static_cast<float>(p(ix + 1, iy));
    const float p10 = static_cast<float>(p(ix, iy + 1)), p11 = static_cast<float>(p(ix + 1, iy + 1));
    float v;
    if (oneChannel && std::is_same_v<T, float>) {
        const float t = p00 * (1 - gx) + p01 * gx, b = p10 * (1 - gx) + p11 * gx;
        v = t * (1 - gy) + b * gy;
    } else if (oneChannel) {
        const float l = p00 * (1 - gy) + p10 * gy, r = p01 * (1 - gy) + p11 * gy;
        v = l * (1 - gx) + r * gx;
    } else {
        const float t = (p01 - p00) * gx + p00, b = (p11 - p10) * gx + p10;
        v = (b - t) * gy + t;
    }
    if (std::is_same_v<T, uint16_t>) return static_cast<T>(static_cast<int>(std::nearbyint(v)));
    return static_cast<T>(v);
}

// Window start along one axis: min(max(i - 1, 0), last - 3).
inline int window(int i, int last) {
    int c = i - 1 < 0 ? 0 : i - 1;
    return c > last - 3 ? last - 3 : c;
}

// Lagrange weights of the nodes 0..3 at d, and their Q14 table form at d = j / 512.
inline long double lagrange(int k, long double d) {
    switch (k) {
    case 0:
        return -(d - 1) * (d - 2) * (d - 3) / 6;
    case 1:
        return d * (d - 2) * (d - 3) / 2;
    case 2:
        return -d * (d - 1) * (d - 3) / 2;
    default:
        return d * (d - 1) * (d - 2) / 6;
    }
}
inline int q14(int k, int j) {
    return static_cast<int>(std::lround(16384.0L * lagrange(k, j / 512.0L)));
}

// Cubic, baseline build, in double, with the interleaved (rows from the last) or planar sum order.
template <class T, class Get> T cubicMx(Get p, double x, double y, int maxX, int maxY, bool planar) {
    const int cx = window(trunc32(x + 1e-7), maxX), cy = window(trunc32(y + 1e-7), maxY);
    const float tx = static_cast<float>((x - 1.0) - cx), ty = static_cast<float>((y - 1.0) - cy);
    auto weights = [](float tf, double w[4]) {
        const double t = tf, k6 = 1.0 / 6.0, k3 = 1.0 / 3.0;
        w[0] = (((-k6) * t) * t - k3) * t + t * (0.5 * t);
        w[1] = ((t * (t * (0.5 * t)) + 1) - static_cast<double>(tf * tf)) - 0.5 * t;
        w[2] = ((((-0.5) * t) * t) * t + t * (0.5 * t)) + t;
        w[3] = (t * (k6 * t)) * t - k6 * t;
    };
    double cw[4], rw[4], r[4];
    weights(tx, cw);
    weights(ty, rw);
    for (int k = 0; k < 4; ++k)
        r[k] = ((p(cx, cy + k) * cw[0] + p(cx + 1, cy + k) * cw[1]) + p(cx + 2, cy + k) * cw[2]) +
               p(cx + 3, cy + k) * cw[3];
    const double v = planar ? ((r[0] * rw[0] + r[1] * rw[1]) + r[2] * rw[2]) + r[3] * rw[3]
                            : ((r[3] * rw[3] + r[0] * rw[0]) + r[1] * rw[1]) + r[2] * rw[2];
    if (std::is_same_v<T, float>) return static_cast<T>(v);
    const double hi = std::is_same_v<T, uint8_t> ? 255.0 : 65535.0;
    return static_cast<T>(v > hi ? hi : (v < 0 ? 0 : std::trunc(v + 0.5)));
}

// Cubic, SIMD builds, on a single-precision point: Q14 table for 8u (index clamped to 0..1536),
// single-precision polynomials for 16u and 32f.
template <class T, class Get> T cubicSimd(Get p, float x, float y, int maxX, int maxY) {
    const int cx = window(static_cast<int>(std::trunc(x)), maxX),
              cy = window(static_cast<int>(std::trunc(y)), maxY);
    if (std::is_same_v<T, uint8_t>) {
        auto index = [](float d) {
            int j = static_cast<int>(std::nearbyint(d * 512.0f));
            return j < 0 ? 0 : (j > 1536 ? 1536 : j);
        };
        const int jx = index(x - static_cast<float>(cx)), jy = index(y - static_cast<float>(cy));
        int64_t v = 0;
        for (int r = 0; r < 4; ++r) {
            int64_t s = 0;
            for (int c = 0; c < 4; ++c)
                s += int64_t(p(cx + c, cy + r)) * q14(c, jx);
            v += static_cast<int64_t>(std::floor(s / 256.0)) * q14(r, jy);
        }
        const int64_t res = static_cast<int64_t>(std::floor((v + 524288) / 1048576.0));
        return static_cast<T>(res < 0 ? 0 : (res > 255 ? 255 : res));
    }
    // Coefficients of 1, t, t^2, t^3 per window column, nearest floats to the thirds and sixths.
    static const float c[4][4] = {{0, -1.0f / 3, 0.5f, -1.0f / 6},
                                  {1, -0.5f, -1, 0.5f},
                                  {0, 1, 0.5f, -0.5f},
                                  {0, -1.0f / 6, 0, 1.0f / 6}};
    auto weights = [&](float d, float w[4]) {
        const float t = d - 1.0f, t2 = t * t, t3 = t * t2;
        for (int k = 0; k < 4; ++k)
            w[k] = (t3 * c[k][3] + t2 * c[k][2]) + (t * c[k][1] + c[k][0]);
    };
    float cw[4], rw[4], h[4];
    weights(x - static_cast<float>(cx), cw);
    weights(y - static_cast<float>(cy), rw);
    for (int r = 0; r < 4; ++r) {
        const float q0 = static_cast<float>(p(cx, cy + r)), q1 = static_cast<float>(p(cx + 1, cy + r));
        const float q2 = static_cast<float>(p(cx + 2, cy + r)), q3 = static_cast<float>(p(cx + 3, cy + r));
        h[r] = (q0 * cw[0] + q1 * cw[1]) + (q2 * cw[2] + q3 * cw[3]);
    }
    const float v = (h[1] * rw[1] + h[3] * rw[3]) + (h[0] * rw[0] + h[2] * rw[2]);
    if (std::is_same_v<T, float>) return static_cast<T>(v);
    const long i = std::lrint(v);
    return static_cast<T>(i < 0 ? 0 : (i > 65535 ? 65535 : i));
}

} // namespace warpref
} // namespace vektest
