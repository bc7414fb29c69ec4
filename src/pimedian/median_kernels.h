// Scalar median kernels shared by the 8u, 16s and 16u families: the one-dimensional, 3x3 and 5x5 fixed
// shapes (which read exactly the window parts of their rows), the running-histogram 8u median and the
// two-level 16-bit median. Rows are addressed by byte steps; a 16-bit row may start at any byte.
#pragma once

#include "core/elem.h"
#include "core/variant.h"
#include "pimedian/median_lanes.h"
#include "pimedian/median_networks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

VEK_NS_BEGIN
namespace median {

template <class T> inline const T* rowAt(const T* p, ptrdiff_t bytes) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(p) + bytes);
}
template <class T> inline T* rowAt(T* p, ptrdiff_t bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + bytes);
}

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
        const T* s = rowAt(pSrc, y * srcStep);
        T* d = rowAt(pDst, y * dstStep);
        for (int x = 0; x < width; ++x) {
            int v[N];
            for (int i = 0; i < N; ++i)
                v[i] = Horizontal ? ld(s + x + i - r) : ld(rowAt(s, (i - r) * srcStep) + x);
            if constexpr (N == 3)
                st(d + x, med3<ScalarOps>(v[0], v[1], v[2]));
            else
                st(d + x, med5<ScalarOps>(v[0], v[1], v[2], v[3], v[4]));
        }
    }
}

// 3x3: a ring of three sorted columns; each column is loaded and sorted once per row.
template <class T>
void median3x3(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const T* top = rowAt(pSrc, (y - 1) * srcStep);
        const T* mid = rowAt(pSrc, y * srcStep);
        const T* bot = rowAt(pSrc, (y + 1) * srcStep);
        T* d = rowAt(pDst, y * dstStep);
        int lo[3], mi[3], hi[3];
        const auto column = [&](int k, int c) {
            lo[k] = ld(top + c), mi[k] = ld(mid + c), hi[k] = ld(bot + c);
            sortColumn3<ScalarOps>(lo[k], mi[k], hi[k]);
        };
        column(0, -1);
        column(1, 0);
        for (int x = 0, k = 2; x < width; ++x, k = k == 2 ? 0 : k + 1) {
            column(k, x + 1);
            st(d + x, med9Columns<ScalarOps>(lo[0], lo[1], lo[2], mi[0], mi[1], mi[2], hi[0], hi[1], hi[2]));
        }
    }
}

// 5x5: a ring of five sorted columns and the rank-row selection of the median of 25.
template <class T>
void median5x5(const T* pSrc, ptrdiff_t srcStep, T* pDst, ptrdiff_t dstStep, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const T* row[5];
        for (int i = 0; i < 5; ++i)
            row[i] = rowAt(pSrc, (y + i - 2) * srcStep);
        T* d = rowAt(pDst, y * dstStep);
        int rank[5][5]; // rank[i][k]: the (i+1)-th smallest of ring column k
        const auto column = [&](int k, int c) {
            int v[5];
            for (int i = 0; i < 5; ++i)
                v[i] = ld(row[i] + c);
            sortColumn5<ScalarOps>(v[0], v[1], v[2], v[3], v[4]);
            for (int i = 0; i < 5; ++i)
                rank[i][k] = v[i];
        };
        for (int k = 0; k < 4; ++k)
            column(k, k - 2);
        for (int x = 0, k = 4; x < width; ++x, k = k == 4 ? 0 : k + 1) {
            column(k, x + 2);
            st(d + x, med25<ScalarOps>([&](int i, int c) { return rank[i][c]; }));
        }
    }
}

// Running-histogram 8u median over a w x h mask (w, h >= 1), pSrc at the window's top-left for the first
// output. Each filtered channel is its own plane of pixels `channels` elements apart. The histogram is
// cleared once; each row counts its first window, slides, and clears only the last window's bins.
inline void medianHistogram8u(const Vek8u* pSrc, ptrdiff_t srcStep, Vek8u* pDst, ptrdiff_t dstStep, int W,
                              int H, int w, int h, int channels, int planes) {
    int hist[256];
    std::memset(hist, 0, sizeof hist);
    const int t = static_cast<int>((static_cast<int64_t>(w) * h) / 2 + 1);
    for (int c = 0; c < planes; ++c) {
        for (int y = 0; y < H; ++y) {
            const Vek8u* top = pSrc + y * srcStep + c;
            Vek8u* d = pDst + y * dstStep + c;
            for (int r = 0; r < h; ++r)
                for (int i = 0; i < w; ++i)
                    ++hist[top[r * srcStep + static_cast<ptrdiff_t>(i) * channels]];
            int m = 0, cum = hist[0];
            while (cum < t)
                cum += hist[++m];
            for (int x = 0; x + 1 < W; ++x) {
                d[static_cast<ptrdiff_t>(x) * channels] = static_cast<Vek8u>(m);
                const Vek8u* out = top + static_cast<ptrdiff_t>(x) * channels;
                const Vek8u* in = out + static_cast<ptrdiff_t>(w) * channels;
                for (int r = 0; r < h; ++r, out += srcStep, in += srcStep) {
                    const int o = *out, n = *in;
                    --hist[o];
                    ++hist[n];
                    cum += (n <= m) - (o <= m);
                }
                if (cum < t) {
                    do
                        cum += hist[++m];
                    while (cum < t);
                } else {
                    while (cum - hist[m] >= t)
                        cum -= hist[m--];
                }
            }
            d[static_cast<ptrdiff_t>(W - 1) * channels] = static_cast<Vek8u>(m);
            const Vek8u* last = top + static_cast<ptrdiff_t>(W - 1) * channels;
            for (int r = 0; r < h; ++r)
                for (int i = 0; i < w; ++i)
                    hist[last[r * srcStep + static_cast<ptrdiff_t>(i) * channels]] = 0;
        }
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
    // The t-th smallest key of the ring; with keepList the fine counts are undone before returning.
    int select(bool keepList) {
        int sum = 0, a = 0;
        while ((sum += coarseNib_[a]) < t_)
            ++a;
        sum -= coarseNib_[a];
        int b = 16 * a;
        while ((sum += coarse_[b]) < t_)
            ++b;
        const int C = coarse_[b];
        sum -= C;
        // The keys of bin b, gathered in ring memory order.
        int n = 0;
        for (int i = 0; n < C && i < ringLen_; ++i) {
            const int k = ring_[i];
            if ((k >> 8) == b) {
                ++fine_[k & 255];
                ++fineNib_[(k & 255) >> 4];
                if (keepList) list_[n] = k;
                ++n;
            }
        }
        int e = 0;
        while ((sum += fineNib_[e]) < t_)
            ++e;
        sum -= fineNib_[e];
        int l = 16 * e;
        while ((sum += fine_[l]) < t_)
            ++l;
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
        return rowAt(pSrc, y * srcStep) + static_cast<ptrdiff_t>(x) * channels + c;
    };
    const auto put = [&](int x, int y, int c, int k) {
        st(rowAt(pDst, y * dstStep) + static_cast<ptrdiff_t>(x) * channels + c, k - Sel::kBias);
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
