// Pieces of the vector row kernels of the 3x3 morphology: lanes per element type, column vectors (the
// extrema of three window rows, in a named operand order), neighbours shifted in from the next column
// vector (core's pair shift), and the step loop that writes two vectors of outputs from three column vectors.
#pragma once

#include "core/elem.h"
#include "core/rows.h"
#include "core/simd.h"
#include "core/variant.h"
#include "extrema/extrema_ops.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <pmmintrin.h>

VEK_NS_BEGIN
namespace morph {

// Operand order of a column extremum: TMB is op(op(top, middle), bottom), and so on.
enum class Col { TMB, MTB, BTM };
// Operand order of an output over its left, centre and right columns: LCR is op(op(left, centre), right),
// RLC op(op(right, left), centre), RofCL op(right, op(centre, left)).
enum class Out { LCR, RLC, RofCL };

template <class T> struct MorphLanes;

template <class T> struct IntMorphLanes {
    using Vec = __m128i;
    static constexpr ptrdiff_t V = 16 / sizeof(T);
    template <bool A> static Vec load(const char* p) {
        return A ? _mm_load_si128(reinterpret_cast<const __m128i*>(p))
                 : _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
    }
    template <bool A> static void store(char* p, Vec v) {
        if constexpr (A)
            _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    static void stream(char* p, Vec v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
};

template <> struct MorphLanes<Vek8u> : IntMorphLanes<Vek8u> {
    template <class Op> static Vec op(Vec a, Vec b) { return Op::orB8u(a, b); }
};
template <> struct MorphLanes<Vek16u> : IntMorphLanes<Vek16u> {
    template <class Op> static Vec op(Vec a, Vec b) { return Op::orB16u(a, b); }
};
template <> struct MorphLanes<Vek32f> {
    using Vec = __m128;
    static constexpr ptrdiff_t V = 4;
    template <class Op> static Vec op(Vec a, Vec b) { return Op::orB(a, b); }
    template <bool A> static Vec load(const char* p) {
        if constexpr (A) return _mm_load_ps(reinterpret_cast<const float*>(p));
#ifdef __SSSE3__
        else
            return _mm_castsi128_ps(_mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)));
#else
        // Two 8-byte halves.
        else
            return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
                                reinterpret_cast<const __m64*>(p + 8));
#endif
    }
    template <bool A> static void store(char* p, Vec v) {
        if constexpr (A)
            _mm_store_ps(reinterpret_cast<float*>(p), v);
        else
            _mm_storeu_ps(reinterpret_cast<float*>(p), v);
    }
    static void stream(char* p, Vec v) {
        _mm_stream_ps(reinterpret_cast<float*>(p), v);
    }
};

template <Col O, class F, class V> inline V chainColumn(F op, V t, V m, V b) {
    if constexpr (O == Col::TMB)
        return op(op(t, m), b);
    else if constexpr (O == Col::MTB)
        return op(op(m, t), b);
    else
        return op(op(b, t), m);
}

template <Out O, class F, class V> inline V chainOutput(F op, V l, V c, V r) {
    if constexpr (O == Out::LCR)
        return op(op(l, c), r);
    else if constexpr (O == Out::RLC)
        return op(op(r, l), c);
    else
        return op(r, op(c, l));
}

// The three rows of a window, by byte address.
struct Rows {
    const char* top;
    const char* mid;
    const char* bot;
    Rows(const void* origin, ptrdiff_t step)
        : top(static_cast<const char*>(origin)), mid(rowAt(top, step, 1)), bot(rowAt(top, step, 2)) {}
};

// Column extrema of the V window elements from element j.
template <class T, class Op, Col O, bool A>
inline typename MorphLanes<T>::Vec columnVec(const Rows& r, ptrdiff_t j) {
    using L = MorphLanes<T>;
    const ptrdiff_t at = j * static_cast<ptrdiff_t>(sizeof(T));
    return chainColumn<O>([](auto a, auto b) { return L::template op<Op>(a, b); },
                          L::template load<A>(r.top + at), L::template load<A>(r.mid + at),
                          L::template load<A>(r.bot + at));
}

// Column extremum of one window element, top against middle, then against bottom.
template <class T, class Op> inline T columnAt(const Rows& r, ptrdiff_t j) {
    const ptrdiff_t at = j * static_cast<ptrdiff_t>(sizeof(T));
    return Op::orB(Op::orB(loadElem(reinterpret_cast<const T*>(r.top + at)),
                           loadElem(reinterpret_cast<const T*>(r.mid + at))),
                   loadElem(reinterpret_cast<const T*>(r.bot + at)));
}

template <class T> inline void storeAt(char* d, ptrdiff_t j, T v) {
    storeElem(reinterpret_cast<T*>(d + j * static_cast<ptrdiff_t>(sizeof(T))), v);
}

// One-channel scalar outputs x .. end-1: the two columns left of each new one are carried along, and
// every output is op(op(left, centre), right).
template <class T, class Op> inline void scalarRun(const Rows& r, char* d, ptrdiff_t x, ptrdiff_t end) {
    if (x >= end) return;
    T c0 = columnAt<T, Op>(r, x), c1 = columnAt<T, Op>(r, x + 1);
    for (; x < end; ++x) {
        const T c2 = columnAt<T, Op>(r, x + 2);
        storeAt(d, x, Op::orB(Op::orB(c0, c1), c2));
        c0 = c1;
        c1 = c2;
    }
}

// How a vector step stores a block of outputs: aligned, unaligned, or streaming (aligned).
enum class Store { Aligned, Unaligned, Streaming };

template <class T, Store S> inline void storeVec(char* p, typename MorphLanes<T>::Vec v) {
    if constexpr (S == Store::Streaming)
        MorphLanes<T>::stream(p, v);
    else
        MorphLanes<T>::template store<S == Store::Aligned>(p, v);
}

// Steps of 2V outputs from window element x with n outputs left: the first always, more while n >= more.
// Neighbours lie P elements (one pixel) and 2P elements to the right. The first column vector is formed in
// order First with loads AFirst, the later ones in order Later with loads A. A step reads up to element
// x+3V-1 and writes outputs x .. x+2V-1; returns the element of the next output. A streaming run is fenced
// before the return, so its stores are visible before the row's caller goes on.
template <class T, class Op, int P, Col First, Col Later, bool AFirst, bool A, Out O, Store S, class Put>
inline ptrdiff_t vectorSteps(const Rows& r, char* d, ptrdiff_t x, ptrdiff_t n, ptrdiff_t more, Put put) {
    using L = MorphLanes<T>;
    constexpr ptrdiff_t V = L::V, es = sizeof(T);
    auto op = [](auto a, auto b) { return L::template op<Op>(a, b); };
    auto c0 = columnVec<T, Op, First, AFirst>(r, x);
    do {
        const auto c1 = columnVec<T, Op, Later, A>(r, x + V);
        put(d + x * es, chainOutput<O>(op, c0, shiftPair<P * es>(c0, c1), shiftPair<2 * P * es>(c0, c1)));
        const auto c2 = columnVec<T, Op, Later, A>(r, x + 2 * V);
        put(d + (x + V) * es,
            chainOutput<O>(op, c1, shiftPair<P * es>(c1, c2), shiftPair<2 * P * es>(c1, c2)));
        c0 = c2;
        x += 2 * V;
        n -= 2 * V;
    } while (n >= more);
    if constexpr (S == Store::Streaming) _mm_sfence();
    return x;
}

template <class T, Store S> struct PutVec {
    template <class V> void operator()(char* p, V v) const { storeVec<T, S>(p, v); }
};

} // namespace morph
VEK_NS_END
