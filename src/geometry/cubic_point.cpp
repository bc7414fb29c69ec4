// Four-point cubic interpolation of one point in double precision (baseline build).
#include "core/variant.h"

#include "core/rows.h"

#include "geometry/interp.h"
#include "geometry/warp_walk.h"

VEK_NS_BEGIN
namespace {

using namespace warp;

constexpr double k6 = 1.0 / 6.0;
constexpr double k3 = 1.0 / 3.0;

// Weights of window columns 0..3, t relative to column 1; the t^2 of w[1] alone is the single product.
inline void weights(float tf, double w[4]) {
    // The weights are the cubic Lagrange ones for nodes -1, 0, 1 and 2. They sum to 1 up to
    // rounding: t = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625, and t = 0 gives 0, 1, 0, 0.
    const double t = tf;
    // Multiplied as floats and only then widened; t * t in double would change the last bits of
    // w[1].
    const double tt = static_cast<double>(tf * tf);
    w[0] = (((-k6) * t) * t - k3) * t + t * (0.5 * t);
    w[1] = ((t * (t * (0.5 * t)) + 1) - tt) - 0.5 * t;
    w[2] = ((((-0.5) * t) * t) * t + t * (0.5 * t)) + t;
    w[3] = (t * (k6 * t)) * t - k6 * t;
}

// px is the byte distance between neighbouring samples of one channel, so the same sum serves
// interleaved and planar rows.
template <class T> inline double rowSum(const char* p, ptrdiff_t px, const double w[4]) {
    return ((load<T>(p) * w[0] + load<T>(p + px) * w[1]) + load<T>(p + 2 * px) * w[2]) +
           load<T>(p + 3 * px) * w[3];
}

// The outer weights can be negative, so a total may leave the sample range. Both limits are tested
// before the conversion to int, and adding 0.5 rounds halves up: 254.5 gives 255. The unnamed
// pointer only selects the overload.
inline void storeTotal(char* d, double v, Vek8u*) {
    *d = static_cast<char>(v > 255.0 ? 255 : (v < 0 ? 0 : static_cast<int>(v + 0.5)));
}
inline void storeTotal(char* d, double v, Vek16u*) {
    store<Vek16u>(d, static_cast<Vek16u>(v > 65535.0 ? 65535 : (v < 0 ? 0 : static_cast<int>(v + 0.5))));
}
// No clamp here: overshoot beyond the neighbouring samples is kept.
inline void storeTotal(char* d, double v, Vek32f*) {
    store<Vek32f>(d, static_cast<float>(v));
}

// The interleaved routines sum the rows starting from the last; the planar ones from the first.
template <class T, bool Planar>
inline void point(const char* win, int srcStep, ptrdiff_t px, char* dst, float tx, float ty) {
    // win is the top left sample of the 4 by 4 window; the point lies tx past column 1 and ty past
    // row 1.
    double cw[4], rw[4];
    weights(tx, cw);
    weights(ty, rw);
    double r[4];
    // Each row is first reduced to one value with the column weights, then the four values are
    // blended with the row weights.
    for (int k = 0; k < 4; ++k)
        r[k] = rowSum<T>(rowAt(win, srcStep, k), px, cw);
    // Floating-point addition is not associative, so merging the two orders could change the last
    // bits of one layout.
    const double v = Planar ? ((r[0] * rw[0] + r[1] * rw[1]) + r[2] * rw[2]) + r[3] * rw[3]
                            : ((r[3] * rw[3] + r[0] * rw[0]) + r[1] * rw[1]) + r[2] * rw[2];
    storeTotal(dst, v, static_cast<T*>(nullptr));
}

// Channels beyond the given count stay unwritten: a stride of 4 with 3 channels leaves the fourth
// destination element as it was.
template <class T>
void pixel(const T* pWin, int srcStep, int pixelStride, T* pDst, int channels, float tx, float ty) {
    // The stride counts elements, the offsets bytes: three 16-bit channels give 6.
    const ptrdiff_t px = pixelStride * static_cast<ptrdiff_t>(sizeof(T));
    for (int c = 0; c < channels; ++c)
        point<T, false>(reinterpret_cast<const char*>(pWin + c), srcStep, px,
                        reinterpret_cast<char*>(pDst + c), tx, ty);
}

// winOffset is in bytes and shared by the planes, while column counts destination elements.
template <class T>
void plane(const T* const* ppSrc, int srcStep, ptrdiff_t winOffset, T* const* ppDst, int column, int planes,
           float tx, float ty) {
    for (int c = 0; c < planes; ++c)
        point<T, true>(reinterpret_cast<const char*>(ppSrc[c]) + winOffset, srcStep, sizeof(T),
                       reinterpret_cast<char*>(ppDst[c] + column), tx, ty);
}

} // namespace
VEK_NS_END

#define VEK_POINT_ENTRIES(T, t)                                                                              \
    void VEK_V(ownpi_dInterPoint_C_Pixel_##t)(const T* pWin, int srcStep, int pixelStride, T* pDstPixel,     \
                                              int channels, float tx, float ty) {                            \
        vek::VEK_VARIANT::pixel(pWin, srcStep, pixelStride, pDstPixel, channels, tx, ty);                    \
    }                                                                                                        \
    void VEK_V(ownpi_dInterPoint_C_Plane_##t)(const T* const* ppSrcPlanes, int srcStep, ptrdiff_t winOffset, \
                                              T* const* ppDstPlanes, int dstColumn, int planes, float tx,    \
                                              float ty) {                                                    \
        vek::VEK_VARIANT::plane(ppSrcPlanes, srcStep, winOffset, ppDstPlanes, dstColumn, planes, tx, ty);    \
    }

extern "C" {
// Each expansion defines an interleaved and a planar entry; a further sample type would also need
// its own storeTotal overload.
VEK_POINT_ENTRIES(Vek8u, 8u)
VEK_POINT_ENTRIES(Vek16u, 16u)
VEK_POINT_ENTRIES(Vek32f, 32f)
}
