// The 16s division kernel of the m7 build: eight elements per step in single precision for s >= -5,
// pairs in double precision below.
#include "core/variant.h"

#include "psdiv/div16s_common.h"
#include "psdiv/psdiv.h"

using namespace vek::VEK_VARIANT;

// Divides 16-bit elements as n / d x 2^-s, rounding half to even and saturating, and returns 1 if
// some divisor was zero, else 0. The entry point takes the divisors first, then the dividends, and
// picks the path by scale. Both paths run scalar elements until the destination suits the vector
// loop, then the loop, then scalar elements for the rest. One index runs through these stages and
// each stage ORs its zero-divisor finding into the flag.
VEK_NS_BEGIN
// A zero divisor (all bits clear) takes the bits of 2^-15 relative to the dividend's scale: q = dividend
// x 2^15 saturates by its sign (0 for 0).
template <bool NegS>
static int narrowMain(const Vek16s* d, const Vek16s* n, Vek16s* out, int& i, int len, int s) {
    // Holds for the whole loop, since each step moves out by 16 bytes.
    const bool aligned = (reinterpret_cast<uintptr_t>(out + i) & 15) == 0;
    const __m128i sh = _mm_cvtsi32_si128(NegS ? -s : s);
    const __m128 repl = _mm_set1_ps(pow2f(NegS ? -s - 15 : -15));
    const __m128i zero = _mm_setzero_si128();
    __m128i zacc = zero;
    for (; len - i >= 8; i += 8) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
        __m128i d0 = widen16sLo(dv), d1 = widen16sHi(dv), n0 = widen16sLo(nv), n1 = widen16sHi(nv);
        if (NegS) {
            n0 = _mm_sll_epi32(n0, sh);
            n1 = _mm_sll_epi32(n1, sh);
        } else {
            d0 = _mm_sll_epi32(d0, sh);
            d1 = _mm_sll_epi32(d1, sh);
        }
        const __m128 z0 = _mm_castsi128_ps(_mm_cmpeq_epi32(d0, zero));
        const __m128 z1 = _mm_castsi128_ps(_mm_cmpeq_epi32(d1, zero));
        zacc = _mm_or_si128(zacc, _mm_castps_si128(_mm_or_ps(z0, z1)));
        // OR is enough to insert repl because integer 0 converts to all bits clear; other lanes
        // have a zero mask.
        const __m128 D0 = _mm_or_ps(_mm_cvtepi32_ps(d0), _mm_and_ps(z0, repl));
        const __m128 D1 = _mm_or_ps(_mm_cvtepi32_ps(d1), _mm_and_ps(z1, repl));
        // The pack does the saturation: -32768 / -1 gives 32768, stored as 32767. Zero-divisor
        // quotients stay within 2^30 in magnitude, so the int32 conversion cannot overflow.
        const __m128i r = _mm_packs_epi32(_mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n0), D0)),
                                          _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n1), D1)));
        if (aligned)
            _mm_store_si128(reinterpret_cast<__m128i*>(out + i), r);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
    return _mm_movemask_epi8(zacc) != 0;
}

static int narrowSingle(const Vek16s* d, const Vek16s* n, Vek16s* out, int len, int s) {
    int flag = 0, i = 0;
    // An odd destination never reaches 16 bytes: stop where it leaves 1 modulo 16.
    for (; i < len && (reinterpret_cast<uintptr_t>(out + i) & 15) > 1; ++i)
        storeElem(out + i, div16sElem(loadElem(d + i), loadElem(n + i), s, flag));
    // i is passed by reference, so the tail resumes at the first unwritten element.
    flag |= s < 0 ? narrowMain<true>(d, n, out, i, len, s) : narrowMain<false>(d, n, out, i, len, s);
    for (; i < len; ++i)
        storeElem(out + i, div16sElem(loadElem(d + i), loadElem(n + i), s, flag));
    return flag;
}

// Two elements in double precision: q = (n x 2^-s) / d, both exact, one rounding.
static void narrowPair(const Vek16s* d, const Vek16s* n, Vek16s* out, __m128d scale, int& flag) {
    int32_t dw, nw;
    // Copies exactly two elements, with no alignment needed and nothing read past the pair.
    std::memcpy(&dw, d, 4);
    std::memcpy(&nw, n, 4);
    const __m128d D = _mm_cvtepi32_pd(widen16sLo(_mm_cvtsi32_si128(dw)));
    const __m128d N = _mm_mul_pd(_mm_cvtepi32_pd(widen16sLo(_mm_cvtsi32_si128(nw))), scale);
    const __m128d z = _mm_cmpeq_pd(D, _mm_setzero_pd());
    if (_mm_movemask_pd(z)) flag = 1;
    // Clamping must precede the conversion: at s = -30, 32767 / 1 is near 2^45, and an int32
    // overflow would yield the most negative value. Zero lanes divide by 1 and are then replaced.
    const __m128d q = select(z, zeroValues16(N), clamp16(_mm_div_pd(N, select(z, _mm_set1_pd(1.0), D))));
    const __m128i r = _mm_cvtpd_epi32(q);
    const int32_t packed = _mm_cvtsi128_si32(_mm_packs_epi32(r, r));
    std::memcpy(out, &packed, 4);
}

static int narrowDouble(const Vek16s* d, const Vek16s* n, Vek16s* out, int len, int s) {
    int flag = 0, i = 0;
    if ((reinterpret_cast<uintptr_t>(out) & 3) >= 2)
        storeElem(out, div16sElem(loadElem(d), loadElem(n), s, flag)), i = 1;
    const __m128d scale = _mm_set1_pd(pow2d(-s));
    for (; len - i >= 2; i += 2)
        narrowPair(d + i, n + i, out + i, scale, flag);
    if (len - i == 1) storeElem(out + i, div16sElem(loadElem(d + i), loadElem(n + i), s, flag));
    return flag;
}
VEK_NS_END

extern "C" int VEK_V(ownveksDiv_16s)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,
                                     int scaleFactor) {
    return scaleFactor >= -5 ? narrowSingle(pSrc1, pSrc2, pDst, len, scaleFactor)
                             : narrowDouble(pSrc1, pSrc2, pDst, len, scaleFactor);
}
