// Absolute difference of two 8u, 16u or 32f images. Regions of 262144 pixels or more are split into row
// bands, as many as the thread setting; the SIMD builds pick, per band, ordinary or
// streaming stores for 16u and 32f from the band's bytes and the largest cache's size.
#include "core/elem.h"
#include "core/variant.h"
#include "vekcvabsdiff/absdiff_scalar.h"

#include "core/bands.h"
#include "core/core.h"
#include "core/rows.h"
#include "vekcvabsdiff/absdiff.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Each public entry validates its arguments, splits the image into row bands and computes |a - b|
// element by element. At level 0 scalarEntry does this with a scalar loop; in the SIMD builds
// simdEntry passes each band to a kernel. For 16u and 32f it picks the kernel inside the band, so
// the choice depends on the band's size, not the image's. Bands share only read-only arguments and
// write separate rows.
VEK_NS_BEGIN
namespace {

// Compared with width times height, so a 512 by 512 image just qualifies.
constexpr int64_t kParallelPixels = 262144;

// The first failing check decides the status: pointers, then size, then step length, then step
// alignment.
template <class T>
VekStatus checkArgs(const T* a, int sa, const T* b, int sb, const T* d, int sd, VekImageSize roi) {
    if (!a || !b || !d) return vekStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return vekStsSizeErr;
    // Computed in 64 bits because width times element size can exceed an int. As row is positive,
    // negative steps are rejected too.
    const int64_t row = static_cast<int64_t>(roi.width) * static_cast<int64_t>(sizeof(T));
    if (sa < row || sb < row || sd < row) return vekStsStepErr;
    if constexpr (sizeof(T) > 1) {
        // Steps must be multiples of the element size: of 2 for 16u and of 4 for 32f, so 4098
        // fails for floats because 4098 & 3 is 2.
        constexpr int m = sizeof(T) - 1;
        if ((sa & m) || (sb & m) || (sd & m)) return vekStsNotEvenStepErr;
    }
    return vekStsNoErr;
}

// band(first, rows) processes rows [first, first + rows): the whole image below the threshold, else one
// band per thread of the setting.
template <class F> inline void runBands(int height, int64_t pixels, F band) {
    // Since band may run on several threads at once, it must not change anything the bands share.
    forBands(height, ownGetNumThreads(), pixels >= kParallelPixels, BandPolicy::RemainderLast,
             [&](Band b, int, int) { band(b.first, b.rows); });
}

#if VEK_LEVEL == 0
template <class T> inline T absDiffScalar(T a, T b) {
    if constexpr (std::is_same_v<T, float>)
        return absDiff32f(a, b);
    else
        return static_cast<T>(a > b ? a - b : b - a);
}

template <class T>
VekStatus scalarEntry(const T* s1, int st1, const T* s2, int st2, T* d, int sd, VekImageSize roi) {
    if (VekStatus st = checkArgs(s1, st1, s2, st2, d, sd, roi)) return st;
    const int w = roi.width;
    // Widened before multiplying, so large images do not overflow the pixel count.
    runBands(roi.height, static_cast<int64_t>(w) * roi.height, [&](int first, int rows) {
        for (int r = first; r < first + rows; ++r) {
            const T* a = rowAt(s1, st1, r);
            const T* b = rowAt(s2, st2, r);
            T* o = rowAt(d, sd, r);
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                // All four pairs are read before the first result is stored; if the destination
                // overlaps a source at an offset, the output depends on this order.
                const T v0 = absDiffScalar(loadElem(a + x), loadElem(b + x));
                const T v1 = absDiffScalar(loadElem(a + x + 1), loadElem(b + x + 1));
                const T v2 = absDiffScalar(loadElem(a + x + 2), loadElem(b + x + 2));
                const T v3 = absDiffScalar(loadElem(a + x + 3), loadElem(b + x + 3));
                storeElem(o + x, v0);
                storeElem(o + x + 1, v1);
                storeElem(o + x + 2, v2);
                storeElem(o + x + 3, v3);
            }
            // Up to three elements remain when the width is not a multiple of 4.
            for (; x < w; ++x)
                storeElem(o + x, absDiffScalar(loadElem(a + x), loadElem(b + x)));
        }
    });
    return vekStsNoErr;
}
#else
using Kernel8u = void (*)(const Vek8u*, intptr_t, const Vek8u*, intptr_t, Vek8u*, intptr_t, intptr_t,
                          intptr_t);

// A band streams (when `streaming` is given) if the bytes of its three images reach cache(), the size they
// are compared with.
template <class T, class K, class Cache>
VekStatus simdEntry(const T* s1, int st1, const T* s2, int st2, T* d, int sd, VekImageSize roi, K plain,
                    K streaming, Cache cache) {
    // Two sources and one destination.
    constexpr int64_t bytesPerPixel = 3 * static_cast<int64_t>(sizeof(T));
    if (VekStatus st = checkArgs(s1, st1, s2, st2, d, sd, roi)) return st;
    const int w = roi.width;
    runBands(roi.height, static_cast<int64_t>(w) * roi.height, [&](int first, int rows) {
        K k = plain;
        // More bands mean less streaming: a 1000 by 1000 16u image is 6,000,000 bytes, but each of
        // four equal bands is 1,500,000, which stays below a cache of 2,000,000. cache() is not
        // called when there is no streaming kernel.
        if (streaming)
            k = VEK_V(ownAbsDiffStreams)(static_cast<int64_t>(w) * rows * bytesPerPixel, cache()) ? streaming
                                                                                                  : plain;
        // The kernels take the row count before the width, the reverse of VekImageSize's usual
        // order.
        k(rowAt(s1, st1, first), st1, rowAt(s2, st2, first), st2, rowAt(d, sd, first), sd, rows, w);
    });
    return vekStsNoErr;
}

// The status is dropped and only the size is used. Should the call leave c at 0, every band would
// stream.
inline int queriedCacheSize() {
    int c = 0;
    vekGetMaxCacheSizeB(&c);
    return c;
}
#endif

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

// Gives the first row and row count of band t out of n under the same policy runBands uses, so the
// split can be examined without running it.
int VEK_V(ownAbsDiffBand)(int height, int n, int t, int* pFirst) {
    const Band b = bandOf(height, n, t, BandPolicy::RemainderLast);
    *pFirst = b.first;
    return b.rows;
}

#if VEK_LEVEL == 0
VekStatus VEK_V(vekiAbsDiff_8u_C1R)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                    Vek8u* pDst, int dstStep, VekImageSize roiSize) {
    return scalarEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
}
// Both source steps and the destination step must be even.
VekStatus VEK_V(vekiAbsDiff_16u_C1R)(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                     Vek16u* pDst, int dstStep, VekImageSize roiSize) {
    return scalarEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
}
VekStatus VEK_V(vekiAbsDiff_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                     Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    return scalarEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
}
#else
int VEK_V(ownAbsDiffStreams)(int64_t bytes, int cacheSize) {
    // Equality streams, and so does a cache size of zero or less for any non-negative byte count.
    return bytes < cacheSize ? 0 : 1;
}

VekStatus VEK_V(vekiAbsDiff_8u_C1R)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                    Vek8u* pDst, int dstStep, VekImageSize roiSize) {
    // The cast is needed because plain and streaming share the type K, which a bare nullptr would
    // not match. With no streaming kernel the cache lambda is never called.
    return simdEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, &VEK_V(ownAbsDiff_8u_C1R_M7),
                     static_cast<Kernel8u>(nullptr), [] { return 0; });
}

// Same path as the public 16u entry, but the caller supplies the cache size, which fixes the
// choice of kernel for a given band size.
VekStatus VEK_V(ownAbsDiffCache_16u_C1R)(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                         Vek16u* pDst, int dstStep, VekImageSize roiSize, int cacheSize) {
    return simdEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, &VEK_V(ownAbsDiff_16u_C1R_M7),
                     &VEK_V(ownAbsDiff_16u_C1R_M7_B), [cacheSize] { return cacheSize; });
}
// The size is captured by value, so all bands compare against the same number.
VekStatus VEK_V(ownAbsDiffCache_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                         Vek32f* pDst, int dstStep, VekImageSize roiSize, int cacheSize) {
    return simdEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, &VEK_V(ownAbsDiff_32f_C1R_M7),
                     &VEK_V(ownAbsDiff_32f_C1R_M7_B), [cacheSize] { return cacheSize; });
}

// Every band queries the cache size itself (the query is safe on several threads at once).
VekStatus VEK_V(vekiAbsDiff_16u_C1R)(const Vek16u* pSrc1, int src1Step, const Vek16u* pSrc2, int src2Step,
                                     Vek16u* pDst, int dstStep, VekImageSize roiSize) {
    // The function itself is passed, not its result, so it is called inside the bands.
    return simdEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, &VEK_V(ownAbsDiff_16u_C1R_M7),
                     &VEK_V(ownAbsDiff_16u_C1R_M7_B), queriedCacheSize);
}
VekStatus VEK_V(vekiAbsDiff_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                     Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    // At 12 bytes per pixel across the three images, a float band reaches the cache size with half
    // as many pixels as a 16u band.
    return simdEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, &VEK_V(ownAbsDiff_32f_C1R_M7),
                     &VEK_V(ownAbsDiff_32f_C1R_M7_B), queriedCacheSize);
}
#endif
}
