// Multiplication row kernels of the SIMD builds. Every kernel runs in the shared row driver (binaryRow:
// a scalar loop for short rows, otherwise a scalar lead-in up to a 16-byte aligned destination, blocks in
// 16-byte registers, one of four loop copies by the sources' alignment, and a scalar tail). Each lane
// gives exactly the scalar formula.
#include "core/variant.h"

#include "core/simd.h"
#include "pimul/mulformula.h"
#include "pimul/pimul.h"

#include <cstdint>
#include <emmintrin.h>
#include <type_traits>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {

using namespace mul;

// 8u lanes: bytes widened to 16 bits, multiplied exactly (at most 255 * 255), narrowed by the signed
// saturating pack, which reads a lane of 32768 or more as negative.
template <class F> inline __m128i mul8uLanes(__m128i a, __m128i b, F f) {
    const __m128i lo = f(_mm_mullo_epi16(widen8uLo(a), widen8uLo(b)));
    const __m128i hi = f(_mm_mullo_epi16(widen8uHi(a), widen8uHi(b)));
    return _mm_packus_epi16(lo, hi);
}

// 16s lanes: the exact signed 32-bit products, four per register, interleaved from the low and high halves
// of the 16-bit products (two multiplies and two unpacks per eight elements).
template <class F> inline __m128i mul16sLanes(__m128i a, __m128i b, F f) {
    const __m128i pl = _mm_mullo_epi16(a, b), ph = _mm_mulhi_epi16(a, b);
    return f(_mm_unpacklo_epi16(pl, ph), _mm_unpackhi_epi16(pl, ph));
}

#if defined(__AVX2__)
// The same two on 32 bytes, each unpack and pack within its 128-bit half.
template <class F> inline __m256i mul8uLanes(__m256i a, __m256i b, F f) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo = f(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z)));
    const __m256i hi = f(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z)));
    return _mm256_packus_epi16(lo, hi);
}
template <class F> inline __m256i mul16sLanes(__m256i a, __m256i b, F f) {
    const __m256i pl = _mm256_mullo_epi16(a, b), ph = _mm256_mulhi_epi16(a, b);
    return f(_mm256_unpacklo_epi16(pl, ph), _mm256_unpackhi_epi16(pl, ph));
}
#endif

// The few lane operations a formula written once for both widths needs, for V of prefix P and suffix S.
#define VEK_MUL_WIDTH_OPS(V, P, S)                                                                           \
    inline V zeroLike(V) {                                                                                   \
        return P##_setzero_##S();                                                                            \
    }                                                                                                        \
    inline V packs32(V a, V b) {                                                                             \
        return P##_packs_epi32(a, b);                                                                        \
    }                                                                                                        \
    inline V unpacklo16(V a, V b) {                                                                          \
        return P##_unpacklo_epi16(a, b);                                                                     \
    }                                                                                                        \
    inline V unpackhi16(V a, V b) {                                                                          \
        return P##_unpackhi_epi16(a, b);                                                                     \
    }                                                                                                        \
    inline V sra32(V a, __m128i count) {                                                                     \
        return P##_sra_epi32(a, count);                                                                      \
    }
VEK_MUL_WIDTH_OPS(__m128i, _mm, si128)
#if defined(__AVX2__)
VEK_MUL_WIDTH_OPS(__m256i, _mm256, si256)
#endif
#undef VEK_MUL_WIDTH_OPS

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

void VEK_V(ownsMul_8u)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len) {
#if defined(__AVX2__)
    const auto wide = [](__m256i a, __m256i b) {
        return mul8uLanes(a, b, [](__m256i p) { return _mm256_xor_si256(p, _mm256_srai_epi16(p, 15)); });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, mul8u);
#else
    auto op = [](__m128i a, __m128i b, auto) {
        return mul8uLanes(a, b, [](__m128i p) {
            // A lane of 32768 or more turns into its complement (510 or more), which still packs to 255.
            return _mm_xor_si128(p, _mm_srai_epi16(p, 15));
        });
    };
    binaryRow<1>(pSrc1, pSrc2, pDst, len, op, mul8u);
#endif
}

void VEK_V(ownsMul_8u_1Sfs)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len) {
#if defined(__AVX2__)
    const auto wide = [](__m256i a, __m256i b) {
        return mul8uLanes(a, b, [](__m256i p) {
            const __m256i one = _mm256_set1_epi16(1);
            return _mm256_srli_epi16(_mm256_add_epi16(p, _mm256_and_si256(_mm256_srli_epi16(p, 1), one)), 1);
        });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, mul8u1);
#else
    auto op = [](__m128i a, __m128i b, auto) {
        return mul8uLanes(a, b, [](__m128i p) {
            const __m128i one = _mm_set1_epi16(1);
            return _mm_srli_epi16(_mm_add_epi16(p, _mm_and_si128(_mm_srli_epi16(p, 1), one)), 1);
        });
    };
    binaryRow<1>(pSrc1, pSrc2, pDst, len, op, mul8u1);
#endif
}

void VEK_V(ownsMul_8u_PosSfs)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len, int shift) {
    // p + c - 1 + b can pass 16 bits, so the sum is formed on h = p >> 1: the result then stays below 2^16.
    const __m128i cm1 = _mm_set1_epi16(static_cast<short>((1 << (shift - 1)) - 1));
    const __m128i sh = _mm_cvtsi32_si128(shift - 1);
    const auto sc = [shift](int a, int b) { return mul8uPos(a, b, shift); };
#if defined(__AVX2__)
    const auto wide = [&](__m256i a, __m256i b) {
        return mul8uLanes(a, b, [&](__m256i p) {
            const __m256i one = _mm256_set1_epi16(1), c = _mm256_broadcastw_epi16(cm1);
            const __m256i h = _mm256_srli_epi16(p, 1);
            const __m256i odd = _mm256_and_si256(_mm256_srl_epi16(h, sh), one);
            const __m256i r = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(p, one), c), odd);
            return _mm256_srl_epi16(_mm256_add_epi16(h, _mm256_srli_epi16(r, 1)), sh);
        });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, sc);
#else
    auto op = [&](__m128i a, __m128i b, auto) {
        return mul8uLanes(a, b, [&](__m128i p) {
            const __m128i one = _mm_set1_epi16(1);
            const __m128i h = _mm_srli_epi16(p, 1);
            const __m128i odd = _mm_and_si128(_mm_srl_epi16(h, sh), one);
            const __m128i r = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(p, one), cm1), odd);
            return _mm_srl_epi16(_mm_add_epi16(h, _mm_srli_epi16(r, 1)), sh);
        });
    };
    binaryRow<1>(pSrc1, pSrc2, pDst, len, op, sc);
#endif
}

void VEK_V(ownsMul_8u_NegSfs)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len, int shift) {
    const __m128i sh = _mm_cvtsi32_si128(shift);
    const auto sc = [shift](int a, int b) { return mul8uNeg(a, b, shift); };
#if defined(__AVX2__)
    const auto wide = [&](__m256i a, __m256i b) {
        return mul8uLanes(a, b, [&](__m256i p) {
            const __m256i biased = _mm256_min_epi16(_mm256_sub_epi16(p, _mm256_set1_epi16(-32768)),
                                                    _mm256_set1_epi16(static_cast<short>(0x8080)));
            return _mm256_sll_epi16(biased, sh);
        });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, sc);
#else
    auto op = [&](__m128i a, __m128i b, auto) {
        return mul8uLanes(a, b, [&](__m128i p) {
            // Biased by -32768 and limited to 128 - 32768; the left shift by n >= 1 drops the bias again,
            // leaving min(p, 128) << n, at most 16384.
            const __m128i biased = _mm_min_epi16(_mm_sub_epi16(p, _mm_set1_epi16(-32768)),
                                                 _mm_set1_epi16(static_cast<short>(0x8080)));
            return _mm_sll_epi16(biased, sh);
        });
    };
    binaryRow<1>(pSrc1, pSrc2, pDst, len, op, sc);
#endif
}

void VEK_V(ownsMul_8u_Bound)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len) {
#if defined(__AVX2__)
    const auto wide = [](__m256i a, __m256i b) {
        const __m256i z = _mm256_setzero_si256();
        return _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, z), _mm256_cmpeq_epi8(b, z)),
                                   _mm256_set1_epi8(-1));
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, mul8uBound);
#else
    auto op = [](__m128i a, __m128i b, auto) {
        const __m128i z = _mm_setzero_si128();
        return _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(a, z), _mm_cmpeq_epi8(b, z)), _mm_set1_epi8(-1));
    };
    binaryRow<2>(pSrc1, pSrc2, pDst, len, op, mul8uBound);
#endif
}

void VEK_V(ownsMul_16s)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len) {
#if defined(__AVX2__)
    const auto wide = [](__m256i a, __m256i b) {
        return mul16sLanes(a, b, [](__m256i lo, __m256i hi) { return _mm256_packs_epi32(lo, hi); });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, mul16s);
#else
    auto op = [](__m128i a, __m128i b, auto) {
        return mul16sLanes(a, b, [](__m128i lo, __m128i hi) { return _mm_packs_epi32(lo, hi); });
    };
    binaryRow<2>(pSrc1, pSrc2, pDst, len, op, mul16s);
#endif
}

void VEK_V(ownsMul_16s_1Sfs)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len) {
#if defined(__AVX2__)
    const auto wide = [](__m256i a, __m256i b) {
        return mul16sLanes(a, b, [](__m256i lo, __m256i hi) {
            const __m256i one = _mm256_set1_epi32(1);
            auto rnd = [&](__m256i p) {
                return _mm256_srai_epi32(_mm256_add_epi32(p, _mm256_and_si256(_mm256_srli_epi32(p, 1), one)),
                                         1);
            };
            return _mm256_packs_epi32(rnd(lo), rnd(hi));
        });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, mul16s1);
#else
    auto op = [](__m128i a, __m128i b, auto) {
        return mul16sLanes(a, b, [](__m128i lo, __m128i hi) {
            const __m128i one = _mm_set1_epi32(1);
            auto rnd = [&](__m128i p) {
                return _mm_srai_epi32(_mm_add_epi32(p, _mm_and_si128(_mm_srli_epi32(p, 1), one)), 1);
            };
            return _mm_packs_epi32(rnd(lo), rnd(hi));
        });
    };
    binaryRow<1>(pSrc1, pSrc2, pDst, len, op, mul16s1);
#endif
}

void VEK_V(ownsMul_16s_PosSfs)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len, int shift) {
    // |p| <= 2^30 and c - 1 < 2^29: the sum never overflows 32 bits.
    const __m128i cm1 = _mm_set1_epi32((1 << (shift - 1)) - 1);
    const __m128i sh = _mm_cvtsi32_si128(shift);
    const auto sc = [shift](int a, int b) { return mul16sPos(a, b, shift); };
#if defined(__AVX2__)
    const auto wide = [&](__m256i a, __m256i b) {
        return mul16sLanes(a, b, [&](__m256i lo, __m256i hi) {
            const __m256i one = _mm256_set1_epi32(1), c = _mm256_broadcastd_epi32(cm1);
            auto rnd = [&](__m256i p) {
                const __m256i odd = _mm256_and_si256(_mm256_srl_epi32(p, sh), one);
                return _mm256_sra_epi32(_mm256_add_epi32(_mm256_add_epi32(p, c), odd), sh);
            };
            return _mm256_packs_epi32(rnd(lo), rnd(hi));
        });
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, sc);
#else
    auto op = [&](__m128i a, __m128i b, auto) {
        return mul16sLanes(a, b, [&](__m128i lo, __m128i hi) {
            const __m128i one = _mm_set1_epi32(1);
            auto rnd = [&](__m128i p) {
                const __m128i odd = _mm_and_si128(_mm_srl_epi32(p, sh), one);
                return _mm_sra_epi32(_mm_add_epi32(_mm_add_epi32(p, cm1), odd), sh);
            };
            return _mm_packs_epi32(rnd(lo), rnd(hi));
        });
    };
    binaryRow<1>(pSrc1, pSrc2, pDst, len, op, sc);
#endif
}

void VEK_V(ownsMul_16s_NegSfs)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len, int shift) {
    const __m128i sh = _mm_cvtsi32_si128(16 - shift);
    const auto sc = [shift](int a, int b) { return mul16sNeg(a, b, shift); };
    // sat16(p) in the high half of a 32-bit lane, shifted right by 16 - n: sat16(p) * 2^n exactly.
    const auto neg = [&](auto lo, auto hi) {
        const auto s16 = packs32(lo, hi);
        const auto z = zeroLike(s16);
        return packs32(sra32(unpacklo16(z, s16), sh), sra32(unpackhi16(z, s16), sh));
    };
#if defined(__AVX2__)
    wideRow(
        pSrc1, pSrc2, pDst, len, [&](__m256i a, __m256i b) { return mul16sLanes(a, b, neg); }, sc);
#else
    binaryRow<1>(
        pSrc1, pSrc2, pDst, len, [&](__m128i a, __m128i b, auto) { return mul16sLanes(a, b, neg); }, sc);
#endif
}

void VEK_V(ownsMul_16s_Bound)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len) {
#if defined(__AVX2__)
    const auto wide = [](__m256i a, __m256i b) {
        const __m256i z = _mm256_setzero_si256();
        const __m256i differ = _mm256_srai_epi16(_mm256_xor_si256(a, b), 15);
        const __m256i r = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), differ);
        return _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, z), _mm256_cmpeq_epi16(b, z)), r);
    };
    wideRow(pSrc1, pSrc2, pDst, len, wide, mul16sBound);
#else
    auto op = [](__m128i a, __m128i b, auto) {
        const __m128i z = _mm_setzero_si128();
        const __m128i differ = _mm_srai_epi16(_mm_xor_si128(a, b), 15);
        const __m128i r = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), differ);
        return _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(a, z), _mm_cmpeq_epi16(b, z)), r);
    };
    binaryRow<2>(pSrc1, pSrc2, pDst, len, op, mul16sBound);
#endif
}

void VEK_V(ownsMul_32f)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
#if defined(__AVX2__)
    // binaryRow's lead-in, blocks of eight and tail, each block one 256-bit product whose operands are
    // swapped exactly where the 4-lane blocks swap them (first source aligned, second not), so that the
    // NaN payload kept is the same.
    const auto sc = [](float a, float b) { return mulKeepFirst(a, b); };
    if (len < 11) {
        for (int i = 0; i < len; ++i)
            storeElem(pDst + i, sc(loadElem(pSrc1 + i), loadElem(pSrc2 + i)));
        return;
    }
    int i = 0;
    if (isAligned<sizeof(float)>(pDst))
        for (const int k = leadTo16(pDst); i < k; ++i)
            storeElem(pDst + i, sc(loadElem(pSrc1 + i), loadElem(pSrc2 + i)));
    const bool swapped = aligned16(pSrc1 + i) && !aligned16(pSrc2 + i), storeAligned = aligned16(pDst + i);
    for (const int end = i + (len - i) / 8 * 8; i < end; i += 8) {
        // Two aligned halves where y8 stores aligned, and the sources loaded as halves there too: a 32-byte
        // access across a line costs more than it saves, and the sources usually lie like the destination.
        if (storeAligned) {
            const __m256 a = _mm256_loadu2_m128(pSrc1 + i + 4, pSrc1 + i);
            const __m256 b = _mm256_loadu2_m128(pSrc2 + i + 4, pSrc2 + i);
            const __m256 r = swapped ? mulKeepFirst(b, a) : mulKeepFirst(a, b);
            _mm_store_ps(pDst + i, _mm256_castps256_ps128(r));
            _mm_store_ps(pDst + i + 4, _mm256_extractf128_ps(r, 1));
        } else {
            const __m256 a = _mm256_loadu_ps(pSrc1 + i), b = _mm256_loadu_ps(pSrc2 + i);
            _mm256_storeu_ps(pDst + i, swapped ? mulKeepFirst(b, a) : mulKeepFirst(a, b));
        }
    }
    for (; i < len; ++i)
        storeElem(pDst + i, sc(loadElem(pSrc1 + i), loadElem(pSrc2 + i)));
#else
    auto op = [](__m128 a, __m128 b, auto swapped) {
        if constexpr (decltype(swapped)::value)
            return mulKeepFirst(b, a);
        else
            return mulKeepFirst(a, b);
    };
    binaryRow<2>(pSrc1, pSrc2, pDst, len, op, [](float a, float b) { return mulKeepFirst(a, b); });
#endif
}
}
