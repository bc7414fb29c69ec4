// Vector helpers of the 16s division kernels.
#pragma once

#include "core/simd.h"
#include "psdiv/div_elem.h"

#include <emmintrin.h>

VEK_NS_BEGIN

inline __m128d select(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
inline __m128 select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

inline __m128d clamp16(__m128d q) {
    return _mm_min_pd(_mm_max_pd(q, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
}

// The 16s zero-divisor values of two double lanes: 32767, -32768 or 0 by the dividend's sign.
inline __m128d zeroValues16(__m128d n) {
    const __m128d z = _mm_setzero_pd();
    return _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(n, z), _mm_set1_pd(32767.0)),
                     _mm_and_pd(_mm_cmplt_pd(n, z), _mm_set1_pd(-32768.0)));
}

VEK_NS_END
