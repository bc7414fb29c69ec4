// Absolute-difference row kernels of the SIMD builds, two-image and constant forms. A row runs from its
// first pixel in 32-byte blocks, then (integers) 8-byte pieces, then single pixels. The aligned case (every
// pointer and step a multiple of 16) is decided once per call; only its blocks may use streaming stores.
#include "core/elem.h"
#include "core/rows.h"
#include "core/simd.h"
#include "core/variant.h"
#include "vekcvabsdiff/absdiff_scalar.h"

#include "vekcvabsdiff/absdiff.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif
#include <type_traits>

// Computes per-pixel absolute differences for 8u, 16u and 32f rows, against a second image or a
// constant. Each exported kernel picks its template flags and goes through twoImages or
// withConstant into absRows, which settles alignment once and calls absRow for every row. absRow
// works in bytes for its vector steps and in pixels for its tail, and both parts must give the
// same result for a pixel, since the width alone decides which one handles it. NT selects
// streaming stores and adds a fence at the end; Const makes the constant replace the second image,
// whose pointer is then null.
VEK_NS_BEGIN
namespace {

// |a - b| on unsigned lanes: one of the two saturating differences is zero.
template <class T> inline __m128i absDiffLanes(__m128i a, __m128i b) {
    // With a = 3 and b = 10 the saturating differences are 0 and 7, so the OR gives 7 without
    // widening the lanes. The float branch clears the sign bit as absDiff32f does, so equal finite
    // inputs give +0 in blocks and single pixels alike.
    if constexpr (std::is_same_v<T, Vek8u>)
        return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    else if constexpr (std::is_same_v<T, Vek16u>)
        return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
    else
        return _mm_castps_si128(_mm_and_ps(_mm_sub_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)),
                                           _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))));
}

#if defined(__AVX2__)
// The same per lane on 32 bytes.
template <class T> inline __m256i absDiffLanes(__m256i a, __m256i b) {
    // This must stay equivalent to the 16-byte overload: an AVX2 build uses this one for ordinary
    // blocks and the other for streaming blocks and 8-byte pieces.
    if constexpr (std::is_same_v<T, Vek8u>)
        return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
    else if constexpr (std::is_same_v<T, Vek16u>)
        return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
    else
        return _mm256_castps_si256(
            _mm256_and_ps(_mm256_sub_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b)),
                          _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))));
}
#endif

template <class T> inline T absDiffScalar(T a, T b) {
    // Floats skip the comparison because it is false whenever a NaN is involved; subtracting and
    // clearing the sign matches the vector lanes. For integers the larger operand comes first, so
    // the int result is never negative and always fits T.
    if constexpr (std::is_same_v<T, float>)
        return absDiff32f(a, b);
    else
        return static_cast<T>(a > b ? a - b : b - a);
}

// One row of `width` pixels; b is either the second row or, when Const, ignored in favour of vc / c.
template <class T, bool A, bool NT, bool Prefetch, bool Const>
inline void absRow(const T* a, const T* b, T* d, intptr_t width, __m128i vc, T c) {
    const char* pa = reinterpret_cast<const char*>(a);
    const char* pb = reinterpret_cast<const char*>(b);
    char* pd = reinterpret_cast<char*>(d);
    // All vector offsets count bytes, so one loop serves every pixel type. A 16u row of 21 pixels
    // is 42 bytes: one 32-byte block, one 8-byte piece up to byte 40, then pixel 20 alone.
    const intptr_t bytes = width * static_cast<intptr_t>(sizeof(T));
    intptr_t x = 0;
    for (; x + 32 <= bytes; x += 32) {
        // The distance is two blocks ahead of the current one. Only the two-image 32f form turns
        // this on, so pb is a real row whenever it is prefetched.
        if constexpr (Prefetch) {
            // A prefetch never faults, so reading ahead past the row's end is harmless.
            _mm_prefetch(pa + x + 64, _MM_HINT_T0);
            _mm_prefetch(pb + x + 64, _MM_HINT_T0);
        }
#if defined(__AVX2__)
        // One 256-bit block with ordinary stores. The streaming rows keep y8's two 16-byte halves: their
        // 16-byte aligned sources would put every other 32-byte load across a cache line, and the
        // streamed bytes bound the time anyway.
        if constexpr (!NT) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + x));
            // Const is known at compile time and the load is not evaluated when it is true, which
            // matters because pb is null in the constant form. The 16-byte constant is repeated
            // into both halves.
            const __m256i vb = Const ? _mm256_broadcastsi128_si256(vc)
                                     : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pd + x), absDiffLanes<T>(va, vb));
            // Skips the 16-byte code below for this block; the loop header still advances x by 32.
            continue;
        }
#endif
        // Both halves of every source are loaded before the first store, so a destination that is
        // exactly one of the sources still gets correct results.
        const __m128i a0 = load<A>(pa + x), a1 = load<A>(pa + x + 16);
        const __m128i b0 = Const ? vc : load<A>(pb + x), b1 = Const ? vc : load<A>(pb + x + 16);
        store<A, NT>(pd + x, absDiffLanes<T>(a0, b0));
        store<A, NT>(pd + x + 16, absDiffLanes<T>(a1, b1));
    }
    // Fewer than 32 bytes remain here. Integer rows take at most three 8-byte pieces, leaving up
    // to seven 8u or three 16u pixels; a 32f row goes straight to single pixels, at most seven of
    // them.
    if constexpr (!std::is_same_v<T, float>) {
        for (; x + 8 <= bytes; x += 8) {
            const __m128i va = loadBytes8(pa + x);
            const __m128i vb = Const ? vc : loadBytes8(pb + x);
            storeBytes8(pd + x, absDiffLanes<T>(va, vb));
        }
    }
    // The division is exact, as x only grows by 32 or 8, both multiples of every pixel size used.
    // A row shorter than one vector step starts here at pixel 0.
    for (intptr_t i = x / static_cast<intptr_t>(sizeof(T)); i < width; ++i)
        storeElem(d + i, absDiffScalar<T>(loadElem(a + i), Const ? c : loadElem(b + i)));
}

template <class T, bool NT, bool Prefetch, bool Const>
inline void absRows(const T* a, intptr_t sa, const T* b, intptr_t sb, T* d, intptr_t sd, intptr_t height,
                    intptr_t width, __m128i vc, T c) {
    // Steps count as well as pointers because row r starts r steps after the base: with an aligned
    // base and a step of 24, row 1 would lie 8 bytes past a 16-byte boundary. The second image is
    // left out when Const, as it is never read.
    const bool aligned = aligned16(a) && aligned16(d) && aligned16(sa) && aligned16(sd) &&
                         (Const || (aligned16(b) && aligned16(sb)));
    for (intptr_t r = 0; r < height; ++r) {
        // The constant form passes a null base, so no row address is formed from it.
        const T* rb = Const ? nullptr : rowAt(b, sb, r);
        if (aligned)
            absRow<T, true, NT, Prefetch, Const>(rowAt(a, sa, r), rb, rowAt(d, sd, r), width, vc, c);
        else
            absRow<T, false, NT, Prefetch, Const>(rowAt(a, sa, r), rb, rowAt(d, sd, r), width, vc, c);
    }
    // Streaming stores are weakly ordered. The fence makes them visible before any later store,
    // such as one telling another thread that the rows are done; once after the last row is
    // enough.
    if constexpr (NT) _mm_sfence();
}

template <class T, bool NT>
inline void twoImages(const T* a, intptr_t sa, const T* b, intptr_t sb, T* d, intptr_t sd, intptr_t h,
                      intptr_t w) {
    // Prefetching is switched on for 32f only. The zero vector and T{} merely fill the constant's
    // parameters, which are not read when Const is false.
    absRows<T, NT, std::is_same_v<T, float>, false>(a, sa, b, sb, d, sd, h, w, _mm_setzero_si128(), T{});
}

template <class T, bool NT>
inline void withConstant(const T* a, intptr_t sa, T* d, intptr_t sd, intptr_t h, intptr_t w, T c) {
    __m128i vc;
    // The signed casts only satisfy the intrinsics' parameter types and keep the bits: 8u 200
    // becomes char -56, still 0xC8, and the lanes treat it as unsigned again.
    if constexpr (std::is_same_v<T, Vek8u>)
        vc = _mm_set1_epi8(static_cast<char>(c));
    else if constexpr (std::is_same_v<T, Vek16u>)
        vc = _mm_set1_epi16(static_cast<short>(c));
    else
        vc = _mm_castps_si128(_mm_set1_ps(c));
    // The constant travels twice, as vc for the vector steps and as c for the single pixels, and
    // the two must hold the same value or the row's tail would differ from its blocks.
    absRows<T, NT, false, true>(a, sa, nullptr, 0, d, sd, h, w, vc, c);
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

void VEK_V(ownAbsDiff_8u_C1R_M7)(const Vek8u* pSrc1, intptr_t src1Step, const Vek8u* pSrc2, intptr_t src2Step,
                                 Vek8u* pDst, intptr_t dstStep, intptr_t height, intptr_t width) {
    twoImages<Vek8u, false>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, height, width);
}
void VEK_V(ownAbsDiff_16u_C1R_M7)(const Vek16u* pSrc1, intptr_t src1Step, const Vek16u* pSrc2,
                                  intptr_t src2Step, Vek16u* pDst, intptr_t dstStep, intptr_t height,
                                  intptr_t width) {
    twoImages<Vek16u, false>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, height, width);
}
void VEK_V(ownAbsDiff_16u_C1R_M7_B)(const Vek16u* pSrc1, intptr_t src1Step, const Vek16u* pSrc2,
                                    intptr_t src2Step, Vek16u* pDst, intptr_t dstStep, intptr_t height,
                                    intptr_t width) {
    // Gives the same pixels as the plain kernel; NT changes how blocks are stored and adds the
    // closing fence.
    twoImages<Vek16u, true>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, height, width);
}
void VEK_V(ownAbsDiff_32f_C1R_M7)(const Vek32f* pSrc1, intptr_t src1Step, const Vek32f* pSrc2,
                                  intptr_t src2Step, Vek32f* pDst, intptr_t dstStep, intptr_t height,
                                  intptr_t width) {
    twoImages<Vek32f, false>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, height, width);
}
void VEK_V(ownAbsDiff_32f_C1R_M7_B)(const Vek32f* pSrc1, intptr_t src1Step, const Vek32f* pSrc2,
                                    intptr_t src2Step, Vek32f* pDst, intptr_t dstStep, intptr_t height,
                                    intptr_t width) {
    twoImages<Vek32f, true>(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, height, width);
}

void VEK_V(ownAbsDiffC_8u_C1R_M7)(const Vek8u* pSrc, intptr_t srcStep, Vek8u* pDst, intptr_t dstStep,
                                  intptr_t height, intptr_t width, int value) {
    // The cast keeps the low eight bits, so 300 would act as 44; values are meant to arrive within
    // 0..255.
    withConstant<Vek8u, false>(pSrc, srcStep, pDst, dstStep, height, width, static_cast<Vek8u>(value));
}
void VEK_V(ownAbsDiffC_16u_C1R_M7)(const Vek16u* pSrc, intptr_t srcStep, Vek16u* pDst, intptr_t dstStep,
                                   intptr_t height, intptr_t width, int value) {
    // Here the low sixteen bits are kept, so 65537 would act as 1.
    withConstant<Vek16u, false>(pSrc, srcStep, pDst, dstStep, height, width, static_cast<Vek16u>(value));
}
void VEK_V(ownAbsDiffC_16u_C1R_M7_B)(const Vek16u* pSrc, intptr_t srcStep, Vek16u* pDst, intptr_t dstStep,
                                     intptr_t height, intptr_t width, int value) {
    withConstant<Vek16u, true>(pSrc, srcStep, pDst, dstStep, height, width, static_cast<Vek16u>(value));
}
void VEK_V(ownAbsDiffC_32f_C1R_M7)(const Vek32f* pSrc, intptr_t srcStep, Vek32f* pDst, intptr_t dstStep,
                                   intptr_t height, intptr_t width, const Vek32f* pValue) {
    // The constant is read once, before any row is written, so it stays fixed even if pValue
    // points into the destination. It must not be null.
    withConstant<Vek32f, false>(pSrc, srcStep, pDst, dstStep, height, width, *pValue);
}
void VEK_V(ownAbsDiffC_32f_C1R_M7_B)(const Vek32f* pSrc, intptr_t srcStep, Vek32f* pDst, intptr_t dstStep,
                                     intptr_t height, intptr_t width, const Vek32f* pValue) {
    withConstant<Vek32f, true>(pSrc, srcStep, pDst, dstStep, height, width, *pValue);
}
}
