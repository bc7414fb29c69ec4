// Multiplication of 16u images: one driver in all four builds, always on the caller's thread. Scale
// factors 17..32 are a 64-bit loop here; every factor of 16 or below goes to ownps_Mul_16u_Sfs.
#include "core/elem.h"
#include "core/variant.h"

#include "pimul/mulformula.h"
#include "pimul/pimul.h"
#include "support/copyset.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if VEK_LEVEL >= 1
#include <pmmintrin.h>
#endif
#if VEK_LEVEL >= 3
#include <smmintrin.h>
#endif

VEK_NS_BEGIN
namespace {

using mul::bySourceAlignment;

// Exact per-pixel value for every scale factor of 32 or below; p < 2^32, so the 64-bit sums never overflow.
inline Vek16u mul16uScalar(uint32_t a, uint32_t b, int s) {
    const uint64_t p = static_cast<uint64_t>(a) * b;
    uint64_t v;
    if (s >= 1) {
        const uint64_t c = uint64_t{1} << (s - 1);
        v = (p + c - 1 + ((p >> s) & 1)) >> s;
    } else if (s >= -15) {
        v = p << -s;
    } else {
        v = p != 0 ? 65535 : 0;
    }
    return static_cast<Vek16u>(v > 65535 ? 65535 : v);
}

#if VEK_LEVEL >= 1
template <bool A> inline __m128i load(const Vek16u* p) {
    return A ? _mm_load_si128(reinterpret_cast<const __m128i*>(p))
             : _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
}
template <bool A> inline void store(Vek16u* p, __m128i v) {
    A ? _mm_store_si128(reinterpret_cast<__m128i*>(p), v)
      : _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int R, bool A1, bool A2, bool AD, class Op>
inline void blocks(const Vek16u* a, const Vek16u* b, Vek16u* d, int nb, Op op) {
    for (int k = 0; k < nb; ++k, a += 8 * R, b += 8 * R, d += 8 * R) {
        __m128i va[R], vb[R], vr[R];
        for (int r = 0; r < R; ++r) {
            va[r] = load<A1>(a + 8 * r);
            vb[r] = load<A2>(b + 8 * r);
        }
        for (int r = 0; r < R; ++r)
            vr[r] = op(va[r], vb[r]);
        for (int r = 0; r < R; ++r)
            store<AD>(d + 8 * r, vr[r]);
    }
}

template <int R, bool AD, class Op>
inline void blocksBySources(const Vek16u* a, const Vek16u* b, Vek16u* d, int nb, Op op) {
    bySourceAlignment(a, b, [&](auto a1, auto a2) {
        blocks<R, decltype(a1)::value, decltype(a2)::value, AD>(a, b, d, nb, op);
    });
}

// Threshold = block + the longest lead-in (7 pixels). An odd destination is never aligned: no lead-in.
template <int R, class Op>
inline void row16u(const Vek16u* a, const Vek16u* b, Vek16u* d, int len, int s, Op op) {
    constexpr int B = 8 * R;
    if (len < B + 7) {
        for (int i = 0; i < len; ++i)
            storeElem(d + i, mul16uScalar(loadElem(a + i), loadElem(b + i), s));
        return;
    }
    const uintptr_t addr = reinterpret_cast<uintptr_t>(d);
    const bool odd = addr & 1u;
    if (!odd) {
        const int k = static_cast<int>(((16 - addr % 16) % 16) / 2);
        for (int i = 0; i < k; ++i)
            storeElem(d + i, mul16uScalar(loadElem(a + i), loadElem(b + i), s));
        a += k;
        b += k;
        d += k;
        len -= k;
    }
    const int nb = len / B;
    if (odd)
        blocksBySources<R, false>(a, b, d, nb, op);
    else
        blocksBySources<R, true>(a, b, d, nb, op);
    for (int i = nb * B; i < len; ++i)
        storeElem(d + i, mul16uScalar(loadElem(a + i), loadElem(b + i), s));
}
#endif

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

void VEK_V(ownps_Mul_16u_Sfs)(const Vek16u* pSrc1, const Vek16u* pSrc2, Vek16u* pDst, int len,
                              int scaleFactor) {
    const int s = scaleFactor;
#if VEK_LEVEL == 0
    for (int i = 0; i < len; ++i)
        storeElem(pDst + i, mul16uScalar(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s));
#else
    // p = hi * 65536 + lo for each lane pair.
    if (s == 0) {
        row16u<2>(pSrc1, pSrc2, pDst, len, s, [](__m128i a, __m128i b) {
            const __m128i z = _mm_setzero_si128();
            const __m128i hiZero = _mm_cmpeq_epi16(_mm_mulhi_epu16(a, b), z);
            return _mm_or_si128(_mm_mullo_epi16(a, b), _mm_andnot_si128(hiZero, _mm_set1_epi16(-1)));
        });
    } else if (s <= -16) {
        row16u<1>(pSrc1, pSrc2, pDst, len, s, [](__m128i a, __m128i b) {
            const __m128i z = _mm_setzero_si128();
            const __m128i any = _mm_or_si128(_mm_mullo_epi16(a, b), _mm_mulhi_epu16(a, b));
            return _mm_andnot_si128(_mm_cmpeq_epi16(any, z), _mm_set1_epi16(-1));
        });
    } else if (s < 0) {
        const int n = -s;
        const __m128i shl = _mm_cvtsi32_si128(n);
        const __m128i shr = _mm_cvtsi32_si128(16 - n);
        row16u<1>(pSrc1, pSrc2, pDst, len, s, [&](__m128i a, __m128i b) {
            const __m128i z = _mm_setzero_si128();
            const __m128i lo = _mm_mullo_epi16(a, b);
            const __m128i over = _mm_or_si128(_mm_srl_epi16(lo, shr), _mm_mulhi_epu16(a, b));
            const __m128i fits = _mm_cmpeq_epi16(over, z);
            return _mm_or_si128(_mm_and_si128(fits, _mm_sll_epi16(lo, shl)),
                                _mm_andnot_si128(fits, _mm_set1_epi16(-1)));
        });
    } else {
        // p + c stays below 2^32 for s <= 16, so logical 32-bit lanes hold every sum.
        const __m128i cm1 = _mm_set1_epi32((1 << (s - 1)) - 1);
        const __m128i sh = _mm_cvtsi32_si128(s);
        row16u<1>(pSrc1, pSrc2, pDst, len, s, [&](__m128i a, __m128i b) {
            const __m128i lo = _mm_mullo_epi16(a, b);
            const __m128i hi = _mm_mulhi_epu16(a, b);
            const __m128i one = _mm_set1_epi32(1);
            auto rnd = [&](__m128i p) {
                const __m128i odd = _mm_and_si128(_mm_srl_epi32(p, sh), one);
                return _mm_srl_epi32(_mm_add_epi32(_mm_add_epi32(p, cm1), odd), sh);
            };
            const __m128i t0 = rnd(_mm_unpacklo_epi16(lo, hi));
            const __m128i t1 = rnd(_mm_unpackhi_epi16(lo, hi));
#if VEK_LEVEL >= 3
            // t < 2^31: reading it as signed changes nothing.
            return _mm_packus_epi32(t0, t1);
#else
            // t - 32768 is a valid signed value; after the signed pack, adding 32768 back gives min(t, 65535).
            const __m128i satD = _mm_set1_epi32(-32768);
            const __m128i satW = _mm_set1_epi16(static_cast<short>(0x8000));
            return _mm_sub_epi16(_mm_packs_epi32(_mm_add_epi32(t0, satD), _mm_add_epi32(t1, satD)), satW);
#endif
        });
    }
#endif
}

VekStatus VEK_V(vekiMul_16u_C1RSfs)(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                    Vek16u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    const int s = scaleFactor;
    // Above 32 only the sources are tested here; the fill reports a null destination or a bad size.
    if (s > 32) {
        if (!pSrc1 || !pSrc2) return vekStsNullPtrErr;
        return VEK_V(vekiSet_16s_C1R)(0, reinterpret_cast<Vek16s*>(pDst), dstStep, roiSize);
    }
    if (!pSrc1 || !pSrc2 || !pDst) return vekStsNullPtrErr;
    if (roiSize.width <= 0 || roiSize.height <= 0) return vekStsSizeErr;
    const int w = roiSize.width;
    for (int r = 0; r < roiSize.height; ++r) {
        const ptrdiff_t y = r;
        const Vek16u* a =
            reinterpret_cast<const Vek16u*>(reinterpret_cast<const char*>(pSrc1) + y * src1Step);
        const Vek16u* b =
            reinterpret_cast<const Vek16u*>(reinterpret_cast<const char*>(pSrc2) + y * src2Step);
        Vek16u* d = reinterpret_cast<Vek16u*>(reinterpret_cast<char*>(pDst) + y * dstStep);
        if (s <= 16)
            VEK_V(ownps_Mul_16u_Sfs)(a, b, d, w, s);
        else
            for (int x = 0; x < w; ++x)
                storeElem(d + x, mul16uScalar(loadElem(a + x), loadElem(b + x), s));
    }
    return vekStsNoErr;
}
}
