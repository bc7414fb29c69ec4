// Row kernels for interleaved three- and four-channel rows and for masked fills and copies. The m7 build
// holds all of them; u8 and y8 hold those declared in VEK_DECLARE_MULTICHANNEL. Lengths count pixels, except
// the channel fills and the 8u AC4 copy (bytes) and the 16s AC4 copy (16-bit elements).
#pragma once

#include "core/internal.h"

#include <cstddef>

// Declares the row kernels once per SIMD variant by pasting the variant's prefix onto each name.
// The kernels return nothing and check no pointers, so callers must validate first. Channel fills
// take a pattern that already repeats the pixel, with at least 63 readable bytes for three
// channels and 31 for four, and a flag that selects streaming stores. Masked fills take just one
// pixel, and masked kernels read one mask byte per pixel, any nonzero value selecting it.
#define VEK_DECLARE_MULTICHANNEL(v)                                                                          \
    VEK_INTERNAL void v##_owniCopy8u_C1C4_M7(const Vek8u* pSrc, Vek8u* pDst, int len);                       \
    VEK_INTERNAL void v##_owniCopy8u_C4C1_M7(const Vek8u* pSrc, Vek8u* pDst, int len);                       \
    VEK_INTERNAL void v##_owniCopy8u_AC4_M7(const Vek8u* pSrc, Vek8u* pDst, size_t len);                     \
    VEK_INTERNAL void v##_owniCopy16s_AC4_M7(const Vek16s* pSrc, Vek16s* pDst, size_t len);                  \
    VEK_INTERNAL void v##_owniSet_8u_C3_M7(const Vek8u* pPattern, Vek8u* pDst, size_t len, int nonTemporal); \
    VEK_INTERNAL void v##_owniSet_8u_C4_M7(const Vek8u* pPattern, Vek8u* pDst, size_t len, int nonTemporal); \
    VEK_INTERNAL void v##_owniSet_16s_C3_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len,                \
                                            int nonTemporal);                                                \
    VEK_INTERNAL void v##_owniSet_16s_C4_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len,                \
                                            int nonTemporal);                                                \
    VEK_INTERNAL void v##_owniSet_32f_C3_M7(const Vek32f* pPattern, Vek32f* pDst, size_t len,                \
                                            int nonTemporal);                                                \
    VEK_INTERNAL void v##_owniSet_32f_C4_M7(const Vek32f* pPattern, Vek32f* pDst, size_t len,                \
                                            int nonTemporal);                                                \
    VEK_INTERNAL void v##_owniSet_8u_C1M_M7(const Vek8u* pPattern, Vek8u* pDst, size_t len,                  \
                                            const Vek8u* pMask);                                             \
    VEK_INTERNAL void v##_owniSet_8u_C3M_M7(const Vek8u* pPattern, Vek8u* pDst, size_t len,                  \
                                            const Vek8u* pMask);                                             \
    VEK_INTERNAL void v##_owniCopy_8u_C1M_M7(const Vek8u* pSrc, Vek8u* pDst, size_t len,                     \
                                             const Vek8u* pMask);                                            \
    VEK_INTERNAL void v##_owniCopy_8u_C3M_M7(const Vek8u* pSrc, Vek8u* pDst, size_t len, const Vek8u* pMask);
// Expands the list for each variant; a kernel added to the list therefore needs a definition in
// every one of those builds.
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_MULTICHANNEL)
#undef VEK_DECLARE_MULTICHANNEL

// Masked kernels of the m7 build only.
VEK_INTERNAL void m7_owniSet_16s_C1M_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len, const Vek8u* pMask);
// The pattern is three elements. An odd destination address is accepted, but the row is then
// written pixel by pixel.
VEK_INTERNAL void m7_owniSet_16s_C3M_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len, const Vek8u* pMask);
// Reads a single float from the pattern and copies its bits, so NaN payloads and signed zeros
// survive.
VEK_INTERNAL void m7_owniSet_32f_C1M_M7(const Vek32f* pPattern, Vek32f* pDst, size_t len, const Vek8u* pMask);
// The mask advances one byte per 12-byte pixel, not per channel.
VEK_INTERNAL void m7_owniSet_32f_C3M_M7(const Vek32f* pPattern, Vek32f* pDst, size_t len, const Vek8u* pMask);
// Source and destination advance together, also over pixels the mask leaves out.
VEK_INTERNAL void m7_owniCopy_16s_C1M_M7(const Vek16s* pSrc, Vek16s* pDst, size_t len, const Vek8u* pMask);
VEK_INTERNAL void m7_owniCopy_16s_C3M_M7(const Vek16s* pSrc, Vek16s* pDst, size_t len, const Vek8u* pMask);
// Full blocks are streamed only once the destination is 16-byte aligned, which needs a 4-byte
// aligned start.
VEK_INTERNAL void m7_owniCopy_32f_C1M_M7(const Vek32f* pSrc, Vek32f* pDst, size_t len, const Vek8u* pMask);
// The last one to three pixels, too few for a block, are copied singly.
VEK_INTERNAL void m7_owniCopy_32f_C3M_M7(const Vek32f* pSrc, Vek32f* pDst, size_t len, const Vek8u* pMask);
