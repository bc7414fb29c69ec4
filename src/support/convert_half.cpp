// Half precision to and from 16s and 32f, on bit patterns: integer arithmetic for rounding and the
// exponent change, single-precision multiplications by powers of two, the signed 16-bit pack for
// saturation. None of these kernels writes the control word; the flags they raise stay.
#include "core/simd.h"
#include "core/variant.h"

#include "support/convert.h"
#include "support/convert_kernels.h"

#include <cmath>
#if VEK_LEVEL >= 3
#include <smmintrin.h>
#endif

VEK_NS_BEGIN

static inline __m128i load8x16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

static inline __m128i zext16(__m128i x, bool high) {
    return high ? widen16uHi(x) : widen16uLo(x);
}
static inline __m128i sext16(__m128i x, bool high) {
    return high ? widen16sHi(x) : widen16sLo(x);
}
// Two vectors of 32-bit lanes holding 16-bit patterns (0..0xFFFF) to eight 16-bit elements.
static inline __m128i narrow16(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// Full blocks of 8 straight from the vectors; the last partial block goes through a local copy padded
// with the row's last element, so only real elements are read and written, and the padding raises no
// flag that the row itself would not.
template <class S, class D, class Block>
static inline void rowOf8(const S* s, D* d, int len, const Block& blk) {
    int i = 0;
    for (; i + 8 <= len; i += 8)
        blk(s + i, d + i);
    if (i < len) {
        const int n = len - i;
        S in[8];
        D out[8];
        std::memcpy(in, s + i, sizeof(S) * n);
        for (int k = n; k < 8; ++k)
            in[k] = s[len - 1];
        blk(in, out);
        std::memcpy(d + i, out, sizeof(D) * n);
    }
}

// The half's sign at bit 31 and its exponent and fraction at bits 13-27.
static inline __m128i halfToPattern(__m128i h) {
    return _mm_or_si128(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16),
                        _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13));
}

template <bool Nearest> struct From16s {
    void operator()(const Vek16s* s, Vek16f* d) const {
        const __m128i x = load8x16(s);
        __m128i r[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i f = _mm_castps_si128(_mm_cvtepi32_ps(sext16(x, k == 1)));
            __m128i t = f;
            // Round to nearest even at bit 13: add 0x0FFF and bit 13 itself.
            if constexpr (Nearest)
                t = _mm_add_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x0FFF)),
                                  _mm_and_si128(_mm_srli_epi32(t, 13), _mm_set1_epi32(1)));
            // Exponent bias 127 to 15 on the upper halves; zero stays zero through the saturation.
            t = _mm_subs_epu16(t, _mm_set1_epi32(0x38000000));
            r[k] = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(t, 13), _mm_set1_epi32(0x7FFF)),
                                _mm_and_si128(_mm_srli_epi32(f, 16), _mm_set1_epi32(0x8000)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), narrow16(r[0], r[1]));
    }
};

struct To32f {
    void operator()(const Vek16f* s, Vek32f* d) const {
        const __m128i x = load8x16(s);
        const __m128 scale = _mm_castsi128_ps(_mm_set1_epi32(0x77800000)); // 2^112
        for (int k = 0; k < 2; ++k) {
            const __m128i h = zext16(x, k == 1);
            const __m128i e = _mm_and_si128(h, _mm_set1_epi32(0x7C00));
            const __m128i top =
                _mm_and_si128(_mm_cmpeq_epi32(e, _mm_set1_epi32(0x7C00)), _mm_set1_epi32(0x7F800000));
            const __m128 p = _mm_castsi128_ps(_mm_or_si128(halfToPattern(h), top));
            _mm_storeu_ps(d + 4 * k, _mm_mul_ps(p, scale));
        }
    }
};

template <bool Nearest> struct From32f {
    void operator()(const Vek32f* s, Vek16f* d) const {
        const __m128 down = _mm_castsi128_ps(_mm_set1_epi32(0x07800000)); // 2^-112
        const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF);
        __m128i r[2], sg[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i xb = _mm_castps_si128(_mm_loadu_ps(s + 4 * k));
            const __m128i ab = _mm_and_si128(xb, absMask);
            sg[k] = _mm_srai_epi32(xb, 16);
            __m128 limit;
            if constexpr (Nearest) {
                limit = _mm_set1_ps(65536.0f);
            } else {
                // Finite magnitudes stop below 65536, so that they truncate to 65504; infinity reaches it.
                const __m128i finite = _mm_cmpgt_epi32(_mm_set1_epi32(0x7F800000), ab);
                limit = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(finite, _mm_set1_epi32(0x477FFFFF)),
                                                      _mm_andnot_si128(finite, _mm_set1_epi32(0x47800000))));
            }
            // The magnitude as second operand, so that a NaN stays NaN.
            const __m128 a = _mm_min_ps(limit, _mm_castsi128_ps(ab));
            __m128i p = _mm_castps_si128(_mm_mul_ps(a, down));
            if constexpr (Nearest) {
                p = _mm_add_epi32(_mm_add_epi32(p, _mm_set1_epi32(0x0FFF)),
                                  _mm_and_si128(_mm_srli_epi32(p, 13), _mm_set1_epi32(1)));
                r[k] = _mm_srli_epi32(p, 13); // the pack saturates a NaN to 0x7FFF
            } else {
                r[k] = _mm_and_si128(_mm_srli_epi32(p, 13), _mm_set1_epi32(0x7FFF));
            }
        }
        const __m128i sign =
            _mm_and_si128(_mm_packs_epi32(sg[0], sg[1]), _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_packs_epi32(r[0], r[1]), sign));
    }
};

// Halves to 16s for scale factors up to 16: the value times 2^-scaleFactor is built as a float pattern by
// adding an exponent offset (exact for normal halves) and converted. The offset gives a zero half the
// value 2^(-15 - scaleFactor), which any rounding to nearest or toward zero takes to 0 but a directed
// rounding of the caller's word would take to 1 or -1; zeros and NaN are therefore cleared after the
// conversion.
template <bool Trunc> struct To16s {
    int sf;
    void operator()(const Vek16f* s, Vek16s* d) const {
        const __m128i x = load8x16(s);
        __m128i r[2];
        for (int k = 0; k < 2; ++k) {
            __m128i h = zext16(x, k == 1);
            const __m128i mag = _mm_and_si128(h, _mm_set1_epi32(0x7FFF));
            h = _mm_andnot_si128(_mm_cmpgt_epi32(mag, _mm_set1_epi32(0x7C00)), h); // NaN to +0
            __m128i p = halfToPattern(h);
            if (sf <= 1) {
                p = _mm_add_epi32(p, _mm_set1_epi32((112 - sf) << 23));
            } else {
                p = _mm_add_epi32(p, _mm_set1_epi32(112 << 23));
                const __m128i finite =
                    _mm_cmpgt_epi32(_mm_set1_epi32(0x47800000), _mm_and_si128(p, _mm_set1_epi32(0x7FFFFFFF)));
                p = _mm_sub_epi32(p, _mm_and_si128(finite, _mm_set1_epi32(sf << 23)));
            }
            const __m128 v = _mm_castsi128_ps(p);
            const __m128i zero =
                _mm_cmpeq_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), _mm_setzero_si128());
            r[k] = _mm_andnot_si128(zero, Trunc ? _mm_cvttps_epi32(v) : _mm_cvtps_epi32(v));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(r[0], r[1]));
    }
};

// Scale factors above 16: every finite half lands below one half; only infinities survive, saturated.
static inline Vek16s beyond16(Vek16f h) {
    if ((h & 0x7FFF) != 0x7C00) return 0;
    return (h & 0x8000) ? -32768 : 32767;
}

// Scale factors so negative that the exponent offset would lift zero and subnormal halves or overflow:
// the exact value times 2^-scaleFactor, rounded (toward zero, or by the control word) and saturated.
static inline Vek16s exactTo16s(Vek16f h, bool trunc, int sf) {
    const int mag = h & 0x7FFF;
    if (mag > 0x7C00) return 0;
    const bool neg = (h & 0x8000) != 0;
    if (mag == 0x7C00) return neg ? -32768 : 32767;
    const int e = mag >> 10, frac = mag & 0x3FF;
    double v = e ? std::ldexp(1024.0 + frac, e - 25) : std::ldexp(static_cast<double>(frac), -24);
    // Any non-zero half is at least 2^-24, so beyond 2^60 it saturates whatever the rest.
    v = std::ldexp(v, sf < -60 ? 60 : -sf);
    if (v > 65536.0) v = 65536.0;
    if (neg) v = -v;
    const int r = trunc ? static_cast<int>(v) : _mm_cvtsd_si32(_mm_set_sd(v));
    return static_cast<Vek16s>(clampInt(r, -32768, 32767));
}

VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" void VEK_V(ownveksCnvrt_16s16f)(const Vek16s* pSrc, Vek16f* pDst, int len, int rndMode) {
    if (rndMode)
        rowOf8(pSrc, pDst, len, From16s<true>{});
    else
        rowOf8(pSrc, pDst, len, From16s<false>{});
}

extern "C" void VEK_V(ownveksCnvrt_16f16s_Asm)(const Vek16f* pSrc, Vek16s* pDst, int len, int rndMode,
                                               int scaleFactor) {
    const bool trunc = rndMode == 0;
    if (scaleFactor > 16) {
        for (int i = 0; i < len; ++i)
            pDst[i] = beyond16(pSrc[i]);
    } else if (scaleFactor < (trunc ? -14 : -13)) {
        for (int i = 0; i < len; ++i)
            pDst[i] = exactTo16s(pSrc[i], trunc, scaleFactor);
    } else if (trunc) {
        rowOf8(pSrc, pDst, len, To16s<true>{scaleFactor});
    } else {
        rowOf8(pSrc, pDst, len, To16s<false>{scaleFactor});
    }
}

extern "C" void VEK_V(ownveksCnvrt_16f32f)(const Vek16f* pSrc, Vek32f* pDst, int len) {
    rowOf8(pSrc, pDst, len, To32f{});
}

extern "C" void VEK_V(ownveksCnvrt_32f16f_Asm)(const Vek32f* pSrc, Vek16f* pDst, int len, int rndMode) {
    if (rndMode)
        rowOf8(pSrc, pDst, len, From32f<true>{});
    else
        rowOf8(pSrc, pDst, len, From32f<false>{});
}
