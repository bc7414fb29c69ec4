// Four-point cubic interpolation of a row of single-precision points (SIMD builds): the Q14 weight table
// for 8u, single-precision weight polynomials for 16u and 32f.
#include "core/variant.h"

#include "geometry/interp.h"
#include "geometry/warp_walk.h"

#include <xmmintrin.h>

VEK_NS_BEGIN
namespace {

using namespace warp;

constexpr int kTabLast = VEK_CUBTAB_ENTRIES - 1; // the entry of d = 3

constexpr int roundNearest(double v) {
    return v >= 0 ? static_cast<int>(v + 0.5) : -static_cast<int>(-v + 0.5);
}

struct CubTab {
    Vek16s v[2 * VEK_CUBTAB_ENTRIES];
};

// Entry i: the Lagrange weights of window columns 0 and 1 at d = i / 512, times 16384. No exact value
// lies on a half, so the rounding of the double products cannot flip an entry.
constexpr CubTab makeCubTab() {
    CubTab t{};
    for (int i = 0; i <= kTabLast; ++i) {
        const double d = i / 512.0;
        t.v[2 * i] = static_cast<Vek16s>(roundNearest(16384.0 * (-(d - 1) * (d - 2) * (d - 3) / 6)));
        t.v[2 * i + 1] = static_cast<Vek16s>(roundNearest(16384.0 * (d * (d - 2) * (d - 3) / 2)));
    }
    return t;
}
constexpr CubTab kCubTab = makeCubTab();

inline int roundToInt(float v) {
    return _mm_cvtss_si32(_mm_set_ss(v));
}
inline int truncToInt(float v) {
    return _mm_cvttss_si32(_mm_set_ss(v));
}

// First window column or row: min(max(i - 1, 0), last - 3), written so that no int overflows.
inline int windowStart(int i, int last) {
    const int c = (i > 1 ? i : 1) - 1;
    return c < last - 3 ? c : last - 3;
}

// Q14 weights of window columns 0..3 at d = v - c. The index is clamped to the table, so a point rounded
// past the last column (or a non-finite one) reads the nearest entry instead of memory after it.
inline void tabWeights(float v, int c, int w[4]) {
    int j = roundToInt((v - static_cast<float>(c)) * 512.0f);
    j = j < 0 ? 0 : (j > kTabLast ? kTabLast : j);
    const int m = kTabLast - j;
    w[0] = kCubTab.v[2 * j];
    w[1] = kCubTab.v[2 * j + 1];
    w[2] = kCubTab.v[2 * m + 1];
    w[3] = kCubTab.v[2 * m];
}

// Coefficients of the weight polynomials by power of t; lane k is window column 3 - k.
constexpr float kSixth = 0.16666667163372040f;
constexpr float kThird = 0.3333333432674408f;
constexpr float kC0[4] = {0.0f, 0.0f, 1.0f, 0.0f};
constexpr float kC1[4] = {-kSixth, 1.0f, -0.5f, -kThird};
constexpr float kC2[4] = {0.0f, 0.5f, -1.0f, 0.5f};
constexpr float kC3[4] = {kSixth, -0.5f, 0.5f, -kSixth};

// Single-precision weights of window columns 0..3 (w[c] from lane 3 - c), t relative to column 1.
inline void polyWeights(float v, int c, float w[4]) {
    const float t = (v - static_cast<float>(c)) - 1.0f;
    const float t2 = t * t;
    const float t3 = t * t2;
    for (int k = 0; k < 4; ++k)
        w[3 - k] = (t3 * kC3[k] + t2 * kC2[k]) + (t * kC1[k] + kC0[k]);
}

// One 8u channel: rows blended with the column weights and shifted by 8, then the rows with the row
// weights; (V + 2^19) >> 20 rounds halves up. The sums are exact: each row sum lies within 16 bits after
// the shift and V within 31 bits.
inline Vek8u cubic8u(const char* p, int step, ptrdiff_t px, const int cw[4], const int rw[4]) {
    int v = 0;
    for (int r = 0; r < 4; ++r, p += step) {
        const int s = static_cast<Vek8u>(p[0]) * cw[0] + static_cast<Vek8u>(p[px]) * cw[1] +
                      static_cast<Vek8u>(p[2 * px]) * cw[2] + static_cast<Vek8u>(p[3 * px]) * cw[3];
        v += (s >> 8) * rw[r];
    }
    v = (v + 524288) >> 20;
    return static_cast<Vek8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <class T>
inline float cubicFloat(const char* p, int step, ptrdiff_t px, const float cw[4], const float rw[4]) {
    float h[4];
    for (int r = 0; r < 4; ++r, p += step) {
        const float p0 = static_cast<float>(load<T>(p)), p1 = static_cast<float>(load<T>(p + px));
        const float p2 = static_cast<float>(load<T>(p + 2 * px)),
                    p3 = static_cast<float>(load<T>(p + 3 * px));
        h[r] = (p0 * cw[0] + p1 * cw[1]) + (p2 * cw[2] + p3 * cw[3]);
    }
    return (h[1] * rw[1] + h[3] * rw[3]) + (h[0] * rw[0] + h[2] * rw[2]);
}

inline void storeResult(char* d, float v, Vek32f*) {
    store<Vek32f>(d, v);
}
// Rounded half to even by the processor's default mode, then clamped.
inline void storeResult(char* d, float v, Vek16u*) {
    const int i = roundToInt(v);
    store<Vek16u>(d, static_cast<Vek16u>(i < 0 ? 0 : (i > 65535 ? 65535 : i)));
}

// The row of points: src and dst hold the channel bases (dst at the first point), n channels of the
// layout's pixel stride.
template <class T>
void cubicRow(const char* const* src, int n, ptrdiff_t srcPx, int srcStep, char* const* dst, ptrdiff_t dstPx,
              const float* pX, const float* pY, int len, int xLow, int yLow, int xHigh, int yHigh,
              int srcMaxX, int srcMaxY) {
    const float xl = static_cast<float>(xLow), yl = static_cast<float>(yLow);
    const float xh = static_cast<float>(xHigh), yh = static_cast<float>(yHigh);
    for (int i = 0; i < len; ++i) {
        const float x = pX[i], y = pY[i];
        if (x < xl || y < yl || x > xh || y > yh) continue;
        const int cx = windowStart(truncToInt(x), srcMaxX);
        const int cy = windowStart(truncToInt(y), srcMaxY);
        const ptrdiff_t off = static_cast<ptrdiff_t>(cy) * srcStep + cx * srcPx;
        const ptrdiff_t at = i * dstPx;
        if constexpr (sizeof(T) == 1) {
            int cw[4], rw[4];
            tabWeights(x, cx, cw);
            tabWeights(y, cy, rw);
            for (int c = 0; c < n; ++c)
                dst[c][at] = static_cast<char>(cubic8u(src[c] + off, srcStep, srcPx, cw, rw));
        } else {
            float cw[4], rw[4];
            polyWeights(x, cx, cw);
            polyWeights(y, cy, rw);
            for (int c = 0; c < n; ++c)
                storeResult(dst[c] + at, cubicFloat<T>(src[c] + off, srcStep, srcPx, cw, rw),
                            static_cast<T*>(nullptr));
        }
    }
}

// Channel bases of an interleaved image: element c after the pixel.
template <class T>
void interleavedRow(const T* pSrc, int srcStep, T* pDst, const float* pX, const float* pY, int len, int xLow,
                    int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY, int stride, int channels) {
    const char* src[4];
    char* dst[4];
    for (int c = 0; c < channels; ++c) {
        src[c] = reinterpret_cast<const char*>(pSrc + c);
        dst[c] = reinterpret_cast<char*>(pDst + c);
    }
    const ptrdiff_t px = stride * static_cast<ptrdiff_t>(sizeof(T));
    cubicRow<T>(src, channels, px, srcStep, dst, px, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
}

template <class T>
void planarRow(const T* const* pSrc, int srcStep, T* const* pDst, const float* pX, const float* pY, int len,
               int xLow, int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY, int planes) {
    const char* src[4];
    char* dst[4];
    for (int c = 0; c < planes; ++c) {
        src[c] = reinterpret_cast<const char*>(pSrc[c]);
        dst[c] = reinterpret_cast<char*>(pDst[c]);
    }
    constexpr ptrdiff_t px = sizeof(T);
    cubicRow<T>(src, planes, px, srcStep, dst, px, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
}

} // namespace
VEK_NS_END

using vek::VEK_VARIANT::interleavedRow;
using vek::VEK_VARIANT::planarRow;

#define VEK_ROW_ARGS pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY

extern "C" {

const Vek16s* const VEK_V(ownpi_iCubTab) = vek::VEK_VARIANT::kCubTab.v;

void VEK_V(ownpi_dInterVectorClip_C_8u_C1)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, 1, 1);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_C3)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, 3, 3);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_C4)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, 4, 4);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_AC4)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, 4, 3);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_P3)(VEK_CUBIC_ROW_PARAMS(const Vek8u* const*, Vek8u* const*)) {
    planarRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, 3);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_P4)(VEK_CUBIC_ROW_PARAMS(const Vek8u* const*, Vek8u* const*)) {
    planarRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, 4);
}
void VEK_V(ownpi_dInterVectorClip_C_16u_C)(VEK_CUBIC_ROW_PARAMS(const Vek16u*, Vek16u*), int pixelStride,
                                           int channels) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, pixelStride, channels);
}
void VEK_V(ownpi_dInterVectorClip_C_32f_C)(VEK_CUBIC_ROW_PARAMS(const Vek32f*, Vek32f*), int pixelStride,
                                           int channels) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, pixelStride, channels);
}
void VEK_V(ownpi_dInterVectorClip_C_16u_P)(VEK_CUBIC_ROW_PARAMS(const Vek16u* const*, Vek16u* const*),
                                           int planes) {
    planarRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, planes);
}
void VEK_V(ownpi_dInterVectorClip_C_32f_P)(VEK_CUBIC_ROW_PARAMS(const Vek32f* const*, Vek32f* const*),
                                           int planes) {
    planarRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, planes);
}
}
