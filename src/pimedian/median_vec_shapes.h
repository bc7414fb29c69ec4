// The one-channel vector median kernels, one template per mask shape over the element order (Order8u,
// Order16s, Order16u); pSrc addresses the window's centre for the first destination pixel.
#pragma once

#include "pimedian/median_networks.h"
#include "pimedian/median_vec_rows.h"

VEK_NS_BEGIN
namespace median {

template <class O> using Elem = typename O::T;

// 3x1: three horizontally adjacent pixels.
template <class O> void horiz3(const Elem<O>* s, int ss, Elem<O>* d, int ds, int w, int h) {
    directRows<O, 1, 0>(s, ss, d, ds, w, h,
                        [](const Src<O>& r) { return med3<O>(r.load(0, -1), r.load(0, 0), r.load(0, 1)); });
}

// 5x1: five horizontally adjacent pixels.
template <class O> void horiz5(const Elem<O>* s, int ss, Elem<O>* d, int ds, int w, int h) {
    directRows<O, 2, 0>(s, ss, d, ds, w, h, [](const Src<O>& r) {
        return med5<O>(r.load(0, -2), r.load(0, -1), r.load(0, 0), r.load(0, 1), r.load(0, 2));
    });
}

// 1x3: three vertically adjacent pixels.
template <class O> void vert3(const Elem<O>* s, int ss, Elem<O>* d, int ds, int w, int h) {
    directRows<O, 0, 1>(s, ss, d, ds, w, h,
                        [](const Src<O>& r) { return med3<O>(r.load(0, 0), r.load(1, 0), r.load(2, 0)); });
}

// 1x5: five vertically adjacent pixels.
template <class O> void vert5(const Elem<O>* s, int ss, Elem<O>* d, int ds, int w, int h) {
    directRows<O, 0, 2>(s, ss, d, ds, w, h, [](const Src<O>& r) {
        return med5<O>(r.load(0, 0), r.load(1, 0), r.load(2, 0), r.load(3, 0), r.load(4, 0));
    });
}

// 3x3: each column sorted into lo <= mid <= hi; the median of the nine is med3 of the largest lo, the
// median mid and the smallest hi of the window's three columns.
struct Cols3 {
    V lo, mid, hi;
};

template <class O> void square3(const Elem<O>* s, int ss, Elem<O>* d, int ds, int w, int h) {
    auto prep = [](const Src<O>& r, int col) {
        Cols3 c{r.load(0, col), r.load(1, col), r.load(2, col)};
        sortColumn3<O>(c.lo, c.mid, c.hi);
        return c;
    };
    auto comb = [](const Cols3& cur, const Cols3& nxt) {
        return med9Columns<O>(cur.lo, lanesIn<O, 1>(cur.lo, nxt.lo), lanesIn<O, 2>(cur.lo, nxt.lo), cur.mid,
                              lanesIn<O, 1>(cur.mid, nxt.mid), lanesIn<O, 2>(cur.mid, nxt.mid), cur.hi,
                              lanesIn<O, 1>(cur.hi, nxt.hi), lanesIn<O, 2>(cur.hi, nxt.hi));
    };
    squareRows<O, 1>(s, ss, d, ds, w, h, prep, comb);
}

// 5x5: each block of columns sorted into five rank rows once per destination row; the median of 25 is
// selected from candidates of the rank rows of the window's five columns (median_networks.h).
struct Ranks5 {
    V r[5];
};

template <class O, int K> inline V rankShift(const Ranks5& cur, const Ranks5& nxt, int i) {
    return lanesIn<O, K>(cur.r[i], nxt.r[i]);
}

template <class O> void square5(const Elem<O>* s, int ss, Elem<O>* d, int ds, int w, int h) {
    auto prep = [](const Src<O>& r, int col) {
        Ranks5 c{{r.load(0, col), r.load(1, col), r.load(2, col), r.load(3, col), r.load(4, col)}};
        sortColumn5<O>(c.r[0], c.r[1], c.r[2], c.r[3], c.r[4]);
        return c;
    };
    auto comb = [](const Ranks5& cur, const Ranks5& nxt) {
        return med25<O>([&](int i, int k) {
            switch (k) {
            case 0:
                return cur.r[i];
            case 1:
                return rankShift<O, 1>(cur, nxt, i);
            case 2:
                return rankShift<O, 2>(cur, nxt, i);
            case 3:
                return rankShift<O, 3>(cur, nxt, i);
            default:
                return rankShift<O, 4>(cur, nxt, i);
            }
        });
    };
    squareRows<O, 2>(s, ss, d, ds, w, h, prep, comb);
}

} // namespace median
VEK_NS_END

// The C entries of one element type: VEK_MEDIAN_VEC_ENTRIES(Order8u, Vek8u, 8u).
#define VEK_MEDIAN_VEC_ENTRY(O, T, name, kernel)                                                             \
    extern "C" void VEK_V(name)(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height) {   \
        vek::VEK_VARIANT::median::kernel<vek::VEK_VARIANT::median::O>(pSrc, srcStep, pDst, dstStep, width,   \
                                                                      height);                               \
    }
#define VEK_MEDIAN_VEC_ENTRIES(O, T, t)                                                                      \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianHoriz_##t##_C1R_3x1, horiz3)                               \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianHoriz_##t##_C1R_5x1, horiz5)                               \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianVert_##t##_1x3, vert3)                                     \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianVert_##t##_1x5, vert5)                                     \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedian_##t##_C1R_3x3, square3)                                   \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedian_##t##_C1R_5x5, square5)
