// Copy into a larger image with the border replicated from the source's edge pixels.
#include "support/copyset.h"
#include "support/rowcopy.h"

#include "core/rows.h"
#include "core/variant.h"

#include "core/split.h"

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

// Destination rows [y0, y1), each from its source row (the first for rows above, the last for rows below).
template <size_t Px>
void replicateBand(const Vek8u* src, int srcStep, int w, int h, Vek8u* dst, int dstStep, int W, int t, int l,
                   int y0, int y1) {
    const size_t right = static_cast<size_t>(W) - static_cast<size_t>(l) - static_cast<size_t>(w);
    for (int y = y0; y < y1; ++y) {
        const int sy = y < t ? 0 : (y - t >= h ? h - 1 : y - t);
        const Vek8u* s = rowAt(src, srcStep, sy);
        Vek8u* d = rowAt(dst, dstStep, y);
        Vek8u first[Px], last[Px];
        std::memcpy(first, s, Px);
        std::memcpy(last, s + static_cast<size_t>(w - 1) * Px, Px);
        repeatPixel<Px>(d, first, static_cast<size_t>(l));
        copyBytes(s, d + static_cast<size_t>(l) * Px, static_cast<size_t>(w) * Px);
        repeatPixel<Px>(d + (static_cast<size_t>(l) + w) * Px, last, right);
    }
}

// Body rows, then the rows below from the last body row, then the rows above from the first: the
// source is read only before its own position can be written, so a source inside the destination
// (in-place border filling) gives the same result. For a source apart from the destination, every row
// is replicateBand's.
template <size_t Px>
void replicateRows(const Vek8u* src, int srcStep, int w, int h, Vek8u* dst, int dstStep, int W, int H, int t,
                   int l) {
    const size_t rowBytes = static_cast<size_t>(W) * Px;
    auto drow = [&](int y) { return dst + static_cast<ptrdiff_t>(y) * dstStep; };
    replicateBand<Px>(src, srcStep, w, h, dst, dstStep, W, t, l, t, t + h);
    for (int y = t + h; y < H; ++y)
        copyBytes(drow(t + h - 1), drow(y), rowBytes);
    for (int y = 0; y < t; ++y)
        copyBytes(drow(t), drow(y), rowBytes);
}

// Destination bytes from which the rows are cut into parts on the threads (1 MB, about 0.05 ms of copying
// on one thread).
constexpr int64_t kSplitBytes = 1048576;

// Parts for a replication whose source lies apart from the destination (an in-place fill reads rows that
// other rows write, so it keeps the serial order); 1 otherwise.
inline int borderParts(const void* src, int srcStep, int w, int h, const void* dst, int dstStep, int W, int H,
                       size_t px) {
    const int64_t bytes = static_cast<int64_t>(W) * H * static_cast<int64_t>(px);
    const int parts = split::partsFor(H, 1, bytes, kSplitBytes);
    if (parts == 1) return 1;
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s1 = s0 + static_cast<uintptr_t>(h - 1) * static_cast<uintptr_t>(srcStep) + w * px;
    const uintptr_t d1 = d0 + static_cast<uintptr_t>(H - 1) * static_cast<uintptr_t>(dstStep) + W * px;
    return s0 < d1 && d0 < s1 ? 1 : parts;
}

template <size_t Px, class T>
VekStatus copyReplicateBorder(const T* pSrc, int srcStep, VekImageSize s, T* pDst, int dstStep,
                              VekImageSize d, int t, int l) {
    const VekStatus st = checkBorder(pSrc, srcStep, s, pDst, dstStep, d, t, l);
    if (st != vekStsNoErr) return st;
    const Vek8u* src = reinterpret_cast<const Vek8u*>(pSrc);
    Vek8u* dst = reinterpret_cast<Vek8u*>(pDst);
    const int parts = borderParts(src, srcStep, s.width, s.height, dst, dstStep, d.width, d.height, Px);
    if (parts == 1) {
        replicateRows<Px>(src, srcStep, s.width, s.height, dst, dstStep, d.width, d.height, t, l);
        return vekStsNoErr;
    }
    split::forEvenParts(d.height, 1, parts, [&](int first, int rows, int) {
        replicateBand<Px>(src, srcStep, s.width, s.height, dst, dstStep, d.width, t, l, first, first + rows);
    });
    return vekStsNoErr;
}

#if VEK_LEVEL >= 2
// Destination rows [y0, y1) of the u8/y8 8u replication.
inline void replicateRows8u(const Vek8u* pSrc, int srcStep, int w, int h, Vek8u* pDst, int dstStep, int W,
                            int t, int l, int y0, int y1) {
    const size_t n = static_cast<size_t>(w);
    const size_t right = static_cast<size_t>(W) - static_cast<size_t>(l) - n;
    for (int y = y0; y < y1; ++y) {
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

VEK_NS_END

extern "C" {

#if VEK_LEVEL >= 2
void VEK_V(owniCopyReplicateBorder_8u_C1R)(const Vek8u* pSrc, int srcStep, int w, int h, Vek8u* pDst,
                                           int dstStep, int W, int H, int t, int l) {
    using namespace vek::VEK_VARIANT;
    // Every row is formed from its source row alone; a source inside the destination stays serial.
    const int parts = borderParts(pSrc, srcStep, w, h, pDst, dstStep, W, H, 1);
    split::forEvenParts(H, 1, parts, [&](int first, int rows, int) {
        replicateRows8u(pSrc, srcStep, w, h, pDst, dstStep, W, t, l, first, first + rows);
    });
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
