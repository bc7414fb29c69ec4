// What the linear and cubic warp kernels share: channel addressing for interleaved and planar layouts and
// the walk over the row spans, with source points carried forward by addition.
#pragma once

#include "core/elem.h"
#include "core/variant.h"

#include <cstddef>
#include <cstdint>

VEK_NS_BEGIN
namespace warp {

// Pixel layout: Stride elements per pixel of which the first Channels are computed, or Planes separate
// planes of one element (Planes 0: interleaved).
template <class T, int Stride, int Channels, int Planes = 0> struct Layout {
    using Elem = T;
    static constexpr int count = Planes ? Planes : Channels;
    static constexpr bool planar = Planes != 0;
    // Bytes from one pixel to the next within a plane or an interleaved row.
    static constexpr ptrdiff_t pixBytes = (Planes ? 1 : Stride) * static_cast<ptrdiff_t>(sizeof(T));
};

// Elements at any byte address.
template <class T> inline T load(const char* p) {
    return loadElem(reinterpret_cast<const T*>(p));
}
template <class T> inline void store(char* p, T v) {
    storeElem(reinterpret_cast<T*>(p), v);
}

// Channel c of every pixel starts at base[c]: plane c of a planar image, or element c after the pixel of
// an interleaved one, so that both layouts address pixel (x, y) at base[c] + y * step + x * pixBytes.
template <class L> struct Channels {
    char* base[L::count];
    Channels(const void* image) {
        for (int c = 0; c < L::count; ++c) {
            if constexpr (L::planar)
                base[c] = static_cast<char* const*>(const_cast<void*>(image))[c];
            else
                base[c] = static_cast<char*>(const_cast<void*>(image)) + c * sizeof(typename L::Elem);
        }
    }
    void advance(ptrdiff_t bytes) {
        for (int c = 0; c < L::count; ++c)
            base[c] += bytes;
    }
};

// Calls row(dst, x0, x1, sx, sy) for consecutive pieces x0..x1 of every destination row yStart..yEnd whose
// span is not empty: dst addresses the row's channels, (sx, sy) is the source point of column x0, which
// row leaves at the point after x1 by stepping it with a00 and a10 once per pixel. The row bases start at
// a01 * yStart + a02 and a11 * yStart + a12 and are stepped by a01 and a11, never recomputed, and each
// row's point is carried from one piece to the next: every pixel gets the additions of a plain row walk.
// Band > 1 walks bands of Band rows in tiles of Tile destination columns, so that the source pixels a
// tile reads stay in the caches and the TLB however far the map turns the rows; Band 1 walks whole rows.
template <class L, int Band = 1, int Tile = 0, class Row>
inline void walkSpans(void* pDstRow, int dstStep, int yStart, int yEnd, const int* spans, const double* a,
                      Row row) {
    if (yEnd < yStart) return;
    double bx = a[1] * yStart + a[2];
    double by = a[4] * yStart + a[5];
    const int64_t rows = static_cast<int64_t>(yEnd) - yStart + 1;
    for (int64_t k0 = 0; k0 < rows; k0 += Band) {
        const int n = rows - k0 < Band ? static_cast<int>(rows - k0) : Band;
        double sx[Band], sy[Band];
        int64_t next[Band], end[Band];
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int r = 0; r < n; ++r) {
            const int first = spans[2 * (k0 + r)];
            const int last = spans[2 * (k0 + r) + 1];
            next[r] = first;
            end[r] = last;
            sx[r] = a[0] * first + bx;
            sy[r] = a[3] * first + by;
            bx += a[1];
            by += a[4];
            if (first <= last) {
                lo = first < lo ? first : lo;
                hi = last > hi ? last : hi;
            }
        }
        if (lo > hi) continue;
        const int64_t width = Band > 1 ? Tile : hi - lo + 1;
        for (int64_t t0 = lo; t0 <= hi; t0 += width) {
            const int64_t t1 = t0 + width - 1 < hi ? t0 + width - 1 : hi;
            for (int r = 0; r < n; ++r) {
                if (next[r] > end[r] || next[r] > t1) continue;
                const int64_t x1 = end[r] < t1 ? end[r] : t1;
                Channels<L> dst(pDstRow);
                dst.advance((k0 + r) * dstStep);
                row(dst, static_cast<int>(next[r]), static_cast<int>(x1), sx[r], sy[r]);
                next[r] = x1 + 1;
            }
        }
    }
}

} // namespace warp
VEK_NS_END
