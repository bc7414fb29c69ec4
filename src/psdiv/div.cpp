// Image and vector division of 8u, 16s and 32f data: argument checks, row loops, the closed rules for
// scale factors beyond the arithmetic, the scalar loops of the mx build and the two-thread split of long
// vectors in the u8 and y8 builds.
#include "core/variant.h"

#include "core/core.h"
#include "psdiv/div_elem.h"
#include "psdiv/psdiv.h"

#include <cstddef>
#include <limits>
#include <omp.h>

VEK_NS_BEGIN

template <class T> inline const T* row(const T* p, int step, int r) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(p) + static_cast<ptrdiff_t>(step) * r);
}
template <class T> inline T* row(T* p, int step, int r) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + static_cast<ptrdiff_t>(step) * r);
}

inline VekStatus checkImage(const void* a, int sa, const void* b, int sb, const void* c, int sc,
                            VekImageSize size) {
    if (!a || !b || !c) return vekStsNullPtrErr;
    if (size.height <= 0 || size.width <= 0) return vekStsSizeErr;
    if (sa <= 0 || sb <= 0 || sc <= 0) return vekStsStepErr;
    return vekStsNoErr;
}

#if VEK_LEVEL >= 2
// Splits one kernel call between at most two threads: thread t takes elements t*chunk .. t*chunk+chunk-1,
// the last thread also the remainder. Each thread's flag joins the result through the reduction, which is
// complete once the region has ended.
template <class T, class K> int splitTwo(K kernel, const T* s1, const T* s2, T* d, int len) {
    const int n = ownGetNumThreads();
    if (n <= 1 || len < n) return kernel(s1, s2, d, len);
    int flag = 0, chunk = 0, rest = 0;
#pragma omp parallel num_threads(n < 2 ? n : 2) reduction(| : flag)
    {
#pragma omp master
        {
            const int team = VEK_V(owncvGetNumThreads)();
            chunk = len / team;
            rest = len - team * chunk;
        }
#pragma omp barrier
        const int t = VEK_V(owncvGetIdThreads)();
        const int team = VEK_V(owncvGetNumThreads)();
        const int count = chunk + (t == team - 1 ? rest : 0);
        const ptrdiff_t at = static_cast<ptrdiff_t>(t) * chunk;
        if (count > 0) flag |= kernel(s1 + at, s2 + at, d + at, count);
    }
    return flag;
}
#endif

VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

#if VEK_LEVEL >= 2
int VEK_V(ownveksDiv_8u_omp)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len, int scaleFactor) {
    return splitTwo([scaleFactor](const Vek8u* a, const Vek8u* b, Vek8u* c,
                                  int n) { return VEK_V(ownveksDiv_8u)(a, b, c, n, scaleFactor); },
                    pSrc1, pSrc2, pDst, len);
}

int VEK_V(ownveksDiv_16s_omp)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,
                              int scaleFactor) {
    return splitTwo([scaleFactor](const Vek16s* a, const Vek16s* b, Vek16s* c,
                                  int n) { return VEK_V(ownveksDiv_16s)(a, b, c, n, scaleFactor); },
                    pSrc1, pSrc2, pDst, len);
}

int VEK_V(ownveksDiv_32f_omp)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
    return splitTwo(
        [](const Vek32f* a, const Vek32f* b, Vek32f* c, int n) { return VEK_V(ownveksDiv_32f)(a, b, c, n); },
        pSrc1, pSrc2, pDst, len);
}
#endif

VekStatus VEK_V(veksDiv_8u_Sfs)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,
                                int scaleFactor) {
    if (!pSrc1 || !pSrc2 || !pDst) return vekStsNullPtrErr;
    if (len <= 0) return vekStsSizeErr;
    int zero = 0;
    if (scaleFactor > 8) {
        // |q| < 1/2 for every non-zero divisor.
        for (int i = 0; i < len; ++i) {
            const Vek8u d = loadElem(pSrc1 + i), n = loadElem(pSrc2 + i);
            if (d == 0) zero = 1;
            storeElem<Vek8u>(pDst + i, d ? 0 : n ? 255 : 0);
        }
    } else if (scaleFactor < -15) {
        // Every non-zero quotient is above 255; a zero divisor changes nothing but the status.
        for (int i = 0; i < len; ++i) {
            if (loadElem(pSrc1 + i) == 0) zero = 1;
            storeElem<Vek8u>(pDst + i, loadElem(pSrc2 + i) ? 255 : 0);
        }
    } else {
#if VEK_LEVEL == 0
        for (int i = 0; i < len; ++i)
            storeElem(pDst + i, div8uElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), scaleFactor, zero));
#elif VEK_LEVEL == 1
        zero = VEK_V(ownveksDiv_8u)(pSrc1, pSrc2, pDst, len, scaleFactor);
#else
        zero = len >= 1024 ? VEK_V(ownveksDiv_8u_omp)(pSrc1, pSrc2, pDst, len, scaleFactor)
                           : VEK_V(ownveksDiv_8u)(pSrc1, pSrc2, pDst, len, scaleFactor);
#endif
    }
    return zero ? vekStsDivByZero : vekStsNoErr;
}

VekStatus VEK_V(veksDiv_16s_Sfs)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,
                                 int scaleFactor) {
    if (!pSrc1 || !pSrc2 || !pDst) return vekStsNullPtrErr;
    if (len <= 0) return vekStsSizeErr;
    int zero = 0;
    if (scaleFactor > 15) {
        for (int i = 0; i < len; ++i) {
            const Vek16s d = loadElem(pSrc1 + i), n = loadElem(pSrc2 + i);
            if (d == 0) zero = 1;
            storeElem<Vek16s>(pDst + i, d ? 0 : zero16s(n));
        }
    } else if (scaleFactor < -30) {
        // Saturation by the signs; a zero divisor counts as positive.
        for (int i = 0; i < len; ++i) {
            const Vek16s d = loadElem(pSrc1 + i), n = loadElem(pSrc2 + i);
            if (d == 0) zero = 1;
            storeElem<Vek16s>(pDst + i, n == 0 ? 0 : (n < 0) == (d < 0) ? 32767 : -32768);
        }
    } else {
#if VEK_LEVEL == 0
        for (int i = 0; i < len; ++i)
            storeElem(pDst + i, div16sElem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), scaleFactor, zero));
#elif VEK_LEVEL == 1
        zero = VEK_V(ownveksDiv_16s)(pSrc1, pSrc2, pDst, len, scaleFactor);
#else
        zero = len >= 1024 ? VEK_V(ownveksDiv_16s_omp)(pSrc1, pSrc2, pDst, len, scaleFactor)
                           : VEK_V(ownveksDiv_16s)(pSrc1, pSrc2, pDst, len, scaleFactor);
#endif
    }
    return zero ? vekStsDivByZero : vekStsNoErr;
}

VekStatus VEK_V(veksDiv_32f)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
    if (!pSrc1 || !pSrc2 || !pDst) return vekStsNullPtrErr;
    if (len <= 0) return vekStsSizeErr;
    int zero = 0;
#if VEK_LEVEL == 0
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < len; ++i) {
        const float d = loadElem(pSrc1 + i), n = loadElem(pSrc2 + i);
        float q;
        if (d == 0.0f) {
            zero = 1;
            q = n > 0.0f ? inf : n < 0.0f ? -inf : bitsf(vekConstantOfNAN_32f);
        } else {
            q = n / d;
        }
        storeElem(pDst + i, q);
    }
#elif VEK_LEVEL == 1
    zero = VEK_V(ownveksDiv_32f)(pSrc1, pSrc2, pDst, len);
#else
    zero = len >= 4096 ? VEK_V(ownveksDiv_32f_omp)(pSrc1, pSrc2, pDst, len)
                       : VEK_V(ownveksDiv_32f)(pSrc1, pSrc2, pDst, len);
#endif
    return zero ? vekStsDivByZero : vekStsNoErr;
}

// Row loops: every row is processed; the first non-zero row status is the result.
VekStatus VEK_V(ownvekiDiv_8u_Sfs)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                   Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    VekStatus status = vekStsNoErr;
    for (int r = 0; r < roiSize.height; ++r) {
        const VekStatus s = VEK_V(veksDiv_8u_Sfs)(row(pSrc1, src1Step, r), row(pSrc2, src2Step, r),
                                                  row(pDst, dstStep, r), roiSize.width, scaleFactor);
        if (status == vekStsNoErr) status = s;
    }
    return status;
}

VekStatus VEK_V(ownvekiDiv_16s_Sfs)(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                    Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    VekStatus status = vekStsNoErr;
    for (int r = 0; r < roiSize.height; ++r) {
        const VekStatus s = VEK_V(veksDiv_16s_Sfs)(row(pSrc1, src1Step, r), row(pSrc2, src2Step, r),
                                                   row(pDst, dstStep, r), roiSize.width, scaleFactor);
        if (status == vekStsNoErr) status = s;
    }
    return status;
}

VekStatus VEK_V(ownvekiDiv_32f)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    VekStatus status = vekStsNoErr;
    for (int r = 0; r < roiSize.height; ++r) {
        const VekStatus s = VEK_V(veksDiv_32f)(row(pSrc1, src1Step, r), row(pSrc2, src2Step, r),
                                               row(pDst, dstStep, r), roiSize.width);
        if (status == vekStsNoErr) status = s;
    }
    return status;
}

VekStatus VEK_V(vekiDiv_8u_C1RSfs)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                   Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    const VekStatus s = checkImage(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
    if (s != vekStsNoErr) return s;
    return VEK_V(ownvekiDiv_8u_Sfs)(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}

VekStatus VEK_V(vekiDiv_16s_C1RSfs)(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                    Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    const VekStatus s = checkImage(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
    if (s != vekStsNoErr) return s;
    return VEK_V(ownvekiDiv_16s_Sfs)(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}

VekStatus VEK_V(vekiDiv_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                 Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    const VekStatus s = checkImage(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
    if (s != vekStsNoErr) return s;
    return VEK_V(ownvekiDiv_32f)(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize);
}
}
