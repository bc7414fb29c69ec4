// Multiplication of 16u images: one driver in all four builds, always on the caller's thread. Scale
// factors 17..32 are a 64-bit loop here; every factor of 16 or below goes to ownps_Mul_16u_Sfs.
#include "core/elem.h"
#include "core/variant.h"

#include "core/rows.h"
#include "core/simd.h"
#include "core/split.h"
#include "pimul/mulformula.h"
#include "pimul/pimul.h"
#include "support/copyset.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if VEK_LEVEL >= 3
#include <smmintrin.h>
#endif

VEK_NS_BEGIN
namespace {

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
// One row in the shared driver, every element outside the blocks by the exact scalar formula.
template <int R, class Op>
inline void row16u(const Vek16u* a, const Vek16u* b, Vek16u* d, int len, int s, Op op) {
    binaryRow<R>(
        a, b, d, len, [&](__m128i va, __m128i vb, auto) { return op(va, vb); },
        [s](uint32_t x, uint32_t y) { return mul16uScalar(x, y, s); });
}
#endif

// Output pixels from which the rows are cut into parts on the threads: the kernel takes about 0.2 ns
// per pixel, so from 1 Mpixel on (0.2 ms) the parts pay for the few microseconds of claiming them.
constexpr int64_t kSplitPixels = 1048576;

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
#if defined(__AVX2__)
    // The same lanes on 32 bytes; the unpacks and the pack of the rounding class stay within each half.
    const auto sc = [s](uint32_t x, uint32_t y) { return mul16uScalar(x, y, s); };
    const __m256i z = _mm256_setzero_si256(), ones = _mm256_set1_epi16(-1);
    if (s == 0) {
        mul::wideRow(
            pSrc1, pSrc2, pDst, len,
            [&](__m256i a, __m256i b) {
                const __m256i hiZero = _mm256_cmpeq_epi16(_mm256_mulhi_epu16(a, b), z);
                return _mm256_or_si256(_mm256_mullo_epi16(a, b), _mm256_andnot_si256(hiZero, ones));
            },
            sc);
    } else if (s <= -16) {
        mul::wideRow(
            pSrc1, pSrc2, pDst, len,
            [&](__m256i a, __m256i b) {
                const __m256i any = _mm256_or_si256(_mm256_mullo_epi16(a, b), _mm256_mulhi_epu16(a, b));
                return _mm256_andnot_si256(_mm256_cmpeq_epi16(any, z), ones);
            },
            sc);
    } else if (s < 0) {
        const __m128i shl = _mm_cvtsi32_si128(-s), shr = _mm_cvtsi32_si128(16 + s);
        mul::wideRow(
            pSrc1, pSrc2, pDst, len,
            [&](__m256i a, __m256i b) {
                const __m256i lo = _mm256_mullo_epi16(a, b);
                const __m256i over = _mm256_or_si256(_mm256_srl_epi16(lo, shr), _mm256_mulhi_epu16(a, b));
                const __m256i fits = _mm256_cmpeq_epi16(over, z);
                return _mm256_or_si256(_mm256_and_si256(fits, _mm256_sll_epi16(lo, shl)),
                                       _mm256_andnot_si256(fits, ones));
            },
            sc);
    } else {
        const __m256i cm1 = _mm256_set1_epi32((1 << (s - 1)) - 1), one = _mm256_set1_epi32(1);
        const __m128i sh = _mm_cvtsi32_si128(s);
        mul::wideRow(
            pSrc1, pSrc2, pDst, len,
            [&](__m256i a, __m256i b) {
                const __m256i lo = _mm256_mullo_epi16(a, b), hi = _mm256_mulhi_epu16(a, b);
                auto rnd = [&](__m256i p) {
                    const __m256i odd = _mm256_and_si256(_mm256_srl_epi32(p, sh), one);
                    return _mm256_srl_epi32(_mm256_add_epi32(_mm256_add_epi32(p, cm1), odd), sh);
                };
                return _mm256_packus_epi32(rnd(_mm256_unpacklo_epi16(lo, hi)),
                                           rnd(_mm256_unpackhi_epi16(lo, hi)));
            },
            sc);
    }
#else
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
            // t < 2^31.
            return packNonNeg32To16u(t0, t1);
        });
    }
#endif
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
    // Rows are independent: parts of rows on the threads from kSplitPixels on.
    const int parts =
        split::partsFor(roiSize.height, 1, static_cast<int64_t>(w) * roiSize.height, kSplitPixels);
    split::forEvenParts(roiSize.height, 1, parts, [&](int first, int rows, int) {
        for (int r = first; r < first + rows; ++r) {
            const Vek16u* a = rowAt(pSrc1, src1Step, r);
            const Vek16u* b = rowAt(pSrc2, src2Step, r);
            Vek16u* d = rowAt(pDst, dstStep, r);
            if (s <= 16)
                VEK_V(ownps_Mul_16u_Sfs)(a, b, d, w, s);
            else
                for (int x = 0; x < w; ++x)
                    storeElem(d + x, mul16uScalar(loadElem(a + x), loadElem(b + x), s));
        }
    });
    return vekStsNoErr;
}
}
