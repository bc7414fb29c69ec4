// Conversions between integer and floating-point vectors: 8s, 8u, 16s, 16u and 32s to 32f, 32s to 64f,
// 32f and 64f to 32s with a scale factor, and 64s to 32s by a positive scale factor.
#include "core/simd.h"
#include "core/variant.h"

#include "support/convert.h"
#include "support/convert_kernels.h"

#include <climits>
#include <type_traits>
#if VEK_LEVEL >= 2
#include <tmmintrin.h>
#endif
#if VEK_LEVEL >= 3
#include <smmintrin.h>
#endif

VEK_NS_BEGIN

template <class T> static inline int32_t loadBytes4(const T* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Sign or zero extension of the four lowest 8-bit elements of a vector to 32-bit lanes.
template <bool Signed> static inline __m128i widen8(__m128i x) {
#if VEK_LEVEL >= 3
    return Signed ? _mm_cvtepi8_epi32(x) : _mm_cvtepu8_epi32(x);
#elif VEK_LEVEL >= 2
    if constexpr (Signed) {
        // Each byte to the top of its lane, then an arithmetic shift brings the sign down.
        const __m128i top = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
        return _mm_srai_epi32(_mm_shuffle_epi8(x, top), 24);
    } else {
        const __m128i low = _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1);
        return _mm_shuffle_epi8(x, low);
    }
#else
    if constexpr (Signed) {
        const __m128i w = _mm_unpacklo_epi8(x, x);
        return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 24);
    } else {
        return widen16uLo(widen8uLo(x));
    }
#endif
}
// The same for the four lowest 16-bit elements.
template <bool Signed> static inline __m128i widen16(__m128i x) {
#if VEK_LEVEL >= 3
    return Signed ? _mm_cvtepi16_epi32(x) : _mm_cvtepu16_epi32(x);
#else
    if constexpr (Signed)
        return widen16sLo(x);
    else
        return widen16uLo(x);
#endif
}

// 8- and 16-bit integers to float: every value is exact, so the control word plays no part.
template <class S> static inline void intToFloat(const S* s, float* d, int len) {
    constexpr bool sgn = std::is_signed_v<S>;
    int i = 0;
    if constexpr (sizeof(S) == 1) {
        for (; i + 16 <= len; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            _mm_storeu_ps(d + i, _mm_cvtepi32_ps(widen8<sgn>(x)));
            _mm_storeu_ps(d + i + 4, _mm_cvtepi32_ps(widen8<sgn>(_mm_srli_si128(x, 4))));
            _mm_storeu_ps(d + i + 8, _mm_cvtepi32_ps(widen8<sgn>(_mm_srli_si128(x, 8))));
            _mm_storeu_ps(d + i + 12, _mm_cvtepi32_ps(widen8<sgn>(_mm_srli_si128(x, 12))));
        }
        for (; i + 4 <= len; i += 4)
            _mm_storeu_ps(d + i, _mm_cvtepi32_ps(widen8<sgn>(_mm_cvtsi32_si128(loadBytes4(s + i)))));
    } else {
        for (; i + 8 <= len; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            _mm_storeu_ps(d + i, _mm_cvtepi32_ps(widen16<sgn>(x)));
            _mm_storeu_ps(d + i + 4, _mm_cvtepi32_ps(widen16<sgn>(_mm_srli_si128(x, 8))));
        }
        for (; i + 4 <= len; i += 4)
            _mm_storeu_ps(d + i, _mm_cvtepi32_ps(
                                     widen16<sgn>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)))));
    }
    for (; i < len; ++i)
        d[i] = static_cast<float>(s[i]);
}

// Results at or above 2^31 come out of the conversion as the integer indefinite value -2^31; where the
// converted float's pattern, read as a signed integer, exceeds that of 2^31 - 128 (the largest float
// below 2^31), inverting every bit turns it into 2^31 - 1. Negative floats have negative patterns.
static inline __m128i fixHigh(__m128i r, __m128 v) {
    return _mm_xor_si128(r, _mm_cmpgt_epi32(_mm_castps_si128(v), _mm_set1_epi32(0x4EFFFFFF)));
}
static inline int fixHigh1(int r, __m128 v) {
    return _mm_cvtsi128_si32(_mm_castps_si128(v)) > 0x4EFFFFFF ? ~r : r;
}

template <bool Trunc, bool Scale> struct Near32s {
    __m128 f;
    __m128i vec(__m128 x) const {
        if constexpr (Scale) x = _mm_mul_ps(x, f);
        return fixHigh(Trunc ? _mm_cvttps_epi32(x) : _mm_cvtps_epi32(x), x);
    }
    int one(__m128 x) const {
        if constexpr (Scale) x = _mm_mul_ss(x, f);
        return fixHigh1(Trunc ? _mm_cvttss_si32(x) : _mm_cvtss_si32(x), x);
    }
};

// Half away from zero with the kernel's own round-toward-zero word in force: adding 0.5 to a magnitude
// then never lifts it past the next half-integer.
template <bool Scale> struct Fin32s {
    __m128 f;
    template <bool Single> __m128 round(__m128 x) const {
        if constexpr (Scale) x = Single ? _mm_mul_ss(x, f) : _mm_mul_ps(x, f);
        const __m128 sign = _mm_set1_ps(-0.0f), half = _mm_set1_ps(0.5f);
        const __m128 s = _mm_and_ps(x, sign), m = _mm_andnot_ps(sign, x);
        return _mm_or_ps(Single ? _mm_add_ss(m, half) : _mm_add_ps(m, half), s);
    }
    __m128i vec(__m128 x) const {
        const __m128 r = round<false>(x);
        return fixHigh(_mm_cvttps_epi32(r), r);
    }
    int one(__m128 x) const {
        const __m128 r = round<true>(x);
        return fixHigh1(_mm_cvttss_si32(r), r);
    }
};

// Rows of float to 32s: blocks of eight and one of four, then single elements on one lane only.
template <class Op> static inline void row32f32s(const float* s, int32_t* d, int len, const Op& op) {
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m128i a = op.vec(_mm_loadu_ps(s + i)), b = op.vec(_mm_loadu_ps(s + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), b);
    }
    if (i + 4 <= len) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), op.vec(_mm_loadu_ps(s + i)));
        i += 4;
    }
    for (; i < len; ++i)
        d[i] = op.one(_mm_load_ss(s + i));
}

// Doubles to 32s. The clamp keeps its constant as second operand: min returns it for a NaN lane, so
// only values below the range still produce the integer indefinite value, which is the lower bound.
template <bool Trunc, bool Scale, bool HalfAway> struct Op64 {
    __m128d f;
    template <bool Single> __m128d prepare(__m128d x) const {
        const __m128d hi = _mm_set1_pd(2147483647.0);
        if constexpr (Scale) x = Single ? _mm_mul_sd(x, f) : _mm_mul_pd(x, f);
        x = Single ? _mm_min_sd(x, hi) : _mm_min_pd(x, hi);
        if constexpr (HalfAway) {
            const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5);
            const __m128d s = _mm_and_pd(x, sign), m = _mm_andnot_pd(sign, x);
            x = _mm_or_pd(Single ? _mm_add_sd(m, half) : _mm_add_pd(m, half), s);
        }
        return x;
    }
    __m128i vec(__m128d x) const {
        x = prepare<false>(x);
        return Trunc ? _mm_cvttpd_epi32(x) : _mm_cvtpd_epi32(x);
    }
    int one(__m128d x) const {
        x = prepare<true>(x);
        return Trunc ? _mm_cvttsd_si32(x) : _mm_cvtsd_si32(x);
    }
};

template <class Op> static inline void row64f32s(const double* s, int32_t* d, int len, const Op& op) {
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128i a = op.vec(_mm_loadu_pd(s + i)), b = op.vec(_mm_loadu_pd(s + i + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi64(a, b));
    }
    if (i + 2 <= len) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), op.vec(_mm_loadu_pd(s + i)));
        i += 2;
    }
    if (i < len) d[i] = op.one(_mm_load_sd(s + i));
}

// The single-precision factor widened to double under the caller's word (so its DAZ bit applies).
static inline __m128d widenFactor(int sf) {
    if (!sf) return _mm_set1_pd(1.0);
    const __m128d w = _mm_cvtss_sd(_mm_setzero_pd(), opaque(VEK_V(ownSetScFctr)(sf)));
    return _mm_unpacklo_pd(w, w);
}

static inline bool isNan64(const double* p) {
    uint64_t u;
    std::memcpy(&u, p, 8);
    const uint32_t hi = static_cast<uint32_t>(u >> 32) & 0x7FFFFFFFu, lo = static_cast<uint32_t>(u);
    return hi > 0x7FF00000u || (hi == 0x7FF00000u && lo != 0);
}

VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" void VEK_V(ownveksCnvrt_8s32f)(const Vek8s* pSrc, Vek32f* pDst, int len) {
    intToFloat(pSrc, pDst, len);
}
extern "C" void VEK_V(ownveksCnvrt_8u32f)(const Vek8u* pSrc, Vek32f* pDst, int len) {
    intToFloat(pSrc, pDst, len);
}
extern "C" void VEK_V(ownveksCnvrt_16s32f)(const Vek16s* pSrc, Vek32f* pDst, int len) {
    intToFloat(pSrc, pDst, len);
}
extern "C" void VEK_V(ownveksCnvrt_16u32f)(const Vek16u* pSrc, Vek32f* pDst, int len) {
    intToFloat(pSrc, pDst, len);
}

// Rounded by the control word in force above 2^24.
extern "C" void VEK_V(ownveksCnvrt_32s32f)(const Vek32s* pSrc, Vek32f* pDst, int len) {
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i + 4));
        _mm_storeu_ps(pDst + i, _mm_cvtepi32_ps(a));
        _mm_storeu_ps(pDst + i + 4, _mm_cvtepi32_ps(b));
    }
    if (i + 4 <= len) {
        _mm_storeu_ps(pDst + i, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i))));
        i += 4;
    }
    for (; i < len; ++i)
        _mm_store_ss(pDst + i, _mm_cvtsi32_ss(_mm_setzero_ps(), pSrc[i]));
}

extern "C" void VEK_V(ownveksCnvrt_32s64f)(const Vek32s* pSrc, Vek64f* pDst, int len) {
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
        _mm_storeu_pd(pDst + i, _mm_cvtepi32_pd(x));
        _mm_storeu_pd(pDst + i + 2, _mm_cvtepi32_pd(_mm_srli_si128(x, 8)));
    }
    for (; i < len; ++i)
        pDst[i] = static_cast<double>(pSrc[i]);
}

extern "C" void VEK_V(ownveksCnvrt_32f32s_Sfs)(const Vek32f* pSrc, Vek32s* pDst, int len, int rndMode,
                                               int scaleFactor) {
    const uint32_t w0 = _mm_getcsr();
    const __m128 f = scaleFactor ? VEK_V(ownSetScFctr)(scaleFactor) : _mm_set1_ps(1.0f);
    if (rndMode != 0 && (w0 & kCsrRound)) _mm_setcsr(w0 & ~(kCsrRound | kCsrDaz));
    if (rndMode == 0) {
        if (scaleFactor)
            row32f32s(pSrc, pDst, len, Near32s<true, true>{f});
        else
            row32f32s(pSrc, pDst, len, Near32s<true, false>{f});
    } else {
        if (scaleFactor)
            row32f32s(pSrc, pDst, len, Near32s<false, true>{f});
        else
            row32f32s(pSrc, pDst, len, Near32s<false, false>{f});
    }
    if (csrLeave(w0) & kCsrInvalid) nanPass32f(pSrc, pDst, len);
}

extern "C" void VEK_V(ownveksCnvrt_64f32s_Sfs)(const Vek64f* pSrc, Vek32s* pDst, int len, int rndMode,
                                               int scaleFactor) {
    const uint32_t w0 = _mm_getcsr();
    const __m128d f = widenFactor(scaleFactor);
    if (rndMode != 0 && (w0 & kCsrRound)) _mm_setcsr(w0 & ~(kCsrRound | kCsrDaz));
    if (rndMode == 0) {
        if (scaleFactor)
            row64f32s(pSrc, pDst, len, Op64<true, true, false>{f});
        else
            row64f32s(pSrc, pDst, len, Op64<true, false, false>{f});
    } else {
        if (scaleFactor)
            row64f32s(pSrc, pDst, len, Op64<false, true, false>{f});
        else
            row64f32s(pSrc, pDst, len, Op64<false, false, false>{f});
    }
    if (csrLeave(w0) & kCsrInvalid)
        for (int i = 0; i < len; ++i)
            if (isNan64(pSrc + i)) pDst[i] = 0;
}

// The one half-away kernel that sets a rounding mode: toward zero, for the additions.
extern "C" void VEK_V(ownveksCnvrtFin_32f32s_Sfs)(const Vek32f* pSrc, Vek32s* pDst, int len,
                                                  int scaleFactor) {
    const uint32_t w0 = _mm_getcsr();
    const __m128 f = scaleFactor ? VEK_V(ownSetScFctr)(scaleFactor) : _mm_set1_ps(1.0f);
    if ((w0 & kCsrRound) != kCsrRound) _mm_setcsr((w0 | kCsrRound) & ~kCsrDaz);
    if (scaleFactor)
        row32f32s(pSrc, pDst, len, Fin32s<true>{f});
    else
        row32f32s(pSrc, pDst, len, Fin32s<false>{f});
    csrLeave(w0);
}

extern "C" void VEK_V(ownveksCnvrtFin_64f32s_Sfs)(const Vek64f* pSrc, Vek32s* pDst, int len,
                                                  int scaleFactor) {
    const uint32_t w0 = _mm_getcsr();
    const __m128d f = widenFactor(scaleFactor);
    if (scaleFactor)
        row64f32s(pSrc, pDst, len, Op64<true, true, true>{f});
    else
        row64f32s(pSrc, pDst, len, Op64<true, false, true>{f});
    csrLeave(w0);
}

// x / 2^s rounded half away from zero: a non-negative x gets 2^(s-1) added before the shift, a negative
// one 2^(s-1) - 1 (the arithmetic shift rounds toward minus infinity). The positive sum can pass 2^63 - 1
// and is formed unsigned.
extern "C" void VEK_V(ownsConvert_64s32s_SfPosFin_M7)(const Vek64s* pSrc, Vek32s* pDst, int len,
                                                      int scaleFactor) {
    const int s = scaleFactor;
    const int64_t term = static_cast<int32_t>((1u << (s - 1)) - 1u);
    for (int i = 0; i < len; ++i) {
        const int64_t x = pSrc[i];
        int64_t q;
        if (x >= 0)
            q = static_cast<int64_t>((static_cast<uint64_t>(x) + static_cast<uint64_t>(term) + 1u) >> s);
        else
            q = (x + term) >> s;
        pDst[i] = q > INT_MAX ? INT_MAX : (q < INT_MIN ? INT_MIN : static_cast<int32_t>(q));
    }
}
