// Multiplication of 8u, 16s and 32f images. The mx entries run scalar loops on the caller's thread; the
// SIMD entries run one row kernel per row, in an OpenMP region split by the static schedule for the
// classes that open one.
#include "core/variant.h"

#include "core/core.h"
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

template <class T> inline T* rowAt(T* p, int step, int r) {
    using B = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<B*>(p) + static_cast<ptrdiff_t>(r) * step);
}

inline VekStatus checkArgs(const void* a, const void* b, const void* d, VekImageSize roi) {
    if (!a || !b || !d) return vekStsNullPtrErr;
    if (roi.height <= 0 || roi.width <= 0) return vekStsSizeErr;
    return vekStsNoErr;
}

// Calls row(r) for every row: serially, or in a region of the thread setting's size where each thread
// takes the contiguous block of rows the static schedule gives it.
template <class Row> inline void forRows(int height, bool parallel, Row row) {
    if (!parallel) {
        for (int r = 0; r < height; ++r)
            row(r);
        return;
    }
    const int n = ownGetNumThreads();
#pragma omp parallel for schedule(static) num_threads(n)
    for (int r = 0; r < height; ++r)
        row(r);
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

#if VEK_LEVEL == 0
// One 32f row: a scalar lead-in to a 16-byte aligned destination (only when it is 4-byte aligned), groups
// of 8 with aligned stores, a scalar tail. The second factor is the destination operand, so its payload
// survives when both are NaN.
inline void mul32fRow(const float* a, const float* b, float* d, int len) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(d);
    int i = 0;
    if (addr % 4 == 0) {
        const int k = static_cast<int>(((16 - addr % 16) % 16) / 4);
        if (k + 8 <= len) {
            for (; i < k; ++i)
                storeElem(d + i, mulKeepFirst(loadElem(b + i), loadElem(a + i)));
            for (; i + 8 <= len; i += 8) {
                _mm_store_ps(d + i, mulKeepFirst(_mm_loadu_ps(b + i), _mm_loadu_ps(a + i)));
                _mm_store_ps(d + i + 4, mulKeepFirst(_mm_loadu_ps(b + i + 4), _mm_loadu_ps(a + i + 4)));
            }
        }
    }
    for (; i < len; ++i)
        storeElem(d + i, mulKeepFirst(loadElem(b + i), loadElem(a + i)));
}
#endif

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

VekStatus VEK_V(vekiMul_8u_C1RSfs)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                   Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    if (VekStatus st = checkArgs(pSrc1, pSrc2, pDst, roiSize)) return st;
    const int s = scaleFactor;
    if (s > 16) return VEK_V(vekiSet_8u_C1R)(0, pDst, dstStep, roiSize);
#if VEK_LEVEL == 0
    auto rows = [&](auto f) { scalarRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, f); };
    if (s >= 2)
        rows([s](int a, int b) { return mul8uPos(a, b, s); });
    else if (s == 1)
        rows(mul8u1);
    else if (s == 0)
        rows(mul8u);
    else if (s >= -7)
        rows([s](int a, int b) { return mul8uNeg(a, b, -s); });
    else
        rows(mul8uBound);
#else
    const int w = roiSize.width;
    // Summed in 64 bits: width + height can pass INT_MAX.
    const bool big128 = static_cast<int64_t>(w) + roiSize.height >= 128;
    const bool big256 = static_cast<int64_t>(w) + roiSize.height >= 256;
    auto rows = [&](bool parallel, auto kernel) {
        forRows(roiSize.height, parallel, [&](int r) {
            kernel(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
        });
    };
    if (s >= 2)
        rows(big256, [s](const Vek8u* a, const Vek8u* b, Vek8u* d, int n) {
            VEK_V(ownsMul_8u_PosSfs)(a, b, d, n, s);
        });
    else if (s == 1)
        rows(big128, VEK_V(ownsMul_8u_1Sfs));
    else if (s == 0)
        rows(true, VEK_V(ownsMul_8u));
    else if (s >= -7)
        rows(true, [s](const Vek8u* a, const Vek8u* b, Vek8u* d, int n) {
            VEK_V(ownsMul_8u_NegSfs)(a, b, d, n, -s);
        });
    else
        rows(true, VEK_V(ownsMul_8u_Bound));
#endif
    return vekStsNoErr;
}

VekStatus VEK_V(vekiMul_16s_C1RSfs)(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                    Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    if (VekStatus st = checkArgs(pSrc1, pSrc2, pDst, roiSize)) return st;
    const int s = scaleFactor;
    if (s > 30) return VEK_V(vekiSet_16s_C1R)(0, pDst, dstStep, roiSize);
#if VEK_LEVEL == 0
    auto rows = [&](auto f) { scalarRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, f); };
    if (s >= 2)
        rows([s](int a, int b) { return mul16sPos(a, b, s); });
    else if (s == 1)
        rows(mul16s1);
    else if (s == 0)
        rows(mul16s);
    else if (s >= -14)
        rows([s](int a, int b) { return mul16sNeg(a, b, -s); });
    else
        rows(mul16sBound);
#else
    const int w = roiSize.width;
    const bool big128 = static_cast<int64_t>(w) + roiSize.height >= 128;
    auto rows = [&](bool parallel, auto kernel) {
        forRows(roiSize.height, parallel, [&](int r) {
            kernel(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
        });
    };
    if (s >= 2)
        rows(big128, [s](const Vek16s* a, const Vek16s* b, Vek16s* d, int n) {
            VEK_V(ownsMul_16s_PosSfs)(a, b, d, n, s);
        });
    else if (s == 1)
        rows(big128, VEK_V(ownsMul_16s_1Sfs));
    else if (s == 0)
        rows(true, VEK_V(ownsMul_16s));
    else if (s >= -14)
        rows(true, [s](const Vek16s* a, const Vek16s* b, Vek16s* d, int n) {
            VEK_V(ownsMul_16s_NegSfs)(a, b, d, n, -s);
        });
    else
        rows(true, VEK_V(ownsMul_16s_Bound));
#endif
    return vekStsNoErr;
}

VekStatus VEK_V(vekiMul_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                 Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    if (VekStatus st = checkArgs(pSrc1, pSrc2, pDst, roiSize)) return st;
    const int w = roiSize.width;
#if VEK_LEVEL == 0
    for (int r = 0; r < roiSize.height; ++r)
        mul32fRow(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
#else
    forRows(roiSize.height, true, [&](int r) {
        VEK_V(ownsMul_32f)(rowAt(pSrc1, src1Step, r), rowAt(pSrc2, src2Step, r), rowAt(pDst, dstStep, r), w);
    });
#endif
    return vekStsNoErr;
}
}
