// Cubic warp kernels of every element type and layout. The baseline build interpolates pixel by pixel in
// double precision; the SIMD builds store a span's source points in the row buffer as floats and
// interpolate the span with one row call.
#include "core/variant.h"

#include "geometry/interp.h"
#include "geometry/warp.h"
#include "geometry/warp_walk.h"

#include <emmintrin.h>
#include <type_traits>

// Walks the destination rows through walkSpans, which hands a lambda one run of columns and, by
// reference, the source point of its first column; the lambda steps that point by a[0] and a[3]
// per column. The baseline lambda picks a 4 x 4 window and calls a point routine per pixel, while
// the SIMD lambda collects the run's points first and makes one row call. Both count on a source
// of at least 4 x 4 pixels, which the drivers ensure by switching smaller images to the linear
// kernel. The exported functions at the end bind the template to the names the driver's kernel
// table holds.
VEK_NS_BEGIN
namespace {

using namespace warp;

#if VEK_LEVEL == 0
// First window column or row from a point nudged up by 1e-7; the window never leaves [0, last].
inline int windowStart(double s, int last) {
    // The nudge lets a point that stepping left just under an integer count as on it: 4.99999995
    // gives 5, not 4.
    const int i = _mm_cvttsd_si32(_mm_set_sd(s + 1e-7));
    // Near the far edge the window stops moving: with last = 9, s = 8.2 gives i = 8 and start 6,
    // so columns 6 to 9 are read. With last below 3 the start would be negative.
    if (i >= last - 1) return last - 3;
    if (i <= 0) return 0;
    // Inside the image the point lies between the window's second and third samples: s = 4.3 gives
    // start 3, columns 3 to 6.
    return i - 1;
}

// Overloads on the element type let the kernel template call one name, although the routines carry
// the type in theirs.
#define VEK_POINT_OVERLOADS(T, t)                                                                            \
    inline void pointPixel(const T* w, int step, int stride, T* d, int channels, float tx, float ty) {       \
        VEK_V(ownpi_dInterPoint_C_Pixel_##t)(w, step, stride, d, channels, tx, ty);                          \
    }                                                                                                        \
    inline void pointPlane(const T* const* s, int step, ptrdiff_t off, T* const* d, int col, int planes,     \
                           float tx, float ty) {                                                             \
        VEK_V(ownpi_dInterPoint_C_Plane_##t)(s, step, off, d, col, planes, tx, ty);                          \
    }
VEK_POINT_OVERLOADS(Vek8u, 8u)
VEK_POINT_OVERLOADS(Vek16u, 16u)
VEK_POINT_OVERLOADS(Vek32f, 32f)
#undef VEK_POINT_OVERLOADS

template <class L, int Stride>
void cubicKernel(const void* pSrc, void* pDstRow, int srcStep, int dstStep, int yStart, int yEnd,
                 const int* spans, const double* a, int srcMaxX, int srcMaxY, void*) {
    using T = typename L::Elem;
    walkSpans<L>(pDstRow, dstStep, yStart, yEnd, spans, a,
                 [&](const Channels<L>& dst, int first, int last, double& x, double& y) {
                     for (int col = first; col <= last; ++col) {
                         const int cx = windowStart(x, srcMaxX);
                         const int cy = windowStart(y, srcMaxY);
                         // Offset from the window's second sample, subtracted in double before
                         // narrowing. x = 4.3 with cx = 3 gives 0.3; where the window is held at
                         // an edge it leaves 0 to 1: x = 0.5 with cx = 0 gives -0.5, and x = 8.5
                         // with cx = 6 gives 1.5.
                         const float tx = static_cast<float>((x - 1.0) - cx);
                         const float ty = static_cast<float>((y - 1.0) - cy);
                         // The window offset in 64 bits: cy * srcStep can pass the int range.
                         const ptrdiff_t off = static_cast<ptrdiff_t>(cy) * srcStep + cx * L::pixBytes;
                         if constexpr (L::planar) {
                             T* planes[L::count];
                             for (int c = 0; c < L::count; ++c)
                                 planes[c] = reinterpret_cast<T*>(dst.base[c]);
                             // The planar routine takes row bases plus the column index, so the
                             // destination planes are not advanced here; the interleaved call
                             // below gets a pointer to the pixel itself.
                             pointPlane(static_cast<const T* const*>(pSrc), srcStep, off, planes, col,
                                        L::count, tx, ty);
                         } else {
                             const T* win = reinterpret_cast<const T*>(static_cast<const char*>(pSrc) + off);
                             pointPixel(win, srcStep, Stride,
                                        reinterpret_cast<T*>(dst.base[0] + col * L::pixBytes), L::count, tx,
                                        ty);
                         }
                         // Stepped rather than recomputed from col, so rounding follows the same
                         // chain of additions along the span.
                         x += a[0];
                         y += a[3];
                     }
                 });
}
#else
template <class T, int Stride, int Channels>
inline void rowInterleaved(const T* s, int step, T* d, const float* px, const float* py, int n, int w, int h,
                           int maxX, int maxY) {
    if constexpr (std::is_same_v<T, Vek8u>) {
        // C3 and AC4 both have three channels, so the stride tells them apart: AC4, with stride 4,
        // matches none of the tests and reaches the last branch. The arguments -1, -1, w, h equal
        // the open limits within which source points lie, and maxX, maxY are the last column and
        // row.
        if constexpr (Channels == 1)
            VEK_V(ownpi_dInterVectorClip_C_8u_C1)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY);
        else if constexpr (Stride == 3)
            VEK_V(ownpi_dInterVectorClip_C_8u_C3)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY);
        else if constexpr (Channels == 4)
            VEK_V(ownpi_dInterVectorClip_C_8u_C4)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY);
        else
            VEK_V(ownpi_dInterVectorClip_C_8u_AC4)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY);
    } else if constexpr (std::is_same_v<T, Vek16u>) {
        // One routine serves the interleaved 16u layouts, so stride and channel count go as
        // arguments: AC4 passes 4 and 3.
        VEK_V(ownpi_dInterVectorClip_C_16u_C)
        (s, step, d, px, py, n, -1, -1, w, h, maxX, maxY, Stride, Channels);
    } else {
        VEK_V(ownpi_dInterVectorClip_C_32f_C)
        (s, step, d, px, py, n, -1, -1, w, h, maxX, maxY, Stride, Channels);
    }
}

template <class T, int Planes>
inline void rowPlanar(const T* const* s, int step, T* const* d, const float* px, const float* py, int n,
                      int w, int h, int maxX, int maxY) {
    if constexpr (std::is_same_v<T, Vek8u>) {
        // The other branch stands for four planes, the only other planar layout instantiated
        // below.
        if constexpr (Planes == 3)
            VEK_V(ownpi_dInterVectorClip_C_8u_P3)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY);
        else
            VEK_V(ownpi_dInterVectorClip_C_8u_P4)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY);
    } else if constexpr (std::is_same_v<T, Vek16u>) {
        VEK_V(ownpi_dInterVectorClip_C_16u_P)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY, Planes);
    } else {
        VEK_V(ownpi_dInterVectorClip_C_32f_P)(s, step, d, px, py, n, -1, -1, w, h, maxX, maxY, Planes);
    }
}

// Cubic windows read 4 rows of 4 pixels per point: bands of 8 rows in tiles of 64 columns keep a tile's
// source rows in the caches and the TLB (a quarter faster than whole rows on 3840 x 2160 frames).
constexpr int kBand = 8;
// The driver cuts parallel parts at multiples of its kWarpGrain, also 8, so a change to kBand must
// be matched there or parts will start in the middle of a band.
constexpr int kTile = 64;

// pRowBuf holds the span's n source x coordinates, then its n y coordinates, as floats; the driver sizes
// it for the widest span (8 bytes per destination-region column); a tile's piece of a span is shorter.
template <class L, int Stride>
void cubicKernel(const void* pSrc, void* pDstRow, int srcStep, int dstStep, int yStart, int yEnd,
                 const int* spans, const double* a, int srcMaxX, int srcMaxY, void* pRowBuf) {
    using T = typename L::Elem;
    // Each parallel part gets its own slice of the buffer, so parts do not overwrite one another's
    // points.
    float* bx = static_cast<float*>(pRowBuf);
    walkSpans<L, kBand, kTile>(
        pDstRow, dstStep, yStart, yEnd, spans, a,
        [&](const Channels<L>& dst, int first, int last, double& x, double& y) {
            const int n = last - first + 1;
            // The y values start right after the n x values, not at a fixed offset: n = 64 uses
            // floats 0 to 63 for x and 64 to 127 for y, 512 bytes in all.
            float* by = bx + n;
            for (int i = 0; i < n; ++i) {
                // Only the stored copy is narrowed; the running point stays in double, so float
                // rounding does not build up along the span.
                bx[i] = static_cast<float>(x);
                by[i] = static_cast<float>(y);
                x += a[0];
                y += a[3];
            }
            const ptrdiff_t at = first * L::pixBytes;
            if constexpr (L::planar) {
                T* planes[L::count];
                for (int c = 0; c < L::count; ++c)
                    planes[c] = reinterpret_cast<T*>(dst.base[c] + at);
                // The source planes go in without an offset because the points are absolute image
                // coordinates, while the destination pointers already stand at column first.
                rowPlanar<T, L::count>(static_cast<const T* const*>(pSrc), srcStep, planes, bx, by, n,
                                       srcMaxX + 1, srcMaxY + 1, srcMaxX, srcMaxY);
            } else {
                rowInterleaved<T, Stride, L::count>(static_cast<const T*>(pSrc), srcStep,
                                                    reinterpret_cast<T*>(dst.base[0] + at), bx, by, n,
                                                    srcMaxX + 1, srcMaxY + 1, srcMaxX, srcMaxY);
            }
        });
}
#endif

} // namespace
VEK_NS_END

#define VEK_CUBIC(name, T, S, C, P)                                                                          \
    void VEK_V(name)(VEK_WARP_KERNEL_PARAMS) {                                                               \
        vek::VEK_VARIANT::cubicKernel<vek::VEK_VARIANT::warp::Layout<T, S, C, P>, S>(                        \
            pSrc, pDstRow, srcStep, dstStep, yStart, yEnd, spans, invCoeffs, srcMaxX, srcMaxY, pRowBuf);     \
    }
#define VEK_CUBIC_LAYOUTS(t, T)                                                                              \
    VEK_CUBIC(ownpi_WarpAffine_C_##t##_C1, T, 1, 1, 0)                                                       \
    VEK_CUBIC(ownpi_WarpAffine_C_##t##_C3, T, 3, 3, 0)                                                       \
    VEK_CUBIC(ownpi_WarpAffine_C_##t##_AC4, T, 4, 3, 0)                                                      \
    VEK_CUBIC(ownpi_WarpAffine_C_##t##_P3, T, 1, 1, 3)                                                       \
    VEK_CUBIC(ownpi_WarpAffine_C_##t##_C4, T, 4, 4, 0)                                                       \
    VEK_CUBIC(ownpi_WarpAffine_C_##t##_P4, T, 1, 1, 4)

extern "C" {
// Each line defines six kernels. Their names must match those VEK_WARP_ROW builds for the driver's
// table, and AC4 is the one layout whose stride, 4, differs from its channel count, 3.
VEK_CUBIC_LAYOUTS(8u, Vek8u)
VEK_CUBIC_LAYOUTS(16u, Vek16u)
VEK_CUBIC_LAYOUTS(32f, Vek32f)
}
