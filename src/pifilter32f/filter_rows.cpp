// Row-pair fast path of the integer filters and its row kernels for one, three and four interleaved
// channels. The A kernel applies one source row with one tap row to one accumulator row; the B kernel applies
// one source row to two accumulator rows with two consecutive tap rows.
#include "core/variant.h"

#include "pifilter32f/filter32f.h"
#include "pifilter32f/filter_simd.h"

#include "support/convert.h"

#include <cmath>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {

// Taps per pass: 3 and 5 in one pass; otherwise passes of 4, closed by one of 2, 3 or 5 taps, so that no
// pass has a single tap.
inline int passLength(int kw, int t0) {
    if (t0 == 0) return kw == 3 || kw == 5 ? kw : 4;
    const int r = kw - t0;
    return r == 2 || r == 3 || r == 5 ? r : 4;
}

// The loads and stores of one step of a pass: four elements, or eight with AVX2. Tap vectors hold four
// lanes; the 256-bit step repeats them in both halves, so element e meets lane e mod 4 in both widths.
template <int N> struct Step;
template <> struct Step<4> {
    using V = __m128;
    template <class T> static __m128 samples(const T* p) { return load4f<T, true>(p); }
    static __m128 taps(const Vek32f* p) { return _mm_load_ps(p); }
    static __m128 load(const Vek32f* p) { return _mm_load_ps(p); }
    static void store(Vek32f* p, __m128 v) { _mm_store_ps(p, v); }
};
#if defined(__AVX2__)
template <> struct Step<8> {
    using V = __m256;
    template <class T> static __m256 samples(const T* p) { return load8f<T, true>(p); }
    static __m256 taps(const Vek32f* p) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p)); }
    static __m256 load(const Vek32f* p) { return _mm256_loadu_ps(p); }
    static void store(Vek32f* p, __m256 v) { _mm256_storeu_ps(p, v); }
};
#endif

template <int N, class T, int NCH, int NP> struct Samples {
    typename Step<N>::V v[NP];
    explicit Samples(const T* s) {
        for (int k = 0; k < NP; ++k)
            v[k] = Step<N>::template samples<T>(s + NCH * k);
    }
};

// ((p0 + p1) + p2) + ...
template <int NP, class V> inline V sumAssign(const V* v, const V* tp) {
    V s = v[0] * tp[0];
    for (int k = 1; k < NP; ++k)
        s = s + v[k] * tp[k];
    return s;
}
// ((acc + p0) + p1) + ...
template <int NP, class V> inline V sumAdd(V acc, const V* v, const V* tp) {
    for (int k = 0; k < NP; ++k)
        acc = acc + v[k] * tp[k];
    return acc;
}
// ((((p0 + p1) + p2) + acc) + p3) + p4: the B kernel's five-tap pass.
template <class V> inline V sumAdd5(V acc, const V* v, const V* tp) {
    V s = (v[0] * tp[0] + v[1] * tp[1]) + v[2] * tp[2];
    s = s + acc;
    s = s + v[3] * tp[3];
    return s + v[4] * tp[4];
}

template <int N, int NP, class V> inline void loadTaps(V* tp, const Vek32f* taps) {
    for (int k = 0; k < NP; ++k)
        tp[k] = Step<N>::taps(taps + 4 * k);
}

// The steps of N elements from element g while they fit below `groups`; returns where they stop.
template <int N, class T, int NCH, int NP, bool Assign>
ptrdiff_t stepsA(const T* src, Vek32f* acc, ptrdiff_t g, ptrdiff_t groups, const Vek32f* taps) {
    using S = Step<N>;
    using V = typename S::V;
    V tp[NP];
    loadTaps<N, NP>(tp, taps);
    for (; g + N <= groups; g += N) {
        const Samples<N, T, NCH, NP> s(src + g);
        const V r = Assign ? sumAssign<NP>(s.v, tp) : sumAdd<NP>(S::load(acc + g), s.v, tp);
        S::store(acc + g, r);
    }
    return g;
}

template <int N, class T, int NCH, int NP, bool Assign1>
ptrdiff_t stepsB(const T* src, Vek32f* acc0, Vek32f* acc1, ptrdiff_t g, ptrdiff_t groups, const Vek32f* taps0,
                 const Vek32f* taps1) {
    using S = Step<N>;
    using V = typename S::V;
    V tp0[NP], tp1[NP];
    loadTaps<N, NP>(tp0, taps0);
    loadTaps<N, NP>(tp1, taps1);
    for (; g + N <= groups; g += N) {
        const Samples<N, T, NCH, NP> s(src + g);
        V r0, r1;
        if constexpr (NP == 5) {
            r0 = sumAdd5(S::load(acc0 + g), s.v, tp0);
            r1 = Assign1 ? sumAssign<5>(s.v, tp1) : sumAdd5(S::load(acc1 + g), s.v, tp1);
        } else {
            r0 = sumAdd<NP>(S::load(acc0 + g), s.v, tp0);
            r1 = Assign1 ? sumAssign<NP>(s.v, tp1) : sumAdd<NP>(S::load(acc1 + g), s.v, tp1);
        }
        S::store(acc0 + g, r0);
        S::store(acc1 + g, r1);
    }
    return g;
}

// groups is a multiple of 4: the AVX2 build runs eight elements a step and at most one step of four.
template <class T, int NCH, int NP, bool Assign>
void passA(const T* src, Vek32f* acc, ptrdiff_t groups, const Vek32f* taps) {
    ptrdiff_t g = 0;
#if defined(__AVX2__)
    g = stepsA<8, T, NCH, NP, Assign>(src, acc, g, groups, taps);
    // The compiler leaves the upper halves dirty on the path that skips the 256-bit steps' last use.
    _mm256_zeroupper();
#endif
    stepsA<4, T, NCH, NP, Assign>(src, acc, g, groups, taps);
}

template <class T, int NCH, int NP, bool Assign1>
void passB(const T* src, Vek32f* acc0, Vek32f* acc1, ptrdiff_t groups, const Vek32f* taps0,
           const Vek32f* taps1) {
    ptrdiff_t g = 0;
#if defined(__AVX2__)
    g = stepsB<8, T, NCH, NP, Assign1>(src, acc0, acc1, g, groups, taps0, taps1);
    _mm256_zeroupper();
#endif
    stepsB<4, T, NCH, NP, Assign1>(src, acc0, acc1, g, groups, taps0, taps1);
}

template <class T, int NCH, bool Assign>
void passA(int np, const T* src, Vek32f* acc, ptrdiff_t groups, const Vek32f* taps) {
    switch (np) {
    case 2:
        return passA<T, NCH, 2, Assign>(src, acc, groups, taps);
    case 3:
        return passA<T, NCH, 3, Assign>(src, acc, groups, taps);
    case 4:
        return passA<T, NCH, 4, Assign>(src, acc, groups, taps);
    default:
        return passA<T, NCH, 5, Assign>(src, acc, groups, taps);
    }
}

template <class T, int NCH, bool Assign1>
void passB(int np, const T* src, Vek32f* acc0, Vek32f* acc1, ptrdiff_t groups, const Vek32f* taps0,
           const Vek32f* taps1) {
    switch (np) {
    case 2:
        return passB<T, NCH, 2, Assign1>(src, acc0, acc1, groups, taps0, taps1);
    case 3:
        return passB<T, NCH, 3, Assign1>(src, acc0, acc1, groups, taps0, taps1);
    case 4:
        return passB<T, NCH, 4, Assign1>(src, acc0, acc1, groups, taps0, taps1);
    default:
        return passB<T, NCH, 5, Assign1>(src, acc0, acc1, groups, taps0, taps1);
    }
}

// The last len mod 4 elements: each sums its kw products from zero in tap order, and the old accumulator
// value joins that sum last. Two elements use lanes 0 and 1 of the taps, a single one lane 0.
template <class T, int NCH>
void tail(const T* src, Vek32f* acc0, Vek32f* acc1, ptrdiff_t e, ptrdiff_t len, const Vek32f* taps0,
          const Vek32f* taps1, int kw, bool add0, bool add1) {
    if (len - e >= 2) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
        for (int t = 0; t < kw; ++t) {
            const __m128 v = load2f<T, true>(src + e + NCH * t);
            s0 = _mm_add_ps(s0, _mm_mul_ps(v, _mm_load_ps(taps0 + 4 * t)));
            if (acc1) s1 = _mm_add_ps(s1, _mm_mul_ps(v, _mm_load_ps(taps1 + 4 * t)));
        }
        const __m128 z = _mm_setzero_ps();
        if (add0) s0 = _mm_add_ps(s0, _mm_loadl_pi(z, reinterpret_cast<const __m64*>(acc0 + e)));
        _mm_storel_pi(reinterpret_cast<__m64*>(acc0 + e), s0);
        if (acc1) {
            if (add1) s1 = _mm_add_ps(s1, _mm_loadl_pi(z, reinterpret_cast<const __m64*>(acc1 + e)));
            _mm_storel_pi(reinterpret_cast<__m64*>(acc1 + e), s1);
        }
        e += 2;
    }
    if (e < len) {
        float s0 = 0.0f, s1 = 0.0f;
        for (int t = 0; t < kw; ++t) {
            const float v = load1f<T, true>(src + e + NCH * t);
            s0 = s0 + v * taps0[4 * t];
            if (acc1) s1 = s1 + v * taps1[4 * t];
        }
        acc0[e] = add0 ? s0 + acc0[e] : s0;
        if (acc1) acc1[e] = add1 ? s1 + acc1[e] : s1;
    }
}

template <class T, int NCH>
void rowA(const T* pSrc, Vek32f* pAcc, ptrdiff_t len, const Vek32f* pTaps, int kw, int rowIndex) {
    const ptrdiff_t groups = len & ~ptrdiff_t{3};
    for (int t0 = 0; t0 < kw;) {
        const int np = passLength(kw, t0);
        const T* s = pSrc + NCH * t0;
        if (t0 == 0 && rowIndex == 0)
            passA<T, NCH, true>(np, s, pAcc, groups, pTaps);
        else
            passA<T, NCH, false>(np, s, pAcc, groups, pTaps + 4 * t0);
        t0 += np;
    }
    tail<T, NCH>(pSrc, pAcc, nullptr, groups, len, pTaps, nullptr, kw, rowIndex != 0, false);
}

template <class T, int NCH>
void rowB(const T* pSrc, Vek32f* pAcc0, Vek32f* pAcc1, ptrdiff_t len, const Vek32f* pTaps0,
          const Vek32f* pTaps1, int kw, int rowIndex) {
    const ptrdiff_t groups = len & ~ptrdiff_t{3};
    for (int t0 = 0; t0 < kw;) {
        const int np = passLength(kw, t0);
        const T* s = pSrc + NCH * t0;
        if (t0 == 0 && rowIndex == 1)
            passB<T, NCH, true>(np, s, pAcc0, pAcc1, groups, pTaps0, pTaps1);
        else
            passB<T, NCH, false>(np, s, pAcc0, pAcc1, groups, pTaps0 + 4 * t0, pTaps1 + 4 * t0);
        t0 += np;
    }
    tail<T, NCH>(pSrc, pAcc0, pAcc1, groups, len, pTaps0, pTaps1, kw, true, rowIndex != 1);
}

inline void convertRow(const Vek32f* acc, Vek8u* dst, int w) {
    VEK_V(veksConvert_32f8u_Sfs)(acc, dst, w, vekRoundNearestEven, 0);
}
inline void convertRow(const Vek32f* acc, Vek16s* dst, int w) {
    VEK_V(veksConvert_32f16s_Sfs)(acc, dst, w, vekRoundNearestEven, 0);
}
inline void convertRow(const Vek32f* acc, Vek16u* dst, int w) {
    VEK_V(veksConvert_32f16u_Sfs)(acc, dst, w, vekRoundNearestEven, 0);
}

// Two output rows per pass over their kh + 1 source rows; an odd last row of the band uses A kernels only.
template <class T>
VekStatus cFilter(const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roi, const Vek32f* pKernel,
                  VekImageSize ks, VekImagePoint anchor, Vek32f* slot) {
    const int w = roi.width, h = roi.height, kw = ks.width, kh = ks.height;
    if (kw < 3 || w < 16) return vekStsSizeErr;
    const ptrdiff_t n = static_cast<ptrdiff_t>(kw) * kh;
    if constexpr (!std::is_same<T, Vek8u>::value) {
        // Sums that could leave the range of the 16-bit accumulation go to the direct loop.
        float sum = 0.0f;
        for (ptrdiff_t i = 0; i < n; ++i)
            sum = sum + std::fabs(pKernel[i]);
        if (sum > (std::is_same<T, Vek16s>::value ? 32767.0f : 65535.0f)) return vekStsSizeErr;
    }
    if (!slot) return vekStsNoMemErr;
    // The conversions store whole 16-bit elements: rows that start between two elements go to the direct
    // loop.
    if constexpr (sizeof(T) > 1) {
        if (reinterpret_cast<uintptr_t>(pDst) % sizeof(T) != 0 || dstStep % static_cast<int>(sizeof(T)) != 0)
            return vekStsNotEvenStepErr;
    }

    const ptrdiff_t sStep = srcStep, dStep = dstStep;
    const T* origin = byteOffset(pSrc, -(static_cast<ptrdiff_t>(kh) - 1 - anchor.y) * sStep) -
                      (static_cast<ptrdiff_t>(kw) - 1 - anchor.x);
    const float scale = std::is_same<T, Vek16s>::value ? 1.52587890625e-05f : 1.0f;
    for (ptrdiff_t i = 0; i < n; ++i)
        _mm_store_ps(slot + 4 * i, _mm_set1_ps(pKernel[n - 1 - i] * scale));
    Vek32f* acc0 = slot + 4 * n;
    Vek32f* acc1 = acc0 + ((static_cast<ptrdiff_t>(w) + 3) & ~ptrdiff_t{3});
    auto taps = [&](int r) { return slot + 4 * static_cast<ptrdiff_t>(kw) * r; };
    auto srcRow = [&](int r) { return byteOffset(origin, r * sStep); };

    T* dst = pDst;
    int y = 0;
    for (; y + 2 <= h; y += 2) {
        rowA<T, 1>(srcRow(0), acc0, w, taps(0), kw, 0);
        for (int r = 1; r < kh; ++r)
            rowB<T, 1>(srcRow(r), acc0, acc1, w, taps(r), taps(r - 1), kw, r);
        rowA<T, 1>(srcRow(kh), acc1, w, taps(kh - 1), kw, kh - 1);
        convertRow(acc0, dst, w);
        convertRow(acc1, byteOffset(dst, dStep), w);
        origin = byteOffset(origin, 2 * sStep);
        dst = byteOffset(dst, 2 * dStep);
    }
    if (y < h) {
        for (int r = 0; r < kh; ++r)
            rowA<T, 1>(srcRow(r), acc0, w, taps(r), kw, r);
        convertRow(acc0, dst, w);
    }
    return vekStsNoErr;
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_FILTER_ROWS(T, t, C, NCH)                                                                        \
    extern "C" void VEK_V(ownAFilterRow32f_##t##_##C)(const T* pSrc, Vek32f* pAcc, ptrdiff_t len,            \
                                                      const Vek32f* pTaps, int kw, int rowIndex) {           \
        rowA<T, NCH>(pSrc, pAcc, len, pTaps, kw, rowIndex);                                                  \
    }                                                                                                        \
    extern "C" void VEK_V(ownBFilterRow32f_##t##_##C)(const T* pSrc, Vek32f* pAcc0, Vek32f* pAcc1,           \
                                                      ptrdiff_t len, const Vek32f* pTaps0,                   \
                                                      const Vek32f* pTaps1, int kw, int rowIndex) {          \
        rowB<T, NCH>(pSrc, pAcc0, pAcc1, len, pTaps0, pTaps1, kw, rowIndex);                                 \
    }
VEK_FILTER_ROWS(Vek8u, 8u, C1R, 1)
VEK_FILTER_ROWS(Vek16s, 16s, C1R, 1)
VEK_FILTER_ROWS(Vek16u, 16u, C1R, 1)
VEK_FILTER_ROWS(Vek8u, 8u, C3R, 3)
VEK_FILTER_ROWS(Vek16s, 16s, C3R, 3)
VEK_FILTER_ROWS(Vek16u, 16u, C3R, 3)
VEK_FILTER_ROWS(Vek8u, 8u, C4R, 4)
VEK_FILTER_ROWS(Vek16s, 16s, C4R, 4)
VEK_FILTER_ROWS(Vek16u, 16u, C4R, 4)
#undef VEK_FILTER_ROWS

#define VEK_FILTER_CFAST(T, t)                                                                               \
    extern "C" VekStatus VEK_V(ownCFilter32f_##t##_C1R)(                                                     \
        const T* pSrc, int srcStep, T* pDst, int dstStep, VekImageSize roiSize, const Vek32f* pKernel,       \
        VekImageSize kernelSize, VekImagePoint anchor, Vek32f* slot) {                                       \
        return cFilter(pSrc, srcStep, pDst, dstStep, roiSize, pKernel, kernelSize, anchor, slot);            \
    }
VEK_FILTER_CFAST(Vek8u, 8u)
VEK_FILTER_CFAST(Vek16s, 16s)
VEK_FILTER_CFAST(Vek16u, 16u)
#undef VEK_FILTER_CFAST
