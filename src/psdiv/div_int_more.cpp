// Further integer division kernels: 32s, 32s over 16s, complex 16s, by a constant and a constant over a
// vector. Every result is the exact quotient x 2^-s rounded half to even and saturated. The operands
// enter a double exactly and one division rounds: the quotient's distance from any half-integer
// (at least 1/(2|divisor|) for s <= 0, 1/(2|divisor| 2^s) above) exceeds that rounding while the scaled
// dividend stays below 2^52, and where it does not (32s with s < -20) the kernel divides in 128 bits.
#include "core/simd.h"
#include "core/variant.h"

#include "psdiv/div16s_common.h"
#include "psdiv/div_elem.h"
#include "psdiv/psdiv.h"

#include <climits>
#include <emmintrin.h>
#if VEK_LEVEL >= 2
#include <tmmintrin.h>
#endif

using namespace vek::VEK_VARIANT;

// Divides vectors element by element, with scalar helpers and SIMD loops that follow the same
// arithmetic, so a result does not depend on which path an element takes. In the real-valued
// kernels a scalar lead-in advances the destination towards alignment, a SIMD loop does the bulk
// and the helper finishes the tail, all sharing one index. The complex kernels go through parts16
// one element at a time. Where the divisors come from a vector, zeros get a fixed result and are
// reported once, by merging the helpers' flag with the mask gathered in the loop. The
// constant-divisor kernels return nothing and expect a non-zero divisor.
VEK_NS_BEGIN

inline __m128d clampPd(__m128d q, double lo, double hi) {
    // Clamping has to come before the conversion to integer: _mm_cvtpd_epi32 turns an out-of-range
    // value into INT_MIN, so 3e9 would come out negative instead of as INT_MAX.
    return _mm_min_pd(_mm_max_pd(q, _mm_set1_pd(lo)), _mm_set1_pd(hi));
}
inline double clampD(double q, double lo, double hi) {
    return q < lo ? lo : q > hi ? hi : q;
}

// Exact n / d rounded half to even (d != 0).
inline __int128 roundDiv128(__int128 n, __int128 d) {
    // The sign is taken off first and put back last, so rounding works on magnitudes and is
    // symmetric: 7/2 gives 4 and -7/2 gives -4.
    const bool neg = (n < 0) != (d < 0);
    // Negating after the cast to unsigned keeps even the most negative value well defined.
    const unsigned __int128 un =
        n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
    const unsigned __int128 ud =
        d < 0 ? -static_cast<unsigned __int128>(d) : static_cast<unsigned __int128>(d);
    unsigned __int128 q = un / ud;
    // Twice the remainder against the divisor decides the rounding without a fraction. For 5/2, q
    // = 2 and r2 = 2 equals ud, a tie, and the even q stays; for 7/2, q = 3 is odd and goes up to
    // 4.
    const unsigned __int128 r2 = 2 * (un - q * ud);
    if (r2 > ud || (r2 == ud && (q & 1))) ++q;
    return neg ? -static_cast<__int128>(q) : static_cast<__int128>(q);
}

// Result for a zero divisor: the limit on the dividend's side, or 0 for 0/0. The SIMD loop builds
// the same three values in `fixed`.
inline Vek32s zero32s(Vek32s b) {
    return b > 0 ? INT_MAX : b < 0 ? INT_MIN : 0;
}

// Sets flag on a zero divisor and never clears it, so one variable can gather the outcome of a
// whole vector.
inline Vek32s div32sElem(Vek32s a, Vek32s b, int s, int& flag) {
    if (a == 0) {
        flag = 1;
        return zero32s(b);
    }
    // At s = -20 the scaled dividend is at most 2^31 x 2^20 = 2^51, still under the 2^52 limit for
    // a single double division.
    if (s >= -20) {
        const double q = static_cast<double>(b) * pow2d(-s) / static_cast<double>(a);
        return cvtd(clampD(q, -2147483648.0, 2147483647.0));
    }
    // Must precede the shift test below, which saturates by sign alone and would turn a zero
    // dividend into INT_MAX or INT_MIN.
    if (b == 0) return 0;
    // |q| >= 2^63 / 2^31 beyond a shift of 62.
    if (-s > 62) return (b < 0) == (a < 0) ? INT_MAX : INT_MIN;
    // With the shift at most 62 the product stays within 2^31 x 2^62 = 2^93. Multiplying by the
    // power of two avoids left-shifting a negative b.
    const __int128 q = roundDiv128(static_cast<__int128>(b) * (static_cast<__int128>(1) << -s), a);
    return q > INT_MAX ? INT_MAX : q < INT_MIN ? INT_MIN : static_cast<Vek32s>(q);
}

inline Vek16s div32s16sElem(Vek16s a, Vek32s b, int s, int& flag) {
    if (a == 0) {
        flag = 1;
        return b > 0 ? 32767 : b < 0 ? -32768 : 0;
    }
    // No 128-bit path is needed for large negative s: a scaled dividend of 2^52 or more over a
    // divisor of at most 2^15 is at least 2^37, so the clamp settles the result.
    const double q = static_cast<double>(b) * pow2d(-s) / static_cast<double>(a);
    return static_cast<Vek16s>(cvtd(clampD(q, -32768.0, 32767.0)));
}

// Both parts of n x 2^-s / d, converted and saturated to 16s.
inline Vek16sc parts16(double nr, double ni, double d, double scale) {
    const __m128d q = _mm_div_pd(_mm_mul_pd(_mm_setr_pd(nr, ni), _mm_set1_pd(scale)), _mm_set1_pd(d));
    const __m128i r = _mm_cvtpd_epi32(clampPd(q, -32768.0, 32767.0));
    // The real part sits in the lowest 32-bit lane and the imaginary part in the next, reached by
    // the 4-byte shift. The clamp above makes both narrowing casts lossless.
    return {static_cast<Vek16s>(_mm_cvtsi128_si32(r)),
            static_cast<Vek16s>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)))};
}

// Integer products of 16-bit parts are exact in double; so are their sums (below 2^32).
inline Vek16sc div16scElem(Vek16sc a, Vek16sc b, double scale, int& flag) {
    if (a.re == 0 && a.im == 0) {
        flag = 1;
        return {0, 0};
    }
    const double ar = a.re, ai = a.im, br = b.re, bi = b.im;
    // b/a is computed as b times the conjugate of a, over |a|^2. For a = 1+2i and b = 5 the
    // numerators are 5 and -10 and the divisor is 5, giving 1-2i.
    return parts16(ar * br + ai * bi, ar * bi - ai * br, ar * ar + ai * ai, scale);
}

inline Vek16s divC16sElem(Vek16s x, double value, double scale) {
    return static_cast<Vek16s>(cvtd(clampD(static_cast<double>(x) * scale / value, -32768.0, 32767.0)));
}

inline Vek8u divC8uElem(Vek8u x, double value, double scale) {
    return static_cast<Vek8u>(cvtd(clampD(static_cast<double>(x) * scale / value, 0.0, 255.0)));
}

// v and x below 2^16: the single quotient is exact enough.
inline Vek16u divCRev16uElem(Vek16u x, float v, int& flag) {
    if (x == 0) {
        flag = 1;
        return 65535;
    }
    // No clamp is needed: v is at most 65535 and x at least 1, so the quotient already fits. A tie
    // goes to even, so 10/4 = 2.5 gives 2.
    return static_cast<Vek16u>(cvtf(v / static_cast<float>(x)));
}

inline bool at16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}
// For 16-bit destinations: an odd address never reaches 16 bytes, so its lead-in stops at 1 modulo 16.
inline bool leadIn16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) > 1;
}

// Four 32-bit lanes over the constant divisor: x x 2^-s / value, clamped.
inline __m128i divC4(__m128i x, __m128d scale, __m128d value, double lo, double hi) {
    const __m128d q0 = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(x), scale), value);
    const __m128d q1 = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(x, 8)), scale), value);
    // Each conversion leaves two integers in its low half; joining the halves restores the order
    // of the four input lanes.
    return _mm_unpacklo_epi64(_mm_cvtpd_epi32(clampPd(q0, lo, hi)), _mm_cvtpd_epi32(clampPd(q1, lo, hi)));
}

// Sixteen bytes widened to four vectors of 32-bit lanes.
inline void widen8u(__m128i v, __m128i out[4]) {
    // out[k] has to hold bytes 4k to 4k+3, because the packs in the 8u kernel join the four
    // vectors in index order.
    out[0] = widen8uQuarter<0>(v);
    out[1] = widen8uQuarter<1>(v);
    out[2] = widen8uQuarter<2>(v);
    out[3] = widen8uQuarter<3>(v);
}

VEK_NS_END

extern "C" {

intptr_t VEK_V(ownveksDiv_32s)(const Vek32s* pSrc1, const Vek32s* pSrc2, Vek32s* pDst, int len,
                               int scaleFactor) {
    const int s = scaleFactor;
    int flag = 0, i = 0;
    if (s < -20) {
        for (; i < len; ++i)
            storeElem(pDst + i, div32sElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
        return flag;
    }
    // One scalar element moves a 4-byte aligned destination onto an 8-byte boundary for the
    // two-element stores.
    if ((reinterpret_cast<uintptr_t>(pDst) & 7) >= 4 && len > 0)
        storeElem(pDst, div32sElem(loadElem(pSrc1), loadElem(pSrc2), s, flag)), i = 1;
    const __m128d scale = _mm_set1_pd(pow2d(-s)), zero = _mm_setzero_pd();
    int zmask = 0;
    for (; len - i >= 2; i += 2) {
        const __m128d a = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc1 + i)));
        const __m128d b =
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc2 + i))), scale);
        const __m128d z = _mm_cmpeq_pd(a, zero);
        zmask |= _mm_movemask_pd(z);
        // Zero-divisor lanes take their result from the sign of the scaled dividend, which the
        // positive scale leaves unchanged; 0/0 matches neither comparison and stays 0.
        const __m128d fixed = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(b, zero), _mm_set1_pd(2147483647.0)),
                                        _mm_and_pd(_mm_cmplt_pd(b, zero), _mm_set1_pd(-2147483648.0)));
        // Zero divisors are replaced by 1 so that the division stays finite; the quotient of those
        // lanes is dropped by the select below.
        const __m128d q = clampPd(_mm_div_pd(b, select(z, _mm_set1_pd(1.0), a)), -2147483648.0, 2147483647.0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + i), _mm_cvtpd_epi32(select(z, fixed, q)));
    }
    if (len - i == 1) storeElem(pDst + i, div32sElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
    return flag | (zmask != 0);
}

intptr_t VEK_V(ownveksDiv_32s16s)(const Vek16s* pSrc1, const Vek32s* pSrc2, Vek16s* pDst, int len,
                                  int scaleFactor) {
    const int s = scaleFactor;
    int flag = 0, i = 0;
    // Stops at 0 or 1 modulo 8. An odd address moves in steps of 2 and can never reach 0, so
    // waiting for 0 would send the whole vector through the scalar path.
    for (; i < len && (reinterpret_cast<uintptr_t>(pDst + i) & 7) > 1; ++i)
        storeElem(pDst + i, div32s16sElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
    const __m128d scale = _mm_set1_pd(pow2d(-s)), zero = _mm_setzero_pd();
    int zmask = 0;
    for (; len - i >= 4; i += 4) {
        const __m128i a32 = widen16sLo(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc1 + i)));
        const __m128i b32 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc2 + i));
        __m128i r[2];
        // Each pass handles two of the four elements, since a vector holds two doubles; h = 1
        // takes the upper pair.
        for (int h = 0; h < 2; ++h) {
            const __m128d a = _mm_cvtepi32_pd(h ? _mm_srli_si128(a32, 8) : a32);
            const __m128d b = _mm_mul_pd(_mm_cvtepi32_pd(h ? _mm_srli_si128(b32, 8) : b32), scale);
            const __m128d z = _mm_cmpeq_pd(a, zero);
            zmask |= _mm_movemask_pd(z);
            const __m128d q = clamp16(_mm_div_pd(b, select(z, _mm_set1_pd(1.0), a)));
            r[h] = _mm_cvtpd_epi32(select(z, zeroValues16(b), q));
        }
        const __m128i w = _mm_unpacklo_epi64(r[0], r[1]);
        // The lanes are already within 16 bits, so the signed pack only narrows; w is packed with
        // itself because just the low eight bytes are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + i), _mm_packs_epi32(w, w));
    }
    for (; i < len; ++i)
        storeElem(pDst + i, div32s16sElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
    return flag | (zmask != 0);
}

intptr_t VEK_V(ownveksDiv_16sc)(const Vek16sc* pSrc1, const Vek16sc* pSrc2, Vek16sc* pDst, int len,
                                int scaleFactor) {
    const double scale = pow2d(-scaleFactor);
    int flag = 0;
    for (int i = 0; i < len; ++i)
        storeElem(pDst + i, div16scElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), scale, flag));
    return flag;
}

void VEK_V(ownveksDivC_16s)(const Vek16s* pSrc, Vek16s value, Vek16s* pDst, int len, int scaleFactor) {
    const double scale = pow2d(-scaleFactor), v = value;
    int i = 0;
    for (; i < len && leadIn16(pDst + i); ++i)
        storeElem(pDst + i, divC16sElem(loadElem(pSrc + i), v, scale));
    const __m128d vs = _mm_set1_pd(scale), vv = _mm_set1_pd(v);
    for (; len - i >= 8; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
        const __m128i r = _mm_packs_epi32(divC4(widen16sLo(x), vs, vv, -32768.0, 32767.0),
                                          divC4(widen16sHi(x), vs, vv, -32768.0, 32767.0));
        // Tested per step because an odd destination leaves the lead-in unaligned, and the aligned
        // store would fault there.
        if (at16(pDst + i))
            _mm_store_si128(reinterpret_cast<__m128i*>(pDst + i), r);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i), r);
    }
    for (; i < len; ++i)
        storeElem(pDst + i, divC16sElem(loadElem(pSrc + i), v, scale));
}

void VEK_V(ownveksDivC_16sc)(const Vek16sc* pSrc, Vek16sc value, Vek16sc* pDst, int len, int scaleFactor) {
    const double scale = pow2d(-scaleFactor);
    // The divisor's squared magnitude is the same for every element, so it is formed once. The
    // numerators in the loop are x times the conjugate of value.
    const double cr = value.re, ci = value.im, d = cr * cr + ci * ci;
    for (int i = 0; i < len; ++i) {
        const Vek16sc x = loadElem(pSrc + i);
        const double xr = x.re, xi = x.im;
        storeElem(pDst + i, parts16(xr * cr + xi * ci, xi * cr - xr * ci, d, scale));
    }
}

void VEK_V(ownveksDivC_8u)(const Vek8u* pSrc, Vek8u value, Vek8u* pDst, int len, int scaleFactor) {
    const double scale = pow2d(-scaleFactor), v = value;
    int i = 0;
    // A byte destination can reach a 16-byte boundary from any address, so the main loop stores
    // aligned without testing.
    for (; i < len && !at16(pDst + i); ++i)
        storeElem(pDst + i, divC8uElem(loadElem(pSrc + i), v, scale));
    const __m128d vs = _mm_set1_pd(scale), vv = _mm_set1_pd(v);
    for (; len - i >= 16; i += 16) {
        __m128i w[4];
        widen8u(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i)), w);
        for (int k = 0; k < 4; ++k)
            w[k] = divC4(w[k], vs, vv, 0.0, 255.0);
        // The lanes are already within 0 to 255, so neither pack changes a value.
        const __m128i r = _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3]));
        _mm_store_si128(reinterpret_cast<__m128i*>(pDst + i), r);
    }
    for (; i < len; ++i)
        storeElem(pDst + i, divC8uElem(loadElem(pSrc + i), v, scale));
}

intptr_t VEK_V(ownveksDivCRev_16u)(const Vek16u* pSrc, Vek16u value, Vek16u* pDst, int len) {
    const float v = value;
    int flag = 0, i = 0;
    for (; i < len && leadIn16(pDst + i); ++i)
        storeElem(pDst + i, divCRev16uElem(loadElem(pSrc + i), v, flag));
    const __m128i zero = _mm_setzero_si128();
    const __m128 vv = _mm_set1_ps(v), one = _mm_set1_ps(1.0f);
    int zmask = 0;
    for (; len - i >= 8; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
        __m128i q[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i x32 = h ? widen16uHi(x) : widen16uLo(x);
            const __m128 z = _mm_castsi128_ps(_mm_cmpeq_epi32(x32, zero));
            zmask |= _mm_movemask_ps(z);
            // A zero divisor divides by 1 and is then set to 65535.
            const __m128 r = _mm_div_ps(vv, select(z, one, _mm_cvtepi32_ps(x32)));
            // In a zero lane r is v itself, from 0 to 65535, so OR with 65535 sets all 16 low bits
            // whatever v was. Other lanes OR with 0 and keep their quotient.
            q[h] =
                _mm_or_si128(_mm_cvtps_epi32(r), _mm_and_si128(_mm_castps_si128(z), _mm_set1_epi32(65535)));
        }
        const __m128i r = packNonNeg32To16u(q[0], q[1]);
        if (at16(pDst + i))
            _mm_store_si128(reinterpret_cast<__m128i*>(pDst + i), r);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i), r);
    }
    for (; i < len; ++i)
        storeElem(pDst + i, divCRev16uElem(loadElem(pSrc + i), v, flag));
    // Either source of zeros, scalar or SIMD, makes the result non-zero.
    return flag | (zmask != 0);
}
}
