// Row pieces of the reconstruction shared by the passes and the seam step: row addressing in elements, the
// running runs along a row, the change test, and the variant's maxima over rows.
#pragma once

#include "core/rows.h"
#include "core/variant.h"
#include "extrema/extrema.h"

#include <cstddef>
#include <emmintrin.h>
#include <type_traits>

VEK_NS_BEGIN
namespace recon {

// Row k of an image whose rows are `step` elements apart; only rows inside the image are ever formed.
template <class T> inline T* row(T* p, int step, int k) {
    return rowAt(p, static_cast<ptrdiff_t>(step) * static_cast<ptrdiff_t>(sizeof(T)), k);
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

// 8u runs sixteen elements at a time. A step is v -> min(max(v, c), m), and two such maps compose into one:
// min(max(x, a2), b2) after min(max(x, a1), b1) is min(max(x, A), B) with A, B the first map's a1, b1 put
// through the second. So four shift-and-compose rounds give every lane of a block the map of all the
// block's steps up to it, and the value entering the block is mapped once per lane. On integers this gives
// exactly the scalar steps' values. Forward runs left to right (lane i follows lane i - 1).
template <bool Forward> struct Clamp16 {
    // Bounds moved K lanes along the run; the lanes left empty take the identity's, 0 and 255.
    template <int K> static void round(__m128i& lo, __m128i& hi) {
        const __m128i ones = _mm_set1_epi8(-1);
        const __m128i l = Forward ? _mm_slli_si128(lo, K) : _mm_srli_si128(lo, K);
        const __m128i h = Forward ? _mm_or_si128(_mm_slli_si128(hi, K), _mm_srli_si128(ones, 16 - K))
                                  : _mm_or_si128(_mm_srli_si128(hi, K), _mm_slli_si128(ones, 16 - K));
        // The earlier steps' map, then this lane's: the earlier bounds put through this lane's map.
        const __m128i nl = _mm_min_epu8(_mm_max_epu8(l, lo), hi);
        hi = _mm_min_epu8(_mm_max_epu8(h, lo), hi);
        lo = nl;
    }
    // Stores the block's values into r (after comparing them with the old ones when Check) and returns
    // its last value, in the run's order, in every lane.
    template <bool Check>
    static __m128i block(const Vek8u* c, Vek8u* r, const Vek8u* m, __m128i v, __m128i& diff) {
        const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
        __m128i lo = cv, hi = mv;
        round<1>(lo, hi);
        round<2>(lo, hi);
        round<4>(lo, hi);
        round<8>(lo, hi);
        const __m128i out = _mm_min_epu8(_mm_max_epu8(v, lo), hi);
        __m128i* rp = reinterpret_cast<__m128i*>(r);
        if constexpr (Check) diff = _mm_or_si128(diff, _mm_xor_si128(out, _mm_loadu_si128(rp)));
        _mm_storeu_si128(rp, out);
        __m128i x = Forward ? _mm_unpackhi_epi8(out, out) : _mm_unpacklo_epi8(out, out);
        x = Forward ? _mm_unpackhi_epi16(x, x) : _mm_unpacklo_epi16(x, x);
        return Forward ? _mm_shuffle_epi32(x, 0xFF) : _mm_shuffle_epi32(x, 0x00);
    }
};

// A run along row r under mask row m, taking its candidates from c (c may be r itself: each c[i] is read
// before r[i] is written). Returns whether a stored value differs from the one it replaced (Check only).
template <bool Check, class T> inline bool runRight(const T* c, T* r, const T* m, int w) {
    T v = c[0];
    bool changed = false;
    int i = 0;
    if constexpr (std::is_same_v<T, Vek8u>) {
        if (w >= 16) {
            __m128i vv = _mm_set1_epi8(static_cast<char>(v)), diff = _mm_setzero_si128();
            for (; i + 16 <= w; i += 16)
                vv = Clamp16<true>::block<Check>(c + i, r + i, m + i, vv, diff);
            v = static_cast<T>(_mm_cvtsi128_si32(vv));
            changed = _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) != 0xFFFF;
        }
    }
    for (; i < w; ++i) {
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
    int i = w;
    if constexpr (std::is_same_v<T, Vek8u>) {
        if (w >= 16) {
            __m128i vv = _mm_set1_epi8(static_cast<char>(v)), diff = _mm_setzero_si128();
            for (; i >= 16; i -= 16)
                vv = Clamp16<false>::block<Check>(c + i - 16, r + i - 16, m + i - 16, vv, diff);
            v = static_cast<T>(_mm_cvtsi128_si32(vv));
            changed = _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) != 0xFFFF;
        }
    }
    for (--i; i >= 0; --i) {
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
