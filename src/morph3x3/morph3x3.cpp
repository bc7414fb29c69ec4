// 3x3 erosion and dilation: the drivers with their check order, the row loops, the scalar row kernel of mx
// and the u8/y8 entries that forward to the SSSE3 kernels. Only the row kernel differs between builds.
#include "core/elem.h"
#include "core/rows.h"
#include "core/split.h"
#include "core/variant.h"
#include "extrema/extrema_ops.h"

#include "core/dispatch.h"
#include "morph3x3/morph3x3.h"

#include <cstddef>
#include <cstdint>

VEK_NS_BEGIN
namespace {

template <class T> using RowKernel = void (*)(const T*, int, T*, int);
template <class T> using RowLoop = void (*)(const T*, int, T*, int, int, int);

// Row y reads source rows y-1 .. y+1: the window origin and the destination move by their steps, in
// pointer width, so no row address is ever formed in 32 bits.
template <class T>
inline void rowLoop(RowKernel<T> kernel, const T* origin, int srcStep, T* dst, int dstStep, int width,
                    int height) {
    for (int y = 0; y < height; ++y) {
        kernel(origin, srcStep, dst, width);
        origin = byteOffset(origin, srcStep);
        dst = byteOffset(dst, dstStep);
    }
}

// Output pixels from which the rows are cut into parts on the threads: the kernels are bound by memory
// (8u about 0.1 ns per pixel, 32f about 0.5), and a claimed part costs a few microseconds, so from 1
// Mpixel on the parts pay even for 8u; smaller frames stay on the caller's thread.
constexpr int64_t kSplitPixels = 1048576;

// Steps are tested before the sizes; a row too short for its pixels (with the frame, for the source) is a
// stride error. Row lengths are formed in 64 bits, so no width overflows into a passing comparison.
template <class T>
inline VekStatus driver(RowLoop<T> loop, const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi) {
    if (!pSrc || !pDst) return vekStsNullPtrErr;
    if (srcStep <= 0 || dstStep <= 0) return vekStsStepErr;
    if (roi.width <= 0 || roi.height <= 0) return vekStsSizeErr;
    constexpr int64_t es = sizeof(T);
    if (srcStep < (static_cast<int64_t>(roi.width) + 2) * es ||
        dstStep < static_cast<int64_t>(roi.width) * es)
        return vekStsStrideErr;
    const T* origin = byteOffset(pSrc, -static_cast<ptrdiff_t>(srcStep) - static_cast<ptrdiff_t>(es));
    // Every row is computed from its own window, so row parts give the row loop's bytes.
    const int parts =
        split::partsFor(roi.height, 1, static_cast<int64_t>(roi.width) * roi.height, kSplitPixels);
    split::forEvenParts(roi.height, 1, parts, [&](int first, int rows, int) {
        loop(byteOffset(origin, static_cast<ptrdiff_t>(first) * srcStep), srcStep,
             byteOffset(pDst, static_cast<ptrdiff_t>(first) * dstStep), dstStep, roi.width, rows);
    });
    return vekStsNoErr;
}

#if VEK_LEVEL == 0
// Scalar row: the column extrema of the window sit in a ring of three slots, column j in slot j mod 3, so
// each output costs one new column. Columns are (top against middle) against bottom; outputs take the
// slots in slot order, not column order, which decides the 32f winner of ties and NaN.
template <class Op, class T> void scalarRow(const T* origin, int srcStep, T* dst, int width) {
    const char* top = reinterpret_cast<const char*>(origin);
    const char* mid = rowAt(top, srcStep, 1);
    const char* bot = rowAt(top, srcStep, 2);
    auto column = [&](ptrdiff_t j) {
        const ptrdiff_t at = j * static_cast<ptrdiff_t>(sizeof(T));
        return Op::orB(Op::orB(loadElem(reinterpret_cast<const T*>(top + at)),
                               loadElem(reinterpret_cast<const T*>(mid + at))),
                       loadElem(reinterpret_cast<const T*>(bot + at)));
    };
    T slot[3] = {column(0), column(1), column(2)};
    storeElem(dst, Op::orB(Op::orB(slot[0], slot[1]), slot[2]));
    int s = 0; // slot of column x+2 for the next output: (x+2) mod 3
    for (ptrdiff_t x = 1; x < width; ++x) {
        slot[s] = column(x + 2);
        s = s == 2 ? 0 : s + 1;
        storeElem(byteOffset(dst, x * static_cast<ptrdiff_t>(sizeof(T))),
                  Op::orB(Op::orB(slot[0], slot[1]), slot[2]));
    }
}
#endif

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_OP_Erode MinOp
#define VEK_OP_Dilate MaxOp

#if VEK_LEVEL == 0
#define VEK_DEFINE_ROW_KERNEL(op, t, T)                                                                      \
    void VEK_V(op##3x3_##t##_C1S)(const T* pOrigin, int srcStep, T* pDst, int width) {                       \
        scalarRow<VEK_OP_##op>(pOrigin, srcStep, pDst, width);                                               \
    }
#elif VEK_LEVEL >= 2
#define VEK_DEFINE_ROW_KERNEL(op, t, T)                                                                      \
    void VEK_V(op##3x3_##t##_C1S)(const T* pOrigin, int srcStep, T* pDst, int width) {                       \
        VEK_V(op##3x3_##t##_C1S_U8)(pOrigin, srcStep, pDst, width);                                          \
    }
#else
#define VEK_DEFINE_ROW_KERNEL(op, t, T) // m7: morph3x3_sse2.cpp
#endif

#define VEK_DEFINE_MORPH3X3(v, op, t, T)                                                                     \
    VEK_DEFINE_ROW_KERNEL(op, t, T)                                                                          \
    void VEK_V(op##3x3_##t##_C1)(const T* pOrigin, int srcStep, T* pDst, int dstStep, int width,             \
                                 int height) {                                                               \
        rowLoop<T>(VEK_V(op##3x3_##t##_C1S), pOrigin, srcStep, pDst, dstStep, width, height);                \
    }                                                                                                        \
    VekStatus VEK_V(veki##op##3x3_##t##_C1R)(const T* pSrc, int srcStep, T* pDst, int dstStep,               \
                                             VekImageSize roiSize) {                                         \
        return driver<T>(VEK_V(op##3x3_##t##_C1), pSrc, srcStep, pDst, dstStep, roiSize);                    \
    }

extern "C" {
VEK_MORPH3X3_C1(VEK_DEFINE_MORPH3X3, VEK_VARIANT)
}
