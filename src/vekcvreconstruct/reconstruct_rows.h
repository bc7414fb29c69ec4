// Row helpers of the reconstruction shared by the passes and the seam step: row addressing in elements, the
// running runs along a row, the change test, and the variant's extrema over rows, for both directions of
// reconstruction (Dilation, Erosion).
#pragma once

#include "core/rows.h"
#include "core/variant.h"
#include "extrema/extrema.h"
#include "extrema/extrema_ops.h"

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

// The direction of a reconstruction. Dilation grows the marker by maxima and clips it by the mask from
// above; erosion is its dual, minima clipped by the mask from below. Everything else is shared.
struct Dilation {
    using Grow = MaxOp;
    using Clip = MinOp;
    static constexpr bool erodes = false;
};
struct Erosion {
    using Grow = MinOp;
    using Clip = MaxOp;
    static constexpr bool erodes = true;
};

// One running step: the candidate wins over v only when it strictly beats it, the mask clips only when it
// strictly beats the result, so equal values (and a NaN candidate or mask) keep the earlier operand's bits.
template <class Op, class T> inline T runStep(T v, T c, T m) {
    const T t = Op::Grow::beats(c, v) ? c : v;
    return Op::Clip::beats(m, t) ? m : t;
}

// Runs go a vector of elements at a time. A step is v -> min(max(v, c), m), and two such maps compose into
// one: min(max(x, a2), b2) after min(max(x, a1), b1) is min(max(x, A), B) with A, B the first map's a1, b1
// put through the second (erosion: min and max swapped throughout, and the identity's bounds too). So
// shift-and-compose rounds give every lane of a block the map of all the block's steps up to it, and the
// value entering the block is mapped once per lane. The values are those of the steps one by one; so are the
// bits wherever equal values have equal bits: always for 8u, and for 32f in a block free of NaN and -0 (the
// entering value included). Any other 32f block takes the steps one by one, since there the operand order
// decides the bits.
template <class T> struct RunLanes;
template <> struct RunLanes<Vek8u> {
    using V = __m128i;
    static constexpr int N = 16;
    static V load(const Vek8u* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(Vek8u* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static __m128i bits(V v) { return v; }
    static V fromBits(__m128i x) { return x; }
    static V min(V a, V b) { return _mm_min_epu8(a, b); }
    static V max(V a, V b) { return _mm_max_epu8(a, b); }
    static V set1(Vek8u x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static Vek8u first(V v) { return static_cast<Vek8u>(_mm_cvtsi128_si32(v)); }
    // The identity map's bounds.
    static __m128i lowest() { return _mm_setzero_si128(); }
    static __m128i highest() { return _mm_set1_epi8(-1); }
    template <bool Forward> static V spreadLast(V v) {
        __m128i x = Forward ? _mm_unpackhi_epi8(v, v) : _mm_unpacklo_epi8(v, v);
        x = Forward ? _mm_unpackhi_epi16(x, x) : _mm_unpacklo_epi16(x, x);
        return Forward ? _mm_shuffle_epi32(x, 0xFF) : _mm_shuffle_epi32(x, 0x00);
    }
    static bool exact(V, V, V) { return true; }
    // Lanes that differ are nonzero.
    static V changes(V out, V old) { return _mm_xor_si128(out, old); }
    static bool any(V d) { return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) != 0xFFFF; }
};
template <> struct RunLanes<Vek32f> {
    using V = __m128;
    static constexpr int N = 4;
    static V load(const Vek32f* p) { return _mm_loadu_ps(p); }
    static void store(Vek32f* p, V v) { _mm_storeu_ps(p, v); }
    static __m128i bits(V v) { return _mm_castps_si128(v); }
    static V fromBits(__m128i x) { return _mm_castsi128_ps(x); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V set1(Vek32f x) { return _mm_set1_ps(x); }
    static Vek32f first(V v) { return _mm_cvtss_f32(v); }
    static __m128i lowest() { return _mm_set1_epi32(int(0xFF800000u)); }
    static __m128i highest() { return _mm_set1_epi32(0x7F800000); }
    template <bool Forward> static V spreadLast(V v) {
        return Forward ? _mm_shuffle_ps(v, v, 0xFF) : _mm_shuffle_ps(v, v, 0x00);
    }
    // No NaN and no -0 in the candidates, the mask or the entering value.
    static bool exact(V c, V m, V v) {
        const __m128i neg0 = _mm_set1_epi32(int(0x80000000u));
        const __m128 nan = _mm_or_ps(_mm_cmpunord_ps(c, m), _mm_cmpunord_ps(v, v));
        const __m128i z =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(bits(c), neg0), _mm_cmpeq_epi32(bits(m), neg0)),
                         _mm_cmpeq_epi32(bits(v), neg0));
        return _mm_movemask_ps(_mm_or_ps(nan, fromBits(z))) == 0;
    }
    // The stored values are numbers here: numeric inequality is the loop's change test.
    static V changes(V out, V old) { return _mm_cmpneq_ps(out, old); }
    static bool any(V d) { return _mm_movemask_ps(d) != 0; }
};

template <class Op, class T, bool Forward> struct RunBlock {
    using L = RunLanes<T>;
    using V = typename L::V;
    static V grow(V a, V b) { return Op::erodes ? L::min(a, b) : L::max(a, b); }
    static V clip(V a, V b) { return Op::erodes ? L::max(a, b) : L::min(a, b); }
    static __m128i growId() { return Op::erodes ? L::highest() : L::lowest(); }
    static __m128i clipId() { return Op::erodes ? L::lowest() : L::highest(); }
    // Bounds moved K lanes along the run; the lanes left empty take the identity's.
    template <int K> static void round(V& lo, V& hi) {
        constexpr int B = K * int(sizeof(T));
        const __m128i l =
            Forward ? _mm_or_si128(_mm_slli_si128(L::bits(lo), B), _mm_srli_si128(growId(), 16 - B))
                    : _mm_or_si128(_mm_srli_si128(L::bits(lo), B), _mm_slli_si128(growId(), 16 - B));
        const __m128i h =
            Forward ? _mm_or_si128(_mm_slli_si128(L::bits(hi), B), _mm_srli_si128(clipId(), 16 - B))
                    : _mm_or_si128(_mm_srli_si128(L::bits(hi), B), _mm_slli_si128(clipId(), 16 - B));
        // The earlier steps' map, then this lane's: the earlier bounds put through this lane's map.
        const V nl = clip(grow(L::fromBits(l), lo), hi);
        hi = clip(grow(L::fromBits(h), lo), hi);
        lo = nl;
    }
    // The block's values, from the entering value v in every lane, stored into r after comparing them with
    // the old ones (Check). Returns false, touching nothing, when the block must take its steps one by one.
    template <bool Check> static bool run(const T* c, T* r, const T* m, V& v, V& diff) {
        V lo = L::load(c), hi = L::load(m);
        if (!L::exact(lo, hi, v)) return false;
        round<1>(lo, hi);
        round<2>(lo, hi);
        if constexpr (L::N > 4) {
            round<4>(lo, hi);
            round<8>(lo, hi);
        }
        const V out = clip(grow(v, lo), hi);
        if constexpr (Check)
            diff = L::fromBits(_mm_or_si128(L::bits(diff), L::bits(L::changes(out, L::load(r)))));
        L::store(r, out);
        v = L::template spreadLast<Forward>(out);
        return true;
    }
};

// Steps i = from, from + dir, ... up to (not including) to, one by one.
template <class Op, bool Check, class T>
inline void steps(const T* c, T* r, const T* m, int from, int to, int dir, T& v, bool& changed) {
    for (int i = from; i != to; i += dir) {
        const T nv = runStep<Op>(v, c[i], m[i]);
        if constexpr (Check) changed |= differs(nv, r[i]);
        r[i] = nv;
        v = nv;
    }
}

// A run along row r under mask row m, taking its candidates from c (c may be r itself: each c[i] is read
// before r[i] is written). Returns whether a stored value differs from the one it replaced (Check only).
template <class Op, bool Check, class T> inline bool runRight(const T* c, T* r, const T* m, int w) {
    using L = RunLanes<T>;
    constexpr int N = L::N;
    T v = c[0];
    bool changed = false;
    int i = 0;
    if (w >= N) {
        typename L::V vv = L::set1(v), diff = L::fromBits(_mm_setzero_si128());
        for (; i + N <= w; i += N)
            if (!RunBlock<Op, T, true>::template run<Check>(c + i, r + i, m + i, vv, diff)) {
                v = L::first(vv);
                steps<Op, Check>(c, r, m, i, i + N, 1, v, changed);
                vv = L::set1(v);
            }
        v = L::first(vv);
        changed |= L::any(diff);
    }
    steps<Op, Check>(c, r, m, i, w, 1, v, changed);
    return changed;
}
template <class Op, bool Check, class T> inline bool runLeft(const T* c, T* r, const T* m, int w) {
    using L = RunLanes<T>;
    constexpr int N = L::N;
    T v = c[w - 1];
    bool changed = false;
    int i = w;
    if (w >= N) {
        typename L::V vv = L::set1(v), diff = L::fromBits(_mm_setzero_si128());
        for (; i >= N; i -= N)
            if (!RunBlock<Op, T, false>::template run<Check>(c + i - N, r + i - N, m + i - N, vv, diff)) {
                v = L::first(vv);
                steps<Op, Check>(c, r, m, i - 1, i - N - 1, -1, v, changed);
                vv = L::set1(v);
            }
        v = L::first(vv);
        changed |= L::any(diff);
    }
    steps<Op, Check>(c, r, m, i - 1, -1, -1, v, changed);
    return changed;
}

// The build's own extrema over rows of T: maxima for dilation, minima for erosion.
template <class T, bool Min> struct Extrema;
#define VEK_RECON_EXTREMA(E, T, Min, Ext)                                                                    \
    template <> struct Extrema<E, Min> {                                                                     \
        static constexpr auto of2 = &VEK_V(veks##Ext##Every_##T);                                            \
        static constexpr auto into = &VEK_V(veks##Ext##Every_##T##_I);                                       \
        static constexpr auto row03 = &VEK_V(ownFilter##Ext##Row03_##T##_C1R);                               \
        static constexpr auto rowVH = &VEK_V(ownFilter##Ext##RowVH_##T##_C1R);                               \
    };
VEK_RECON_EXTREMA(Vek8u, 8u, false, Max)
VEK_RECON_EXTREMA(Vek32f, 32f, false, Max)
VEK_RECON_EXTREMA(Vek8u, 8u, true, Min)
VEK_RECON_EXTREMA(Vek32f, 32f, true, Min)
#undef VEK_RECON_EXTREMA

// The extrema of the direction with the operand roles the passes rely on (ext: max for dilation, min for
// erosion); their statuses are not looked at (every call has rows that exist and w >= 1).
template <class Op, class T> struct RowExt {
    using X = Extrema<T, Op::erodes>;
    // d = ext(n, r): n is the first operand, r the second.
    static void of2(const T* n, const T* r, T* d, int w) { X::of2(n, r, d, w); }
    // r = ext(n, r), r kept on ties.
    static void into(const T* n, T* r, int w) { X::into(n, r, w); }
    // d[i] = ext(s[i - 1], s[i], s[i + 1]) within the row: the three-wide kernel from 4 elements on.
    static void wide3(const T* s, T* d, int w) { (w >= 4 ? X::row03 : X::rowVH)(s, d, w, 3, 1); }
    // The same by the general window kernel at any width.
    static void window3(const T* s, T* d, int w) { X::rowVH(s, d, w, 3, 1); }
};

} // namespace recon
VEK_NS_END
