// Multi-channel and cross-shaped median kernels for 16u images, and their second formulations.
#include "pimedian/median_mc_kernels.h"

VEK_MEDIAN_MC_LIST(VEK_MEDIAN_MC_DEFINE, VEK_VARIANT, 16u, Vek16u, median::Order16u)

#if VEK_LEVEL >= 2
VEK_MEDIAN_MC_DEFINE(VEK_VARIANT, ownvekiFilterMedian_16u_C3R_3x3_prev, Vek16u,
                     median::Engine<median::Order16u, 3, false, median::Square<3>, false>)
#elif VEK_LEVEL == 1
VEK_MEDIAN_MC_DEFINE(VEK_VARIANT, ownvekiFilterMedianCross_16u_C1R_5x5_prev, Vek16u,
                     median::Engine<median::Order16u, 1, false, median::Cross<5>>)
#endif
