// Multiplication of 8u, 16s and 32f images. The mx entries run scalar loops on the caller's thread; the
// SIMD entries run one row kernel per row, in row bands for the classes that open them.
#include "core/variant.h"

#include "core/bands.h"
#include "core/core.h"
#include "core/rows.h"
#include "core/simd.h"
#include "pimul/mulformula.h"
#include "pimul/pimul.h"
#include "support/copyset.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>

VEK_NS_BEGIN
namespace {

using namespace mul;

inline VekStatus checkArgs(const void* a, const void* b, const void* d, VekImageSize roi) {
    if (!a || !b || !d) return vekStsNullPtrErr;
    if (roi.height <= 0 || roi.width <= 0) return vekStsSizeErr;
    return vekStsNoErr;
}

// From this many pixels the bands pay for their threads (handing a band to another thread costs a few
// microseconds; a 64 x 64 product takes about two).
constexpr int64_t kBandPixels = 65536;

// Calls row(r) for every row: serially, or in the thread setting's count of contiguous row bands (the
// first height % n bands one row more) where the class opens them and the image is large enough.
template <class Row> inline void forRows(int width, int height, bool parallel, Row row) {
    parallel = parallel && static_cast<int64_t>(width) * height >= kBandPixels;
    forBands(height, ownGetNumThreads(), parallel, BandPolicy::RemainderFirst, [&](Band b, int, int) {
        for (int r = b.first; r < b.first + b.rows; ++r)
            row(r);
    });
}

template <class T, class F>
inline void scalarRows(const T* s1, int st1, const T* s2, int st2, T* d, int dst, VekImageSize roi, F f) {
    for (int r = 0; r < roi.height; ++r) {
        const T* a = rowAt(s1, st1, r);
        const T* b = rowAt(s2, st2, r);
        T* o = rowAt(d, dst, r);
        for (int x = 0; x < roi.width; ++x)
            storeElem(o + x, static_cast<T>(f(loadElem(a + x), loadElem(b + x))));
    }
}

// The scale classes of one integer type: the scale factor above which the output is zero, the lowest
// factor of the shifting class (below it the bound class), the per-pixel formulas of the mx build, the
// SIMD kernels, and the width + height from which the classes s >= 2 and s == 1 open a region (the
// others always do).
template <class T> struct MulTraits;
template <> struct MulTraits<Vek8u> {
    static constexpr int zeroAbove = 16, lowestNeg = -7;
    static constexpr int64_t posRegion = 256, oneRegion = 128;
    static VekStatus fillZero(Vek8u* d, int step, VekImageSize roi) {
        return VEK_V(vekiSet_8u_C1R)(0, d, step, roi);
    }
    static Vek8u pos(int a, int b, int s) { return mul8uPos(a, b, s); }
    static Vek8u one(int a, int b) { return mul8u1(a, b); }
    static Vek8u zero(int a, int b) { return mul8u(a, b); }
    static Vek8u neg(int a, int b, int n) { return mul8uNeg(a, b, n); }
    static Vek8u bound(int a, int b) { return mul8uBound(a, b); }
#if VEK_LEVEL >= 1
    static void kPos(const Vek8u* a, const Vek8u* b, Vek8u* d, int n, int s) {
        VEK_V(ownsMul_8u_PosSfs)(a, b, d, n, s);
    }
    static void kOne(const Vek8u* a, const Vek8u* b, Vek8u* d, int n) {
        VEK_V(ownsMul_8u_1Sfs)(a, b, d, n);
    }
    static void kZero(const Vek8u* a, const Vek8u* b, Vek8u* d, int n) {
        VEK_V(ownsMul_8u)(a, b, d, n);
    }
    static void kNeg(const Vek8u* a, const Vek8u* b, Vek8u* d, int n, int s) {
        VEK_V(ownsMul_8u_NegSfs)(a, b, d, n, s);
    }
    static void kBound(const Vek8u* a, const Vek8u* b, Vek8u* d, int n) {
        VEK_V(ownsMul_8u_Bound)(a, b, d, n);
    }
#endif
};
template <> struct MulTraits<Vek16s> {
    static constexpr int zeroAbove = 30, lowestNeg = -14;
    static constexpr int64_t posRegion = 128, oneRegion = 128;
    static VekStatus fillZero(Vek16s* d, int step, VekImageSize roi) {
        return VEK_V(vekiSet_16s_C1R)(0, d, step, roi);
    }
    static Vek16s pos(int a, int b, int s) { return mul16sPos(a, b, s); }
    static Vek16s one(int a, int b) { return mul16s1(a, b); }
    static Vek16s zero(int a, int b) { return mul16s(a, b); }
    static Vek16s neg(int a, int b, int n) { return mul16sNeg(a, b, n); }
    static Vek16s bound(int a, int b) { return mul16sBound(a, b); }
#if VEK_LEVEL >= 1
    static void kPos(const Vek16s* a, const Vek16s* b, Vek16s* d, int n, int s) {
        VEK_V(ownsMul_16s_PosSfs)(a, b, d, n, s);
    }
    static void kOne(const Vek16s* a, const Vek16s* b, Vek16s* d, int n) {
        VEK_V(ownsMul_16s_1Sfs)(a, b, d, n);
    }
    static void kZero(const Vek16s* a, const Vek16s* b, Vek16s* d, int n) {
        VEK_V(ownsMul_16s)(a, b, d, n);
    }
    static void kNeg(const Vek16s* a, const Vek16s* b, Vek16s* d, int n, int s) {
        VEK_V(ownsMul_16s_NegSfs)(a, b, d, n, s);
    }
    static void kBound(const Vek16s* a, const Vek16s* b, Vek16s* d, int n) {
        VEK_V(ownsMul_16s_Bound)(a, b, d, n);
    }
#endif
};

// The scaled multiplication of 8u and 16s images: the checks, the zero fill above the range, then one
// class for the whole image, by the mx formulas or the SIMD row kernels.
template <class T>
VekStatus mulEntry(const T* pSrc1, int src1Step, const T* pSrc2, int src2Step, T* pDst, int dstStep,
                   VekImageSize roi, int s) {
    using Tr = MulTraits<T>;
    if (VekStatus st = checkArgs(pSrc1, pSrc2, pDst, roi)) return st;
    if (s > Tr::zeroAbove) return Tr::fillZero(pDst, dstStep, roi);
#if VEK_LEVEL == 0
    auto rows = [&](auto f) { scalarRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roi, f); };
    if (s >= 2)
        rows([s](int a, int b) { return Tr::pos(a, b, s); });
    else if (s == 1)
        rows(Tr::one);
    else if (s == 0)
        rows(Tr::zero);
    else if (s >= Tr::lowestNeg)
        rows([s](int a, int b) { return Tr::neg(a, b, -s); });
    else
        rows(Tr::bound);
#else
    const int w = roi.width;
    // Summed in 64 bits: width + height can pass INT_MAX.
    const int64_t extent = static_cast<int64_t>(w) + roi.height;
    auto rows = [&](bool parallel, auto kernel) {
        forRows(w, roi.height, parallel, [&](int r) {
            kernel(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
        });
    };
    if (s >= 2)
        rows(extent >= Tr::posRegion, [s](const T* a, const T* b, T* d, int n) { Tr::kPos(a, b, d, n, s); });
    else if (s == 1)
        rows(extent >= Tr::oneRegion, Tr::kOne);
    else if (s == 0)
        rows(true, Tr::kZero);
    else if (s >= Tr::lowestNeg)
        rows(true, [s](const T* a, const T* b, T* d, int n) { Tr::kNeg(a, b, d, n, -s); });
    else
        rows(true, Tr::kBound);
#endif
    return vekStsNoErr;
}

#if VEK_LEVEL == 0
// The second factor is the destination operand of the product, so its payload survives when both are NaN.
inline void mul32fRow(const float* a, const float* b, float* d, int len) {
    binaryRow<2>(
        b, a, d, len, [](__m128 x, __m128 y, auto) { return mulKeepFirst(x, y); },
        [](float x, float y) { return mulKeepFirst(x, y); });
}
#endif

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

VekStatus VEK_V(vekiMul_8u_C1RSfs)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                   Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    return mulEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}

VekStatus VEK_V(vekiMul_16s_C1RSfs)(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                    Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    return mulEntry(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}

VekStatus VEK_V(vekiMul_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                 Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    if (VekStatus st = checkArgs(pSrc1, pSrc2, pDst, roiSize)) return st;
    const int w = roiSize.width;
#if VEK_LEVEL == 0
    for (int r = 0; r < roiSize.height; ++r)
        mul32fRow(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
#else
    forRows(w, roiSize.height, true, [&](int r) {
        VEK_V(ownsMul_32f)(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
    });
#endif
    return vekStsNoErr;
}
}
