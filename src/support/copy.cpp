// Single-channel image copy: row loops in mx, merged runs with non-temporal stores above a size in the
// SIMD builds.
#include "support/copyset.h"
#include "support/rowcopy.h"

#include "core/rows.h"
#include "core/variant.h"

// Copies a rectangle of pixels as plain bytes. The two vekiCopy entries reject null pointers and
// sizes below one, turn the width into bytes and call copyRegion, which picks a byte loop, the run
// kernel or the whole-region routine by build level. Both SIMD paths treat an image whose two
// steps equal the row length as one long run. Whether stores bypass the cache depends on the size
// of the whole region, and a store fence follows such stores.
VEK_NS_BEGIN

#if VEK_LEVEL >= 2
// Streaming copy of one row: the source is read one byte per line ahead of each 256 KiB chunk so that
// the copy's loads hit the cache while its stores bypass it.
inline Vek8u touch(const Vek8u* p, size_t n, bool backwards) {
    Vek8u acc = 0;
    if (backwards) {
        // Starts at the last multiple of 64 below n and steps down to 0, so n must not be zero: n
        // = 130 reads offsets 128, 64 and 0. The exit test sits inside the loop because an
        // unsigned i would wrap instead of going negative.
        for (size_t i = (n - 1) & ~size_t{63};; i -= 64) {
            acc ^= p[i];
            if (i == 0) break;
        }
    } else {
        for (size_t i = 0; i < n; i += 64)
            acc ^= p[i];
    }
    return acc;
}

inline void copyRowStreaming(const Vek8u* s, Vek8u* d, size_t n) {
    // Streaming stores need a 16-byte aligned destination. The later loops advance d by 64 or 16,
    // so this alignment holds until the byte tail.
    while (n && !aligned16(d))
        *d++ = *s++, --n;
    Vek8u acc = 0;
    constexpr size_t chunk = 0x40000;
    for (; n >= chunk; n -= chunk) {
        acc ^= touch(s, chunk, false);
        for (size_t i = 0; i < chunk; i += 64, s += 64, d += 64) {
            const __m128i a = loadu(s), b = loadu(s + 16), c = loadu(s + 32), e = loadu(s + 48);
            stream(d, a), stream(d + 16, b), stream(d + 32, c), stream(d + 48, e);
        }
    }
    if (n) acc ^= touch(s, n, true);
    for (; n >= 16; n -= 16, s += 16, d += 16)
        stream(d, loadu(s));
    while (n)
        *d++ = *s++, --n;
    // Consumes acc so that the compiler cannot drop the reads made by touch, whose result has no
    // other use.
    __asm__ volatile("" ::"r"(acc));
}
#endif

inline VekStatus copyRegion(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep, size_t rowBytes,
                            int height) {
#if VEK_LEVEL == 0
    for (int y = 0; y < height; ++y) {
        const Vek8u* s = rowAt(pSrc, srcStep, y);
        Vek8u* d = rowAt(pDst, dstStep, y);
        for (size_t x = 0; x < rowBytes; ++x)
            d[x] = s[x];
    }
#elif VEK_LEVEL == 1
    const size_t total = rowBytes * static_cast<size_t>(height);
    // The total decides, not the row: 2048 rows of 1024 bytes make 2 MiB, so the rows stream even
    // when they are copied one by one.
    const int nonTemporal = total > (size_t{1} << 20);
    if (static_cast<int64_t>(srcStep) == static_cast<int64_t>(rowBytes) &&
        static_cast<int64_t>(dstStep) == static_cast<int64_t>(rowBytes)) {
        VEK_V(owniCopy_8u_C1_M7)(pSrc, pDst, total, nonTemporal);
    } else {
        for (int y = 0; y < height; ++y)
            VEK_V(owniCopy_8u_C1_M7)
        (rowAt(pSrc, srcStep, y), rowAt(pDst, dstStep, y), rowBytes, nonTemporal);
    }
#else
    VEK_V(owniCopy8uas)(pSrc, srcStep, pDst, dstStep, rowBytes, height);
#endif
    return vekStsNoErr;
}

VEK_NS_END

extern "C" {

#if VEK_LEVEL >= 1
void VEK_V(owniCopy_8u_C1_M7)(const Vek8u* pSrc, Vek8u* pDst, size_t len, int nonTemporal) {
    using namespace vek::VEK_VARIANT;
    if (len >= 64) {
        if (!aligned16(pDst)) {
            storeu(pDst, loadu(pSrc));
            // The 16 bytes just stored cover the gap up to the boundary, and the overlap is simply
            // written again: a destination address ending in 5 advances by 11. A length of 70 then
            // drops to 59, hence the second test against 64.
            const size_t a = toBoundary16(pDst);
            pSrc += a, pDst += a, len -= a;
        }
        if (len >= 64) {
            if (nonTemporal) {
                streamBlocks64(pSrc, pDst, len);
                _mm_sfence();
            } else if (aligned16(pSrc)) {
                copyBlocks64<Load::Aligned>(pSrc, pDst, len);
            } else if ((reinterpret_cast<uintptr_t>(pSrc) & 7) == 0) {
                copyBlocks64<Load::Halves>(pSrc, pDst, len);
            } else {
                copyBlocks64<Load::Unaligned>(pSrc, pDst, len);
            }
        }
    }
    for (; len >= 8; len -= 8, pSrc += 8, pDst += 8)
        piece<8>(pSrc, pDst);
    // Fewer than 8 bytes remain, so the low three bits of len name the pieces: 7 is copied as 4 +
    // 2 + 1.
    if (len & 4) piece<4>(pSrc, pDst), pSrc += 4, pDst += 4;
    if (len & 2) piece<2>(pSrc, pDst), pSrc += 2, pDst += 2;
    if (len & 1) *pDst = *pSrc;
}
#endif

#if VEK_LEVEL >= 2
void VEK_V(owniCopy8uasFrom)(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep, size_t rowBytes,
                             int height, VekCpuidFn cpuid) {
    using namespace vek::VEK_VARIANT;
    const size_t total = rowBytes * static_cast<size_t>(height);
    size_t n = rowBytes;
    int rows = height;
    if (static_cast<int64_t>(srcStep) == static_cast<int64_t>(rowBytes) &&
        static_cast<int64_t>(dstStep) == static_cast<int64_t>(rowBytes))
        n = total, rows = 1;
    auto rowS = [&](int y) { return rowAt(pSrc, srcStep, y); };
    auto rowD = [&](int y) { return rowAt(pDst, dstStep, y); };
    if (n < 64) {
        // Run length is tested before total size, so 50-byte rows with gaps take this path however
        // many there are. Below 2 MiB the next condition short-circuits and the cache size is not
        // looked up.
        for (int y = 0; y < rows; ++y)
            copyRowShort(rowS(y), rowD(y), n);
    } else if (total < (size_t{2} << 20) || !ownCopyStreams(total, ownGetCacheSizeCopy(cpuid))) {
        for (int y = 0; y < rows; ++y)
            copyRowCached(rowS(y), rowD(y), n);
    } else {
        for (int y = 0; y < rows; ++y)
            copyRowStreaming(rowS(y), rowD(y), n);
        // One fence after the last row is enough, since copyRowStreaming issues none itself.
        _mm_sfence();
    }
}

void VEK_V(owniCopy8uas)(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep, size_t rowBytes,
                         int height) {
    VEK_V(owniCopy8uasFrom)(pSrc, srcStep, pDst, dstStep, rowBytes, height, ownGetReg);
}
#endif

VekStatus VEK_V(vekiCopy_8u_C1R)(const Vek8u* pSrc, int srcStep, Vek8u* pDst, int dstStep,
                                 VekImageSize roiSize) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (roiSize.width < 1 || roiSize.height < 1) return vekStsSizeErr;
    return vek::VEK_VARIANT::copyRegion(pSrc, srcStep, pDst, dstStep, static_cast<size_t>(roiSize.width),
                                        roiSize.height);
}

VekStatus VEK_V(vekiCopy_16s_C1R)(const Vek16s* pSrc, int srcStep, Vek16s* pDst, int dstStep,
                                  VekImageSize roiSize) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (roiSize.width < 1 || roiSize.height < 1) return vekStsSizeErr;
    // Steps already count bytes and pass through unchanged; only the width is doubled, after
    // widening to size_t so that the product cannot overflow int.
    return vek::VEK_VARIANT::copyRegion(reinterpret_cast<const Vek8u*>(pSrc), srcStep,
                                        reinterpret_cast<Vek8u*>(pDst), dstStep,
                                        2 * static_cast<size_t>(roiSize.width), roiSize.height);
}
}
