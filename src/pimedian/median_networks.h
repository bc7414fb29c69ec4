// Sorting networks and selections of the median filters, written once over a lane-operation type so that
// scalar kernels and vector kernels run the same comparisons, and the mask shapes built on them.
//
// A lane-operation type `Ops` (VecOps or ScalarOps of core/simd.h) supplies `static V min(V a, V b)` and
// `static V max(V a, V b)` acting lane by lane on a value type V (a scalar, or a vector of lanes). The
// integer medians need no rule for equal values (only the value is produced), so either winning rule
// serves them.
#pragma once

#include "core/variant.h"

#include <type_traits>

VEK_NS_BEGIN
namespace median {

// Compare-exchange: the minimum in a, the maximum in b.
template <class Ops, class V> inline void cx(V& a, V& b) {
    const V lo = Ops::min(a, b);
    b = Ops::max(a, b);
    a = lo;
}
// Reverse compare-exchange: the maximum in a, the minimum in b.
template <class Ops, class V> inline void dx(V& a, V& b) {
    const V hi = Ops::max(a, b);
    b = Ops::min(a, b);
    a = hi;
}

// Median of three.
template <class Ops, class V> inline V med3(V a, V b, V c) {
    return Ops::min(Ops::max(a, b), Ops::max(c, Ops::min(a, b)));
}

// Median of five: e and f are the two middle values of p, q, r, s (the extremes of those four cannot be
// the median of all five), so the median is the median of e, f and t.
template <class Ops, class V> inline V med5(V p, V q, V r, V s, V t) {
    const V e = Ops::max(Ops::min(p, q), Ops::min(r, s));
    const V f = Ops::min(Ops::max(p, q), Ops::max(r, s));
    return Ops::min(Ops::max(e, t), Ops::max(Ops::min(e, t), f));
}

// Sorts one window column of three: top, mid, bot become lo, mid, hi.
template <class Ops, class V> inline void sortColumn3(V& top, V& mid, V& bot) {
    const V s = Ops::min(top, mid), t = Ops::max(top, mid);
    const V hi = Ops::max(bot, t);
    mid = Ops::max(Ops::min(t, bot), s);
    top = Ops::min(s, bot);
    bot = hi;
}

// Median of nine from three sorted columns: the median of the largest minimum, the median of the middles
// and the smallest maximum. The order of the columns does not matter.
template <class Ops, class V>
inline V med9Columns(V lo0, V lo1, V lo2, V mid0, V mid1, V mid2, V hi0, V hi1, V hi2) {
    const V L = Ops::max(Ops::max(lo0, lo1), lo2);
    const V H = Ops::min(Ops::min(hi0, hi1), hi2);
    const V M = Ops::min(Ops::max(Ops::min(mid0, mid2), mid1), Ops::max(mid0, mid2));
    return Ops::min(Ops::max(L, H), Ops::max(Ops::min(L, H), M));
}

// Five-row vertical sort, ten compare-exchanges; the rank rows 0 (minima) to 4 (maxima) end in s4, s1, s2,
// s0, s3. sortColumn5 renames them into ascending order.
template <class Ops, class V> inline void sort5Net(V& s0, V& s1, V& s2, V& s3, V& s4) {
    cx<Ops>(s0, s1);
    cx<Ops>(s2, s3);
    cx<Ops>(s0, s2);
    cx<Ops>(s4, s0);
    cx<Ops>(s1, s3);
    cx<Ops>(s2, s0);
    cx<Ops>(s1, s2);
    cx<Ops>(s3, s0);
    cx<Ops>(s2, s3);
    cx<Ops>(s0, s3);
}
template <class Ops, class V> inline void sortColumn5(V& a, V& b, V& c, V& d, V& e) {
    V s0 = a, s1 = b, s2 = c, s3 = d, s4 = e;
    sort5Net<Ops>(s0, s1, s2, s3, s4);
    a = s4;
    b = s1;
    c = s2;
    d = s0;
    e = s3;
}

// Median of 25 values held as five sorted columns. Each rank row (the (i+1)-th smallest of every column)
// gives a lower, a main and an upper candidate set:
//   rank 0: lower = 2nd largest, main = largest
//   rank 1: lower = 3rd largest, main = 2nd largest, upper = largest
//   rank 2: lower = 2nd smallest, main = median of the row, upper = 2nd largest
//   rank 3: lower = smallest, main = 2nd smallest, upper = 3rd smallest
//   rank 4: main = smallest, upper = 2nd smallest
// and the median is med3(max of the lower set, median of the main set, min of the upper set). The partial
// networks below take one rank row's five values (in any column order) and return its main candidate,
// carrying the lower (running maximum) and upper (running minimum) accumulators from row to row.

// Rank row 0: starts the lower accumulator.
template <class Ops, class V> inline V rankRow0(V s0, V s1, V s2, V s3, V s4, V& lower) {
    cx<Ops>(s0, s1);
    cx<Ops>(s2, s3);
    cx<Ops>(s4, s1);
    s0 = Ops::max(s0, s2);
    const V main = Ops::max(s3, s1);
    const V t = Ops::min(s3, s1);
    s4 = Ops::max(s4, s0);
    lower = Ops::max(t, s4);
    return main;
}

// Rank row 1: starts the upper accumulator.
template <class Ops, class V> inline V rankRow1(V s0, V s1, V s2, V s3, V s4, V& lower, V& upper) {
    cx<Ops>(s0, s1);
    cx<Ops>(s2, s3);
    cx<Ops>(s4, s1);
    cx<Ops>(s0, s2);
    upper = Ops::max(s3, s1);
    s3 = Ops::min(s3, s1);
    cx<Ops>(s4, s3);
    s0 = Ops::max(s0, s4);
    cx<Ops>(s2, s3);
    s0 = Ops::max(s0, s2);
    lower = Ops::max(lower, s0);
    return s3;
}

template <class Ops, class V> inline V rankRow2(V s0, V s1, V s2, V s3, V s4, V& lower, V& upper) {
    cx<Ops>(s0, s1);
    cx<Ops>(s2, s3);
    cx<Ops>(s4, s1);
    cx<Ops>(s0, s2);
    s3 = Ops::min(s3, s1);
    cx<Ops>(s4, s3);
    cx<Ops>(s0, s4);
    cx<Ops>(s2, s3);
    cx<Ops>(s2, s4);
    s0 = Ops::max(s0, s2);
    upper = Ops::min(upper, s3);
    lower = Ops::max(lower, s0);
    return s4;
}

template <class Ops, class V> inline V rankRow3(V s0, V s1, V s2, V s3, V s4, V& lower, V& upper) {
    dx<Ops>(s0, s1);
    dx<Ops>(s2, s3);
    dx<Ops>(s4, s1);
    dx<Ops>(s0, s2);
    dx<Ops>(s3, s1);
    dx<Ops>(s4, s3);
    s0 = Ops::min(s0, s4);
    dx<Ops>(s2, s3);
    s0 = Ops::min(s0, s2);
    lower = Ops::max(lower, s1);
    upper = Ops::min(upper, s0);
    return s3;
}

template <class Ops, class V> inline V rankRow4(V s0, V s1, V s2, V s3, V s4, V& upper) {
    dx<Ops>(s0, s1);
    dx<Ops>(s2, s3);
    dx<Ops>(s4, s1);
    s0 = Ops::min(s0, s2);
    dx<Ops>(s3, s1);
    s0 = Ops::min(s0, s4);
    s0 = Ops::min(s0, s3);
    upper = Ops::min(upper, s0);
    return s1;
}

// The combination: a, b, c, d, e are the main candidates of rank rows 0 to 4.
template <class Ops, class V> inline V combine25(V a, V b, V c, V d, V e, V lower, V upper) {
    cx<Ops>(c, e);
    cx<Ops>(a, d);
    V p = Ops::max(c, a);
    V q = Ops::min(e, d);
    cx<Ops>(b, p);
    q = Ops::max(q, b);
    const V M = Ops::min(p, q); // median of the main set
    V lo = Ops::min(lower, upper);
    const V hi = Ops::max(lower, upper);
    lo = Ops::max(lo, M);
    return Ops::min(hi, lo);
}

// The whole selection over an accessor: at(i, k) is the value of rank row i in column k (a scalar column
// ring, or the k-element shift of a vector rank row).
template <class Ops, class At> inline auto med25(At at) {
    using V = std::decay_t<decltype(at(0, 0))>;
    V lower, upper;
    const V a = rankRow0<Ops>(at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(0, 4), lower);
    const V b = rankRow1<Ops>(at(1, 0), at(1, 1), at(1, 2), at(1, 3), at(1, 4), lower, upper);
    const V c = rankRow2<Ops>(at(2, 0), at(2, 1), at(2, 2), at(2, 3), at(2, 4), lower, upper);
    const V d = rankRow3<Ops>(at(3, 0), at(3, 1), at(3, 2), at(3, 3), at(3, 4), lower, upper);
    const V e = rankRow4<Ops>(at(4, 0), at(4, 1), at(4, 2), at(4, 3), at(4, 4), upper);
    return combine25<Ops>(a, b, c, d, e, lower, upper);
}

// ---- mask shapes over the networks, for vector rows (median_mc_engine.h) and the 32f blocks alike
//
// NR window rows (top first) reduce to NS streams per column block (reduce may work in place);
// `combine` takes the streams at horizontal offsets 0 .. 2r pixels through an accessor, x(s, k), and
// returns the medians. `plain`: the streams are the window rows themselves.
template <int Side> struct Col;
template <int Side> struct Row;
template <int Side> struct Cross;
template <int Side> struct Square;

template <> struct Col<3> {
    static constexpr int NR = 3, NS = 1, r = 0;
    static constexpr bool plain = false;
    template <class L, class V> static void reduce(const V* w, V* s) { s[0] = med3<L>(w[0], w[1], w[2]); }
    template <class L, class X> static auto combine(X x) { return x(0, 0); }
};
template <> struct Col<5> {
    static constexpr int NR = 5, NS = 1, r = 0;
    static constexpr bool plain = false;
    template <class L, class V> static void reduce(const V* w, V* s) {
        s[0] = med5<L>(w[0], w[1], w[2], w[3], w[4]);
    }
    template <class L, class X> static auto combine(X x) { return x(0, 0); }
};
template <int Rows, int Radius> struct Plain {
    static constexpr int NR = Rows, NS = Rows, r = Radius;
    static constexpr bool plain = true;
    template <class L, class V> static void reduce(const V* w, V* s) {
        for (int i = 0; i < NR; ++i)
            s[i] = w[i];
    }
};
template <> struct Row<3> : Plain<1, 1> {
    template <class L, class X> static auto combine(X x) { return med3<L>(x(0, 0), x(0, 1), x(0, 2)); }
};
template <> struct Row<5> : Plain<1, 2> {
    template <class L, class X> static auto combine(X x) {
        return med5<L>(x(0, 0), x(0, 1), x(0, 3), x(0, 4), x(0, 2));
    }
};
// Plus of five cells: above and below at the centre column, the middle row at -1, 0, +1.
template <> struct Cross<3> : Plain<3, 1> {
    template <class L, class X> static auto combine(X x) {
        return med5<L>(x(0, 1), x(1, 0), x(1, 1), x(1, 2), x(2, 1));
    }
};
// Plus of nine cells as three sorted triples (top, upper, centre-2), (centre-1, centre, centre+1),
// (centre+2, lower, bottom): the median of nine takes any partition into triples.
template <> struct Cross<5> : Plain<5, 2> {
    template <class L, class X> static auto combine(X x) {
        auto a0 = x(0, 2), a1 = x(1, 2), a2 = x(2, 0);
        auto b0 = x(2, 1), b1 = x(2, 2), b2 = x(2, 3);
        auto c0 = x(2, 4), c1 = x(3, 2), c2 = x(4, 2);
        sortColumn3<L>(a0, a1, a2);
        sortColumn3<L>(b0, b1, b2);
        sortColumn3<L>(c0, c1, c2);
        return med9Columns<L>(a0, b0, c0, a1, b1, c1, a2, b2, c2);
    }
};
// 3x3 square: columns sorted once per block (streams lo, mid, hi); the median from the sorted columns at
// 0, 1 and 2 pixels.
template <> struct Square<3> {
    static constexpr int NR = 3, NS = 3, r = 1;
    static constexpr bool plain = false;
    template <class L, class V> static void reduce(const V* w, V* s) {
        s[0] = w[0], s[1] = w[1], s[2] = w[2];
        sortColumn3<L>(s[0], s[1], s[2]);
    }
    template <class L, class X> static auto combine(X x) {
        return med9Columns<L>(x(0, 0), x(0, 1), x(0, 2), x(1, 0), x(1, 1), x(1, 2), x(2, 0), x(2, 1),
                              x(2, 2));
    }
};
// 5x5 square: columns sorted once per block into rank rows 0 .. 4; the median of 25 from the rank rows'
// candidates at 0 .. 4 pixels.
template <> struct Square<5> {
    static constexpr int NR = 5, NS = 5, r = 2;
    static constexpr bool plain = false;
    template <class L, class V> static void reduce(const V* w, V* s) {
        for (int i = 0; i < NR; ++i)
            s[i] = w[i];
        sortColumn5<L>(s[0], s[1], s[2], s[3], s[4]);
    }
    template <class L, class X> static auto combine(X x) { return med25<L>(x); }
};

} // namespace median
VEK_NS_END
