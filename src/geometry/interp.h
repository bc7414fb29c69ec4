// The cubic interpolation of the warps: the point routines of the baseline build, the row routines and
// their Q14 table of the SIMD builds.
#pragma once

#include "core/internal.h"

#include <cstddef>

// Entries of the Q14 cubic weight table: entry i holds the weights of window columns 0 and 1 at d = i/512.
#define VEK_CUBTAB_ENTRIES 1537

// Baseline build: one destination pixel per call, in double precision. tx and ty are relative to window
// column 1 and row 1; pWin addresses channel 0 of the window's top-left pixel.
#define VEK_DECLARE_CUBIC_POINT(v, T, t)                                                                     \
    VEK_INTERNAL void v##_ownpi_dInterPoint_C_Pixel_##t(const T* pWin, int srcStep, int pixelStride,         \
                                                        T* pDstPixel, int channels, float tx, float ty);     \
    VEK_INTERNAL void v##_ownpi_dInterPoint_C_Plane_##t(const T* const* ppSrcPlanes, int srcStep,            \
                                                        ptrdiff_t winOffset, T* const* ppDstPlanes,          \
                                                        int dstColumn, int planes, float tx, float ty);
#define VEK_DECLARE_CUBIC_POINTS(v)                                                                          \
    VEK_DECLARE_CUBIC_POINT(v, Vek8u, 8u)                                                                    \
    VEK_DECLARE_CUBIC_POINT(v, Vek16u, 16u)                                                                  \
    VEK_DECLARE_CUBIC_POINT(v, Vek32f, 32f)
VEK_DECLARE_CUBIC_POINTS(mx)
#undef VEK_DECLARE_CUBIC_POINTS
#undef VEK_DECLARE_CUBIC_POINT

// SIMD builds: one row of single-precision points per call; a point outside [xLow, xHigh] x [yLow, yHigh]
// leaves its destination pixel untouched.
#define VEK_CUBIC_ROW_PARAMS(S, D)                                                                           \
    S pSrc, int srcStep, D pDst, const float *pX, const float *pY, int len, int xLow, int yLow, int xHigh,   \
        int yHigh, int srcMaxX, int srcMaxY
#define VEK_DECLARE_CUBIC_ROWS(v)                                                                            \
    VEK_INTERNAL const Vek16s* const v##_ownpi_iCubTab;                                                      \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_8u_C1(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*));        \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_8u_C3(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*));        \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_8u_C4(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*));        \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_8u_AC4(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*));       \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_8u_P3(                                                    \
        VEK_CUBIC_ROW_PARAMS(const Vek8u* const*, Vek8u* const*));                                           \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_8u_P4(                                                    \
        VEK_CUBIC_ROW_PARAMS(const Vek8u* const*, Vek8u* const*));                                           \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_16u_C(VEK_CUBIC_ROW_PARAMS(const Vek16u*, Vek16u*),       \
                                                         int pixelStride, int channels);                     \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_32f_C(VEK_CUBIC_ROW_PARAMS(const Vek32f*, Vek32f*),       \
                                                         int pixelStride, int channels);                     \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_16u_P(                                                    \
        VEK_CUBIC_ROW_PARAMS(const Vek16u* const*, Vek16u* const*), int planes);                             \
    VEK_INTERNAL void v##_ownpi_dInterVectorClip_C_32f_P(                                                    \
        VEK_CUBIC_ROW_PARAMS(const Vek32f* const*, Vek32f* const*), int planes);
VEK_FOR_EACH_SIMD_VARIANT(VEK_DECLARE_CUBIC_ROWS)
#undef VEK_DECLARE_CUBIC_ROWS
