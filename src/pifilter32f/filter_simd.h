// Loads that the filter kernels share, over the shared lane vocabulary. Rows are addressed by their step in
// bytes, so a row of 16-bit or float samples may start at any byte: every scalar access goes through memcpy.
#pragma once

#include "core/elem.h"
#include "core/keepfirst.h"
#include "core/rows.h"
#include "core/simd.h"
#include "core/variant.h"

#include <cstring>
#include <emmintrin.h>
#include <type_traits>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN

// Zero-extends the four low bytes into four 32-bit lanes.
inline __m128i widenBytes(__m128i x) {
    return widen8uQuarter<0>(x);
}

// Integer lanes to float, exactly. With Shift16 a 16s sample lands in the upper half of its lane
// (sample * 65536), the form the fast path multiplies by taps scaled by 2^-16.
template <class T, bool Shift16> inline __m128 widenLanes(__m128i x) {
    if constexpr (std::is_same<T, Vek8u>::value) {
        return _mm_cvtepi32_ps(widenBytes(x));
    } else if constexpr (std::is_same<T, Vek16u>::value) {
        return _mm_cvtepi32_ps(widen16uLo(x));
    } else if constexpr (Shift16) {
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_setzero_si128(), x));
    } else {
        return _mm_cvtepi32_ps(widen16sLo(x));
    }
}

// Four consecutive samples as floats.
template <class T, bool Shift16 = false> inline __m128 load4f(const T* p) {
    if constexpr (std::is_same<T, Vek32f>::value) {
        return _mm_loadu_ps(p);
    } else if constexpr (sizeof(T) == 1) {
        return widenLanes<T, Shift16>(loadBytes4(p));
    } else {
        return widenLanes<T, Shift16>(loadBytes8(p));
    }
}

// Two consecutive samples in lanes 0 and 1, zeros above.
template <class T, bool Shift16 = false> inline __m128 load2f(const T* p) {
    if constexpr (std::is_same<T, Vek32f>::value) {
        double v;
        std::memcpy(&v, p, 8);
        return _mm_castpd_ps(_mm_set_sd(v));
    } else if constexpr (sizeof(T) == 1) {
        return widenLanes<T, Shift16>(loadBytes2(p));
    } else {
        return widenLanes<T, Shift16>(loadBytes4(p));
    }
}

#if defined(__AVX2__)
// Eight consecutive samples as floats, as load4f forms four.
template <class T, bool Shift16 = false> inline __m256 load8f(const T* p) {
    if constexpr (sizeof(T) == 1) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(loadBytes8(p)));
    } else {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (std::is_same<T, Vek16u>::value)
            return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(x));
        else if constexpr (Shift16)
            return _mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_cvtepi16_epi32(x), 16));
        else
            return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(x));
    }
}
#endif

template <class T, bool Shift16 = false> inline float load1f(const T* p) {
    const T v = loadElem(p);
    if constexpr (Shift16 && std::is_same<T, Vek16s>::value) return static_cast<float>(v * 65536);
    return static_cast<float>(v);
}

// acc + v * c for samples of type T. Float samples and coefficients may both be NaN: the sum keeps acc's
// payload and the product the sample's, in every build. Without PinProduct the coefficient must not be NaN,
// so that at most one factor is and the compiler may order them (and fold the sample's load). Integer
// samples are never NaN, and a NaN sum of theirs stores 0 whatever its payload.
template <class T, bool PinProduct = true, class V> inline V mulAdd(V acc, V v, V c) {
    if constexpr (!std::is_same<T, Vek32f>::value) {
        if constexpr (std::is_same<V, float>::value)
            return acc + v * c;
        else
            return _mm_add_ps(acc, _mm_mul_ps(v, c));
    } else if constexpr (PinProduct) {
        return addKeepFirst(acc, mulKeepFirst(v, c));
    } else {
        return addKeepFirst(acc, v * c);
    }
}

VEK_NS_END
