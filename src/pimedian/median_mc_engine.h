// One row engine for the fixed-shape median kernels over interleaved pixels (one, three or four channels):
// element type, layout and mask shape are template parameters, and every kernel is an instantiation.
//
// A row is a stream of C * width output elements; output element j sees window-part elements j .. j + 2rC
// of each window row. Blocks of W bytes (16, or 32 in AVX2 builds) of each window row are loaded once at
// block positions of the window part, reduced vertically once (column sort, column median, or kept as they
// are), and the horizontal neighbours C, 2C, ... elements away are assembled from consecutive reduced blocks
// by byte shifts. Every load lies inside the window part of its row (the last block of a row is loaded
// exactly), and every store covers exactly the outputs of its block, so no byte outside the caller's rows is
// touched.
#pragma once

#include "core/rows.h"
#include "core/simd.h"
#include "core/variant.h"
#include "pimedian/median_networks.h"
#include "pimedian/median_vec_lanes.h"

#include <algorithm>
#include <cstdint>

VEK_NS_BEGIN
namespace median {

// The W bytes that start O bytes into a run of consecutive blocks.
template <int O, bool Align> inline V shifted(const V* blocks) {
    if constexpr (O % W == 0)
        return blocks[O / W];
    else
        return shiftPair<O % W, Align>(blocks[O / W], blocks[O / W + 1]);
}

// Kernel policy: lane order L (median_vec_lanes.h), C elements per pixel, Keep4 (the destination's fourth
// channel kept), mask shape S, Align (SSSE3 byte-align for the shifted blocks where the build has it, else
// shift-and-or) and LoadBias (16u: flip each loaded block; otherwise each assembled vector, for shapes
// without a vertical reduction).
template <class L, int C, bool Keep4, class S, bool Align = true, bool LoadBias = true> struct Engine {
    using T = typename L::T;
    static constexpr int ES = static_cast<int>(sizeof(T));
    static constexpr int E = W / ES;                   // elements per block
    static constexpr int Reach = 2 * S::r * C * ES;    // bytes from a block's first window to its last
    static constexpr int NB = 1 + (Reach + W - 1) / W; // consecutive blocks that one output block needs
    static constexpr int K = 2 * S::r + 1;             // horizontal offsets
    static_assert(!Keep4 || C == 4, "the kept channel is the fourth");
    static_assert(Reach <= 32, "three blocks at most");
    static_assert(K <= 5, "block() forms shifts of up to four pixels");

    // Channel-4 lanes of a block that starts on a pixel.
    static V channel4() {
        if constexpr (ES == 1)
            return vset32(static_cast<int>(0xFF000000u));
        else
            return vset64(static_cast<long long>(0xFFFF000000000000ull));
    }

    // The reduced block of the window rows at byte byteOff of their window parts: W bytes, or exactly the
    // availBytes left in the window part (the rest of the lanes zero; their outputs are never stored).
    static void loadBlock(const uint8_t* const* rows, int byteOff, int availBytes, V* out) {
        V w[S::NR];
        if (availBytes >= W) {
            for (int i = 0; i < S::NR; ++i)
                w[i] = vload(rows[i] + byteOff);
        } else if (availBytes > 0) {
            for (int i = 0; i < S::NR; ++i)
                w[i] = vloadPart(rows[i] + byteOff, availBytes);
        } else {
            for (int i = 0; i < S::NR; ++i)
                w[i] = vzero();
        }
        if constexpr (LoadBias)
            for (int i = 0; i < S::NR; ++i)
                w[i] = L::in(w[i]);
        S::template reduce<L>(w, out);
    }

    // Stream s shifted by k pixels, in the lane order min/max act on.
    template <int k> static V shiftedBy(const V (&ring)[S::NS][NB], int s) {
        if constexpr (k >= K) {
            return ring[s][0]; // beyond the shape's reach: never asked for
        } else {
            const V v = shifted<k * C * ES, Align>(ring[s]);
            return LoadBias ? v : L::in(v);
        }
    }
    // The medians of one block. Each shifted vector is formed where the network asks for it (s and k are
    // constants once combine is inlined), so the 5x5 network never holds all 25 at once.
    static V block(const V (&ring)[S::NS][NB]) {
        const auto x = [&ring](int s, int k) {
            switch (k) {
            case 0:
                return shiftedBy<0>(ring, s);
            case 1:
                return shiftedBy<1>(ring, s);
            case 2:
                return shiftedBy<2>(ring, s);
            case 3:
                return shiftedBy<3>(ring, s);
            default:
                return shiftedBy<4>(ring, s);
            }
        };
        return L::out(S::template combine<L>(x));
    }

    // One output block at byte `off`: the ring's newest block loaded (exactly, unless Full), the medians
    // merged (Keep4) and stored (exactly, unless Full), the ring moved on.
    template <bool Full>
    static void step(const uint8_t* const* rows, uint8_t* dst, int off, int nBytes, int lwBytes,
                     V (&ring)[S::NS][NB]) {
        const int last = off + W * (NB - 1);
        V fresh[S::NS];
        if constexpr (Full)
            loadBlock(rows, last, W, fresh);
        else
            loadBlock(rows, last, lwBytes - last, fresh);
        for (int s = 0; s < S::NS; ++s)
            ring[s][NB - 1] = fresh[s];
        V med = block(ring);
        const int left = Full ? W : std::min(nBytes - off, W);
        uint8_t* d = dst + off;
        if constexpr (Keep4) {
            const V m4 = channel4();
            const V old = Full ? vload(d) : vloadPart(d, left);
            med = vselect(m4, med, old);
        }
        if (Full || left == W)
            vstore(d, med);
        else
            vstorePart(d, med, left);
        for (int s = 0; s < S::NS; ++s)
            for (int j = 0; j + 1 < NB; ++j)
                ring[s][j] = ring[s][j + 1];
    }

    // Outputs [0, n) of a row segment whose window rows start at rows[i]; lw window elements follow.
    // Flattened: left to itself the compiler calls the 5x5 network out of line, with the ring in memory.
    [[gnu::flatten]] static void segment(const uint8_t* const* rowsIn, uint8_t* dst, int n, int lw) {
        static_assert(LoadBias || S::plain, "a vertical reduction orders biased values");
        // A private copy of the row pointers: the stores could alias the caller's array, which would
        // reload every pointer after every store.
        const uint8_t* rows[S::NR];
        for (int i = 0; i < S::NR; ++i)
            rows[i] = rowsIn[i];
        const int nBytes = n * ES, lwBytes = lw * ES;
        V ring[S::NS][NB];
        for (int j = 0; j < NB - 1; ++j) {
            V fresh[S::NS];
            loadBlock(rows, W * j, lwBytes - W * j, fresh);
            for (int s = 0; s < S::NS; ++s)
                ring[s][j] = fresh[s];
        }
        // Blocks whose loads and store are all whole W bytes, then the row's last, exact ones.
        const int fullEnd = std::min(nBytes, lwBytes - W * (NB - 1)) - W;
        int off = 0;
        for (; off <= fullEnd; off += W)
            step<true>(rows, dst, off, nBytes, lwBytes, ring);
        for (; off < nBytes; off += W)
            step<false>(rows, dst, off, nBytes, lwBytes, ring);
    }

    // The kernel: pSrc at the window's centre for the first output, steps in bytes, width in pixels.
    static void run(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height) {
        constexpr int R = (S::NR - 1) / 2;
        const int n = C * width;
        const int lw = C * (width + 2 * S::r);
        RowWindow<const uint8_t, S::NR> rows(
            reinterpret_cast<const uint8_t*>(pSrc) - static_cast<ptrdiff_t>(S::r) * C * ES, srcStep, 0, R);
        uint8_t* d = reinterpret_cast<uint8_t*>(pDst);
        for (int y = 0; y < height; ++y, rows.next(), d += dstStep) {
            // A head of whole elements (C4: whole pixels) up to the destination's next W-byte boundary,
            // so that the blocks after it store aligned whenever the address allows.
            const uintptr_t a = reinterpret_cast<uintptr_t>(d);
            const int unit = C == 4 ? C * ES : ES;
            int head = 0;
            if (a % static_cast<uintptr_t>(unit) == 0) head = static_cast<int>((W - a % W) % W) / ES;
            if (head > n) head = n;
            if (head > 0) segment(rows.row, d, head, lw);
            if (head < n) {
                const uint8_t* rest[S::NR];
                for (int i = 0; i < S::NR; ++i)
                    rest[i] = rows[i] + head * ES;
                segment(rest, d + head * ES, n - head, lw - head);
            }
        }
    }
};

} // namespace median
VEK_NS_END
