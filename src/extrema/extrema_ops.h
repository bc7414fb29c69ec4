// Erosion and dilation policies over the shared lanes: Op::orB(a, b) is a when a beats b strictly (a > b for
// the maximum, a < b for the minimum), else b, all 32 bits of it, so b wins equal values (+0 == -0) and
// every comparison a NaN takes part in (MAXPS/MINPS and MAXSS/MINSS with a first). Callers that want the
// other winner swap the operands, so each call site names its winner by the order it passes.
#pragma once

#include "core/simd.h"
#include "core/variant.h"

#include <emmintrin.h>

VEK_NS_BEGIN

struct MaxOp {
    template <class T> static T orB(T a, T b) { return ScalarLanes<T>::maxOrB(a, b); }
    static __m128 orB(__m128 a, __m128 b) { return Lanes<Vek32f>::maxOrB(a, b); }
    // Lane 0 only, the upper lanes from a.
    static __m128 orB1(__m128 a, __m128 b) { return _mm_max_ss(a, b); }
    static __m128i orB8u(__m128i a, __m128i b) { return Lanes<Vek8u>::maxOrB(a, b); }
    // Unsigned 16-bit by saturating arithmetic, the same SSE2 form in every build: (a - b, floored at 0) + b
    // is the larger of a and b, so the saturating sum never clips.
    static __m128i orB16u(__m128i a, __m128i b) { return _mm_adds_epu16(_mm_subs_epu16(a, b), b); }
    template <class T> static bool beats(T a, T b) { return a > b; }
};

struct MinOp {
    template <class T> static T orB(T a, T b) { return ScalarLanes<T>::minOrB(a, b); }
    static __m128 orB(__m128 a, __m128 b) { return Lanes<Vek32f>::minOrB(a, b); }
    static __m128 orB1(__m128 a, __m128 b) { return _mm_min_ss(a, b); }
    static __m128i orB8u(__m128i a, __m128i b) { return Lanes<Vek8u>::minOrB(a, b); }
    // a - (a - b, floored at 0) is the smaller of a and b.
    static __m128i orB16u(__m128i a, __m128i b) { return _mm_subs_epu16(a, _mm_subs_epu16(a, b)); }
    template <class T> static bool beats(T a, T b) { return a < b; }
};

VEK_NS_END
