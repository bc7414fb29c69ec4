// Double-kernel filter: the band routine of every build and the vector kernel of the u8 and y8 builds.
#pragma once

#include "core/internal.h"

#include <cstddef>

// Slot of the caller's buffer for one thread: the two padded kernel copies, the pair-offset table and 15
// bytes to round the slot's start up to 16. Zero when the size does not fit in 64 bits.
static inline uint64_t vekFilter64fSlotBytes(int kw, int kh) {
    const unsigned __int128 e = static_cast<unsigned __int128>(kw) + 2 - (kw & 1);
    const unsigned __int128 sl = 4 * static_cast<unsigned __int128>(kw) * static_cast<unsigned>(kh) +
                                 16 * static_cast<unsigned __int128>(kh) * e + 15;
    return sl >> 64 ? 0 : static_cast<uint64_t>(sl);
}

#define VEK_DECLARE_FILTER64F_BAND(v)                                                                        \
    VEK_INTERNAL int v##_piFilter_64f_C1R(const Vek64f* pSrc, Vek64f* pDst, int srcStep, int dstStep,        \
                                          int width, int height, const Vek64f* pKernel, int kw, int kh,      \
                                          int ax, int ay, Vek8u* pSlot);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_FILTER64F_BAND)
#undef VEK_DECLARE_FILTER64F_BAND

// pSrc is the window origin of the band's first output row; pTapPairs holds copy A (kh rows of E doubles,
// 16-byte aligned) followed by copy B; pPairOffsets has room for kh * E / 2 entries.
#define VEK_DECLARE_FILTER64F_KERNEL(v)                                                                      \
    VEK_INTERNAL void v##_ownFilter_64f_C1R(const Vek64f* pSrc, int srcStep, Vek64f* pDst, int dstStep,      \
                                            int width, int height, const Vek64f* pTapPairs, int kw, int kh,  \
                                            Vek32s* pPairOffsets);
VEK_FOR_EACH_SSSE3_VARIANT(VEK_DECLARE_FILTER64F_KERNEL)
#undef VEK_DECLARE_FILTER64F_KERNEL
