// The 16s division kernel of the u8 and y8 builds. For s >= -5 each value is widened into the upper half
// of a 32-bit lane (value x 2^16, exact in single precision), divided once, and the quotient is scaled by
// 2^-s, which is exact; sixteen elements per step, the ragged ends as partial blocks of eight. For
// s <= -6 the divisor carries 2^s and eight elements per step divide in double precision.
#include "core/variant.h"

#include "psdiv/div16s_common.h"
#include "psdiv/psdiv.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

using namespace vek::VEK_VARIANT;

VEK_NS_BEGIN
struct WideConsts {
    __m128 repl, scale;
};

static __m128i wideBlock8(__m128i dv, __m128i nv, const WideConsts& c, __m128i& zacc) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d0 = _mm_unpacklo_epi16(zero, dv), d1 = _mm_unpackhi_epi16(zero, dv);
    const __m128i n0 = _mm_unpacklo_epi16(zero, nv), n1 = _mm_unpackhi_epi16(zero, nv);
    const __m128 z0 = _mm_castsi128_ps(_mm_cmpeq_epi32(d0, zero));
    const __m128 z1 = _mm_castsi128_ps(_mm_cmpeq_epi32(d1, zero));
    zacc = _mm_or_si128(zacc, _mm_castps_si128(_mm_or_ps(z0, z1)));
    // A zero divisor (all bits clear) takes the bits of 2^-s: the scaled result is dividend x 2^16, which
    // saturates (0 for 0).
    const __m128 q0 = _mm_mul_ps(
        _mm_div_ps(_mm_cvtepi32_ps(n0), _mm_or_ps(_mm_cvtepi32_ps(d0), _mm_and_ps(z0, c.repl))), c.scale);
    const __m128 q1 = _mm_mul_ps(
        _mm_div_ps(_mm_cvtepi32_ps(n1), _mm_or_ps(_mm_cvtepi32_ps(d1), _mm_and_ps(z1, c.repl))), c.scale);
    return _mm_packs_epi32(_mm_cvtps_epi32(q0), _mm_cvtps_epi32(q1));
}

// k (1..8) elements as one block of eight; the spare lanes repeat the first element and are not stored.
static void widePartial(const Vek16s* d, const Vek16s* n, Vek16s* out, int k, const WideConsts& c,
                        __m128i& zacc) {
    alignas(16) Vek16s dv[8], nv[8], r[8];
    for (int j = 0; j < 8; ++j) {
        dv[j] = loadElem(d + (j < k ? j : 0));
        nv[j] = loadElem(n + (j < k ? j : 0));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(r),
                    wideBlock8(_mm_load_si128(reinterpret_cast<const __m128i*>(dv)),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(nv)), c, zacc));
    std::memcpy(out, r, static_cast<size_t>(k) * sizeof(Vek16s));
}

#if defined(__AVX2__)
// wideBlock8 on sixteen elements: the in-lane unpacks and packs keep the element order.
static __m256i wideBlock16(__m256i dv, __m256i nv, const WideConsts& c, __m256i& zacc) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256 repl = _mm256_set1_ps(_mm_cvtss_f32(c.repl)), scale = _mm256_set1_ps(_mm_cvtss_f32(c.scale));
    const __m256i d0 = _mm256_unpacklo_epi16(zero, dv), d1 = _mm256_unpackhi_epi16(zero, dv);
    const __m256i n0 = _mm256_unpacklo_epi16(zero, nv), n1 = _mm256_unpackhi_epi16(zero, nv);
    const __m256 z0 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(d0, zero));
    const __m256 z1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(d1, zero));
    zacc = _mm256_or_si256(zacc, _mm256_castps_si256(_mm256_or_ps(z0, z1)));
    const __m256 q0 = _mm256_mul_ps(
        _mm256_div_ps(_mm256_cvtepi32_ps(n0), _mm256_or_ps(_mm256_cvtepi32_ps(d0), _mm256_and_ps(z0, repl))),
        scale);
    const __m256 q1 = _mm256_mul_ps(
        _mm256_div_ps(_mm256_cvtepi32_ps(n1), _mm256_or_ps(_mm256_cvtepi32_ps(d1), _mm256_and_ps(z1, repl))),
        scale);
    return _mm256_packs_epi32(_mm256_cvtps_epi32(q0), _mm256_cvtps_epi32(q1));
}
#endif

static int wideSingle(const Vek16s* d, const Vek16s* n, Vek16s* out, int len, int s) {
    const WideConsts c = {_mm_set1_ps(pow2f(-s)), _mm_set1_ps(pow2f(-s))};
    __m128i zacc = _mm_setzero_si128();
    int i = 0;
    const unsigned mis = reinterpret_cast<uintptr_t>(out) & 15;
    if (mis != 0) {
        int k = static_cast<int>((16 - mis) >> 1);
        k = k < len ? k : len;
        if (k > 0) widePartial(d, n, out, k, c, zacc), i = k;
    }
    const bool aligned = (reinterpret_cast<uintptr_t>(out + i) & 15) == 0;
#if defined(__AVX2__)
    {
        __m256i zacc16 = _mm256_setzero_si256();
        for (; len - i >= 16; i += 16) {
            const __m256i r =
                wideBlock16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i)), c, zacc16);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
        }
        zacc = _mm_or_si128(
            zacc, _mm_or_si128(_mm256_castsi256_si128(zacc16), _mm256_extracti128_si256(zacc16, 1)));
    }
#endif
    for (; len - i >= 16; i += 16) {
        const __m128i* pd = reinterpret_cast<const __m128i*>(d + i);
        const __m128i* pn = reinterpret_cast<const __m128i*>(n + i);
        const __m128i r0 = wideBlock8(_mm_loadu_si128(pd), _mm_loadu_si128(pn), c, zacc);
        const __m128i r1 = wideBlock8(_mm_loadu_si128(pd + 1), _mm_loadu_si128(pn + 1), c, zacc);
        __m128i* po = reinterpret_cast<__m128i*>(out + i);
        if (aligned) {
            _mm_store_si128(po, r0);
            _mm_store_si128(po + 1, r1);
        } else {
            _mm_storeu_si128(po, r0);
            _mm_storeu_si128(po + 1, r1);
        }
    }
    if (len - i >= 8) widePartial(d + i, n + i, out + i, 8, c, zacc), i += 8;
    if (len - i > 0) widePartial(d + i, n + i, out + i, len - i, c, zacc);
    return _mm_movemask_epi8(zacc) != 0;
}

static int wideDouble(const Vek16s* d, const Vek16s* n, Vek16s* out, int len, int s) {
    int flag = 0, i = 0;
    for (; i < len && (reinterpret_cast<uintptr_t>(out + i) & 15) > 1; ++i)
        storeElem(out + i, div16sElem(loadElem(d + i), loadElem(n + i), s, flag));
    const __m128d scale = _mm_set1_pd(pow2d(s)), repl = _mm_set1_pd(pow2d(s - 16));
    const __m128d zero = _mm_setzero_pd();
    int zmask = 0;
    for (; len - i >= 8; i += 8) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
        const __m128i dw[2] = {widen16sLo(dv), widen16sHi(dv)}, nw[2] = {widen16sLo(nv), widen16sHi(nv)};
        __m128i r[2];
        for (int h = 0; h < 2; ++h) {
            __m128i q32[2];
            for (int p = 0; p < 2; ++p) {
                const __m128i ds = p ? _mm_srli_si128(dw[h], 8) : dw[h];
                const __m128i ns = p ? _mm_srli_si128(nw[h], 8) : nw[h];
                const __m128d D = _mm_mul_pd(_mm_cvtepi32_pd(ds), scale);
                const __m128d z = _mm_cmpeq_pd(D, zero);
                zmask |= _mm_movemask_pd(z);
                // A zero divisor becomes 2^(s-16): the quotient dividend x 2^(16-s) saturates by the sign.
                const __m128d q = _mm_div_pd(_mm_cvtepi32_pd(ns), select(z, repl, D));
                q32[p] = _mm_cvtpd_epi32(clamp16(q));
            }
            r[h] = _mm_unpacklo_epi64(q32[0], q32[1]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(r[0], r[1]));
    }
    for (; i < len; ++i)
        storeElem(out + i, div16sElem(loadElem(d + i), loadElem(n + i), s, flag));
    return flag | (zmask != 0);
}
VEK_NS_END

extern "C" int VEK_V(ownveksDiv_16s)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,
                                     int scaleFactor) {
    return scaleFactor >= -5 ? wideSingle(pSrc1, pSrc2, pDst, len, scaleFactor)
                             : wideDouble(pSrc1, pSrc2, pDst, len, scaleFactor);
}
