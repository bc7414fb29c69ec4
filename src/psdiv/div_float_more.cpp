// Further floating-point division kernels: a constant over a vector, complex single and double
// precision, and double precision. Real quotients are the IEEE quotients. Complex quotients are formed
// so that no intermediate overflows or underflows where the quotient itself is representable: single
// precision operands are divided in double precision, double precision ones after scaling both operands
// by powers of two.
#include "core/variant.h"

#include "psdiv/div16s_common.h"
#include "psdiv/div_elem.h"
#include "psdiv/div_float.h"
#include "psdiv/psdiv.h"

#include <cmath>
#include <emmintrin.h>

using namespace vek::VEK_VARIANT;

VEK_NS_BEGIN

// A complex zero divisor gives the fixed NaN in both parts, unless the numerator is already a NaN.
inline float zeroPart32(double n) {
    return n != n ? static_cast<float>(n) : bitsf(kNaN32);
}
inline double zeroPart64(double n) {
    return n != n ? n : bitsd(kNaN64);
}

// Four complex elements: divisors a, dividends b, interleaved re/im in two vectors each.
inline void CINTZ4(const __m128 a[2], const __m128 b[2], __m128 q[2], intptr_t& flag) {
    const __m128 are = _mm_shuffle_ps(a[0], a[1], _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 aim = _mm_shuffle_ps(a[0], a[1], _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 bre = _mm_shuffle_ps(b[0], b[1], _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 bim = _mm_shuffle_ps(b[0], b[1], _MM_SHUFFLE(3, 1, 3, 1));
    __m128 part[2][2]; // [re/im][lo/hi]
    for (int h = 0; h < 2; ++h) {
        const auto wide = [h](__m128 v) { return _mm_cvtps_pd(h ? _mm_movehl_ps(v, v) : v); };
        const __m128d ar = wide(are), ai = wide(aim), br = wide(bre), bi = wide(bim);
        // Products of singles are exact in double; d and n round once each.
        const __m128d d = _mm_add_pd(_mm_mul_pd(ar, ar), _mm_mul_pd(ai, ai));
        const __m128d nr = _mm_add_pd(_mm_mul_pd(ar, br), _mm_mul_pd(ai, bi));
        const __m128d ni = _mm_sub_pd(_mm_mul_pd(ar, bi), _mm_mul_pd(ai, br));
        const __m128d z = _mm_cmpeq_pd(d, _mm_setzero_pd());
        __m128 qr = _mm_cvtpd_ps(_mm_div_pd(nr, d)), qi = _mm_cvtpd_ps(_mm_div_pd(ni, d));
        if (_mm_movemask_pd(z)) {
            flag = 1;
            alignas(16) double vr[2], vi[2], vd[2];
            alignas(16) float fr[4], fi[4];
            _mm_store_pd(vr, nr);
            _mm_store_pd(vi, ni);
            _mm_store_pd(vd, d);
            _mm_store_ps(fr, qr);
            _mm_store_ps(fi, qi);
            for (int k = 0; k < 2; ++k)
                if (vd[k] == 0.0) fr[k] = zeroPart32(vr[k]), fi[k] = zeroPart32(vi[k]);
            qr = _mm_load_ps(fr);
            qi = _mm_load_ps(fi);
        }
        part[0][h] = qr;
        part[1][h] = qi;
    }
    const __m128 re = _mm_movelh_ps(part[0][0], part[0][1]), im = _mm_movelh_ps(part[1][0], part[1][1]);
    q[0] = _mm_unpacklo_ps(re, im);
    q[1] = _mm_unpackhi_ps(re, im);
}

// One to three complex elements through CINTZ4; the spare lanes divide 2 + 2i by 2 + 2i.
inline void cshort32(const Vek32fc* a, const Vek32fc* b, Vek32fc* out, int k, intptr_t& flag) {
    alignas(16) Vek32fc av[4], bv[4], qv[4];
    for (int j = 0; j < 4; ++j) {
        av[j] = j < k ? loadElem(a + j) : Vek32fc{2.0f, 2.0f};
        bv[j] = j < k ? loadElem(b + j) : Vek32fc{2.0f, 2.0f};
    }
    const float* af = &av[0].re;
    const float* bf = &bv[0].re;
    const __m128 va[2] = {_mm_load_ps(af), _mm_load_ps(af + 4)},
                 vb[2] = {_mm_load_ps(bf), _mm_load_ps(bf + 4)};
    __m128 q[2];
    CINTZ4(va, vb, q, flag);
    _mm_store_ps(&qv[0].re, q[0]);
    _mm_store_ps(&qv[2].re, q[1]);
    for (int j = 0; j < k; ++j)
        storeElem(out + j, qv[j]);
}

// Double precision complex quotient. Finite operands are scaled by powers of two (exactly, apart from
// parts far below the larger one, whose contribution is beyond the last bit), so that |a|^2 lies in
// [1, 8) and the numerator stays small; the scale returns in one last step. A zero divisor gives the
// fixed NaN, as does a NaN |a|^2 for the odd last element; an element of a pair (passNaN) keeps the NaN
// its numerator or reciprocal carries instead.
inline Vek64fc cdiv64(Vek64fc a, Vek64fc b, intptr_t& flag, bool passNaN) {
    if (a.re == 0.0 && a.im == 0.0) {
        flag = 1;
        if (!passNaN) return {bitsd(kNaN64), bitsd(kNaN64)};
        return {zeroPart64(a.re * b.re + a.im * b.im), zeroPart64(a.re * b.im - a.im * b.re)};
    }
    if (!std::isfinite(a.re) || !std::isfinite(a.im) || !std::isfinite(b.re) || !std::isfinite(b.im)) {
        const double d = a.re * a.re + a.im * a.im;
        if (d != d && !passNaN) return {bitsd(kNaN64), bitsd(kNaN64)};
        const double w = 1.0 / d;
        return {(a.re * b.re + a.im * b.im) * w, (a.re * b.im - a.im * b.re) * w};
    }
    const int ea = std::ilogb(std::fmax(std::fabs(a.re), std::fabs(a.im)));
    const double bm = std::fmax(std::fabs(b.re), std::fabs(b.im));
    const int eb = bm == 0.0 ? 0 : std::ilogb(bm);
    const double ar = std::scalbn(a.re, -ea), ai = std::scalbn(a.im, -ea);
    const double br = std::scalbn(b.re, -eb), bi = std::scalbn(b.im, -eb);
    const double d = ar * ar + ai * ai;
    const double qr = (ar * br + ai * bi) / d, qi = (ar * bi - ai * br) / d;
    return {std::scalbn(qr, eb - ea), std::scalbn(qi, eb - ea)};
}

// Two doubles; a zero divisor gives the fixed NaN. A single element (passNaN) keeps a NaN dividend's own
// NaN instead; inside a group of eight every zero divisor gives the fixed one.
inline __m128d div64(__m128d a, __m128d b, int& zmask, bool passNaN) {
    const __m128d z = _mm_cmpeq_pd(a, _mm_setzero_pd());
    zmask |= _mm_movemask_pd(z);
    const __m128d fixed = passNaN ? _mm_andnot_pd(_mm_cmpunord_pd(b, b), z) : z;
    return select(fixed, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(kNaN64))), _mm_div_pd(b, a));
}

VEK_NS_END

extern "C" {

intptr_t VEK_V(ownveksDivCRev_32f)(const Vek32f* pSrc, const Vek32f* pValue, Vek32f* pDst, int len) {
    return divide32f(pSrc, ConstantDividend{loadElem(pValue)}, pDst, len);
}

intptr_t VEK_V(ownveksDiv_32fc)(const Vek32fc* pSrc1, const Vek32fc* pSrc2, Vek32fc* pDst, int len) {
    intptr_t flag = 0;
    int i = 0;
    if ((reinterpret_cast<uintptr_t>(pDst) & 15) >= 8 && len > 0)
        cshort32(pSrc1, pSrc2, pDst, 1, flag), i = 1;
    for (; len - i >= 4; i += 4) {
        const float* a = reinterpret_cast<const float*>(pSrc1 + i);
        const float* b = reinterpret_cast<const float*>(pSrc2 + i);
        const __m128 va[2] = {_mm_loadu_ps(a), _mm_loadu_ps(a + 4)},
                     vb[2] = {_mm_loadu_ps(b), _mm_loadu_ps(b + 4)};
        __m128 q[2];
        CINTZ4(va, vb, q, flag);
        float* o = reinterpret_cast<float*>(pDst + i);
        _mm_storeu_ps(o, q[0]);
        _mm_storeu_ps(o + 4, q[1]);
    }
    if (len - i >= 2) cshort32(pSrc1 + i, pSrc2 + i, pDst + i, 2, flag), i += 2;
    if (len - i == 1) cshort32(pSrc1 + i, pSrc2 + i, pDst + i, 1, flag);
    return flag;
}

intptr_t VEK_V(ownveksDiv_64f)(const Vek64f* pSrc1, const Vek64f* pSrc2, Vek64f* pDst, int len) {
    int zmask = 0, i = 0;
    // The upper lane of a single element divides 1 by 1.
    const auto one = [&](int k) {
        const __m128d a = _mm_setr_pd(loadElem(pSrc1 + k), 1.0), b = _mm_setr_pd(loadElem(pSrc2 + k), 1.0);
        storeElem(pDst + k, _mm_cvtsd_f64(div64(a, b, zmask, true)));
    };
    if ((reinterpret_cast<uintptr_t>(pDst) & 15) >= 8 && len > 0) one(0), i = 1;
    for (; len - i >= 8; i += 8)
        for (int k = 0; k < 8; k += 2)
            _mm_storeu_pd(pDst + i + k,
                          div64(_mm_loadu_pd(pSrc1 + i + k), _mm_loadu_pd(pSrc2 + i + k), zmask, false));
    for (; i < len; ++i)
        one(i);
    return zmask != 0;
}

intptr_t VEK_V(ownveksDiv_64fc)(const Vek64fc* pSrc1, const Vek64fc* pSrc2, Vek64fc* pDst, int len) {
    intptr_t flag = 0;
    // Pairs from the start; an odd last element is done alone.
    for (int i = 0; i < len; ++i)
        storeElem(pDst + i, cdiv64(loadElem(pSrc1 + i), loadElem(pSrc2 + i), flag, i < (len & ~1)));
    return flag;
}
}
