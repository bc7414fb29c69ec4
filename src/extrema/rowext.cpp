// Row extrema: the three-wide window (pairs of outputs sharing the extremum of their two common elements;
// 8-byte groups for 8u in the SIMD builds) and the general window (blocks of suffix extrema and a running
// prefix, widened in place past 63 elements). For 32f every step's operand order is fixed per build, since
// it decides which element wins equal values and NaN.
#include "core/elem.h"
#include "core/variant.h"
#include "extrema/extrema_ops.h"

#include "extrema/extrema.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>

VEK_NS_BEGIN
namespace {

// Rows of any address: 32f rows need not sit on their element alignment, so elements move through memcpy.
template <class T> struct RowIn {
    const T* p;
    T operator[](ptrdiff_t i) const { return loadElem(p + i); }
};
template <class T> struct ElemRef {
    T* p;
    ElemRef& operator=(T v) {
        storeElem(p, v);
        return *this;
    }
};
template <class T> struct RowOut {
    T* p;
    ElemRef<T> operator[](ptrdiff_t i) const { return {p + i}; }
    T get(ptrdiff_t i) const { return loadElem(p + i); }
};
template <class T> RowIn<T> rowIn(const T* p) {
    return {p};
}
template <class T> RowOut<T> rowOut(T* p) {
    return {p};
}

// The two-operand steps of the row routines, challenger first. mx lets an incoming element challenge a
// running value; the SIMD builds let the running value challenge it.
template <class Op> struct Steps {
#if VEK_LEVEL == 0
    template <class T> static T take(T r, T x) {
        return Op::orB(x, r);
    }
    template <class T> static T first(T sb, T t1) {
        return Op::orB(sb, t1);
    }
    template <class T> static T middle(T p, T tj) {
        return Op::orB(p, tj);
    }
    template <class T> static T widen(T di, T e) {
        return Op::orB(di, e);
    }
    // Three-wide pairs: p from s[k], s[k+1]; d[k] from p and s[k-1].
    template <class T> static T pair(T sk, T sk1) {
        return Op::orB(sk1, sk);
    }
    template <class T> static T pairLeft(T p, T skm1) {
        return Op::orB(p, skm1);
    }
#else
    template <class T> static T take(T r, T x) {
        return Op::orB(r, x);
    }
    template <class T> static T first(T sb, T t1) {
        return Op::orB(t1, sb);
    }
    template <class T> static T middle(T p, T tj) {
        return Op::orB(tj, p);
    }
    template <class T> static T widen(T di, T e) {
        return Op::orB(e, di);
    }
    template <class T> static T pair(T sk, T sk1) {
        return Op::orB(sk, sk1);
    }
    template <class T> static T pairLeft(T p, T skm1) {
        return Op::orB(skm1, p);
    }
#endif
};

// Outputs 2, 3, ... of a three-wide row in pairs while k <= n-3; returns the first output left unwritten.
template <class Op, class T> ptrdiff_t pairs03(RowIn<T> s, RowOut<T> d, ptrdiff_t n) {
    using S = Steps<Op>;
    ptrdiff_t k = 2;
    for (; k <= n - 3; k += 2) {
        const T p = S::pair(s[k], s[k + 1]);
        d[k] = S::pairLeft(p, s[k - 1]);
        d[k + 1] = Op::orB(p, s[k + 2]);
    }
    return k;
}

#if VEK_LEVEL > 0
// Eight outputs from centre k: three overlapping 8-byte loads, the last byte read being s[k+8].
template <class Op> inline void group03(const Vek8u* s, Vek8u* d, ptrdiff_t k) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k - 1));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k));
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k + 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + k), Op::orB8u(Op::orB8u(a, b), c));
}

// Outputs 2 .. n-3 of a three-wide 8u row: rows longer than 128 first reach output 16 singly, then blocks
// of 16 while their last load (s[k+16]) stays at or before s[n-2], one group of 8 likewise, then singles.
template <class Op> ptrdiff_t groups03(RowIn<Vek8u> in, RowOut<Vek8u> out, ptrdiff_t n) {
    const Vek8u* s = in.p;
    Vek8u* d = out.p;
    ptrdiff_t k = 2;
    if (n > 128)
        for (; k < 16; ++k)
            d[k] = Op::orB(Op::orB(s[k - 1], s[k]), s[k + 1]);
    for (; k <= n - 18; k += 16) {
        group03<Op>(s, d, k);
        group03<Op>(s, d, k + 8);
    }
    if (k <= n - 10) {
        group03<Op>(s, d, k);
        k += 8;
    }
    for (; k <= n - 3; ++k)
        d[k] = Op::orB(Op::orB(s[k - 1], s[k]), s[k + 1]);
    return k;
}
#endif

#if VEK_LEVEL == 0
// The byte extremum of a 16-byte accumulator, folded by halving (8 bytes onto 8, then 4, 2 and 1).
template <class Op> inline Vek8u fold16(__m128i acc) {
    acc = Op::orB8u(acc, _mm_srli_si128(acc, 8));
    acc = Op::orB8u(acc, _mm_srli_si128(acc, 4));
    acc = Op::orB8u(acc, _mm_srli_si128(acc, 2));
    acc = Op::orB8u(acc, _mm_srli_si128(acc, 1));
    return static_cast<Vek8u>(_mm_cvtsi128_si32(acc));
}
#endif

// The running value of the row end, from s[n-1] leftwards over s[n-2] .. s[n-1-a]; mx 8u takes 16 bytes
// at a time once a reaches 16.
template <class Op, class T> T rowEnd(RowIn<T> s, ptrdiff_t n, ptrdiff_t a) {
    T r = s[n - 1];
    ptrdiff_t j = n - 2;
#if VEK_LEVEL == 0
    if constexpr (std::is_same_v<T, Vek8u>) {
        if (a >= 16) {
            __m128i acc = _mm_set1_epi8(static_cast<char>(r));
            for (ptrdiff_t blocks = a / 16; blocks > 0; --blocks, j -= 16)
                acc = Op::orB8u(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.p + j - 15)), acc);
            r = fold16<Op>(acc);
        }
    }
#endif
    for (; j >= n - 1 - a; --j)
        r = Steps<Op>::take(r, s[j]);
    return r;
}

template <class Op, class T> void row03(RowIn<T> s, RowOut<T> d, int len, int maskSize, int anchor) {
    using S = Steps<Op>;
    const ptrdiff_t n = len, W = maskSize, A = anchor;
    T r = s[0];
    ptrdiff_t i = 1;
    for (; i < W - A && i < n; ++i)
        r = S::take(r, s[i]);
    d[0] = r;
    ptrdiff_t u = 1; // first output not yet written
    for (; i < W && i < n; ++i)
        d[u++] = r = S::take(r, s[i]);
    if (n >= 5) {
#if VEK_LEVEL > 0
        if constexpr (std::is_same_v<T, Vek8u>)
            u = groups03<Op>(s, d, n);
        else
#endif
            u = pairs03<Op>(s, d, n);
    }
    if (u >= n) return;
    d[n - 1] = r = rowEnd<Op>(s, n, std::min(A, n - 1));
    for (ptrdiff_t o = n - 2; o >= u; --o)
        d[o] = r = S::take(r, s[o - A]);
}

// The running value of d[0] over s[0] .. s[count-1], one element at a time; mx 32f folds long windows in
// four lanes once s[1+L] reaches a 16-byte boundary (which changes only which NaN or zero wins), mx 8u in
// 16-byte blocks likewise.
template <class Op, class T> T rowStart(RowIn<T> s, ptrdiff_t count) {
    using S = Steps<Op>;
    T r = s[0];
    ptrdiff_t j = 1;
#if VEK_LEVEL == 0
    if constexpr (std::is_same_v<T, Vek32f>) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(s.p + 1);
        const ptrdiff_t lead = static_cast<ptrdiff_t>(((16 - (at & 15u)) & 15u) / 4);
        if ((at & 3u) == 0 && count - 1 >= lead + 8) {
            for (; j <= lead; ++j)
                r = S::take(r, s[j]);
            __m128 lanes = _mm_set1_ps(r);
            for (; j + 8 <= count; j += 8) {
                lanes = Op::orB(_mm_load_ps(s.p + j), lanes);
                lanes = Op::orB(_mm_load_ps(s.p + j + 4), lanes);
            }
            const __m128 x = Op::orB(lanes, _mm_movehl_ps(lanes, lanes));
            r = _mm_cvtss_f32(Op::orB1(x, _mm_shuffle_ps(x, x, 1)));
        }
    }
    if constexpr (std::is_same_v<T, Vek8u>) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(s.p + 1);
        const ptrdiff_t lead = static_cast<ptrdiff_t>((16 - (at & 15u)) & 15u);
        if (count - 1 >= lead + 16) {
            for (; j <= lead; ++j)
                r = S::take(r, s[j]);
            __m128i acc = _mm_set1_epi8(static_cast<char>(r));
            for (; j + 16 <= count; j += 16)
                acc = Op::orB8u(_mm_load_si128(reinterpret_cast<const __m128i*>(s.p + j)), acc);
            r = fold16<Op>(acc);
        }
    }
#endif
    for (; j < count; ++j)
        r = S::take(r, s[j]);
    return r;
}

// T[j] = extremum of s[b+j] .. s[b+w-1], j from w-1 down to 1.
template <class Op, class T> inline void suffix(RowIn<T> s, ptrdiff_t b, ptrdiff_t w, T* t) {
    T v = t[w - 1] = s[b + w - 1];
    for (ptrdiff_t j = w - 2; j >= 1; --j)
        t[j] = v = Steps<Op>::take(v, s[b + j]);
}

template <class Op, class T> void rowVH(RowIn<T> s, RowOut<T> d, int len, int maskSize, int anchor) {
    using S = Steps<Op>;
    const ptrdiff_t n = len, W = maskSize, A = anchor;
    const ptrdiff_t w = W <= 63 ? W : 63, a = W <= 63 ? A : std::min<ptrdiff_t>(A, 62);

    // Row start: outputs 0 .. min(a, n-1), whose windows are cut by the row's start.
    T r = rowStart<Op>(s, std::min(w - a, n));
    d[0] = r;
    ptrdiff_t k = 1;
    for (; k <= a && k < n; ++k) {
        if (w - a - 1 + k < n) r = S::take(r, s[w - a - 1 + k]);
        d[k] = r;
    }

    // Blocks of w+1 outputs with window starts b .. b+w, reading s[b] .. s[b+2w-1].
    alignas(32) T t[64];
    ptrdiff_t b = k - a;
    for (; b <= n - 2 * w; b += w + 1, k += w + 1) {
        suffix<Op>(s, b, w, t);
        d[k] = S::first(s[b], t[1]);
        T p = s[b + w];
        d[k + 1] = S::middle(p, t[1]);
        for (ptrdiff_t j = 2; j <= w - 1; ++j) {
            p = S::take(p, s[b + w + j - 1]);
            d[k + j] = S::middle(p, t[j]);
        }
        d[k + w] = S::take(p, s[b + 2 * w - 1]);
    }
    // The last block stops at the last window that lies wholly in the row (start n-w).
    if (b <= n - w) {
        suffix<Op>(s, b, w, t);
        d[k] = S::first(s[b], t[1]);
        if (b + w < n) {
            T p = s[b + w];
            d[k + 1] = S::middle(p, t[1]);
            for (ptrdiff_t j = 2; j <= w - 1 && b + w + j - 1 < n; ++j) {
                p = S::take(p, s[b + w + j - 1]);
                d[k + j] = S::middle(p, t[j]);
            }
        }
        k = n - w + a + 1;
    }

    // Row end: the outputs whose windows are cut by the row's end, right to left.
    if (k < n) {
        r = rowEnd<Op>(s, n, a);
        d[n - 1] = r;
        for (ptrdiff_t i = n - 2; i >= k; --i)
            d[i] = r = S::take(r, s[i - a]);
    }
    if (W <= 63) return;

    // Widening in place, each pass at most doubling the window: leftwards to s[i-A] (right to left, so
    // d[i-t] still holds its old value), then rightwards to the full length (left to right likewise).
    ptrdiff_t c = 63;
    if (A >= 63) {
        for (; c <= A;) {
            const ptrdiff_t t1 = std::min(A + 1 - c, c);
            for (ptrdiff_t i = n - 1; i >= t1; --i)
                d[i] = S::widen(d.get(i), d.get(i - t1));
            for (ptrdiff_t i = std::min(t1, n) - 1; i >= 1; --i)
                d[i] = S::widen(d.get(i), d.get(0));
            c += t1;
        }
    }
    for (; c < W;) {
        const ptrdiff_t t1 = std::min(W - c, c);
        for (ptrdiff_t i = 0; i <= n - 2; ++i)
            d[i] = S::widen(d.get(i), d.get(std::min(i + t1, n - 1)));
        c += t1;
    }
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

// Name part, policy, type suffix, element type.
#define VEK_ROW_EXTREMA(X)                                                                                   \
    X(Max, MaxOp, 8u, Vek8u) X(Min, MinOp, 8u, Vek8u) X(Max, MaxOp, 32f, Vek32f) X(Min, MinOp, 32f, Vek32f)
#define VEK_DEFINE_ROW_EXTREMA(name, op, t, T)                                                               \
    void VEK_V(ownFilter##name##Row03_##t##_C1R)(const T* pSrc, T* pDst, int len, int maskSize,              \
                                                 int anchor) {                                               \
        row03<op>(rowIn(pSrc), rowOut(pDst), len, maskSize, anchor);                                         \
    }                                                                                                        \
    void VEK_V(ownFilter##name##RowVH_##t##_C1R)(const T* pSrc, T* pDst, int len, int maskSize,              \
                                                 int anchor) {                                               \
        rowVH<op>(rowIn(pSrc), rowOut(pDst), len, maskSize, anchor);                                         \
    }

extern "C" {
VEK_ROW_EXTREMA(VEK_DEFINE_ROW_EXTREMA)
}
