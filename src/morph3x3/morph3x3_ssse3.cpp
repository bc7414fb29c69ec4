// The SSSE3 one-channel row kernels of the u8 and y8 builds (the same code in both, no SSE4.1): no lead-in;
// a row whose window origin, step and destination are all 16-byte aligned takes aligned loads and stores,
// any other row unaligned ones; neighbours come from PALIGNR of two column vectors.
#include "core/variant.h"
#include "morph3x3/morph3x3_vec.h"

#include "morph3x3/morph3x3.h"

#include <cstddef>
#include <cstdint>

VEK_NS_BEGIN
namespace {
using namespace morph;

// Vector thresholds: 8u 48 (a step reads 46 columns past x, then every further step too), 16u 23, 32f 12.
template <class T> constexpr ptrdiff_t kThreshold = sizeof(T) == 1 ? 48 : sizeof(T) == 2 ? 23 : 12;

// 32f: the aligned path forms columns op(op(top, middle), bottom), the unaligned one
// op(op(bottom, top), middle); both form outputs op(op(left, centre), right).
template <class T, class Op> void row(const T* origin, int srcStep, T* dst, int width) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    ptrdiff_t x = 0;
    constexpr ptrdiff_t more = kThreshold<T>;
    if (width >= more) {
        if (aligned16(origin) && (srcStep & 15) == 0 && aligned16(d))
            x = vectorSteps<T, Op, 1, Col::TMB, Col::TMB, true, true, Out::LCR, Store::Aligned>(
                r, d, 0, width, more, PutVec<T, Store::Aligned>());
        else
            x = vectorSteps<T, Op, 1, Col::BTM, Col::BTM, false, false, Out::LCR, Store::Unaligned>(
                r, d, 0, width, more, PutVec<T, Store::Unaligned>());
    }
    scalarRun<T, Op>(r, d, x, width);
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_OP_Erode MinOp
#define VEK_OP_Dilate MaxOp
#define VEK_DEFINE_U8(v, op, t, T)                                                                           \
    void VEK_V(op##3x3_##t##_C1S_U8)(const T* pOrigin, int srcStep, T* pDst, int width) {                    \
        row<T, VEK_OP_##op>(pOrigin, srcStep, pDst, width);                                                  \
    }

extern "C" {
VEK_MORPH3X3_C1(VEK_DEFINE_U8, VEK_VARIANT)
}
