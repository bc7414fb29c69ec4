// Linear warp kernels of every element type and layout. The SIMD builds pick the cell by truncation and
// blend 8u in Q14 fixed point and 16u and 32f in single precision; the baseline build blends in double.
#include "core/variant.h"

#include "core/keepfirst.h"
#include "core/rows.h"

#include "geometry/interp.h"
#include "geometry/warp.h"
#include "geometry/warp_walk.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

VEK_NS_BEGIN
namespace {

using namespace warp;

inline int truncToInt(double v) {
    return _mm_cvttsd_si32(_mm_set_sd(v));
}

// The cell's upper-left pixel along one axis and the fraction from it.
struct Cell {
    int i;
    double f;
};

#if VEK_LEVEL == 0
// Up to 1e-7 below an integer counts as on it; at or past the last column the last cell, fraction 1.
inline Cell cellOf(double s, int last) {
    const int i = truncToInt(s + 1e-7);
    if (i >= last) return {last - 1, 1.0};
    return {i, s - i};
}

template <class T> struct Blend {
    double fx, fy;
    Blend(double x, double y) : fx(x), fy(y) {}
    T operator()(T p00, T p01, T p10, T p11) const {
        const double t = p00 + (p01 - static_cast<double>(p00)) * fx;
        const double b = p10 + (p11 - static_cast<double>(p10)) * fx;
        if constexpr (sizeof(T) == 1)
            return static_cast<T>(static_cast<int>((b - t) * fy + 0.5 + t));
        else if constexpr (sizeof(T) == 2)
            return static_cast<T>(static_cast<int>((b - t) * fy + t));
        else
            return static_cast<T>((b - t) * fy + t);
    }
};
#else
// Truncation; only an index equal to the last column or row moves one back (fraction 1 there).
inline Cell cellOf(double s, int last) {
    int i = truncToInt(s);
    if (i == last) --i;
    return {i, s - i};
}

inline int roundToInt(double v) {
    return _mm_cvtsd_si32(_mm_set_sd(v));
}
inline int roundToInt(float v) {
    return _mm_cvtss_si32(_mm_set_ss(v));
}

// Forms of the single-precision blend: the weight forms of the one-channel kernels, the difference form
// of the others.
enum class Form { RowsFirst, ColumnsFirst, Difference };

template <class T, Form F> struct Blend {
    float gx, gy;
    Blend(double x, double y) : gx(static_cast<float>(x)), gy(static_cast<float>(y)) {}
    T operator()(T a00, T a01, T a10, T a11) const {
        const float p00 = a00, p01 = a01, p10 = a10, p11 = a11;
        float v;
        if constexpr (F == Form::RowsFirst) {
            // The 32f form, where two NaNs of different payloads can meet in a sum: each sum keeps the
            // NaN of the operand these builds kept before the order was pinned (p00, p11, the bottom
            // row), whatever instruction set the compiler targets.
            const float ux = 1 - gx, uy = 1 - gy;
            const float t = addKeepFirst(p00 * ux, p01 * gx);
            const float b = addKeepFirst(p11 * gx, p10 * ux);
            v = addKeepFirst(b * gy, t * uy);
        } else if constexpr (F == Form::ColumnsFirst) {
            const float ux = 1 - gx, uy = 1 - gy;
            const float l = p00 * uy + p10 * gy;
            const float r = p01 * uy + p11 * gy;
            v = l * ux + r * gx;
        } else {
            const float t = (p01 - p00) * gx + p00;
            const float b = (p11 - p10) * gx + p10;
            v = (b - t) * gy + t;
        }
        if constexpr (sizeof(T) == 2)
            return static_cast<T>(roundToInt(v));
        else
            return v;
    }
};

// Q14: the row pass drops 8 bits (floor), the column pass adds 2^19 and drops 20.
template <> struct Blend<Vek8u, Form::Difference> {
    int fx, fy;
    Blend(double x, double y) : fx(roundToInt(x * 16384.0)), fy(roundToInt(y * 16384.0)) {}
    Vek8u operator()(Vek8u p00, Vek8u p01, Vek8u p10, Vek8u p11) const {
        const int t = (p00 * (16384 - fx) + p01 * fx) >> 8;
        const int b = (p10 * (16384 - fx) + p11 * fx) >> 8;
        const int v = t * (16384 - fy) + b * fy;
        return static_cast<Vek8u>((v + 524288) >> 20);
    }
};
#endif

#if VEK_LEVEL > 0
// One-channel pixels of the SIMD builds: i holds the cell's column and row, f the fractions from it (the
// same operations as cellOf: the same cells and fractions).
template <class T, class B>
inline void linearPixelC1(const char* src, int srcStep, char* dst, int x, __m128i i, __m128d f) {
    const int ix = _mm_cvtsi128_si32(i), iy = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
    const char* p = rowAt(src, srcStep, iy) + ix * static_cast<ptrdiff_t>(sizeof(T));
    if constexpr (sizeof(T) == 1) {
        // Weights (16384 - F, F) of both axes as 16-bit pairs; the row pass and the column pass are one
        // pmaddwd each, with the same exact sums and the same shifts as the scalar form.
        const __m128i fq = _mm_cvtpd_epi32(_mm_mul_pd(f, _mm_set1_pd(16384.0)));
        const __m128i w = _mm_packs_epi32(_mm_unpacklo_epi32(_mm_sub_epi32(_mm_set1_epi32(16384), fq), fq),
                                          _mm_setzero_si128());
        uint16_t top, bottom;
        std::memcpy(&top, p, 2);
        std::memcpy(&bottom, p + srcStep, 2);
        const __m128i px =
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(top | (static_cast<int>(bottom) << 16)), _mm_setzero_si128());
        const __m128i tb = _mm_srai_epi32(_mm_madd_epi16(px, _mm_shuffle_epi32(w, 0)), 8);
        const __m128i v = _mm_madd_epi16(_mm_packs_epi32(tb, tb), _mm_shuffle_epi32(w, 0x55));
        dst[x] = static_cast<char>((_mm_cvtsi128_si32(v) + 524288) >> 20);
    } else {
        const B blend(_mm_cvtsd_f64(f), _mm_cvtsd_f64(_mm_unpackhi_pd(f, f)));
        constexpr ptrdiff_t e = sizeof(T);
        store<T>(dst + x * e,
                 blend(load<T>(p), load<T>(p + e), load<T>(p + srcStep), load<T>(p + srcStep + e)));
    }
}

// One-channel spans: sx and sy in one two-lane vector, truncated together; an index on the last column
// or row moves back by the all-ones result of one comparison.
template <class T, class B>
inline void linearSpanC1(const char* src, int srcStep, char* dst, int first, int last, double& sx, double& sy,
                         const double* a, int srcMaxX, int srcMaxY) {
    __m128d s = _mm_set_pd(sy, sx);
    const __m128d step = _mm_set_pd(a[3], a[0]);
    const __m128i lastCell = _mm_set_epi32(0, 0, srcMaxY, srcMaxX);
    for (int x = first; x <= last; ++x) {
        __m128i i = _mm_cvttpd_epi32(s);
        i = _mm_add_epi32(i, _mm_cmpeq_epi32(i, lastCell));
        linearPixelC1<T, B>(src, srcStep, dst, x, i, _mm_sub_pd(s, _mm_cvtepi32_pd(i)));
        s = _mm_add_pd(s, step);
    }
    sx = _mm_cvtsd_f64(s);
    sy = _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
}

#if defined(__AVX2__)
// Rows in pairs over the columns both spans hold, the two rows' points in the halves of one 256-bit
// vector: two independent chains of additions, each point the sum of its row's own walk (the rows are
// walked as walkSpans walks them, whole). The rest of each row goes by linearSpanC1.
template <class T, class B>
void linearRowsC1(const char* src, int srcStep, char* dstRow, int dstStep, int yStart, int yEnd,
                  const int* spans, const double* a, int srcMaxX, int srcMaxY) {
    double bx = a[1] * yStart + a[2], by = a[4] * yStart + a[5];
    const int64_t rows = int64_t{yEnd} - yStart + 1;
    const __m128d step = _mm_set_pd(a[3], a[0]);
    const __m256d step2 = _mm256_set_m128d(step, step);
    const __m128i lastCell = _mm_set_epi32(srcMaxY, srcMaxX, srcMaxY, srcMaxX);
    for (int64_t k = 0; k < rows; k += 2) {
        const int n = rows - k < 2 ? 1 : 2;
        int f[2], l[2];
        double sx[2], sy[2];
        for (int r = 0; r < n; ++r) {
            f[r] = spans[2 * (k + r)], l[r] = spans[2 * (k + r) + 1];
            sx[r] = a[0] * f[r] + bx;
            sy[r] = a[3] * f[r] + by;
            bx += a[1];
            by += a[4];
        }
        char* d[2] = {dstRow + k * dstStep, dstRow + (k + n - 1) * dstStep};
        // An empty span has no columns in common with the other.
        const int lo = n == 2 && f[1] > f[0] ? f[1] : f[0], hi = n == 2 && l[1] < l[0] ? l[1] : l[0];
        if (n == 1 || lo > hi) {
            for (int r = 0; r < n; ++r)
                if (f[r] <= l[r])
                    linearSpanC1<T, B>(src, srcStep, d[r], f[r], l[r], sx[r], sy[r], a, srcMaxX, srcMaxY);
            continue;
        }
        for (int r = 0; r < 2; ++r)
            linearSpanC1<T, B>(src, srcStep, d[r], f[r], lo - 1, sx[r], sy[r], a, srcMaxX, srcMaxY);
        __m256d s = _mm256_setr_pd(sx[0], sy[0], sx[1], sy[1]);
        for (int x = lo; x <= hi; ++x) {
            __m128i i = _mm256_cvttpd_epi32(s);
            i = _mm_add_epi32(i, _mm_cmpeq_epi32(i, lastCell));
            const __m256d fr = _mm256_sub_pd(s, _mm256_cvtepi32_pd(i));
            linearPixelC1<T, B>(src, srcStep, d[0], x, i, _mm256_castpd256_pd128(fr));
            linearPixelC1<T, B>(src, srcStep, d[1], x, _mm_unpackhi_epi64(i, i),
                                _mm256_extractf128_pd(fr, 1));
            s = _mm256_add_pd(s, step2);
        }
        alignas(32) double e[4];
        _mm256_store_pd(e, s);
        sx[0] = e[0], sy[0] = e[1], sx[1] = e[2], sy[1] = e[3];
        for (int r = 0; r < 2; ++r)
            linearSpanC1<T, B>(src, srcStep, d[r], hi + 1, l[r], sx[r], sy[r], a, srcMaxX, srcMaxY);
    }
}
#endif
#endif

// Every span pixel: the cell from the stepped source point, then each channel blended with the same
// fractions. The contract keeps every point in (-1, srcMaxX + 1) x (-1, srcMaxY + 1), so the cell's
// right and lower neighbours lie in the image.
template <class L, class B>
void linearKernel(const void* pSrc, void* pDstRow, int srcStep, int dstStep, int yStart, int yEnd,
                  const int* spans, const double* a, int srcMaxX, int srcMaxY) {
    using T = typename L::Elem;
    if (yEnd < yStart) return; // before the plane array of a planar source is read
    const Channels<L> src(pSrc);
    const ptrdiff_t px = L::pixBytes;
    const ptrdiff_t down = srcStep;
#if defined(__AVX2__)
    // Not for 32f, which measured slower in pairs on 1920 x 1080 frames.
    if constexpr (L::count == 1 && !L::planar && sizeof(T) < 4) {
        linearRowsC1<T, B>(src.base[0], srcStep, static_cast<char*>(pDstRow), dstStep, yStart, yEnd, spans, a,
                           srcMaxX, srcMaxY);
        return;
    }
#endif
    walkSpans<L>(pDstRow, dstStep, yStart, yEnd, spans, a,
                 [&](const Channels<L>& dst, int first, int last, double& sx, double& sy) {
#if VEK_LEVEL > 0
                     if constexpr (L::count == 1 && !L::planar) {
                         linearSpanC1<T, B>(src.base[0], srcStep, dst.base[0], first, last, sx, sy, a,
                                            srcMaxX, srcMaxY);
                         return;
                     }
#endif
                     for (int x = first; x <= last; ++x) {
                         const Cell cx = cellOf(sx, srcMaxX);
                         const Cell cy = cellOf(sy, srcMaxY);
                         const B blend(cx.f, cy.f);
                         const ptrdiff_t off = static_cast<ptrdiff_t>(cy.i) * srcStep + cx.i * px;
                         for (int c = 0; c < L::count; ++c) {
                             const char* p = src.base[c] + off;
                             store<T>(dst.base[c] + x * px, blend(load<T>(p), load<T>(p + px),
                                                                  load<T>(p + down), load<T>(p + down + px)));
                         }
                         sx += a[0];
                         sy += a[3];
                     }
                 });
}

template <class T, int S, int C, int P = 0> using Lay = Layout<T, S, C, P>;

} // namespace
VEK_NS_END

#if VEK_LEVEL == 0
#define VEK_BLEND(T, F) vek::VEK_VARIANT::Blend<T>
#else
#define VEK_BLEND(T, F) vek::VEK_VARIANT::Blend<T, vek::VEK_VARIANT::Form::F>
#endif

#define VEK_LINEAR(name, T, S, C, P, F)                                                                      \
    void VEK_V(name)(VEK_WARP_KERNEL_PARAMS) {                                                               \
        (void)pRowBuf;                                                                                       \
        vek::VEK_VARIANT::linearKernel<vek::VEK_VARIANT::Lay<T, S, C, P>, VEK_BLEND(T, F)>(                  \
            pSrc, pDstRow, srcStep, dstStep, yStart, yEnd, spans, invCoeffs, srcMaxX, srcMaxY);              \
    }
#define VEK_LINEAR_LAYOUTS(t, T, F1)                                                                         \
    VEK_LINEAR(ownpi_WarpAffine_L_##t##_C1, T, 1, 1, 0, F1)                                                  \
    VEK_LINEAR(ownpi_WarpAffine_L_##t##_C3, T, 3, 3, 0, Difference)                                          \
    VEK_LINEAR(ownpi_WarpAffine_L_##t##_AC4, T, 4, 3, 0, Difference)                                         \
    VEK_LINEAR(ownpi_WarpAffine_L_##t##_P3, T, 1, 1, 3, Difference)                                          \
    VEK_LINEAR(ownpi_WarpAffine_L_##t##_C4, T, 4, 4, 0, Difference)                                          \
    VEK_LINEAR(ownpi_WarpAffine_L_##t##_P4, T, 1, 1, 4, Difference)

extern "C" {
VEK_LINEAR_LAYOUTS(8u, Vek8u, Difference)
VEK_LINEAR_LAYOUTS(16u, Vek16u, ColumnsFirst)
VEK_LINEAR_LAYOUTS(32f, Vek32f, RowsFirst)
}
