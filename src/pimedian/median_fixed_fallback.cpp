// Stand-ins for the SIMD builds' fixed-shape median kernels: each name runs the exact scalar kernel of its
// shape (steps in bytes, as the vector kernels take them), so the routers work before the vector kernels
// exist. When a vector kernel lands, delete its line here; when all have, delete this file and its line
// in CMakeLists.txt.
#include "pimedian/median_entry.h"

#define VEK_MEDIAN_STANDIN(name, T, call)                                                                    \
    extern "C" void VEK_V(name)(const T* s, int ss, T* d, int ds, int w, int h) {                            \
        using namespace vek::VEK_VARIANT::median;                                                            \
        call;                                                                                                \
    }

VEK_MEDIAN_STANDIN(ownvekiFilterMedian_8u_C1R_3x3, Vek8u, median3x3(s, ss, d, ds, w, h))
VEK_MEDIAN_STANDIN(ownvekiFilterMedian_16s_C1R_3x3, Vek16s, median3x3(s, ss, d, ds, w, h))
VEK_MEDIAN_STANDIN(ownvekiFilterMedian_16u_C1R_3x3, Vek16u, median3x3(s, ss, d, ds, w, h))
VEK_MEDIAN_STANDIN(ownvekiFilterMedian_8u_C1R_5x5, Vek8u, squareScalar(s, ss, d, ds, w, h, 55))
VEK_MEDIAN_STANDIN(ownvekiFilterMedian_16s_C1R_5x5, Vek16s, median5x5(s, ss, d, ds, w, h))
VEK_MEDIAN_STANDIN(ownvekiFilterMedian_16u_C1R_5x5, Vek16u, median5x5(s, ss, d, ds, w, h))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianHoriz_8u_C1R_3x1, Vek8u,
                   (medianLine<Vek8u, 3, true>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianHoriz_16s_C1R_3x1, Vek16s,
                   (medianLine<Vek16s, 3, true>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianHoriz_16u_C1R_3x1, Vek16u,
                   (medianLine<Vek16u, 3, true>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianHoriz_8u_C1R_5x1, Vek8u,
                   (medianLine<Vek8u, 5, true>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianHoriz_16s_C1R_5x1, Vek16s,
                   (medianLine<Vek16s, 5, true>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianHoriz_16u_C1R_5x1, Vek16u,
                   (medianLine<Vek16u, 5, true>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianVert_8u_1x3, Vek8u, (medianLine<Vek8u, 3, false>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianVert_16s_1x3, Vek16s,
                   (medianLine<Vek16s, 3, false>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianVert_16u_1x3, Vek16u,
                   (medianLine<Vek16u, 3, false>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianVert_8u_1x5, Vek8u, (medianLine<Vek8u, 5, false>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianVert_16s_1x5, Vek16s,
                   (medianLine<Vek16s, 5, false>(s, ss, d, ds, w, h)))
VEK_MEDIAN_STANDIN(ownvekiFilterMedianVert_16u_1x5, Vek16u,
                   (medianLine<Vek16u, 5, false>(s, ss, d, ds, w, h)))
