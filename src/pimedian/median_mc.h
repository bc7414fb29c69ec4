// The fixed-shape median kernels of the m7, u8 and y8 builds (one, three and four channels, square, line
// and cross masks). Each takes pSrc at the window's centre for the first output, srcStep, pDst, dstStep,
// width in pixels and height (both >= 1), checks nothing and reads only the window parts of its window
// rows, at any srcStep (overlapping rows included). C4 kernels keep the destination's fourth channel; BC4
// kernels filter it.
#pragma once

#include "core/internal.h"

// The kernels of one element type t (C type T, lane order L): X(v, name, T, engine type).
#define VEK_MEDIAN_MC_LIST(X, v, t, T, L)                                                                    \
    X(v, ownvekiFilterMedianVert_##t##_1x3, T, median::Engine<L, 1, false, median::Col<3>>)                  \
    X(v, ownvekiFilterMedianVert_##t##_1x5, T, median::Engine<L, 1, false, median::Col<5>>)                  \
    X(v, ownvekiFilterMedianHoriz_##t##_C1R_3x1, T, median::Engine<L, 1, false, median::Row<3>>)             \
    X(v, ownvekiFilterMedianHoriz_##t##_C1R_5x1, T, median::Engine<L, 1, false, median::Row<5>>)             \
    X(v, ownvekiFilterMedian_##t##_C1R_3x3, T, median::Engine<L, 1, false, median::Square<3>>)               \
    X(v, ownvekiFilterMedian_##t##_C1R_5x5, T, median::Engine<L, 1, false, median::Square<5>>)               \
    X(v, ownvekiFilterMedianVert_##t##_C4R_1x3, T, median::Engine<L, 4, true, median::Col<3>>)               \
    X(v, ownvekiFilterMedianVert_##t##_C4R_1x5, T, median::Engine<L, 4, true, median::Col<5>>)               \
    X(v, ownvekiFilterMedianHoriz_##t##_C3R_3x1, T, median::Engine<L, 3, false, median::Row<3>>)             \
    X(v, ownvekiFilterMedianHoriz_##t##_C4R_3x1, T, median::Engine<L, 4, true, median::Row<3>>)              \
    X(v, ownvekiFilterMedianHoriz_##t##_BC4R_3x1, T, median::Engine<L, 4, false, median::Row<3>>)            \
    X(v, ownvekiFilterMedianHoriz_##t##_C3R_5x1, T, median::Engine<L, 3, false, median::Row<5>>)             \
    X(v, ownvekiFilterMedianHoriz_##t##_C4R_5x1, T, median::Engine<L, 4, true, median::Row<5>>)              \
    X(v, ownvekiFilterMedianHoriz_##t##_BC4R_5x1, T, median::Engine<L, 4, false, median::Row<5>>)            \
    X(v, ownvekiFilterMedian_##t##_C3R_3x3, T, median::Engine<L, 3, false, median::Square<3>>)               \
    X(v, ownvekiFilterMedian_##t##_C4R_3x3, T, median::Engine<L, 4, true, median::Square<3>>)                \
    X(v, ownvekiFilterMedian_##t##_BC4R_3x3, T, median::Engine<L, 4, false, median::Square<3>>)              \
    X(v, ownvekiFilterMedian_##t##_C3R_5x5, T, median::Engine<L, 3, false, median::Square<5>>)               \
    X(v, ownvekiFilterMedian_##t##_C4R_5x5, T, median::Engine<L, 4, true, median::Square<5>>)                \
    X(v, ownvekiFilterMedian_##t##_BC4R_5x5, T, median::Engine<L, 4, false, median::Square<5>>)              \
    X(v, ownvekiFilterMedianCross_##t##_C1R_3x3, T, median::Engine<L, 1, false, median::Cross<3>>)           \
    X(v, ownvekiFilterMedianCross_##t##_C3R_3x3, T, median::Engine<L, 3, false, median::Cross<3>>)           \
    X(v, ownvekiFilterMedianCross_##t##_C4R_3x3, T, median::Engine<L, 4, true, median::Cross<3>>)            \
    X(v, ownvekiFilterMedianCross_##t##_C1R_5x5, T,                                                          \
      median::Engine<L, 1, false, median::Cross<5>, true, VEK_MEDIAN_CROSS5_LOADBIAS_##t>)                   \
    X(v, ownvekiFilterMedianCross_##t##_C3R_5x5, T, median::Engine<L, 3, false, median::Cross<5>>)           \
    X(v, ownvekiFilterMedianCross_##t##_C4R_5x5, T, median::Engine<L, 4, true, median::Cross<5>>)

// The m7 one-channel 16u cross 5x5 kernel flips the assembled vectors; its _prev twin (and the u8 and y8
// kernel) flip each loaded block.
#define VEK_MEDIAN_CROSS5_LOADBIAS_8u true
#define VEK_MEDIAN_CROSS5_LOADBIAS_16s true
#define VEK_MEDIAN_CROSS5_LOADBIAS_16u (VEK_LEVEL != 1)

#define VEK_MEDIAN_MC_DECLARE(v, name, T, ...)                                                               \
    VEK_INTERNAL void v##_##name(const T* pSrc, int srcStep, T* pDst, int dstStep, int width, int height);
#define VEK_MEDIAN_MC_DECLARE_ALL(v)                                                                         \
    VEK_MEDIAN_MC_LIST(VEK_MEDIAN_MC_DECLARE, v, 8u, Vek8u, L)                                               \
    VEK_MEDIAN_MC_LIST(VEK_MEDIAN_MC_DECLARE, v, 16s, Vek16s, L)                                             \
    VEK_MEDIAN_MC_LIST(VEK_MEDIAN_MC_DECLARE, v, 16u, Vek16u, L)
VEK_FOR_EACH_SIMD_VARIANT(VEK_MEDIAN_MC_DECLARE_ALL)
#undef VEK_MEDIAN_MC_DECLARE_ALL

// Second formulations with the same outputs and reads: the shift-and-or 16u C3 3x3 kernel beside the
// byte-align one (u8, y8, a2), and the m7 16u cross 5x5 kernel that flips every loaded block.
VEK_MEDIAN_MC_DECLARE(u8, ownvekiFilterMedian_16u_C3R_3x3_prev, Vek16u)
VEK_MEDIAN_MC_DECLARE(y8, ownvekiFilterMedian_16u_C3R_3x3_prev, Vek16u)
VEK_MEDIAN_MC_DECLARE(a2, ownvekiFilterMedian_16u_C3R_3x3_prev, Vek16u)
VEK_MEDIAN_MC_DECLARE(m7, ownvekiFilterMedianCross_16u_C1R_5x5_prev, Vek16u)
