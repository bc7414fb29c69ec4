// Scalar median kernels shared by the 8u, 16s and 16u families: the one-dimensional, 3x3 and 5x5 fixed
// shapes (which read exactly the window parts of their rows), the running-histogram 8u median and the
// two-level 16-bit median. Rows are addressed by byte steps; a 16-bit row may start at any byte.
#pragma once

#include "core/elem.h"
#include "core/rows.h"
#include "core/simd.h"
#include "core/variant.h"
#include "pimedian/median_networks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

VEK_NS_BEGIN
namespace median {

// Window values are widened to int, so the integer order needs no rule for equal values.
using IntOps = ScalarOps<int>;

// Elements widened to int (16s by sign extension), so that every comparison is exact.
template <class T> inline int ld(const T* p) {
    return static_cast<int>(loadElem(p));
}
template <class T> inline void st(T* p, int v) {
    storeElem(p, static_cast<T>(v));
}

// One-dimensional windows of N = 3 or 5 elements along a row (Horizontal) or a column; pSrc addresses
// the window's centre for the first output.
template <class T, int N, bool Horizontal>
void medianLine(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int width, int height) {
    static_assert(N == 3 || N == 5, "windows of three or five");
    constexpr int r = N / 2;
    for (int y = 0; y < height; ++y) {
        const T* s = rowAt(pSrc, srcStep, y);
        T* d = rowAt(pDst, dstStep, y);
        for (int x = 0; x < width; ++x) {
            int v[N];
            for (int i = 0; i < N; ++i)
                v[i] = Horizontal ? ld(s + x + i - r) : ld(rowAt(s, srcStep, i - r) + x);
            if constexpr (N == 3)
                st(d + x, med3<IntOps>(v[0], v[1], v[2]));
            else
                st(d + x, med5<IntOps>(v[0], v[1], v[2], v[3], v[4]));
        }
    }
}

// 3x3: a ring of three sorted columns; each column is loaded and sorted once per row.
template <class T>
void median3x3(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const RowWindow<const T, 3> w(pSrc, srcStep, y, 1);
        const T *top = w[0], *mid = w[1], *bot = w[2];
        T* d = rowAt(pDst, dstStep, y);
        int lo[3], mi[3], hi[3];
        const auto column = [&](int k, int c) {
            lo[k] = ld(top + c), mi[k] = ld(mid + c), hi[k] = ld(bot + c);
            sortColumn3<IntOps>(lo[k], mi[k], hi[k]);
        };
        column(0, -1);
        column(1, 0);
        for (int x = 0, k = 2; x < width; ++x, k = k == 2 ? 0 : k + 1) {
            column(k, x + 1);
            st(d + x, med9Columns<IntOps>(lo[0], lo[1], lo[2], mi[0], mi[1], mi[2], hi[0], hi[1], hi[2]));
        }
    }
}

// 5x5: a ring of five sorted columns and the rank-row selection of the median of 25.
template <class T>
void median5x5(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const RowWindow<const T, 5> row(pSrc, srcStep, y, 2);
        T* d = rowAt(pDst, dstStep, y);
        int rank[5][5]; // rank[i][k]: the (i+1)-th smallest of ring column k
        const auto column = [&](int k, int c) {
            int v[5];
            for (int i = 0; i < 5; ++i)
                v[i] = ld(row[i] + c);
            sortColumn5<IntOps>(v[0], v[1], v[2], v[3], v[4]);
            for (int i = 0; i < 5; ++i)
                rank[i][k] = v[i];
        };
        for (int k = 0; k < 4; ++k)
            column(k, k - 2);
        for (int x = 0, k = 4; x < width; ++x, k = k == 4 ? 0 : k + 1) {
            column(k, x + 2);
            st(d + x, med25<IntOps>([&](int i, int c) { return rank[i][c]; }));
        }
    }
}

// R output rows of one plane by the running histogram, each row with its own 256 counters (all zero on
// entry and on return). top addresses the first row's first window's top-left element; t = N / 2 + 1.
// The rows' histograms are independent, so their walks overlap instead of waiting on one another.
template <int R>
inline void histogramRows(const Vek8u* top, ptrdiff_t srcStep, Vek8u* d, ptrdiff_t dstStep, int W, int w,
                          int h, ptrdiff_t cs, int t, int (*hist)[256]) {
    int m[R], cum[R];
    for (int r = 0; r < R; ++r) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                ++hist[r][top[(r + j) * srcStep + i * cs]];
        m[r] = 0;
        cum[r] = hist[r][0];
        while (cum[r] < t)
            cum[r] += hist[r][++m[r]];
    }
    for (int x = 0;; ++x) {
        for (int r = 0; r < R; ++r)
            d[r * dstStep + x * cs] = static_cast<Vek8u>(m[r]);
        if (x + 1 == W) break;
        // Slide: the window's left column leaves, the column right of it enters; cum keeps counting the
        // values at or below the median held before the slide. (m - v) >> 31 is -1 when v > m, else 0
        // (|m - v| < 256, arithmetic shift), so the sum adds (n <= m) - (o <= m) without flag moves.
        for (int r = 0; r < R; ++r) {
            const Vek8u* out = top + r * srcStep + x * cs;
            const Vek8u* in = out + w * cs;
            for (int j = 0; j < h; ++j, out += srcStep, in += srcStep) {
                const int o = *out, n = *in;
                --hist[r][o];
                ++hist[r][n];
                cum[r] += ((m[r] - n) >> 31) - ((m[r] - o) >> 31);
            }
        }
        // Then m moves to the smallest value with at least t window values at or below it: two steps each
        // way without branches (a slid window's median is mostly near the last one), the walk for the rest.
        // An up step keeps m below 256 (the count through 255 is N); a down step keeps it at or above 0
        // (values lie below m).
        for (int k = 0; k < 2; ++k)
            for (int r = 0; r < R; ++r) {
                const int up = cum[r] < t;
                m[r] += up;
                cum[r] += up ? hist[r][m[r]] : 0;
            }
        for (int k = 0; k < 2; ++k)
            for (int r = 0; r < R; ++r) {
                const int hm = hist[r][m[r]];
                const int dn = cum[r] - hm >= t;
                cum[r] -= dn ? hm : 0;
                m[r] -= dn;
            }
        for (int r = 0; r < R; ++r) {
            int* hr = hist[r];
            if (cum[r] < t) {
                do
                    cum[r] += hr[++m[r]];
                while (cum[r] < t);
            } else {
                while (cum[r] - hr[m[r]] >= t)
                    cum[r] -= hr[m[r]--];
            }
        }
    }
    // Only the last windows' bins are nonzero.
    for (int r = 0; r < R; ++r)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                hist[r][top[(r + j) * srcStep + (W - 1 + i) * cs]] = 0;
}

// Running-histogram 8u median over a w x h mask (w, h >= 1; N = w x h below 2^31), pSrc at the window's
// top-left for the first output. Each filtered channel is its own plane of pixels `channels` elements
// apart. The counters are cleared once; each row counts its first window, slides, and clears only the last
// window's bins. Four rows run side by side.
inline void medianHistogram8u(const Vek8u* pSrc, ptrdiff_t srcStep, Vek8u* pDst, ptrdiff_t dstStep, int W,
                              int H, int w, int h, int channels, int planes) {
    int hist[4][256];
    std::memset(hist, 0, sizeof hist);
    const int t = static_cast<int>((static_cast<int64_t>(w) * h) / 2 + 1);
    const ptrdiff_t cs = channels;
    for (int c = 0; c < planes; ++c) {
        int y = 0;
        for (; y + 4 <= H; y += 4)
            histogramRows<4>(pSrc + y * srcStep + c, srcStep, pDst + y * dstStep + c, dstStep, W, w, h, cs, t,
                             hist);
        for (; y < H; ++y)
            histogramRows<1>(pSrc + y * srcStep + c, srcStep, pDst + y * dstStep + c, dstStep, W, w, h, cs, t,
                             hist);
    }
}

// Width-1 8u masks: a partial bubble sort of each column window in h slots; the (h + 1) / 2 passes from
// the top carry the largest values to the end, so slot h / 2 holds the median.
inline void medianBubble8u(const Vek8u* pSrc, ptrdiff_t srcStep, Vek8u* pDst, ptrdiff_t dstStep, int W, int H,
                           int h, int channels, int planes, Vek32s* v) {
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Vek8u* s = pSrc + y * srcStep + static_cast<ptrdiff_t>(x) * channels + c;
                for (int r = 0; r < h; ++r)
                    v[r] = s[r * srcStep];
                for (int k = h - 1; k >= h / 2; --k)
                    for (int l = 0; l < k; ++l)
                        if (v[l] > v[l + 1]) {
                            const Vek32s tmp = v[l];
                            v[l] = v[l + 1];
                            v[l + 1] = tmp;
                        }
                pDst[y * dstStep + static_cast<ptrdiff_t>(x) * channels + c] = static_cast<Vek8u>(v[h / 2]);
            }
}

// Two-level 16-bit median. Values become unsigned keys (16s biased by 32768); coarse counters of the high
// byte and of its top nibble follow the sliding window, and for each output the keys of the selected
// high-byte bin are counted again by their low byte. `buf` holds 2 * w * h slots: the window ring (w
// column slots of h keys) and the list of the keys counted finely, to undo those counts.
// The first of 16 counters c[0..15] at which sum + c[0] + ... + c[i] reaches t (some i does), from the
// prefix sums of four vectors instead of a walk; sum becomes sum + c[0] + ... + c[i - 1].
inline int firstReaching(const int* c, int& sum, int t) {
    const auto prefix = [](__m128i x) {
        x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
        return _mm_add_epi32(x, _mm_slli_si128(x, 8));
    };
    const auto last = [](__m128i x) { return _mm_shuffle_epi32(x, 0xFF); };
    const __m128i* v = reinterpret_cast<const __m128i*>(c);
    const __m128i p0 = _mm_add_epi32(prefix(_mm_loadu_si128(v)), _mm_set1_epi32(sum));
    const __m128i p1 = _mm_add_epi32(prefix(_mm_loadu_si128(v + 1)), last(p0));
    const __m128i p2 = _mm_add_epi32(prefix(_mm_loadu_si128(v + 2)), last(p1));
    const __m128i p3 = _mm_add_epi32(prefix(_mm_loadu_si128(v + 3)), last(p2));
    const __m128i tm1 = _mm_set1_epi32(t - 1);
    const auto bits = [&](__m128i p) { return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(p, tm1))); };
    const int mask = bits(p0) | bits(p1) << 4 | bits(p2) << 8 | bits(p3) << 12;
    const int i = __builtin_ctz(static_cast<unsigned>(mask));
    alignas(16) int pre[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(pre), p0);
    _mm_store_si128(reinterpret_cast<__m128i*>(pre + 4), p1);
    _mm_store_si128(reinterpret_cast<__m128i*>(pre + 8), p2);
    _mm_store_si128(reinterpret_cast<__m128i*>(pre + 12), p3);
    sum = pre[i] - c[i];
    return i;
}

template <class T> class TwoLevelSelect {
  public:
    static constexpr int kBias = std::is_signed<T>::value ? 32768 : 0;
    static int key(const T* p) { return ld(p) + kBias; }

    TwoLevelSelect(const Vek32s* ring, int ringLen, Vek32s* list, int t)
        : ring_(ring), ringLen_(ringLen), list_(list), t_(t) {}
    void clear() { std::memset(counts_, 0, sizeof counts_); }
    void add(int k) {
        ++coarse_[k >> 8];
        ++coarseNib_[k >> 12];
    }
    void remove(int k) {
        --coarse_[k >> 8];
        --coarseNib_[k >> 12];
    }
    void take(int k, int n, bool keepList) {
        ++fine_[k & 255];
        ++fineNib_[(k & 255) >> 4];
        if (keepList) list_[n] = k;
    }
    // The t-th smallest key of the ring; with keepList the fine counts are undone before returning.
    int select(bool keepList) {
        int sum = 0;
        const int a = firstReaching(coarseNib_, sum, t_);
        const int b = 16 * a + firstReaching(coarse_ + 16 * a, sum, t_);
        const int C = coarse_[b];
        // The keys of bin b, gathered in ring memory order.
        int n = 0;
        for (int i = 0; n < C && i < ringLen_; ++i)
            if ((ring_[i] >> 8) == b) take(ring_[i], n++, keepList);
        const int e = firstReaching(fineNib_, sum, t_);
        const int l = 16 * e + firstReaching(fine_ + 16 * e, sum, t_);
        if (keepList)
            for (int i = 0; i < n; ++i) {
                --fine_[list_[i] & 255];
                --fineNib_[(list_[i] & 255) >> 4];
            }
        return b * 256 + l;
    }

  private:
    // 544 counters: coarse bytes, coarse nibbles, fine bytes, fine nibbles.
    int counts_[544];
    int* const coarse_ = counts_;
    int* const coarseNib_ = counts_ + 256;
    int* const fine_ = counts_ + 272;
    int* const fineNib_ = counts_ + 528;
    const Vek32s* ring_;
    int ringLen_;
    Vek32s* list_;
    int t_;
};

template <class T>
void medianTwoLevel(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int W, int H, int w, int h,
                    int channels, int planes, Vek32s* buf) {
    using Sel = TwoLevelSelect<T>;
    const int area = w * h; // the callers bound 2 * w * h by the int range
    Vek32s* ring = buf;
    const int t = area / 2 + 1;
    Sel sel(ring, w == 1 ? h : area, buf + area, t);
    const auto src = [&](int x, int y, int c) {
        return rowAt(pSrc, srcStep, y) + static_cast<ptrdiff_t>(x) * channels + c;
    };
    const auto put = [&](int x, int y, int c, int k) {
        st(rowAt(pDst, dstStep, y) + static_cast<ptrdiff_t>(x) * channels + c, k - Sel::kBias);
    };
    if (w == 1) {
        sel.clear();
        for (int c = 0; c < planes; ++c)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    for (int r = 0; r < h; ++r)
                        sel.add(ring[r] = Sel::key(src(x, y + r, c)));
                    put(x, y, c, sel.select(true));
                    for (int r = 0; r < h; ++r)
                        sel.remove(ring[r]);
                }
        return;
    }
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < H; ++y) {
            sel.clear();
            for (int s = 0; s < w; ++s)
                for (int r = 0; r < h; ++r)
                    sel.add(ring[s * h + r] = Sel::key(src(s, y + r, c)));
            int o = 0; // the slot of the window's leftmost column
            for (int x = 0; x + 1 < W; ++x) {
                put(x, y, c, sel.select(true));
                for (int r = 0; r < h; ++r) {
                    sel.remove(ring[o + r]);
                    sel.add(ring[o + r] = Sel::key(src(x + w, y + r, c)));
                }
                o += h;
                if (o == area) o = 0;
            }
            put(W - 1, y, c, sel.select(false));
        }
}

} // namespace median
VEK_NS_END
