// 3x3 erosion and dilation: the row loops and one-row kernels of every build, and the SSSE3 kernels of
// the u8 and y8 builds (one channel, three channels, four with a channel mask). A one-row kernel takes
// the window origin (one row above and one pixel left of the row's first pixel), the source step in bytes,
// the destination row and its width; it reads window columns 0 .. width+1 of the three rows only.
#pragma once

#include "core/internal.h"

#include <cstdint>

// X(v, Op, suffix, T) for the six one-channel routines.
#define VEK_MORPH3X3_C1(X, v)                                                                                \
    X(v, Erode, 8u, Vek8u)                                                                                   \
    X(v, Erode, 16u, Vek16u)                                                                                 \
    X(v, Erode, 32f, Vek32f) X(v, Dilate, 8u, Vek8u) X(v, Dilate, 16u, Vek16u) X(v, Dilate, 32f, Vek32f)

#define VEK_DECLARE_MORPH3X3_ROWS(v, op, t, T)                                                               \
    VEK_INTERNAL void v##_##op##3x3_##t##_C1(const T* pOrigin, int srcStep, T* pDst, int dstStep, int width, \
                                             int height);                                                    \
    VEK_INTERNAL void v##_##op##3x3_##t##_C1S(const T* pOrigin, int srcStep, T* pDst, int width);
#define VEK_DECLARE_MORPH3X3_U8(v, op, t, T)                                                                 \
    VEK_INTERNAL void v##_##op##3x3_##t##_C1S_U8(const T* pOrigin, int srcStep, T* pDst, int width);

#define VEK_DECLARE_MORPH3X3(v) VEK_MORPH3X3_C1(VEK_DECLARE_MORPH3X3_ROWS, v)
VEK_FOR_EACH_VARIANT(VEK_DECLARE_MORPH3X3)
#undef VEK_DECLARE_MORPH3X3

// Non-zero when the m7 32f kernel streams a row of `width` outputs into pDst: a destination on its element
// alignment with more than 512 outputs after the lead-in.
VEK_INTERNAL int m7_ownMorph3x3Streams_32f(const Vek32f* pDst, int width);

// Multi-channel kernels: len counts destination samples (3 or 4 per pixel); the four-channel ones store a
// sample only where pChannelMask lets it through.
#define VEK_DECLARE_MORPH3X3_MULTI(v)                                                                        \
    VEK_MORPH3X3_C1(VEK_DECLARE_MORPH3X3_U8, v)                                                              \
    VEK_INTERNAL void v##_Erode3x3_8u_C3S_U8(const Vek8u* pOrigin, int64_t srcStep, Vek8u* pDst,             \
                                             int64_t len);                                                   \
    VEK_INTERNAL void v##_Dilate3x3_8u_C3S_U8(const Vek8u* pOrigin, int64_t srcStep, Vek8u* pDst,            \
                                              int64_t len);                                                  \
    VEK_INTERNAL void v##_Erode3x3_16u_C3S_U8(const Vek16u* pOrigin, int64_t srcStep, Vek16u* pDst,          \
                                              int64_t len);                                                  \
    VEK_INTERNAL void v##_Dilate3x3_16u_C3S_U8(const Vek16u* pOrigin, int64_t srcStep, Vek16u* pDst,         \
                                               int64_t len);                                                 \
    VEK_INTERNAL void v##_Erode3x3_32f_C3S_U8(const Vek32f* pOrigin, int64_t srcStep, Vek32f* pDst,          \
                                              int64_t len);                                                  \
    VEK_INTERNAL void v##_Dilate3x3_32f_C3S_U8(const Vek32f* pOrigin, int64_t srcStep, Vek32f* pDst,         \
                                               int64_t len);                                                 \
    VEK_INTERNAL void v##_Erode3x3_8u_AC4S_U8(const Vek8u* pOrigin, int64_t srcStep, Vek8u* pDst,            \
                                              int64_t len, const Vek8u* pChannelMask);                       \
    VEK_INTERNAL void v##_Dilate3x3_8u_AC4S_U8(const Vek8u* pOrigin, int64_t srcStep, Vek8u* pDst,           \
                                               int64_t len, const Vek8u* pChannelMask);                      \
    VEK_INTERNAL void v##_Erode3x3_16u_AC4S_U8(const Vek16u* pOrigin, int64_t srcStep, Vek16u* pDst,         \
                                               int64_t len, const Vek16u* pChannelMask);                     \
    VEK_INTERNAL void v##_Dilate3x3_16u_AC4S_U8(const Vek16u* pOrigin, int64_t srcStep, Vek16u* pDst,        \
                                                int64_t len, const Vek16u* pChannelMask);
VEK_FOR_EACH_SSSE3_VARIANT(VEK_DECLARE_MORPH3X3_MULTI)
#undef VEK_DECLARE_MORPH3X3_MULTI
