// The SSE2 row kernels of the m7 build: a scalar lead-in aligns the destination, vector steps of two
// column-vector pairs follow, and a scalar loop finishes the row. Long 32f rows stream their vector stores.
#include "core/variant.h"
#include "morph3x3/morph3x3_vec.h"

#include "morph3x3/morph3x3.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

VEK_NS_BEGIN
namespace {
using namespace morph;

// 32f rows: outputs before the destination reaches a 16-byte boundary, when it is on its element alignment.
inline ptrdiff_t leadIn32f(const void* d) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d);
    return (a & 3u) ? 0 : static_cast<ptrdiff_t>(((16 - (a & 15u)) & 15u) / 4);
}

inline bool streams32f(const void* d, int width) {
    return width >= 13 && (reinterpret_cast<uintptr_t>(d) & 3u) == 0 && width - leadIn32f(d) > 512;
}

// Aligned source loads need a 16-byte step and the top row's column x+V on a boundary.
inline bool alignedLoads(const Rows& r, int srcStep, ptrdiff_t at) {
    return (srcStep & 15) == 0 && aligned16(r.top + at);
}

template <class T, class Op, Col First, Col Later, Out O, Store S>
inline ptrdiff_t steps(const Rows& r, int srcStep, char* d, ptrdiff_t x, ptrdiff_t n, ptrdiff_t more) {
    constexpr ptrdiff_t V = MorphLanes<T>::V;
    if (alignedLoads(r, srcStep, (x + V) * static_cast<ptrdiff_t>(sizeof(T))))
        return vectorSteps<T, Op, 1, First, Later, false, true, O, S>(r, d, x, n, more, PutVec<T, S>());
    return vectorSteps<T, Op, 1, First, Later, false, false, O, S>(r, d, x, n, more, PutVec<T, S>());
}

// 8u: rows of 61 or more outputs; up to 15 lead-in outputs leave at least 46, what the first step reads.
template <class Op> void row8u(const Vek8u* origin, int srcStep, Vek8u* dst, int width) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    ptrdiff_t x = 0;
    if (width >= 61) {
        const ptrdiff_t lead = static_cast<ptrdiff_t>((16 - (reinterpret_cast<uintptr_t>(d) & 15u)) & 15u);
        scalarRun<Vek8u, Op>(r, d, 0, lead);
        x = steps<Vek8u, Op, Col::TMB, Col::TMB, Out::LCR, Store::Aligned>(r, srcStep, d, lead, width - lead,
                                                                           48);
    }
    scalarRun<Vek8u, Op>(r, d, x, width);
}

// 16u: the lead-in runs at every width (an odd destination never aligns, so its whole row is scalar); the
// vector path needs 24 outputs after it.
template <class Op> void row16u(const Vek16u* origin, int srcStep, Vek16u* dst, int width) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    ptrdiff_t lead = 0;
    while (lead < width && !aligned16(d + 2 * lead))
        ++lead;
    scalarRun<Vek16u, Op>(r, d, 0, lead);
    ptrdiff_t x = lead;
    if (width - lead >= 24)
        x = steps<Vek16u, Op, Col::TMB, Col::TMB, Out::LCR, Store::Aligned>(r, srcStep, d, lead, width - lead,
                                                                            23);
    scalarRun<Vek16u, Op>(r, d, x, width);
}

// 32f: rows of 13 or more. The first column vector is op(op(top, middle), bottom), later ones
// op(op(middle, top), bottom), and outputs op(op(right, left), centre): the vector path's NaN comes from the
// bottom pixel of the centre column, the scalar loop's from that of the right column.
template <class Op> void row32f(const Vek32f* origin, int srcStep, Vek32f* dst, int width) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    ptrdiff_t x = 0;
    if (width >= 13) {
        const ptrdiff_t lead = leadIn32f(d), n = width - lead;
        scalarRun<Vek32f, Op>(r, d, 0, lead);
        if (reinterpret_cast<uintptr_t>(d) & 3u)
            x = steps<Vek32f, Op, Col::TMB, Col::MTB, Out::RLC, Store::Unaligned>(r, srcStep, d, 0, n, 16);
        else if (streams32f(d, width))
            x = steps<Vek32f, Op, Col::TMB, Col::MTB, Out::RLC, Store::Streaming>(r, srcStep, d, lead, n, 16);
        else
            x = steps<Vek32f, Op, Col::TMB, Col::MTB, Out::RLC, Store::Aligned>(r, srcStep, d, lead, n, 16);
    }
    scalarRun<Vek32f, Op>(r, d, x, width);
}

template <class T, class Op> void rowM7(const T* origin, int srcStep, T* dst, int width) {
    if constexpr (std::is_same_v<T, Vek8u>)
        row8u<Op>(origin, srcStep, dst, width);
    else if constexpr (std::is_same_v<T, Vek16u>)
        row16u<Op>(origin, srcStep, dst, width);
    else
        row32f<Op>(origin, srcStep, dst, width);
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_OP_Erode MinOp
#define VEK_OP_Dilate MaxOp
#define VEK_DEFINE_M7(v, op, t, T)                                                                           \
    void VEK_V(op##3x3_##t##_C1S)(const T* pOrigin, int srcStep, T* pDst, int width) {                       \
        rowM7<T, VEK_OP_##op>(pOrigin, srcStep, pDst, width);                                                \
    }

extern "C" {

int VEK_V(ownMorph3x3Streams_32f)(const Vek32f* pDst, int width) {
    return streams32f(pDst, width) ? 1 : 0;
}

VEK_MORPH3X3_C1(VEK_DEFINE_M7, VEK_VARIANT)
}
