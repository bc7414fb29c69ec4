// Nearest-neighbour warp kernels of every element type and layout: each span pixel copies the source pixel
// nearest to its mapped point, as bit patterns.
#include "core/variant.h"

#include "core/rows.h"

#include "geometry/warp.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {

// E bytes per element; Ch elements per pixel of which Cp are copied (AC4 keeps the destination's alpha);
// Planes > 0 for planar images of that many planes.
template <int E, int Ch, int Cp, int Planes> struct Pixel {
    static constexpr int bytes = E * Cp * (Planes ? Planes : 1); // copied per pixel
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

#if VEK_LEVEL > 0
// Columns c0..c1 of one row from the shifted point pt, which is left at the point after c1.
template <class P>
inline void nearestColumns(const void* pSrc, uint8_t* const* rows, int64_t sStep, int c0, int c1, __m128d& pt,
                           __m128d d) {
    for (int c = c0; c <= c1; ++c) {
        const __m128i i = _mm_cvttpd_epi32(pt);
        P::copy(pSrc, rows, sStep, _mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_srli_si128(i, 4)), c);
        pt = _mm_add_pd(pt, d);
    }
}
#endif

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
    const int64_t rowsLeft = int64_t{yEnd} - yStart + 1;
    int64_t k = 0;
#if defined(__AVX2__)
    // Rows in fours, two rows' points in the halves of a 256-bit vector, over the columns all four spans
    // hold: independent chains of additions, where one row's chain alone bounds the walk by the adds'
    // latency, and neighbouring rows' reads of the same source pages close together. Every point is the
    // sum the row's own walk forms. Pixels of 4 bytes or more only where a source row spans more than
    // two pages: on 1920 x 1080 32f frames (7680-byte rows) the groups measured slower than single rows.
    const bool grouped = P::bytes < 4 || sStep > 8192;
    constexpr int kRows = 4;
    const __m128d d = _mm_set_pd(a[3], a[0]);
    const __m256d d2 = _mm256_set_m128d(d, d);
    for (; grouped && k + kRows <= rowsLeft; k += kRows) {
        int f[kRows], l[kRows];
        __m128d pt[kRows];
        uint8_t* rows[kRows][n];
        int lo = INT_MIN, hi = INT_MAX;
        for (int r = 0; r < kRows; ++r) {
            f[r] = spans[2 * (k + r)], l[r] = spans[2 * (k + r) + 1];
            const double x = a[0] * f[r] + bx, y = a[3] * f[r] + by;
            bx += a[1];
            by += a[4];
            pt[r] = _mm_add_pd(_mm_set_pd(y, x), _mm_set1_pd(0.5));
            const bool any = f[r] <= l[r];
            for (int p = 0; p < n; ++p)
                rows[r][p] = any ? rowAt(base[p], dStep, k + r) : nullptr;
            lo = f[r] > lo ? f[r] : lo;
            hi = l[r] < hi ? l[r] : hi;
        }
        // Without columns common to all the rows, row by row; a group with an empty span has none.
        if (lo > hi) {
            for (int r = 0; r < kRows; ++r)
                nearestColumns<P>(pSrc, rows[r], sStep, f[r], l[r], pt[r], d);
            continue;
        }
        for (int r = 0; r < kRows; ++r)
            nearestColumns<P>(pSrc, rows[r], sStep, f[r], lo - 1, pt[r], d);
        __m256d q01 = _mm256_set_m128d(pt[1], pt[0]), q23 = _mm256_set_m128d(pt[3], pt[2]);
        for (int c = lo; c <= hi; ++c) {
            const __m128i i01 = _mm256_cvttpd_epi32(q01);
            P::copy(pSrc, rows[0], sStep, _mm_cvtsi128_si32(i01), _mm_extract_epi32(i01, 1), c);
            P::copy(pSrc, rows[1], sStep, _mm_extract_epi32(i01, 2), _mm_extract_epi32(i01, 3), c);
            const __m128i i23 = _mm256_cvttpd_epi32(q23);
            P::copy(pSrc, rows[2], sStep, _mm_cvtsi128_si32(i23), _mm_extract_epi32(i23, 1), c);
            P::copy(pSrc, rows[3], sStep, _mm_extract_epi32(i23, 2), _mm_extract_epi32(i23, 3), c);
            q01 = _mm256_add_pd(q01, d2);
            q23 = _mm256_add_pd(q23, d2);
        }
        pt[0] = _mm256_castpd256_pd128(q01), pt[1] = _mm256_extractf128_pd(q01, 1);
        pt[2] = _mm256_castpd256_pd128(q23), pt[3] = _mm256_extractf128_pd(q23, 1);
        for (int r = 0; r < kRows; ++r)
            nearestColumns<P>(pSrc, rows[r], sStep, hi + 1, l[r], pt[r], d);
    }
#endif
    for (; k < rowsLeft; ++k) {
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
            __m128d pt = _mm_add_pd(_mm_set_pd(y, x), _mm_set1_pd(0.5));
            nearestColumns<P>(pSrc, rows, sStep, first, last, pt, _mm_set_pd(a[3], a[0]));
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
