// Row drivers of the vector median kernels: a head to the destination's 16-byte boundary, whole blocks of
// one vector of outputs, and a tail. Every load stays inside the window parts of the window rows: whole
// blocks load only columns their windows cover, and the head and tail run the same block code on a copy
// of exactly the columns they need, so any srcStep the entries accept (overlapping rows included) is safe.
#pragma once

#include "pimedian/median_vec_lanes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

VEK_NS_BEGIN
namespace median {

// Window rows of one block: `p` addresses window row 0 at the block's first output column; row k lies
// k * step bytes further. Columns are counted in elements from the block's first output column.
template <class O> struct Src {
    using T = typename O::T;
    const uint8_t* p;
    ptrdiff_t step;
    V load(int k, int col) const {
        return O::in(loadu(p + k * step + static_cast<ptrdiff_t>(col) * static_cast<ptrdiff_t>(sizeof(T))));
    }
    Src at(int col) const {
        return {p + static_cast<ptrdiff_t>(col) * static_cast<ptrdiff_t>(sizeof(T)), step};
    }
};

// A private copy of NR window rows, 2 * lanes elements each; buffer index R + c holds column c, so the
// copy answers the loads of a block (columns -R .. lanes + R - 1 and the next block's -R .. lanes - 1).
template <class O, int NR, int R> struct Copy {
    using T = typename O::T;
    static constexpr int W = 2 * O::lanes;
    alignas(16) T buf[NR][W] = {};
    // Copies columns first .. first + count - 1 of the rows of `s` (first >= -R, first + count <= W - R).
    void take(const Src<O>& s, int first, int count) {
        for (int k = 0; k < NR; ++k)
            std::memcpy(&buf[k][R + first], s.at(first).p + k * s.step,
                        static_cast<size_t>(count) * sizeof(T));
    }
    Src<O> src() const {
        return {reinterpret_cast<const uint8_t*>(&buf[0][R]), W * static_cast<ptrdiff_t>(sizeof(T))};
    }
};

// Stores the first n (1 .. lanes) lanes of v.
template <class O> inline void storeFirst(typename O::T* d, V v, int n) {
    alignas(16) typename O::T t[O::lanes];
    _mm_store_si128(reinterpret_cast<V*>(t), O::out(v));
    std::memcpy(d, t, static_cast<size_t>(n) * sizeof(t[0]));
}

// Outputs before the destination reaches a 16-byte boundary: 16-bit rows at an odd address stop one byte
// past it and stay unaligned.
template <class O> inline int headLength(const typename O::T* d, int width) {
    const int q = static_cast<int>(reinterpret_cast<uintptr_t>(d) & 15) / static_cast<int>(sizeof(*d));
    const int h = q ? O::lanes - q : 0;
    return h < width ? h : width;
}

// Calls row(src, dst) for every destination row; src is window row 0 of that row at column 0.
template <class O, int RV, class Row>
inline void eachRow(const typename O::T* pSrc, int srcStep, typename O::T* pDst, int dstStep, int height,
                    Row row) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(pSrc) - static_cast<ptrdiff_t>(RV) * srcStep;
    uint8_t* d = reinterpret_cast<uint8_t*>(pDst);
    for (int y = 0; y < height; ++y, s += srcStep, d += dstStep)
        row(Src<O>{s, srcStep}, reinterpret_cast<typename O::T*>(d));
}

// Kernels whose block is f(src): lanes outputs from loads at columns -R .. R of NR = 2 * RV + 1 rows.
template <class O, int R, int RV, class F>
inline void directRows(const typename O::T* pSrc, int srcStep, typename O::T* pDst, int dstStep, int width,
                       int height, F f) {
    constexpr int B = O::lanes, NR = 2 * RV + 1;
    auto partial = [&](const Src<O>& s, typename O::T* d, int n) {
        Copy<O, NR, R> c;
        c.take(s, -R, n + 2 * R);
        storeFirst<O>(d, f(c.src()), n);
    };
    eachRow<O, RV>(pSrc, srcStep, pDst, dstStep, height, [&](const Src<O>& s, typename O::T* d) {
        int x = headLength<O>(d, width);
        if (x) partial(s, d, x);
        // A whole block reads columns x - R .. x + B - 1 + R: inside the window part while x + B <= width.
        for (; x + B <= width; x += B)
            storeu(d + x, O::out(f(s.at(x))));
        if (x < width) partial(s.at(x), d + x, width - x);
    });
}

// Square kernels of side 2R + 1: prep(src, col) sorts the columns col .. col + lanes - 1 of the window rows
// into a state, comb(cur, next) gives the outputs whose windows start at cur's first column. Each block of
// columns is loaded and sorted once per destination row.
template <class O, int R, class Prep, class Comb>
inline void squareRows(const typename O::T* pSrc, int srcStep, typename O::T* pDst, int dstStep, int width,
                       int height, Prep prep, Comb comb) {
    constexpr int B = O::lanes, NR = 2 * R + 1;
    auto partial = [&](const Src<O>& s, typename O::T* d, int n) {
        Copy<O, NR, R> c;
        c.take(s, -R, n + 2 * R);
        const Src<O> cs = c.src();
        storeFirst<O>(d, comb(prep(cs, -R), prep(cs, B - R)), n);
    };
    eachRow<O, R>(pSrc, srcStep, pDst, dstStep, height, [&](const Src<O>& s, typename O::T* d) {
        int x = headLength<O>(d, width);
        if (x) partial(s, d, x);
        if (width - x >= B) {
            auto cur = prep(s, x - R);
            // The next block's load ends at column x + 2B - R - 1, inside the window part (last column
            // width + R - 1) while width - x >= 2B - 2R.
            for (; width - x >= 2 * B - 2 * R; x += B) {
                const auto next = prep(s, x + B - R);
                storeu(d + x, O::out(comb(cur, next)));
                cur = next;
            }
            if (width - x >= B) {
                // The last whole block needs 2R columns of the next: copy exactly those.
                Copy<O, NR, R> c;
                c.take(s.at(x), B - R, 2 * R);
                storeu(d + x, O::out(comb(cur, prep(c.src(), B - R))));
                x += B;
            }
        }
        if (x < width) partial(s.at(x), d + x, width - x);
    });
}

} // namespace median
VEK_NS_END
