// Row pieces of the reconstruction shared by the passes and the seam step: row addressing in elements, the
// running runs along a row, the change test, and the variant's maxima over rows.
#pragma once

#include "core/variant.h"
#include "extrema/extrema.h"

#include <cstddef>
#include <type_traits>

VEK_NS_BEGIN
namespace recon {

// Row k of an image whose rows are `step` elements apart; only rows inside the image are ever formed.
template <class T> inline T* row(T* p, int step, int k) {
    return p + static_cast<ptrdiff_t>(k) * step;
}

// Changed under the loop's rule: 8u by value; 32f numerically (+0 equals -0), and a value that is NaN
// before and after is unchanged, so a NaN left in place never keeps the loop going.
inline bool differs(Vek8u a, Vek8u b) {
    return a != b;
}
inline bool differs(Vek32f a, Vek32f b) {
    return a != b && (a == a || b == b);
}

// One running step: the candidate wins over v only when strictly greater, the mask clips only when strictly
// less, so equal values (and a NaN candidate or mask) keep the earlier operand's bits.
template <class T> inline T runStep(T v, T c, T m) {
    const T t = c > v ? c : v;
    return m < t ? m : t;
}

// A run along row r under mask row m, taking its candidates from c (c may be r itself: each c[i] is read
// before r[i] is written). Returns whether a stored value differs from the one it replaced (Check only).
template <bool Check, class T> inline bool runRight(const T* c, T* r, const T* m, int w) {
    T v = c[0];
    bool changed = false;
    for (int i = 0; i < w; ++i) {
        const T nv = runStep(v, c[i], m[i]);
        if constexpr (Check) changed |= differs(nv, r[i]);
        r[i] = nv;
        v = nv;
    }
    return changed;
}
template <bool Check, class T> inline bool runLeft(const T* c, T* r, const T* m, int w) {
    T v = c[w - 1];
    bool changed = false;
    for (int i = w - 1; i >= 0; --i) {
        const T nv = runStep(v, c[i], m[i]);
        if constexpr (Check) changed |= differs(nv, r[i]);
        r[i] = nv;
        v = nv;
    }
    return changed;
}

// The build's own maxima over rows of T, with the operand roles the passes rely on; their statuses are
// not looked at (every call has rows that exist and w >= 1).
template <class T> struct RowMax;
template <> struct RowMax<Vek8u> {
    // d = max(n, r): n is the first operand, r the second.
    static void of2(const Vek8u* n, const Vek8u* r, Vek8u* d, int w) { VEK_V(veksMaxEvery_8u)(n, r, d, w); }
    // r = max(n, r), r kept on ties.
    static void into(const Vek8u* n, Vek8u* r, int w) { VEK_V(veksMaxEvery_8u_I)(n, r, w); }
    // d[i] = max(s[i - 1], s[i], s[i + 1]) within the row: the three-wide kernel from 4 elements on.
    static void wide3(const Vek8u* s, Vek8u* d, int w) {
        if (w >= 4)
            VEK_V(ownFilterMaxRow03_8u_C1R)(s, d, w, 3, 1);
        else
            VEK_V(ownFilterMaxRowVH_8u_C1R)(s, d, w, 3, 1);
    }
    static void window3(const Vek8u* s, Vek8u* d, int w) { VEK_V(ownFilterMaxRowVH_8u_C1R)(s, d, w, 3, 1); }
};
template <> struct RowMax<Vek32f> {
    static void of2(const Vek32f* n, const Vek32f* r, Vek32f* d, int w) {
        VEK_V(veksMaxEvery_32f)(n, r, d, w);
    }
    static void into(const Vek32f* n, Vek32f* r, int w) { VEK_V(veksMaxEvery_32f_I)(n, r, w); }
    static void wide3(const Vek32f* s, Vek32f* d, int w) {
        if (w >= 4)
            VEK_V(ownFilterMaxRow03_32f_C1R)(s, d, w, 3, 1);
        else
            VEK_V(ownFilterMaxRowVH_32f_C1R)(s, d, w, 3, 1);
    }
    static void window3(const Vek32f* s, Vek32f* d, int w) {
        VEK_V(ownFilterMaxRowVH_32f_C1R)(s, d, w, 3, 1);
    }
};

} // namespace recon
VEK_NS_END
