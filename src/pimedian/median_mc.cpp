// Multi-channel and cross-shaped median kernels for 8u and 16s images.
#include "pimedian/median_mc_kernels.h"

VEK_MEDIAN_MC_LIST(VEK_MEDIAN_MC_DEFINE, VEK_VARIANT, 8u, Vek8u, median::Order8u)
VEK_MEDIAN_MC_LIST(VEK_MEDIAN_MC_DEFINE, VEK_VARIANT, 16s, Vek16s, median::Order16s)
