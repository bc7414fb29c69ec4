// Nearest-neighbour warp kernels of every element type and layout: each span pixel copies the source pixel
// nearest to its mapped point, as bit patterns.
#include "core/variant.h"

#include "core/rows.h"

#include "geometry/warp.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

VEK_NS_BEGIN
namespace {

// E bytes per element; Ch elements per pixel of which Cp are copied (AC4 keeps the destination's alpha);
// Planes > 0 for planar images of that many planes.
template <int E, int Ch, int Cp, int Planes> struct Pixel {
    static void copy(const void* pSrc, uint8_t* const* dstRows, int64_t srcStep, int ix, int iy, int x) {
        if constexpr (Planes == 0) {
            const uint8_t* s = rowAt(static_cast<const uint8_t*>(pSrc), srcStep, iy) + int64_t{ix} * (E * Ch);
            std::memcpy(dstRows[0] + int64_t{x} * (E * Ch), s, E * Cp);
        } else {
            const uint8_t* const* planes = static_cast<const uint8_t* const*>(pSrc);
            const int64_t off = iy * srcStep + int64_t{ix} * E;
            for (int p = 0; p < Planes; ++p)
                std::memcpy(dstRows[p] + int64_t{x} * E, planes[p] + off, E);
        }
    }
};

// The row bases advance by a01 and a11 per row and the coordinates by a00 and a10 per pixel, never
// recomputed. The baseline build adds 0.5 at every pixel; the SIMD builds add it once per row and step the
// shifted pair in one vector, so on exact half-way points the two can pick neighbouring pixels. The
// truncating conversions are defined for every value; the spans keep the points inside the source.
template <class P, int Planes>
void nearest(const void* pSrc, void* pDstRow, int srcStep, int dstStep, int yStart, int yEnd,
             const VekSpan* spans, const double* a) {
    if (yEnd < yStart) return;
    constexpr int n = Planes == 0 ? 1 : Planes;
    uint8_t* base[n];
    if constexpr (Planes == 0) {
        base[0] = static_cast<uint8_t*>(pDstRow);
    } else {
        for (int p = 0; p < Planes; ++p)
            base[p] = static_cast<uint8_t* const*>(pDstRow)[p];
    }
    const int64_t sStep = srcStep, dStep = dstStep;
    double bx = a[1] * yStart + a[2], by = a[4] * yStart + a[5];
    for (int64_t k = 0, rowsLeft = int64_t{yEnd} - yStart + 1; k < rowsLeft; ++k) {
        const int first = spans[2 * k], last = spans[2 * k + 1];
        if (first <= last) {
            // Row pointers are formed only for rows that are written.
            uint8_t* rows[n];
            for (int p = 0; p < n; ++p)
                rows[p] = rowAt(base[p], dStep, k);
            const double x = a[0] * first + bx, y = a[3] * first + by;
#if VEK_LEVEL == 0
            double sx = x, sy = y;
            for (int c = first; c <= last; ++c) {
                const int ix = _mm_cvttsd_si32(_mm_set_sd(sx + 0.5));
                const int iy = _mm_cvttsd_si32(_mm_set_sd(sy + 0.5));
                P::copy(pSrc, rows, sStep, ix, iy, c);
                sx += a[0];
                sy += a[3];
            }
#else
            const __m128d d = _mm_set_pd(a[3], a[0]);
            __m128d pt = _mm_add_pd(_mm_set_pd(y, x), _mm_set1_pd(0.5));
            for (int c = first; c <= last; ++c) {
                const __m128i i = _mm_cvttpd_epi32(pt);
                P::copy(pSrc, rows, sStep, _mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_srli_si128(i, 4)), c);
                pt = _mm_add_pd(pt, d);
            }
#endif
        }
        bx += a[1];
        by += a[4];
    }
}

template <int E, int L> struct LayoutOf;
template <int E> struct LayoutOf<E, vekLayoutC1> { using P = Pixel<E, 1, 1, 0>; };
template <int E> struct LayoutOf<E, vekLayoutC3> { using P = Pixel<E, 3, 3, 0>; };
template <int E> struct LayoutOf<E, vekLayoutAC4> { using P = Pixel<E, 4, 3, 0>; };
template <int E> struct LayoutOf<E, vekLayoutP3> { using P = Pixel<E, 1, 1, 3>; };
template <int E> struct LayoutOf<E, vekLayoutC4> { using P = Pixel<E, 4, 4, 0>; };
template <int E> struct LayoutOf<E, vekLayoutP4> { using P = Pixel<E, 1, 1, 4>; };
template <int L> constexpr int planesOf = L == vekLayoutP3 ? 3 : L == vekLayoutP4 ? 4 : 0;

} // namespace
VEK_NS_END

#define VEK_NN_KERNEL(v, K, W, T, L)                                                                         \
    void VEK_V(ownpi_WarpAffine_NN_##W##_##L)(const void* pSrc, void* pDstRow, int srcStep, int dstStep,     \
                                              int yStart, int yEnd, const VekSpan* spans,                    \
                                              const double* invCoeffs, int, int, void*) {                    \
        using namespace vek::VEK_VARIANT;                                                                    \
        nearest<LayoutOf<W / 8, vekLayout##L>::P, planesOf<vekLayout##L>>(pSrc, pDstRow, srcStep, dstStep,   \
                                                                          yStart, yEnd, spans, invCoeffs);   \
    }

extern "C" {
VEK_WARP_KERNELS_OF(VEK_NN_KERNEL, VEK_VARIANT, NN)
}
