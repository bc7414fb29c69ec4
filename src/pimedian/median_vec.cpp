// The 8u and 16s one-channel vector median kernels.
#include "pimedian/median.h"
#include "pimedian/median_vec_shapes.h"

VEK_MEDIAN_VEC_ENTRIES(Order8u, Vek8u, 8u)
VEK_MEDIAN_VEC_ENTRIES(Order16s, Vek16s, 16s)
