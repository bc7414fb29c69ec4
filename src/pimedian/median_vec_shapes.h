// The one-channel vector median kernels, one template per mask shape over the element order (Order8u,
// Order16s, Order16u); pSrc addresses the window's centre for the first destination pixel.
#pragma once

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
        const V a = r.load(0, col), b = r.load(1, col), c = r.load(2, col);
        const V lo = O::min(a, b), hi = O::max(a, b);
        return Cols3{O::min(lo, c), O::max(lo, O::min(hi, c)), O::max(hi, c)};
    };
    auto comb = [](const Cols3& cur, const Cols3& nxt) {
        const V lo = O::max(O::max(cur.lo, lanesIn<O, 1>(cur.lo, nxt.lo)), lanesIn<O, 2>(cur.lo, nxt.lo));
        const V hi = O::min(O::min(cur.hi, lanesIn<O, 1>(cur.hi, nxt.hi)), lanesIn<O, 2>(cur.hi, nxt.hi));
        const V mid = med3<O>(cur.mid, lanesIn<O, 1>(cur.mid, nxt.mid), lanesIn<O, 2>(cur.mid, nxt.mid));
        return med3<O>(lo, mid, hi);
    };
    squareRows<O, 1>(s, ss, d, ds, w, h, prep, comb);
}

} // namespace median
VEK_NS_END

// The C entries of one element type: VEK_MEDIAN_VEC_ENTRIES(Order8u, Vek8u, 8u).
#define VEK_MEDIAN_VEC_ENTRY(O, T, name, kernel)                                                             \
    extern "C" void VEK_V(name)(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height) {   \
        vek::VEK_VARIANT::median::kernel<vek::VEK_VARIANT::median::O>(pSrc, srcStep, pDst, dstStep, width,         \
                                                                height);                                     \
    }
#define VEK_MEDIAN_VEC_ENTRIES(O, T, t)                                                                      \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianHoriz_##t##_C1R_3x1, horiz3)                               \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianHoriz_##t##_C1R_5x1, horiz5)                               \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianVert_##t##_1x3, vert3)                                     \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedianVert_##t##_1x5, vert5)                                     \
    VEK_MEDIAN_VEC_ENTRY(O, T, ownvekiFilterMedian_##t##_C1R_3x3, square3)
