// Stand-ins for the linear and cubic warp kernels, which have sources of their own to come: they fill the
// table's linear and cubic slots and write nothing. Delete this file when those kernels land.
#include "core/variant.h"

#include "geometry/warp.h"

#define VEK_WARP_STANDIN(v, K, W, T, L)                                                                      \
    void VEK_V(ownpi_WarpAffine_##K##_##T##_##L)(const void*, void*, int, int, int, int, const VekSpan*,     \
                                                 const double*, int, int, void*) {}

extern "C" {
VEK_WARP_KERNELS_OF(VEK_WARP_STANDIN, VEK_VARIANT, L)
VEK_WARP_KERNELS_OF(VEK_WARP_STANDIN, VEK_VARIANT, C)
}
