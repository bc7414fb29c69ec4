// Two-operand extrema whose first operand is the challenger: pick(x, y) is x when x beats y strictly (x > y
// for the maximum, x < y for the minimum), else y, all 32 bits of it. So y wins equal values (+0 == -0) and
// every comparison a NaN takes part in; MAXPS/MINPS and MAXSS/MINSS have exactly this rule with x first.
#pragma once

#include "core/variant.h"

#include <emmintrin.h>

VEK_NS_BEGIN

struct MaxOp {
    template <class T> static T pick(T x, T y) { return x > y ? x : y; }
    template <class T> static bool beats(T x, T y) { return x > y; }
    static __m128 pick(__m128 x, __m128 y) { return _mm_max_ps(x, y); }
    static __m128 pick1(__m128 x, __m128 y) { return _mm_max_ss(x, y); }
    static __m128i pick8u(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
    // (a - b saturated at 0) + b is the larger of a and b, so the saturating sum never clips.
    static __m128i pick16u(__m128i a, __m128i b) { return _mm_adds_epu16(_mm_subs_epu16(a, b), b); }
};

struct MinOp {
    template <class T> static T pick(T x, T y) { return x < y ? x : y; }
    template <class T> static bool beats(T x, T y) { return x < y; }
    static __m128 pick(__m128 x, __m128 y) { return _mm_min_ps(x, y); }
    static __m128 pick1(__m128 x, __m128 y) { return _mm_min_ss(x, y); }
    static __m128i pick8u(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
    // a - (a - b saturated at 0) is the smaller of a and b.
    static __m128i pick16u(__m128i a, __m128i b) { return _mm_subs_epu16(a, _mm_subs_epu16(a, b)); }
};

VEK_NS_END
