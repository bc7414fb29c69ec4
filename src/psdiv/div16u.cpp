// Division of 16u images: the image function with its closed rules, and the row kernel. The mx kernel
// divides in 64-bit integers; the SIMD kernels divide eight elements per step in single precision for
// s in -4..15 (N <= 2^20, D < 2^31: one rounding never reaches a half-integer) and one element at a time
// in double precision at the ends of the range.
#include "core/simd.h"
#include "core/variant.h"

#include "core/rows.h"
#include "core/split.h"

#include "psdiv/div_elem.h"
#include "psdiv/psdiv.h"

#include <cstddef>
#include <emmintrin.h>
#include <type_traits>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

using namespace vek::VEK_VARIANT;

VEK_NS_BEGIN
#if VEK_LEVEL == 0
inline Vek16u div16uExact(Vek16u d, Vek16u n, int s, int& flag) {
    if (d == 0) {
        flag = 1;
        return n ? 65535 : 0;
    }
    const uint64_t num = s < 0 ? static_cast<uint64_t>(n) << -s : n;
    const uint64_t den = s > 0 ? static_cast<uint64_t>(d) << s : d;
    uint64_t q = num / den;
    const uint64_t r2 = 2 * (num - q * den);
    if (r2 > den || (r2 == den && (q & 1))) ++q;
    return static_cast<Vek16u>(q > 65535 ? 65535 : q);
}
#else
static int div16uVector(const Vek16u* d, const Vek16u* n, Vek16u* out, int len, int s) {
    int flag = 0, i = 0;
    if ((reinterpret_cast<uintptr_t>(out) & 1) == 0)
        for (; (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; ++i)
            storeElem(out + i, div16uElem(loadElem(d + i), loadElem(n + i), s, flag));
    const bool aligned = (reinterpret_cast<uintptr_t>(out + i) & 15) == 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i shD = _mm_cvtsi32_si128(s > 0 ? s : 0), shN = _mm_cvtsi32_si128(s < 0 ? -s : 0);
    // 2^-16 (1 + 2^-16) for a zero divisor: q is about dividend x 65535 and saturates (0 for 0). Every
    // non-zero divisor is at least 1, so a maximum puts it in.
    const __m128 repl = _mm_set1_ps(bitsf(0x37800080u));
    const __m128 top = _mm_set1_ps(65535.0f);
    __m128i zacc = zero;
    const auto block8 = [&](int j) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
        const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + j));
        zacc = _mm_or_si128(zacc, _mm_cmpeq_epi16(dv, zero));
        const __m128i d0 = _mm_sll_epi32(widen16uLo(dv), shD);
        const __m128i d1 = _mm_sll_epi32(widen16uHi(dv), shD);
        const __m128i n0 = _mm_sll_epi32(widen16uLo(nv), shN);
        const __m128i n1 = _mm_sll_epi32(widen16uHi(nv), shN);
        const __m128 D0 = _mm_max_ps(_mm_cvtepi32_ps(d0), repl), D1 = _mm_max_ps(_mm_cvtepi32_ps(d1), repl);
        const __m128i q0 = _mm_cvtps_epi32(_mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(n0), D0), top));
        const __m128i q1 = _mm_cvtps_epi32(_mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(n1), D1), top));
        const __m128i r = packNonNeg32To16u(q0, q1);
        if (aligned)
            _mm_store_si128(reinterpret_cast<__m128i*>(out + j), r);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), r);
    };
#if defined(__AVX2__)
    // Sixteen per step, the same operations per element: the in-lane unpacks and packs keep the order. One
    // block of eight first where the destination lies 16 bytes past a 32-byte boundary, so that no 32-byte
    // store crosses a cache line.
    if (aligned && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0 && len - i >= 24) block8(i), i += 8;
    {
        const __m256i z256 = _mm256_setzero_si256();
        const __m256 repl8 = _mm256_set1_ps(bitsf(0x37800080u)), top8 = _mm256_set1_ps(65535.0f);
        __m256i zacc8 = z256;
        for (; len - i >= 16; i += 16) {
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
            const __m256i nv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + i));
            zacc8 = _mm256_or_si256(zacc8, _mm256_cmpeq_epi16(dv, z256));
            // Only one side is shifted, neither at scale 0.
            __m256i d0 = _mm256_unpacklo_epi16(dv, z256), d1 = _mm256_unpackhi_epi16(dv, z256);
            __m256i n0 = _mm256_unpacklo_epi16(nv, z256), n1 = _mm256_unpackhi_epi16(nv, z256);
            if (s > 0) {
                d0 = _mm256_sll_epi32(d0, shD);
                d1 = _mm256_sll_epi32(d1, shD);
            } else if (s < 0) {
                n0 = _mm256_sll_epi32(n0, shN);
                n1 = _mm256_sll_epi32(n1, shN);
            }
            const __m256 D0 = _mm256_max_ps(_mm256_cvtepi32_ps(d0), repl8);
            const __m256 D1 = _mm256_max_ps(_mm256_cvtepi32_ps(d1), repl8);
            const __m256i q0 =
                _mm256_cvtps_epi32(_mm256_min_ps(_mm256_div_ps(_mm256_cvtepi32_ps(n0), D0), top8));
            const __m256i q1 =
                _mm256_cvtps_epi32(_mm256_min_ps(_mm256_div_ps(_mm256_cvtepi32_ps(n1), D1), top8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi32(q0, q1));
        }
        zacc = _mm_or_si128(zacc,
                            _mm_or_si128(_mm256_castsi256_si128(zacc8), _mm256_extracti128_si256(zacc8, 1)));
    }
#endif
    for (; len - i >= 8; i += 8)
        block8(i);
    flag |= _mm_movemask_epi8(zacc) != 0;
    for (; i < len; ++i)
        storeElem(out + i, div16uElem(loadElem(d + i), loadElem(n + i), s, flag));
    return flag;
}
#endif

VEK_NS_END

extern "C" {

int VEK_V(ownps_Div_16u_Sfs)(const Vek16u* pSrc1, const Vek16u* pSrc2, Vek16u* pDst, int len,
                             int scaleFactor) {
    const int s = scaleFactor;
    int flag = 0;
#if VEK_LEVEL == 0
    for (int i = 0; i < len; ++i)
        storeElem(pDst + i, div16uExact(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
#else
    if (s == 16 || s <= -5 || len < 15) {
        for (int i = 0; i < len; ++i)
            storeElem(pDst + i, div16uElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, flag));
    } else {
        flag = div16uVector(pSrc1, pSrc2, pDst, len, s);
    }
#endif
    return flag;
}
}

VEK_NS_BEGIN
namespace {
// Rows [r0, r1) of the division; nonzero when a divisor there is zero.
inline int divRows16u(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step, Vek16u* pDst,
                      int dstStep, int w, int r0, int r1, int scaleFactor) {
    int zero = 0;
    for (int r = r0; r < r1; ++r) {
        const Vek16u* d = rowAt(pSrc1, src1Step, r);
        const Vek16u* n = rowAt(pSrc2, src2Step, r);
        Vek16u* o = rowAt(pDst, dstStep, r);
        if (scaleFactor > 16) {
            // Every quotient is below one half.
            for (int i = 0; i < w; ++i) {
                const Vek16u dv = loadElem(d + i);
                if (dv == 0) zero = 1;
                storeElem<Vek16u>(o + i, dv ? 0 : loadElem(n + i) ? 65535 : 0);
            }
        } else if (scaleFactor < -31) {
            // Every non-zero quotient exceeds 65535.
            for (int i = 0; i < w; ++i) {
                if (loadElem(d + i) == 0) zero = 1;
                storeElem<Vek16u>(o + i, loadElem(n + i) ? 65535 : 0);
            }
        } else {
            zero |= VEK_V(ownps_Div_16u_Sfs)(d, n, o, w, scaleFactor);
        }
    }
    return zero;
}
} // namespace
VEK_NS_END

extern "C" {

VekStatus VEK_V(vekiDiv_16u_C1RSfs)(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                    Vek16u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    if (!pSrc1 || !pSrc2 || !pDst) return vekStsNullPtrErr;
    if (roiSize.width <= 0 || roiSize.height <= 0) return vekStsSizeErr;
    const int w = roiSize.width;
    // Rows are independent (parts from 256 Kpixel on, about 0.15 ms of work); each part notes its own
    // zero divisors, the status is their OR.
    const int parts = split::partsFor(roiSize.height, 1, static_cast<int64_t>(w) * roiSize.height, 262144);
    int zeros[split::kMaxParts] = {};
    split::forEvenParts(roiSize.height, 1, parts, [&](int first, int rows, int slot) {
        zeros[slot] =
            divRows16u(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, w, first, first + rows, scaleFactor);
    });
    int zero = 0;
    for (int k = 0; k < parts; ++k)
        zero |= zeros[k];
    return zero ? vekStsDivByZero : vekStsNoErr;
}
}
