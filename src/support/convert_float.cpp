// Float vectors to 8u, 8s, 16s and 16u: scaling by a power of two, rounding, saturation; the entries
// of the 8u, 16s and 16u conversions and the scale-factor helper shared with the other conversions.
#include "core/variant.h"

#include "support/convert.h"
#include "support/convert_kernels.h"

#include <type_traits>

VEK_NS_BEGIN

template <class T> constexpr bool kIs16u = std::is_same_v<T, Vek16u>;
// Upper clamp before the conversion (the packs saturate at the lower bound); 16u clamps at 0 instead.
template <class T>
constexpr float kHi = std::is_same_v<T, Vek8u>   ? 255.0f
                      : std::is_same_v<T, Vek8s> ? 127.0f
                                                 : 32767.0f;

// Nearest (by the control word, which the kernel has set to nearest) or truncating conversion. The
// clamp takes its constant as second operand: min/max return it for a NaN lane.
template <class T, bool Trunc, bool Scale> struct NearOp {
    __m128 f;
    __m128i vec(__m128 x) const {
        if constexpr (Scale) x = _mm_mul_ps(x, f);
        if constexpr (kIs16u<T>)
            x = _mm_max_ps(x, _mm_setzero_ps());
        else
            x = _mm_min_ps(x, _mm_set1_ps(kHi<T>));
        if constexpr (Trunc)
            return _mm_cvttps_epi32(x);
        else
            return _mm_cvtps_epi32(x);
    }
    int one(__m128 x) const {
        if constexpr (Scale) x = _mm_mul_ss(x, f);
        if constexpr (kIs16u<T>)
            x = _mm_max_ss(x, _mm_setzero_ps());
        else
            x = _mm_min_ss(x, _mm_set_ss(kHi<T>));
        if constexpr (Trunc)
            return _mm_cvttss_si32(x);
        else
            return _mm_cvtss_si32(x);
    }
};

// Half away from zero under the caller's word: add 0.5 to the magnitude and truncate. 8u and 16u add it
// to the clamped value directly; negative values give 0 either way.
template <class T, bool Scale> struct FinOp {
    __m128 f;
    template <bool Single> __m128 round(__m128 x) const {
        const __m128 half = _mm_set1_ps(0.5f);
        if constexpr (Scale) x = Single ? _mm_mul_ss(x, f) : _mm_mul_ps(x, f);
        if constexpr (kIs16u<T>) {
            x = Single ? _mm_max_ss(x, _mm_setzero_ps()) : _mm_max_ps(x, _mm_setzero_ps());
            return Single ? _mm_add_ss(x, half) : _mm_add_ps(x, half);
        } else if constexpr (std::is_same_v<T, Vek8u>) {
            x = Single ? _mm_min_ss(x, _mm_set_ss(kHi<T>)) : _mm_min_ps(x, _mm_set1_ps(kHi<T>));
            return Single ? _mm_add_ss(x, half) : _mm_add_ps(x, half);
        } else {
            x = Single ? _mm_min_ss(x, _mm_set_ss(kHi<T>)) : _mm_min_ps(x, _mm_set1_ps(kHi<T>));
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 s = _mm_and_ps(x, sign), m = _mm_andnot_ps(sign, x);
            return _mm_or_ps(Single ? _mm_add_ss(m, half) : _mm_add_ps(m, half), s);
        }
    }
    __m128i vec(__m128 x) const { return _mm_cvttps_epi32(round<false>(x)); }
    int one(__m128 x) const { return _mm_cvttss_si32(round<true>(x)); }
};

template <class T> static inline void cnvrt32f(const float* s, T* d, int len, int rndMode, int sf) {
    const uint32_t w0 = _mm_getcsr();
    const __m128 f = sf ? VEK_V(ownSetScFctr)(sf) : _mm_set1_ps(1.0f);
    if (rndMode != 0 && (w0 & kCsrRound)) _mm_setcsr(w0 & ~(kCsrRound | kCsrDaz));
    if (rndMode == 0) {
        if (sf)
            convertRow32f(s, d, len, NearOp<T, true, true>{f});
        else
            convertRow32f(s, d, len, NearOp<T, true, false>{f});
    } else {
        if (sf)
            convertRow32f(s, d, len, NearOp<T, false, true>{f});
        else
            convertRow32f(s, d, len, NearOp<T, false, false>{f});
    }
    const uint32_t w1 = csrLeave(w0);
    // 16u needs no NaN pass: its clamp already turned NaN into 0.
    if constexpr (!kIs16u<T>)
        if (w1 & kCsrInvalid) nanPass32f(s, d, len);
}

template <class T> static inline void cnvrtFin32f(const float* s, T* d, int len, int sf) {
    const uint32_t w0 = _mm_getcsr();
    const __m128 f = sf ? VEK_V(ownSetScFctr)(sf) : _mm_set1_ps(1.0f);
    if (sf)
        convertRow32f(s, d, len, FinOp<T, true>{f});
    else
        convertRow32f(s, d, len, FinOp<T, false>{f});
    csrLeave(w0);
}

template <class T, void (*Near)(const Vek32f*, T*, int, int, int), void (*Fin)(const Vek32f*, T*, int, int)>
static inline VekStatus convertEntry(const Vek32f* pSrc, T* pDst, int len, int rndMode, int sf) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (len <= 0) return vekStsSizeErr;
    if (rndMode == vekRoundNearestEven || rndMode == vekRoundTowardZero)
        Near(pSrc, pDst, len, rndMode, sf);
    else
        Fin(pSrc, pDst, len, sf);
    return vekStsNoErr;
}

VEK_NS_END

using namespace vek::VEK_VARIANT;

// 2^-scaleFactor as the repeated halving (or doubling) of 1.0 under the caller's control word would give
// it. Inside the normal range every step is exact, so the factor is built directly; beyond it the steps
// are made, but the sequence reaches a fixed point (0, the smallest subnormal under upward rounding,
// infinity or the largest float) within 25 steps past 2^-126 and 2 steps past 2^127.
extern "C" __m128 VEK_V(ownSetScFctr)(int scaleFactor) {
    __m128 x;
    if (scaleFactor > 0) {
        if (scaleFactor <= 126) {
            x = _mm_castsi128_ps(_mm_cvtsi32_si128((127 - scaleFactor) << 23));
        } else {
            x = _mm_castsi128_ps(_mm_cvtsi32_si128(0x00800000));
            const int steps = scaleFactor - 126 < 25 ? scaleFactor - 126 : 25;
            for (int i = 0; i < steps; ++i)
                x = _mm_mul_ss(opaque(x), _mm_set_ss(0.5f));
        }
    } else if (scaleFactor >= -127) {
        x = _mm_castsi128_ps(_mm_cvtsi32_si128((127 - scaleFactor) << 23));
    } else {
        x = _mm_castsi128_ps(_mm_cvtsi32_si128(0x7F000000));
        const int steps = -127 - scaleFactor < 2 ? -127 - scaleFactor : 2;
        for (int i = 0; i < steps; ++i)
            x = _mm_mul_ss(opaque(x), _mm_set_ss(2.0f));
    }
    return _mm_shuffle_ps(x, x, 0);
}

extern "C" void VEK_V(ownveksCnvrt_32f8u_Sfs)(const Vek32f* pSrc, Vek8u* pDst, int len, int rndMode,
                                              int scaleFactor) {
    cnvrt32f(pSrc, pDst, len, rndMode, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrt_32f8s_Sfs)(const Vek32f* pSrc, Vek8s* pDst, int len, int rndMode,
                                              int scaleFactor) {
    cnvrt32f(pSrc, pDst, len, rndMode, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrt_32f16s_Sfs)(const Vek32f* pSrc, Vek16s* pDst, int len, int rndMode,
                                               int scaleFactor) {
    cnvrt32f(pSrc, pDst, len, rndMode, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrt_32f16u_Sfs)(const Vek32f* pSrc, Vek16u* pDst, int len, int rndMode,
                                               int scaleFactor) {
    cnvrt32f(pSrc, pDst, len, rndMode, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrtFin_32f8u_Sfs)(const Vek32f* pSrc, Vek8u* pDst, int len, int scaleFactor) {
    cnvrtFin32f(pSrc, pDst, len, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrtFin_32f8s_Sfs)(const Vek32f* pSrc, Vek8s* pDst, int len, int scaleFactor) {
    cnvrtFin32f(pSrc, pDst, len, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrtFin_32f16s_Sfs)(const Vek32f* pSrc, Vek16s* pDst, int len,
                                                  int scaleFactor) {
    cnvrtFin32f(pSrc, pDst, len, scaleFactor);
}
extern "C" void VEK_V(ownveksCnvrtFin_32f16u_Sfs)(const Vek32f* pSrc, Vek16u* pDst, int len,
                                                  int scaleFactor) {
    cnvrtFin32f(pSrc, pDst, len, scaleFactor);
}

extern "C" VekStatus VEK_V(veksConvert_32f8u_Sfs)(const Vek32f* pSrc, Vek8u* pDst, int len, int rndMode,
                                                  int scaleFactor) {
    return convertEntry<Vek8u, VEK_V(ownveksCnvrt_32f8u_Sfs), VEK_V(ownveksCnvrtFin_32f8u_Sfs)>(
        pSrc, pDst, len, rndMode, scaleFactor);
}
extern "C" VekStatus VEK_V(veksConvert_32f16s_Sfs)(const Vek32f* pSrc, Vek16s* pDst, int len, int rndMode,
                                                   int scaleFactor) {
    return convertEntry<Vek16s, VEK_V(ownveksCnvrt_32f16s_Sfs), VEK_V(ownveksCnvrtFin_32f16s_Sfs)>(
        pSrc, pDst, len, rndMode, scaleFactor);
}
extern "C" VekStatus VEK_V(veksConvert_32f16u_Sfs)(const Vek32f* pSrc, Vek16u* pDst, int len, int rndMode,
                                                   int scaleFactor) {
    return convertEntry<Vek16u, VEK_V(ownveksCnvrt_32f16u_Sfs), VEK_V(ownveksCnvrtFin_32f16u_Sfs)>(
        pSrc, pDst, len, rndMode, scaleFactor);
}
