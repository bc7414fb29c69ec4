// The 16u one-channel vector median kernels: the shared shapes through the 0x8000 bias.
#include "pimedian/median.h"
#include "pimedian/median_vec_shapes.h"

VEK_MEDIAN_VEC_ENTRIES(Order16u, Vek16u, 16u)
