// Copy into a larger image with the border replicated from the source's edge pixels.
#include "support/copyset.h"
#include "support/rowcopy.h"

#include "core/rows.h"
#include "core/variant.h"

VEK_NS_BEGIN

inline VekStatus checkBorder(const void* pSrc, int srcStep, VekImageSize s, const void* pDst, int dstStep,
                             VekImageSize d, int t, int l) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (srcStep < 1 || dstStep < 1) return vekStsStepErr;
    if (s.width < 1 || s.height < 1 || d.width < 1 || d.height < 1 || t < 0 || l < 0) return vekStsSizeErr;
    if (static_cast<int64_t>(d.width) < static_cast<int64_t>(l) + s.width) return vekStsSizeErr;
    if (static_cast<int64_t>(d.height) < static_cast<int64_t>(t) + s.height) return vekStsSizeErr;
    return vekStsNoErr;
}

inline void copyBytes(const Vek8u* s, Vek8u* d, size_t n) {
#if VEK_LEVEL == 0
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i];
#else
    VEK_V(owniCopy_8u_C1_M7)(s, d, n, 0);
#endif
}

// Px-byte pixel `value` repeated n times from d.
template <size_t Px> inline void repeatPixel(Vek8u* d, const Vek8u* value, size_t n) {
    Vek8u v[Px];
    std::memcpy(v, value, Px);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(d + i * Px, v, Px);
}

// Narrow borders are the common case, so no library call; wide ones in overlapping 16-byte stores.
inline void fillBytes(Vek8u* d, Vek8u v, size_t n) {
    if (n < 16) {
        for (size_t i = 0; i < n; ++i)
            d[i] = v;
        return;
    }
    const __m128i p = _mm_set1_epi8(static_cast<char>(v));
    for (size_t i = 0; i + 16 <= n; i += 16)
        storeu(d + i, p);
    storeu(d + n - 16, p);
}

// Body rows, then the rows below from the last body row, then the rows above from the first: the
// source is read only before its own position can be written, so a source inside the destination
// (in-place border filling) gives the same result.
template <size_t Px>
void replicateRows(const Vek8u* src, int srcStep, int w, int h, Vek8u* dst, int dstStep, int W, int H, int t,
                   int l) {
    const size_t rowBytes = static_cast<size_t>(W) * Px;
    const size_t right = static_cast<size_t>(W) - static_cast<size_t>(l) - static_cast<size_t>(w);
    auto drow = [&](int y) { return rowAt(dst, dstStep, y); };
    for (int r = 0; r < h; ++r) {
        const Vek8u* s = rowAt(src, srcStep, r);
        Vek8u* d = drow(t + r);
        Vek8u first[Px], last[Px];
        std::memcpy(first, s, Px);
        std::memcpy(last, s + static_cast<size_t>(w - 1) * Px, Px);
        repeatPixel<Px>(d, first, static_cast<size_t>(l));
        copyBytes(s, d + static_cast<size_t>(l) * Px, static_cast<size_t>(w) * Px);
        repeatPixel<Px>(d + (static_cast<size_t>(l) + w) * Px, last, right);
    }
    for (int y = t + h; y < H; ++y)
        copyBytes(drow(t + h - 1), drow(y), rowBytes);
    for (int y = 0; y < t; ++y)
        copyBytes(drow(t), drow(y), rowBytes);
}

template <size_t Px, class T>
VekStatus copyReplicateBorder(const T* pSrc, int srcStep, VekImageSize s, T* pDst, int dstStep,
                              VekImageSize d, int t, int l) {
    const VekStatus st = checkBorder(pSrc, srcStep, s, pDst, dstStep, d, t, l);
    if (st != vekStsNoErr) return st;
    replicateRows<Px>(reinterpret_cast<const Vek8u*>(pSrc), srcStep, s.width, s.height,
                      reinterpret_cast<Vek8u*>(pDst), dstStep, d.width, d.height, t, l);
    return vekStsNoErr;
}

VEK_NS_END

extern "C" {

#if VEK_LEVEL >= 2
void VEK_V(owniCopyReplicateBorder_8u_C1R)(const Vek8u* pSrc, int srcStep, int w, int h, Vek8u* pDst,
                                           int dstStep, int W, int H, int t, int l) {
    using namespace vek::VEK_VARIANT;
    const size_t n = static_cast<size_t>(w);
    const size_t right = static_cast<size_t>(W) - static_cast<size_t>(l) - n;
    for (int y = 0; y < H; ++y) {
        const int sy = y < t ? 0 : (y - t >= h ? h - 1 : y - t);
        const Vek8u* s = rowAt(pSrc, srcStep, sy);
        Vek8u* d = rowAt(pDst, dstStep, y);
        const Vek8u first = s[0], last = s[n - 1];
        fillBytes(d, first, static_cast<size_t>(l));
        if (n < 64)
            copyRowShort(s, d + l, n);
        else
            copyRowCached(s, d + l, n);
        fillBytes(d + l + n, last, right);
    }
}
#endif

VekStatus VEK_V(vekiCopyReplicateBorder_8u_C1R)(const Vek8u* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                Vek8u* pDst, int dstStep, VekImageSize dstRoiSize,
                                                int topBorderHeight, int leftBorderWidth) {
#if VEK_LEVEL >= 2
    const VekStatus st = vek::VEK_VARIANT::checkBorder(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize,
                                                       topBorderHeight, leftBorderWidth);
    if (st != vekStsNoErr) return st;
    VEK_V(owniCopyReplicateBorder_8u_C1R)
    (pSrc, srcStep, srcRoiSize.width, srcRoiSize.height, pDst, dstStep, dstRoiSize.width, dstRoiSize.height,
     topBorderHeight, leftBorderWidth);
    return vekStsNoErr;
#else
    return vek::VEK_VARIANT::copyReplicateBorder<1>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize,
                                                    topBorderHeight, leftBorderWidth);
#endif
}

VekStatus VEK_V(vekiCopyReplicateBorder_16s_C1R)(const Vek16s* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                 Vek16s* pDst, int dstStep, VekImageSize dstRoiSize,
                                                 int topBorderHeight, int leftBorderWidth) {
    return vek::VEK_VARIANT::copyReplicateBorder<2>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize,
                                                    topBorderHeight, leftBorderWidth);
}

VekStatus VEK_V(vekiCopyReplicateBorder_32s_C1R)(const Vek32s* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                 Vek32s* pDst, int dstStep, VekImageSize dstRoiSize,
                                                 int topBorderHeight, int leftBorderWidth) {
    return vek::VEK_VARIANT::copyReplicateBorder<4>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize,
                                                    topBorderHeight, leftBorderWidth);
}

VekStatus VEK_V(vekiCopyReplicateBorder_16u_C1R)(const Vek16u* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                 Vek16u* pDst, int dstStep, VekImageSize dstRoiSize,
                                                 int topBorderHeight, int leftBorderWidth) {
    return VEK_V(vekiCopyReplicateBorder_16s_C1R)(reinterpret_cast<const Vek16s*>(pSrc), srcStep, srcRoiSize,
                                                  reinterpret_cast<Vek16s*>(pDst), dstStep, dstRoiSize,
                                                  topBorderHeight, leftBorderWidth);
}

VekStatus VEK_V(vekiCopyReplicateBorder_32f_C1R)(const Vek32f* pSrc, int srcStep, VekImageSize srcRoiSize,
                                                 Vek32f* pDst, int dstStep, VekImageSize dstRoiSize,
                                                 int topBorderHeight, int leftBorderWidth) {
    return VEK_V(vekiCopyReplicateBorder_32s_C1R)(reinterpret_cast<const Vek32s*>(pSrc), srcStep, srcRoiSize,
                                                  reinterpret_cast<Vek32s*>(pDst), dstStep, dstRoiSize,
                                                  topBorderHeight, leftBorderWidth);
}
}
