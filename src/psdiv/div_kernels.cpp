// Vector kernels of the 8u and 32f division (SIMD builds). The 8u quotient of two exactly converted
// operands is divided once in single precision; with one operand at most 255 and the other below 2^24
// that rounding never reaches a half-integer, so the nearest-even conversion gives the exact result.
#include "core/variant.h"

#include "psdiv/div_elem.h"
#include "psdiv/div_float.h"
#include "psdiv/psdiv.h"

#include <emmintrin.h>

using namespace vek::VEK_VARIANT;

extern "C" {

int VEK_V(ownveksDiv_32f)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
    return divide32f(pSrc1, VectorDividends{pSrc2}, pDst, len);
}

int VEK_V(ownveksDiv_8u)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len, int scaleFactor) {
    const int s = scaleFactor;
    int flag = 0, i = 0;
    for (; i < len && (reinterpret_cast<uintptr_t>(pDst + i) & 7) != 0; ++i)
        st(pDst + i, div8uElem(ld(pSrc1 + i), ld(pSrc2 + i), s, flag));
    const __m128i zero = _mm_setzero_si128();
    const __m128i shD = _mm_cvtsi32_si128(s > 0 ? s : 0), shN = _mm_cvtsi32_si128(s < 0 ? -s : 0);
    // A zero divisor becomes 2^-15 relative to the dividend's scale: q = dividend x 2^15 saturates to 255.
    const __m128 repl = _mm_set1_ps(pow2f(s >= 0 ? -15 : -s - 15));
    int zmask = 0;
    for (; len - i >= 8; i += 8) {
        const __m128i dw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc1 + i)), zero);
        const __m128i nw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc2 + i)), zero);
        const __m128i d0 = _mm_sll_epi32(_mm_unpacklo_epi16(dw, zero), shD);
        const __m128i d1 = _mm_sll_epi32(_mm_unpackhi_epi16(dw, zero), shD);
        const __m128i n0 = _mm_sll_epi32(_mm_unpacklo_epi16(nw, zero), shN);
        const __m128i n1 = _mm_sll_epi32(_mm_unpackhi_epi16(nw, zero), shN);
        const __m128 z0 = _mm_castsi128_ps(_mm_cmpeq_epi32(d0, zero));
        const __m128 z1 = _mm_castsi128_ps(_mm_cmpeq_epi32(d1, zero));
        zmask |= _mm_movemask_ps(_mm_or_ps(z0, z1));
        const __m128 D0 = _mm_or_ps(_mm_andnot_ps(z0, _mm_cvtepi32_ps(d0)), _mm_and_ps(z0, repl));
        const __m128 D1 = _mm_or_ps(_mm_andnot_ps(z1, _mm_cvtepi32_ps(d1)), _mm_and_ps(z1, repl));
        const __m128i q0 = _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n0), D0));
        const __m128i q1 = _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n1), D1));
        const __m128i w = _mm_packs_epi32(q0, q1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + i), _mm_packus_epi16(w, w));
    }
    for (; i < len; ++i) st(pDst + i, div8uElem(ld(pSrc1 + i), ld(pSrc2 + i), s, flag));
    return flag | (zmask != 0);
}
}
