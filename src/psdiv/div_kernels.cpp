// Vector kernels of the 8u and 32f division (SIMD builds). The 8u quotient of two exactly converted
// operands is divided once in single precision; with one operand at most 255 and the other below 2^24
// that rounding never reaches a half-integer, so the nearest-even conversion gives the exact result.
#include "core/simd.h"
#include "core/variant.h"

#include "psdiv/div_elem.h"
#include "psdiv/div_float.h"
#include "psdiv/psdiv.h"

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

using namespace vek::VEK_VARIANT;

VEK_NS_BEGIN
// Eight elements per step. Only one side is shifted: the divisor by s >= 0, or the dividend by -s. A zero
// divisor is raised to 2^-15 relative to the dividend's scale (every non-zero divisor is at least 1, so a
// maximum does it): q = dividend x 2^15 then saturates to 255 (0 for 0). Zero divisors are found once, from
// the running minimum of the divisor bytes.
template <bool NegS>
static int div8uMain(const Vek8u* d, const Vek8u* n, Vek8u* out, int& i, int len, int s) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sh = _mm_cvtsi32_si128(NegS ? -s : s);
    const __m128 repl = _mm_set1_ps(pow2f(NegS ? -s - 15 : -15));
    __m128i dmin = _mm_set1_epi8(-1);
#if defined(__AVX2__)
    // Sixteen per step with the same operations per element; the signed pack works within 128-bit
    // lanes, so a 64-bit permute puts elements 0-7 before 8-15 before the unsigned pack.
    {
        const __m256 repl8 = _mm256_set1_ps(pow2f(NegS ? -s - 15 : -15));
        for (; len - i >= 16; i += 16) {
            // Each half widened straight from memory (one load-and-widen per eight bytes), the divisor
            // bytes loaded once more whole for the zero test; no shift at scale 0.
            dmin = _mm_min_epu8(dmin, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
            __m256i d0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)));
            __m256i d1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i + 8)));
            __m256i n0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n + i)));
            __m256i n1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n + i + 8)));
            if (s != 0) {
                __m256i& a0 = NegS ? n0 : d0;
                __m256i& a1 = NegS ? n1 : d1;
                a0 = _mm256_sll_epi32(a0, sh);
                a1 = _mm256_sll_epi32(a1, sh);
            }
            const __m256 D0 = _mm256_max_ps(_mm256_cvtepi32_ps(d0), repl8);
            const __m256 D1 = _mm256_max_ps(_mm256_cvtepi32_ps(d1), repl8);
            const __m256i q0 = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n0), D0));
            const __m256i q1 = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n1), D1));
            const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
        }
        // The zero test below reads the low eight bytes.
        dmin = _mm_min_epu8(dmin, _mm_srli_si128(dmin, 8));
    }
#endif
    for (; len - i >= 8; i += 8) {
        const __m128i db = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i));
        dmin = _mm_min_epu8(dmin, db);
        const __m128i dw = widen8uLo(db);
        const __m128i nw = widen8uLo(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n + i)));
        __m128i d0 = widen16uLo(dw), d1 = widen16uHi(dw);
        __m128i n0 = widen16uLo(nw), n1 = widen16uHi(nw);
        if (NegS) {
            n0 = _mm_sll_epi32(n0, sh);
            n1 = _mm_sll_epi32(n1, sh);
        } else {
            d0 = _mm_sll_epi32(d0, sh);
            d1 = _mm_sll_epi32(d1, sh);
        }
        const __m128 D0 = _mm_max_ps(_mm_cvtepi32_ps(d0), repl), D1 = _mm_max_ps(_mm_cvtepi32_ps(d1), repl);
        const __m128i q0 = _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n0), D0));
        const __m128i q1 = _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n1), D1));
        const __m128i w = _mm_packs_epi32(q0, q1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w, w));
    }
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(dmin, zero)) & 0xFF) != 0;
}
VEK_NS_END

extern "C" {

int VEK_V(ownveksDiv_32f)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
    return divide32f(pSrc1, VectorDividends{pSrc2}, pDst, len);
}

int VEK_V(ownveksDiv_8u)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len, int scaleFactor) {
    const int s = scaleFactor;
    int flag = 0, i = 0;
    for (; i < len && (reinterpret_cast<uintptr_t>(pDst + i) & 7) != 0; ++i)
        storeElem(pDst + i, div8uElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
    flag |= s < 0 ? div8uMain<true>(pSrc1, pSrc2, pDst, i, len, s)
                  : div8uMain<false>(pSrc1, pSrc2, pDst, i, len, s);
    for (; i < len; ++i)
        storeElem(pDst + i, div8uElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
    return flag;
}
}
