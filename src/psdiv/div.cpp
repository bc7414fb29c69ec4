// Image and vector division of 8u, 16s and 32f data: argument checks, row loops, the closed rules for
// scale factors beyond the arithmetic, the scalar loops of the mx build and, in the u8 and y8 builds, the
// two-thread split of long vectors and the one two-thread team of an image with long rows.
#include "core/variant.h"

#include "core/bands.h"
#include "core/core.h"
#include "core/rows.h"
#include "core/split.h"
#include "psdiv/div_elem.h"
#include "psdiv/psdiv.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

VEK_NS_BEGIN
namespace {

inline VekStatus checkImage(const void* a, int sa, const void* b, int sb, const void* c, int sc,
                            VekImageSize size) {
    if (!a || !b || !c) return vekStsNullPtrErr;
    if (size.height <= 0 || size.width <= 0) return vekStsSizeErr;
    if (sa <= 0 || sb <= 0 || sc <= 0) return vekStsStepErr;
    return vekStsNoErr;
}

// One type of the division: the kernel's scale class [lowest, highest] (the closed rules hold outside
// it), the rules themselves (the value of one element and whether its divisor is zero), the mx element,
// the SIMD kernel, and the row length from which u8 and y8 split between two threads.
template <class T> struct DivTraits;
template <> struct DivTraits<Vek8u> {
    static constexpr int lowest = -15, highest = 8, splitLen = 1024;
    // |q| < 1/2 for every non-zero divisor.
    static Vek8u above(Vek8u d, Vek8u n) { return d ? 0 : n ? 255 : 0; }
    // Every non-zero quotient is above 255; a zero divisor changes nothing but the status.
    static Vek8u below(Vek8u, Vek8u n) { return n ? 255 : 0; }
    static Vek8u elem(Vek8u d, Vek8u n, int s, int& zero) { return div8uElem(d, n, s, zero); }
#if VEK_LEVEL >= 1
    static int kernel(const Vek8u* a, const Vek8u* b, Vek8u* c, int n, int s) {
        return VEK_V(ownveksDiv_8u)(a, b, c, n, s);
    }
#endif
};
template <> struct DivTraits<Vek16s> {
    static constexpr int lowest = -30, highest = 15, splitLen = 1024;
    static Vek16s above(Vek16s d, Vek16s n) { return d ? 0 : zero16s(n); }
    // Saturation by the signs; a zero divisor counts as positive.
    static Vek16s below(Vek16s d, Vek16s n) { return n == 0 ? 0 : (n < 0) == (d < 0) ? 32767 : -32768; }
    static Vek16s elem(Vek16s d, Vek16s n, int s, int& zero) { return div16sElem(d, n, s, zero); }
#if VEK_LEVEL >= 1
    static int kernel(const Vek16s* a, const Vek16s* b, Vek16s* c, int n, int s) {
        return VEK_V(ownveksDiv_16s)(a, b, c, n, s);
    }
#endif
};
// 32f has no scale factor: every call is in the kernel's class (the entries pass 0).
template <> struct DivTraits<Vek32f> {
    static constexpr int lowest = 0, highest = 0, splitLen = 4096;
    static Vek32f above(Vek32f, Vek32f n) { return n; }
    static Vek32f below(Vek32f, Vek32f n) { return n; }
    static Vek32f elem(Vek32f d, Vek32f n, int, int& zero) {
        if (d == 0.0f) {
            zero = 1;
            const float inf = std::numeric_limits<float>::infinity();
            return n > 0.0f ? inf : n < 0.0f ? -inf : bitsf(vekConstantOfNAN_32f);
        }
        return n / d;
    }
#if VEK_LEVEL >= 1
    static int kernel(const Vek32f* a, const Vek32f* b, Vek32f* c, int n, int) {
        return VEK_V(ownveksDiv_32f)(a, b, c, n);
    }
#endif
};

template <class T> constexpr bool inKernelClass(int s) {
    return s >= DivTraits<T>::lowest && s <= DivTraits<T>::highest;
}

#if VEK_LEVEL >= 2
// The part of a vector of len elements that thread t of a team of n takes: len / n elements from t times
// that on, the last thread also the remainder.
inline Band vectorPart(int len, int n, int t) {
    return bandOf(len, n, t, BandPolicy::RemainderLast);
}

// Splits one kernel call between at most two threads; each thread's flag joins the result once the
// region has ended.
template <class T> int splitTwo(const T* s1, const T* s2, T* d, int len, int s) {
    const int n = ownGetNumThreads();
    if (n <= 1 || len < n) return DivTraits<T>::kernel(s1, s2, d, len, s);
    return inTeam(n < 2 ? n : 2, true, [&](int t, int team) {
        const Band p = vectorPart(len, team, t);
        return p.rows > 0 ? DivTraits<T>::kernel(s1 + p.first, s2 + p.first, d + p.first, p.rows, s) : 0;
    });
}
#endif

// The vector function: checks, the closed rules outside the kernel's class, else the mx element loop,
// the m7 kernel, or (u8, y8) the kernel through the two-thread split from splitLen elements on.
template <class T> VekStatus divVector(const T* pSrc1, const T* pSrc2, T* pDst, int len, int s) {
    using Tr = DivTraits<T>;
    if (!pSrc1 || !pSrc2 || !pDst) return vekStsNullPtrErr;
    if (len <= 0) return vekStsSizeErr;
    int zero = 0;
    if (!inKernelClass<T>(s)) {
        for (int i = 0; i < len; ++i) {
            const T d = loadElem(pSrc1 + i), n = loadElem(pSrc2 + i);
            if (d == 0) zero = 1;
            storeElem(pDst + i, s > Tr::highest ? Tr::above(d, n) : Tr::below(d, n));
        }
    } else {
#if VEK_LEVEL == 0
        for (int i = 0; i < len; ++i)
            storeElem(pDst + i, Tr::elem(loadElem(pSrc1 + i), loadElem(pSrc2 + i), s, zero));
#elif VEK_LEVEL == 1
        zero = Tr::kernel(pSrc1, pSrc2, pDst, len, s);
#else
        zero = len >= Tr::splitLen ? splitTwo(pSrc1, pSrc2, pDst, len, s)
                                   : Tr::kernel(pSrc1, pSrc2, pDst, len, s);
#endif
    }
    return zero ? vekStsDivByZero : vekStsNoErr;
}

#if VEK_LEVEL >= 2
// From this many elements an image's one region pays for itself (a fork and join costs a few
// microseconds, the kernels about 0.3 ns per element).
constexpr int64_t kTeamElements = 65536;

// The rows of an image whose rows the vector function would split: one region of min(n, 2) threads for
// the whole image, each thread running the kernel on the whole rows of its band (the band split over the
// team granted; two threads on the halves of every row scaled worse, sharing each row's cache lines and
// streams), or, where that region would not pay, the kernel on every row on the caller's thread. The
// bytes are those of the row loop: each element's value does not depend on where its kernel call starts.
// Returns -1 when the image is not of this kind (a single row keeps the vector split), else the OR of the
// zero-divisor flags.
template <class T>
int teamRows(const T* s1, int st1, const T* s2, int st2, T* d, int sd, VekImageSize roi, int s) {
    const int w = roi.width, h = roi.height;
    if (!inKernelClass<T>(s) || w < DivTraits<T>::splitLen || h < 2) return -1;
    const int n = ownGetNumThreads();
    const bool team = n > 1 && w >= n && static_cast<int64_t>(w) * h >= kTeamElements;
    return inTeam(n < 2 ? n : 2, team, [&](int t, int size) {
        const Band b = bandOf(h, size, t, BandPolicy::RemainderLast);
        int zero = 0;
        for (int r = b.first; r < b.first + b.rows; ++r)
            zero |= DivTraits<T>::kernel(rowAt(s1, st1, r), rowAt(s2, st2, r), rowAt(d, sd, r), w, s);
        return zero;
    });
}
#endif

// The row loop: every row is processed; the first non-zero row status is the result (once the checks
// have passed only vekStsDivByZero can be).
template <class T>
VekStatus divRows(const T* s1, int st1, const T* s2, int st2, T* d, int sd, VekImageSize roi, int s) {
#if VEK_LEVEL >= 2
    const int team = teamRows(s1, st1, s2, st2, d, sd, roi, s);
    if (team >= 0) return team ? vekStsDivByZero : vekStsNoErr;
#endif
    auto rows = [&](int r0, int r1) {
        VekStatus status = vekStsNoErr;
        for (int r = r0; r < r1; ++r) {
            const VekStatus rs =
                divVector(rowAt(s1, st1, r), rowAt(s2, st2, r), rowAt(d, sd, r), roi.width, s);
            if (status == vekStsNoErr) status = rs;
        }
        return status;
    };
    if constexpr (std::is_same_v<T, Vek32f>) {
        // 32f rows the vector split leaves whole (every row in mx and m7, short ones in u8 and y8) go out in
        // row parts: the row kernels start no team of their own here.
        const int parts =
            split::partsFor(roi.height, 1, static_cast<int64_t>(roi.width) * roi.height, 524288);
        if (parts > 1) {
            VekStatus statuses[split::kMaxParts] = {};
            split::forEvenParts(roi.height, 1, parts,
                                [&](int first, int n, int slot) { statuses[slot] = rows(first, first + n); });
            return split::firstStatus(statuses, parts);
        }
    }
    return rows(0, roi.height);
}

template <class T>
VekStatus divImage(const T* s1, int st1, const T* s2, int st2, T* d, int sd, VekImageSize roi, int s) {
    const VekStatus st = checkImage(s1, st1, s2, st2, d, sd, roi);
    if (st != vekStsNoErr) return st;
    return divRows(s1, st1, s2, st2, d, sd, roi, s);
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

#if VEK_LEVEL >= 2
int VEK_V(ownveksDiv_8u_omp)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len, int scaleFactor) {
    return splitTwo(pSrc1, pSrc2, pDst, len, scaleFactor);
}
int VEK_V(ownveksDiv_16s_omp)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,
                              int scaleFactor) {
    return splitTwo(pSrc1, pSrc2, pDst, len, scaleFactor);
}
int VEK_V(ownveksDiv_32f_omp)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
    return splitTwo(pSrc1, pSrc2, pDst, len, 0);
}
#endif

VekStatus VEK_V(veksDiv_8u_Sfs)(const Vek8u* pSrc1, const Vek8u* pSrc2, Vek8u* pDst, int len,
                                int scaleFactor) {
    return divVector(pSrc1, pSrc2, pDst, len, scaleFactor);
}
VekStatus VEK_V(veksDiv_16s_Sfs)(const Vek16s* pSrc1, const Vek16s* pSrc2, Vek16s* pDst, int len,
                                 int scaleFactor) {
    return divVector(pSrc1, pSrc2, pDst, len, scaleFactor);
}
VekStatus VEK_V(veksDiv_32f)(const Vek32f* pSrc1, const Vek32f* pSrc2, Vek32f* pDst, int len) {
    return divVector(pSrc1, pSrc2, pDst, len, 0);
}

VekStatus VEK_V(ownvekiDiv_8u_Sfs)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                   Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    return divRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}
VekStatus VEK_V(ownvekiDiv_16s_Sfs)(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                    Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    return divRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}
VekStatus VEK_V(ownvekiDiv_32f)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    return divRows(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, 0);
}

VekStatus VEK_V(vekiDiv_8u_C1RSfs)(const Vek8u* pSrc1, int src1Step, const Vek8u* pSrc2, int src2Step,
                                   Vek8u* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    return divImage(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}
VekStatus VEK_V(vekiDiv_16s_C1RSfs)(const Vek16s* pSrc1, int src1Step, const Vek16s* pSrc2, int src2Step,
                                    Vek16s* pDst, int dstStep, VekImageSize roiSize, int scaleFactor) {
    return divImage(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, scaleFactor);
}
VekStatus VEK_V(vekiDiv_32f_C1R)(const Vek32f* pSrc1, int src1Step, const Vek32f* pSrc2, int src2Step,
                                 Vek32f* pDst, int dstStep, VekImageSize roiSize) {
    return divImage(pSrc1, src1Step, pSrc2, src2Step, pDst, dstStep, roiSize, 0);
}
}
