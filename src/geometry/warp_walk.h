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

// Calls row(dst, first, last, sx, sy) for every destination row yStart..yEnd whose span is not empty:
// dst addresses the row's channels, (sx, sy) is the source point of column first. The row bases start at
// a01 * yStart + a02 and a11 * yStart + a12 and are stepped by a01 and a11, never recomputed; the
// destination advances by dstStep after every row, empty or not.
template <class L, class Row>
inline void walkSpans(void* pDstRow, int dstStep, int yStart, int yEnd, const int* spans, const double* a,
                      Row row) {
    if (yEnd < yStart) return;
    Channels<L> dst(pDstRow);
    double bx = a[1] * yStart + a[2];
    double by = a[4] * yStart + a[5];
    const int64_t rows = static_cast<int64_t>(yEnd) - yStart + 1;
    for (int64_t k = 0; k < rows; ++k) {
        const int first = spans[2 * k];
        const int last = spans[2 * k + 1];
        if (first <= last) row(dst, first, last, a[0] * first + bx, a[3] * first + by);
        bx += a[1];
        by += a[4];
        dst.advance(dstStep);
    }
}

} // namespace warp
VEK_NS_END
