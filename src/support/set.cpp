// Image fills and the byte-vector fill: row loops in mx, merged runs from a 16- or 32-byte pattern in the
// SIMD builds, with non-temporal stores for 8u data larger than the largest cache.
#include "support/copyset.h"
#include "support/rowcopy.h"

#include "core/rows.h"
#include "core/variant.h"

// Fills byte runs and images with one value. The public entries check their arguments, then the
// SIMD builds prepare a small pattern and hand runs to the kernels, joining all rows into one run
// when there is no gap between them. Each kernel aligns the destination, writes 64-byte blocks and
// finishes with smaller stores. The cache is consulted only above 0x80000 bytes, and for 8u data
// the answer decides between ordinary and streaming stores. At level 0 plain loops do the work
// instead.
VEK_NS_BEGIN

inline bool contiguous(int step, size_t rowBytes) {
    // Compared as signed 64-bit values, so a negative step stays negative and never matches a row
    // size.
    return static_cast<int64_t>(step) == static_cast<int64_t>(rowBytes);
}

#if VEK_LEVEL >= 1
// 1 to 15 bytes of one value: overlapping 8- or 4-byte stores at both ends, else single bytes.
inline void fillShort(Vek8u* d, size_t n, uint64_t p8) {
    // Both stores together cover the run without a gap: for n = 11 they write bytes 0-7 and 3-10,
    // and for n = 6 the 4-byte pair writes 0-3 and 2-5. This holds up to n = 16; zero writes
    // nothing.
    if (n >= 8) {
        std::memcpy(d, &p8, 8);
        std::memcpy(d + n - 8, &p8, 8);
    } else if (n >= 4) {
        std::memcpy(d, &p8, 4);
        std::memcpy(d + n - 4, &p8, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<Vek8u>(p8);
    }
}

// Needs d on a 16-byte boundary. Advances d and n for the caller and leaves fewer than 64 bytes.
inline void fillBlocks64(Vek8u*& d, size_t& n, __m128i p, bool nonTemporal) {
    if (nonTemporal) {
        for (; n >= 64; n -= 64, d += 64)
            stream(d, p), stream(d + 16, p), stream(d + 32, p), stream(d + 48, p);
        // Orders the streamed data before any later store.
        _mm_sfence();
    } else {
        for (; n >= 64; n -= 64, d += 64)
            storea(d, p), storea(d + 16, p), storea(d + 32, p), storea(d + 48, p);
    }
}
#endif

VEK_NS_END

using vek::VEK_VARIANT::rowAt;

extern "C" {

#if VEK_LEVEL >= 1
// Reads 16 pattern bytes even for a short run. They must all be equal, because the pattern is not
// shifted after aligning.
void VEK_V(owniSet_8u_C1_M7)(const Vek8u* pPattern, Vek8u* pDst, size_t len, int nonTemporal) {
    using namespace vek::VEK_VARIANT;
    const __m128i p = loadu(pPattern);
    if (len >= 64) {
        if (!aligned16(pDst)) {
            storeu(pDst, p);
            const size_t a = toBoundary16(pDst);
            pDst += a, len -= a;
        }
        // Aligning can use up the only block: 64 bytes at an address ending in 5 leave 53.
        if (len >= 64) fillBlocks64(pDst, len, p, nonTemporal);
    }
    for (; len >= 16; len -= 16, pDst += 16)
        storeu(pDst, p);
    for (size_t i = 0; i < len; ++i)
        pDst[i] = pPattern[0];
}

// len counts bytes. With a phase of up to 15 the pattern is read up to byte 31, so 16 elements are
// enough.
void VEK_V(owniSet_16s_C1_M7)(const Vek16s* pPattern, Vek16s* pDst, size_t len, int nonTemporal) {
    using namespace vek::VEK_VARIANT;
    // The pattern is read from the byte that belongs at the current position, so that the value's bytes
    // stay in place relative to the run's start whatever its alignment.
    const Vek8u* pat = reinterpret_cast<const Vek8u*>(pPattern);
    Vek8u* d = reinterpret_cast<Vek8u*>(pDst);
    size_t phase = 0;
    __m128i p = loadu(pat);
    if (len >= 64) {
        if (!aligned16(d)) {
            storeu(d, p);
            phase = toBoundary16(d);
            d += phase, len -= phase;
            p = loadu(pat + phase);
        }
        if (len >= 64) fillBlocks64(d, len, p, nonTemporal);
    }
    for (; len >= 16; len -= 16, d += 16)
        storeu(d, p);
    // Works back from the end in pairs. With 5 bytes left it writes 3-4, then 1-2, and byte 0 is
    // left for the line below; an odd remainder arises after an odd phase.
    for (; len >= 2; len -= 2)
        std::memcpy(d + len - 2, pat + phase + len - 2, 2);
    if (len) d[0] = pat[phase];
}

void VEK_V(owniSetRegion_8u_C1R)(Vek8u value, Vek8u* pDst, int dstStep, VekImageSize roiSize,
                                 int nonTemporal) {
    alignas(16) Vek8u pattern[16];
    std::memset(pattern, value, sizeof pattern);
    const size_t rowBytes = static_cast<size_t>(roiSize.width);
    // Rows without gaps become one run, so alignment and tail work happen once rather than per
    // row.
    if (vek::VEK_VARIANT::contiguous(dstStep, rowBytes)) {
        VEK_V(owniSet_8u_C1_M7)(pattern, pDst, rowBytes * static_cast<size_t>(roiSize.height), nonTemporal);
    } else {
        for (int y = 0; y < roiSize.height; ++y)
            VEK_V(owniSet_8u_C1_M7)
        (pattern, rowAt(pDst, dstStep, y), rowBytes, nonTemporal);
    }
}

// Returns the start of the run, not its end.
Vek8u* VEK_V(ownsSet_8u_M7From)(const Vek8u* pValue, Vek8u* pDst, size_t len, VekCpuidFn cpuid) {
    using namespace vek::VEK_VARIANT;
    // The multiplication repeats the byte in all eight positions: 0xAB becomes 0xABABABABABABABAB.
    const uint64_t p8 = *pValue * 0x0101010101010101ull;
    const __m128i p = _mm_set1_epi8(static_cast<char>(*pValue));
    if (len < 16) {
        fillShort(pDst, len, p8);
        return pDst;
    }
    Vek8u* d = pDst;
    const size_t a = toBoundary16(d);
    // The set bits of a give the store sizes. For a = 11 they are 1, 2 and 8 bytes, after which d
    // is aligned. As a is at most 15 and len at least 16, the head stays inside the run.
    if (a & 1) *d = *pValue, d += 1;
    if (a & 2) std::memcpy(d, &p8, 2), d += 2;
    if (a & 4) std::memcpy(d, &p8, 4), d += 4;
    if (a & 8) std::memcpy(d, &p8, 8), d += 8;
    size_t r = len - a;
    // The size test comes first, so short runs never query the cache.
    if (r > 0x80000 && ownsSetNonTemporal(r, ownGetCacheSizeCopy(cpuid))) {
        for (; r >= 16; r -= 16, d += 16)
            stream(d, p);
        _mm_sfence();
    } else {
        if (r >= 64) fillBlocks64(d, r, p, false);
        for (; r >= 16; r -= 16, d += 16)
            storea(d, p);
    }
    fillShort(d, r, p8);
    return pDst;
}

// len must not be negative: the cast would turn -1 into the largest size_t.
Vek8u* VEK_V(ownsSet_8u_M7)(const Vek8u* pValue, Vek8u* pDst, int len) {
    return VEK_V(ownsSet_8u_M7From)(pValue, pDst, static_cast<size_t>(len), ownGetReg);
}
#endif

Vek8u* VEK_V(ownsSet_8u)(Vek8u value, Vek8u* pDst, int len) {
#if VEK_LEVEL == 0
    Vek8u* d = pDst;
    size_t n = static_cast<size_t>(len);
    // Aligns for the 4-byte writes; the later loop goes on to a 16-byte boundary for the vector
    // store.
    for (; n && (reinterpret_cast<uintptr_t>(d) & 3); --n)
        *d++ = value;
    const uint32_t w = value * 0x01010101u;
    for (size_t k = n >> 5; k; --k, d += 32)
        for (int i = 0; i < 32; i += 4)
            std::memcpy(d + i, &w, 4);
    n &= 31;
    for (; n && !vek::VEK_VARIANT::aligned16(d); --n)
        *d++ = value;
    const __m128i p = _mm_set1_epi8(static_cast<char>(value));
    for (; n >= 16; n -= 16, d += 16)
        vek::VEK_VARIANT::storea(d, p);
    for (; n; --n)
        *d++ = value;
    return pDst;
#else
    // The kernel takes the value by address, hence the local copy.
    const Vek8u v = value;
    return VEK_V(ownsSet_8u_M7)(&v, pDst, len);
#endif
}

// A null pointer is reported before a bad length.
VekStatus VEK_V(veksSet_8u)(Vek8u value, Vek8u* pDst, int len) {
    if (!pDst) return vekStsNullPtrErr;
    if (len < 1) return vekStsSizeErr;
    VEK_V(ownsSet_8u)(value, pDst, len);
    return vekStsNoErr;
}

VekStatus VEK_V(vekiSet_8u_C1R)(Vek8u value, Vek8u* pDst, int dstStep, VekImageSize roiSize) {
    if (!pDst) return vekStsNullPtrErr;
    if (roiSize.width < 1 || roiSize.height < 1) return vekStsSizeErr;
#if VEK_LEVEL == 0
    for (int y = 0; y < roiSize.height; ++y) {
        Vek8u* d = rowAt(pDst, dstStep, y);
        for (int x = 0; x < roiSize.width; ++x)
            d[x] = value;
    }
#else
    // Multiplied as size_t, since width times height can exceed an int.
    const size_t total = static_cast<size_t>(roiSize.width) * static_cast<size_t>(roiSize.height);
    int nonTemporal = 0;
    if (total > 0x80000) {
        int size = 0;
        const VekStatus st = vekGetMaxCacheSizeB(&size);
        // The query's status is passed along with the size, so the decision can take both into
        // account.
        nonTemporal = ownSet8uNonTemporal(total, st, size);
    }
    VEK_V(owniSetRegion_8u_C1R)(value, pDst, dstStep, roiSize, nonTemporal);
#endif
    return vekStsNoErr;
}

VekStatus VEK_V(vekiSet_16s_C1R)(Vek16s value, Vek16s* pDst, int dstStep, VekImageSize roiSize) {
    if (!pDst) return vekStsNullPtrErr;
    if (roiSize.width < 1 || roiSize.height < 1) return vekStsSizeErr;
    // dstStep counts bytes, so rows are located from a byte pointer.
    Vek8u* base = reinterpret_cast<Vek8u*>(pDst);
#if VEK_LEVEL == 0
    // memcpy: the destination may sit at an odd address.
    for (int y = 0; y < roiSize.height; ++y) {
        Vek8u* d = rowAt(base, dstStep, y);
        for (int x = 0; x < roiSize.width; ++x)
            std::memcpy(d + 2 * static_cast<size_t>(x), &value, 2);
    }
#else
    const size_t rowBytes = 2 * static_cast<size_t>(roiSize.width);
    const size_t total = rowBytes * static_cast<size_t>(roiSize.height);
    if (total > 0x80000) {
        // Asked so that the kept answer is worked out; the 16-bit fill keeps ordinary stores regardless.
        int size = 0;
        vekGetMaxCacheSizeB(&size);
    }
    // 32 bytes, enough for the 16-byte load at phase 15.
    alignas(16) Vek16s pattern[16];
    for (Vek16s& p : pattern)
        p = value;
    if (vek::VEK_VARIANT::contiguous(dstStep, rowBytes)) {
        VEK_V(owniSet_16s_C1_M7)(pattern, pDst, total, 0);
    } else {
        for (int y = 0; y < roiSize.height; ++y)
            VEK_V(owniSet_16s_C1_M7)
        (pattern, reinterpret_cast<Vek16s*>(rowAt(base, dstStep, y)), rowBytes, 0);
    }
#endif
    return vekStsNoErr;
}
}
