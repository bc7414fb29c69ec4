// Four-point cubic interpolation of a row of single-precision points (SIMD builds): the Q14 weight table
// for 8u, single-precision weight polynomials for 16u and 32f; one-channel rows in blocks of 4 points, of
// 8 in the AVX2 build.
#include "core/variant.h"

#include "core/keepfirst.h"
#include "core/rows.h"
#include "core/simd.h"
#include "geometry/interp.h"
#include "geometry/warp_walk.h"

#include <cstring>
#include <emmintrin.h>
#include <type_traits>
#include <xmmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {

using namespace warp;

constexpr int kTabLast = VEK_CUBTAB_ENTRIES - 1; // the entry of d = 3

constexpr int roundNearest(double v) {
    return v >= 0 ? static_cast<int>(v + 0.5) : -static_cast<int>(-v + 0.5);
}

struct CubTab {
    Vek16s v[2 * VEK_CUBTAB_ENTRIES];
};

// Entry i: the Lagrange weights of window columns 0 and 1 at d = i / 512, times 16384. No exact value
// lies on a half, so the rounding of the double products cannot flip an entry.
constexpr CubTab makeCubTab() {
    CubTab t{};
    for (int i = 0; i <= kTabLast; ++i) {
        const double d = i / 512.0;
        t.v[2 * i] = static_cast<Vek16s>(roundNearest(16384.0 * (-(d - 1) * (d - 2) * (d - 3) / 6)));
        t.v[2 * i + 1] = static_cast<Vek16s>(roundNearest(16384.0 * (d * (d - 2) * (d - 3) / 2)));
    }
    return t;
}
constexpr CubTab kCubTab = makeCubTab();

inline int roundToInt(float v) {
    return _mm_cvtss_si32(_mm_set_ss(v));
}
inline int truncToInt(float v) {
    return _mm_cvttss_si32(_mm_set_ss(v));
}

// First window column or row: min(max(i - 1, 0), last - 3), written so that no int overflows.
inline int windowStart(int i, int last) {
    const int c = (i > 1 ? i : 1) - 1;
    return c < last - 3 ? c : last - 3;
}

// Q14 weights of window columns 0..3 at d = v - c. The index is clamped to the table, so a point rounded
// past the last column (or a non-finite one) reads the nearest entry instead of memory after it.
inline void tabWeights(float v, int c, int w[4]) {
    int j = roundToInt((v - static_cast<float>(c)) * 512.0f);
    j = j < 0 ? 0 : (j > kTabLast ? kTabLast : j);
    const int m = kTabLast - j;
    w[0] = kCubTab.v[2 * j];
    w[1] = kCubTab.v[2 * j + 1];
    w[2] = kCubTab.v[2 * m + 1];
    w[3] = kCubTab.v[2 * m];
}

// Coefficients of the weight polynomials by power of t; lane k is window column 3 - k.
constexpr float kSixth = 0.16666667163372040f;
constexpr float kThird = 0.3333333432674408f;
constexpr float kC0[4] = {0.0f, 0.0f, 1.0f, 0.0f};
constexpr float kC1[4] = {-kSixth, 1.0f, -0.5f, -kThird};
constexpr float kC2[4] = {0.0f, 0.5f, -1.0f, 0.5f};
constexpr float kC3[4] = {kSixth, -0.5f, 0.5f, -kSixth};

// Single-precision weights of window columns 0..3 (w[c] from lane 3 - c), t relative to column 1.
inline void polyWeights(float v, int c, float w[4]) {
    const float t = (v - static_cast<float>(c)) - 1.0f;
    const float t2 = t * t;
    const float t3 = t * t2;
    for (int k = 0; k < 4; ++k)
        w[3 - k] = (t3 * kC3[k] + t2 * kC2[k]) + (t * kC1[k] + kC0[k]);
}

// One 8u channel: rows blended with the column weights and shifted by 8, then the rows with the row
// weights; (V + 2^19) >> 20 rounds halves up. The sums are exact: each row sum lies within 16 bits after
// the shift and V within 31 bits.
inline Vek8u cubic8u(const char* p, ptrdiff_t step, ptrdiff_t px, const int cw[4], const int rw[4]) {
    int v = 0;
    for (int r = 0; r < 4; ++r, p += step) {
        const int s = static_cast<Vek8u>(p[0]) * cw[0] + static_cast<Vek8u>(p[px]) * cw[1] +
                      static_cast<Vek8u>(p[2 * px]) * cw[2] + static_cast<Vek8u>(p[3 * px]) * cw[3];
        v += (s >> 8) * rw[r];
    }
    v = (v + 524288) >> 20;
    return static_cast<Vek8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <class T>
inline float cubicFloat(const char* p, ptrdiff_t step, ptrdiff_t px, const float cw[4], const float rw[4]) {
    float h[4];
    for (int r = 0; r < 4; ++r, p += step) {
        const float p0 = static_cast<float>(load<T>(p)), p1 = static_cast<float>(load<T>(p + px));
        const float p2 = static_cast<float>(load<T>(p + 2 * px)),
                    p3 = static_cast<float>(load<T>(p + 3 * px));
        h[r] = (p0 * cw[0] + p1 * cw[1]) + (p2 * cw[2] + p3 * cw[3]);
    }
    return (h[1] * rw[1] + h[3] * rw[3]) + (h[0] * rw[0] + h[2] * rw[2]);
}

inline void storeResult(char* d, float v, Vek32f*) {
    store<Vek32f>(d, v);
}
// Rounded half to even by the processor's default mode, then clamped.
inline void storeResult(char* d, float v, Vek16u*) {
    const int i = roundToInt(v);
    store<Vek16u>(d, static_cast<Vek16u>(i < 0 ? 0 : (i > 65535 ? 65535 : i)));
}

// One-channel points with SSE2: the same sums as cubic8u and cubicFloat, four window rows per vector.
// pmaddwd forms each row's pair sums exactly; every row sum and V fit their lanes (see cubic8u).

// Column weights 0..3 from an entry and its mirror: columns 2 and 3 are the mirror with its halves
// exchanged.
inline __m128i tabEntries(int j, int m) {
    int32_t lo, hi;
    std::memcpy(&lo, &kCubTab.v[2 * j], 4);
    std::memcpy(&hi, &kCubTab.v[2 * m], 4);
    const __m128i w23 = _mm_shufflelo_epi16(_mm_cvtsi32_si128(hi), _MM_SHUFFLE(3, 2, 0, 1));
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(lo), w23);
}

inline __m128i tabWeightsVec(float v, int c) {
    int j = roundToInt((v - static_cast<float>(c)) * 512.0f);
    j = j < 0 ? 0 : (j > kTabLast ? kTabLast : j);
    return tabEntries(j, kTabLast - j);
}

inline __m128i rowBytes4(const char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// The four window row sums of a point, shifted by 8.
inline __m128i rowSums8u(const char* p, ptrdiff_t step, __m128i cw) {
    const __m128i r01 = widen8uLo(_mm_unpacklo_epi32(rowBytes4(p), rowBytes4(rowAt(p, step, 1))));
    const __m128i r23 =
        widen8uLo(_mm_unpacklo_epi32(rowBytes4(rowAt(p, step, 2)), rowBytes4(rowAt(p, step, 3))));
    const __m128i cw2 = _mm_unpacklo_epi64(cw, cw);
    const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(r01, cw2));
    const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(r23, cw2));
    const __m128i s = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0))),
                                    _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm_srai_epi32(s, 8);
}

inline Vek8u cubic8uC1(const char* p, ptrdiff_t step, __m128i cw, __m128i rw) {
    const __m128i h = rowSums8u(p, step, cw);
    const __m128i v2 = _mm_madd_epi16(_mm_packs_epi32(h, h), rw);
    int v = _mm_cvtsi128_si32(_mm_add_epi32(v2, _mm_shuffle_epi32(v2, _MM_SHUFFLE(1, 1, 1, 1))));
    v = (v + 524288) >> 20;
    return static_cast<Vek8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Weight polynomials with lane c holding window column c.
inline __m128 polyWeightsVec(float v, int c) {
    const float t = (v - static_cast<float>(c)) - 1.0f;
    const float t2 = t * t;
    const float t3 = t * t2;
    const __m128 c0 = _mm_setr_ps(kC0[3], kC0[2], kC0[1], kC0[0]);
    const __m128 c1 = _mm_setr_ps(kC1[3], kC1[2], kC1[1], kC1[0]);
    const __m128 c2 = _mm_setr_ps(kC2[3], kC2[2], kC2[1], kC2[0]);
    const __m128 c3 = _mm_setr_ps(kC3[3], kC3[2], kC3[1], kC3[0]);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(t3), c3), _mm_mul_ps(_mm_set1_ps(t2), c2)),
                      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t), c1), c0));
}

inline __m128 rowFloats(const char* p, Vek32f*) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}
inline __m128 rowFloats(const char* p, Vek16u*) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(widen16uLo(v));
}

// Sums of lanes where two NaNs of different payloads can meet (32f) keep the NaN of `kept` in every
// instruction set; each call site names the operand that these builds' code kept before the order was
// pinned, so that no build's bytes changed. 16u lanes hold no NaN: their sums stay free.
template <class T, class V> inline V sumKeeping(V kept, V other) {
    if constexpr (std::is_same_v<T, Vek32f>)
        return addKeepFirst(kept, other);
    else
        return kept + other;
}

// Rows (P0 w-1 + P1 w0) + (P2 w1 + P3 w2) after a transpose; then (H1 w0 + H3 w2) + (H0 w-1 + H2 w1). The
// NaN kept: P0's, P2's, then the right pair's; H0's and H1's, then the left pair's.
template <class T> inline float cubicFloatC1(const char* p, ptrdiff_t step, __m128 cw, __m128 rw) {
    __m128 m0 = _mm_mul_ps(rowFloats(p, static_cast<T*>(nullptr)), cw);
    __m128 m1 = _mm_mul_ps(rowFloats(rowAt(p, step, 1), static_cast<T*>(nullptr)), cw);
    __m128 m2 = _mm_mul_ps(rowFloats(rowAt(p, step, 2), static_cast<T*>(nullptr)), cw);
    __m128 m3 = _mm_mul_ps(rowFloats(rowAt(p, step, 3), static_cast<T*>(nullptr)), cw);
    _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
    const __m128 hr = _mm_mul_ps(sumKeeping<T>(sumKeeping<T>(m2, m3), sumKeeping<T>(m0, m1)), rw);
    const __m128 s = sumKeeping<T>(hr, _mm_movehl_ps(hr, hr));
    return _mm_cvtss_f32(sumKeeping<T>(_mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1)), s));
}

// Blocks of points inside the bounds, lane p holding point p, each step the scalar form's operation lane
// by lane, so that the bits agree: four points with SSE2 ...
struct Lanes4 {
    using F = __m128;
    using I = __m128i;
    static constexpr int n = 4;
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static F splatF(float v) { return _mm_set1_ps(v); }
    static I splatI(int v) { return _mm_set1_epi32(v); }
    static F toFloat(I v) { return _mm_cvtepi32_ps(v); }
    static I sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static void storeInts(int* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    // Lanes outside [xl, xh] x [yl, yh], as a bit mask.
    static int outside(F x, F y, F xl, F yl, F xh, F yh) {
        return _mm_movemask_ps(_mm_or_ps(_mm_or_ps(_mm_cmplt_ps(x, xl), _mm_cmplt_ps(y, yl)),
                                         _mm_or_ps(_mm_cmpgt_ps(x, xh), _mm_cmpgt_ps(y, yh))));
    }
    // windowStart of the truncated coordinates (SSE2 has no 32-bit min or max).
    static I windowStart(F v, I last3) {
        const __m128i one = _mm_set1_epi32(1);
        const __m128i i = _mm_cvttps_epi32(v);
        const __m128i gt = _mm_cmpgt_epi32(i, one);
        const __m128i c = _mm_sub_epi32(_mm_or_si128(_mm_and_si128(gt, i), _mm_andnot_si128(gt, one)), one);
        const __m128i lt = _mm_cmplt_epi32(c, last3);
        return _mm_or_si128(_mm_and_si128(lt, c), _mm_andnot_si128(lt, last3));
    }
    // The rounded table index clamped to [0, last], as tabWeights clamps it.
    static I tabIndex(F d, I last) {
        const __m128i j = _mm_cvtps_epi32(d);
        const __m128i pos = _mm_andnot_si128(_mm_srai_epi32(j, 31), j);
        const __m128i big = _mm_cmpgt_epi32(pos, last);
        return _mm_or_si128(_mm_and_si128(big, last), _mm_andnot_si128(big, pos));
    }
    // Window row o of the points whose windows start at w[0..3]: c[k] holds column k of each point.
    template <class T> static void columns(const char* const* w, ptrdiff_t o, F c[4]) {
        for (int k = 0; k < 4; ++k)
            c[k] = rowFloats(w[k] + o, static_cast<T*>(nullptr));
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    }
    static void storeResults(char* d, F v, Vek32f*) { _mm_storeu_ps(reinterpret_cast<float*>(d), v); }
    // storeResult lane by lane: converted with the default rounding (out of range: INT_MIN, so 0), clamped,
    // then biased by 2^15 so that the signed pack keeps every value.
    static void storeResults(char* d, F v, Vek16u*) {
        const __m128i i = _mm_cvtps_epi32(v);
        const __m128i hi = _mm_set1_epi32(65535);
        const __m128i pos = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
        const __m128i big = _mm_cmpgt_epi32(pos, hi);
        const __m128i u = _mm_or_si128(_mm_and_si128(big, hi), _mm_andnot_si128(big, pos));
        const __m128i s = _mm_packs_epi32(_mm_sub_epi32(u, _mm_set1_epi32(32768)), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_xor_si128(s, _mm_set1_epi16(-32768)));
    }
};

#if defined(__AVX2__)
// ... and eight with AVX2: each 128-bit half is a block of four, points 0-3 below and 4-7 above, so that
// the transposes stay within the halves.
struct Lanes8 {
    using F = __m256;
    using I = __m256i;
    static constexpr int n = 8;
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static F splatF(float v) { return _mm256_set1_ps(v); }
    static I splatI(int v) { return _mm256_set1_epi32(v); }
    static F toFloat(I v) { return _mm256_cvtepi32_ps(v); }
    static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static void storeInts(int* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    // The ordered signalling comparisons of cmpltps and cmpgtps.
    static int outside(F x, F y, F xl, F yl, F xh, F yh) {
        const F lo = _mm256_or_ps(_mm256_cmp_ps(x, xl, _CMP_LT_OS), _mm256_cmp_ps(y, yl, _CMP_LT_OS));
        const F hi = _mm256_or_ps(_mm256_cmp_ps(x, xh, _CMP_GT_OS), _mm256_cmp_ps(y, yh, _CMP_GT_OS));
        return _mm256_movemask_ps(_mm256_or_ps(lo, hi));
    }
    static I windowStart(F v, I last3) {
        const I one = _mm256_set1_epi32(1);
        return _mm256_min_epi32(_mm256_sub_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), one), one), last3);
    }
    static I tabIndex(F d, I last) {
        return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(d), _mm256_setzero_si256()), last);
    }
    static F rows(const char* lo, const char* hi, Vek32f*) {
        return _mm256_loadu2_m128(reinterpret_cast<const float*>(hi), reinterpret_cast<const float*>(lo));
    }
    static F rows(const char* lo, const char* hi, Vek16u*) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi)));
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(v));
    }
    // Lanes4::columns in both halves: point k's row below, point k + 4's above, transposed in place.
    template <class T> static void columns(const char* const* w, ptrdiff_t o, F c[4]) {
        F r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = rows(w[k] + o, w[k + 4] + o, static_cast<T*>(nullptr));
        const F t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const F t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        c[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        c[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        c[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        c[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    static void storeResults(char* d, F v, Vek32f*) { _mm256_storeu_ps(reinterpret_cast<float*>(d), v); }
    // Clamped to [0, 65535] (INT_MIN to 0), then one unsigned pack of the two halves, in order.
    static void storeResults(char* d, F v, Vek16u*) {
        const I u = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(v), _mm256_setzero_si256()),
                                     _mm256_set1_epi32(65535));
        const __m128i p = _mm_packus_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p);
    }
};
#endif

// The weights of polyWeights: w[c] holds window column c of the block's points.
template <class L> inline void polyWeightsBlock(typename L::F v, typename L::I c, typename L::F w[4]) {
    using F = typename L::F;
    const F t = (v - L::toFloat(c)) - L::splatF(1.0f);
    const F t2 = t * t;
    const F t3 = t * t2;
    for (int k = 0; k < 4; ++k)
        w[3 - k] =
            (t3 * L::splatF(kC3[k]) + t2 * L::splatF(kC2[k])) + (t * L::splatF(kC1[k]) + L::splatF(kC0[k]));
}

// Window row R of a block, (C0 w-1 + C1 w0) + (C2 w1 + C3 w2) lane by lane. The NaN kept, as the block
// form of these builds kept it: C1's; C2's but on row 2 C3's; the left pair's on rows 0 and 1, the right
// pair's on rows 2 and 3.
template <class L, class T, int R>
inline typename L::F blockRow(const char* const* w, ptrdiff_t step, const typename L::F cw[4]) {
    using F = typename L::F;
    F c[4];
    L::template columns<T>(w, R * step, c);
    const F p = sumKeeping<T>(c[1] * cw[1], c[0] * cw[0]);
    const F q =
        R == 2 ? sumKeeping<T>(c[3] * cw[3], c[2] * cw[2]) : sumKeeping<T>(c[2] * cw[2], c[3] * cw[3]);
    return R < 2 ? sumKeeping<T>(p, q) : sumKeeping<T>(q, p);
}

// A block of one-channel points written to d and the pixels after it: the sums of cubicFloatC1. Each
// window row of the points is transposed so that a lane holds its point's sample of a column; the weights
// stay in lanes of points as polyWeightsBlock forms them, and every sum is a vertical one in the scalar
// form's order: no weight transpose and no horizontal sum.
template <class L, class T>
inline void cubicFloatBlock(const char* src, ptrdiff_t step, char* d, typename L::F x, typename L::F y,
                            typename L::I lastX, typename L::I lastY) {
    using F = typename L::F;
    const typename L::I cx = L::windowStart(x, lastX), cy = L::windowStart(y, lastY);
    F cw[4], rw[4];
    polyWeightsBlock<L>(x, cx, cw);
    polyWeightsBlock<L>(y, cy, rw);
    alignas(32) int ix[L::n], iy[L::n];
    L::storeInts(ix, cx);
    L::storeInts(iy, cy);
    const char* w[L::n];
    for (int p = 0; p < L::n; ++p)
        w[p] = rowAt(src, step, iy[p]) + ix[p] * static_cast<ptrdiff_t>(sizeof(T));
    const F h0 = blockRow<L, T, 0>(w, step, cw), h1 = blockRow<L, T, 1>(w, step, cw);
    const F h2 = blockRow<L, T, 2>(w, step, cw), h3 = blockRow<L, T, 3>(w, step, cw);
    // H1's and H0's NaN, then the left pair's.
    const F v = sumKeeping<T>(sumKeeping<T>(h1 * rw[1], h3 * rw[3]), sumKeeping<T>(h0 * rw[0], h2 * rw[2]));
    L::storeResults(d, v, static_cast<T*>(nullptr));
}

// Two points' pair sums of the second pass: h0 w0 + h1 w1 and h2 w2 + h3 w3 of each.
inline __m128 rowPass8u(__m128i hp, __m128i hq, __m128i rp, __m128i rq) {
    return _mm_castsi128_ps(_mm_madd_epi16(_mm_packs_epi32(hp, hq), _mm_unpacklo_epi64(rp, rq)));
}

// A block of one-channel 8u points written to d and the bytes after it: the sums of cubic8uC1, the second
// pass two points per pmaddwd; the saturating packs clamp as cubic8u does.
template <class L>
inline void cubic8uBlock(const char* src, ptrdiff_t step, char* d, typename L::F x, typename L::F y,
                         typename L::I lastX, typename L::I lastY) {
    using I = typename L::I;
    const I cx = L::windowStart(x, lastX), cy = L::windowStart(y, lastY);
    const I last = L::splatI(kTabLast);
    const I jx = L::tabIndex((x - L::toFloat(cx)) * L::splatF(512.0f), last);
    const I jy = L::tabIndex((y - L::toFloat(cy)) * L::splatF(512.0f), last);
    alignas(32) int ix[L::n], iy[L::n], ax[L::n], bx[L::n], ay[L::n], by[L::n];
    L::storeInts(ix, cx);
    L::storeInts(iy, cy);
    L::storeInts(ax, jx);
    L::storeInts(bx, L::sub(last, jx));
    L::storeInts(ay, jy);
    L::storeInts(by, L::sub(last, jy));
    for (int q = 0; q < L::n; q += 4) {
        __m128i h[4], rw[4];
        for (int p = 0; p < 4; ++p) {
            const char* w = rowAt(src, step, iy[q + p]) + ix[q + p];
            h[p] = rowSums8u(w, step, tabEntries(ax[q + p], bx[q + p]));
            rw[p] = tabEntries(ay[q + p], by[q + p]);
        }
        const __m128 m01 = rowPass8u(h[0], h[1], rw[0], rw[1]);
        const __m128 m23 = rowPass8u(h[2], h[3], rw[2], rw[3]);
        __m128i v = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0))),
                                  _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1))));
        v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(524288)), 20);
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const int32_t out = _mm_cvtsi128_si32(b);
        std::memcpy(d + q, &out, 4);
    }
}

// The block at point `at` when all its points lie inside the bounds; returns the mask of those outside.
template <class L, class T>
inline int cubicBlock(const char* src, ptrdiff_t step, char* d, const float* pX, const float* pY, int at,
                      const float bounds[4], int srcMaxX, int srcMaxY) {
    const typename L::F x = L::load(pX + at), y = L::load(pY + at);
    const int out = L::outside(x, y, L::splatF(bounds[0]), L::splatF(bounds[1]), L::splatF(bounds[2]),
                               L::splatF(bounds[3]));
    if (out) return out;
    const typename L::I lastX = L::splatI(srcMaxX - 3), lastY = L::splatI(srcMaxY - 3);
    if constexpr (sizeof(T) == 1)
        cubic8uBlock<L>(src, step, d + at, x, y, lastX, lastY);
    else
        cubicFloatBlock<L, T>(src, step, d + at * static_cast<ptrdiff_t>(sizeof(T)), x, y, lastX, lastY);
    return 0;
}

// The row of points: src and dst hold the channel bases (dst at the first point) of N channels, Px bytes
// from one pixel to the next.
template <class T, int N, ptrdiff_t Px>
void cubicRow(const char* const* src, int srcStep, char* const* dst, const float* pX, const float* pY,
              int len, int xLow, int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY) {
    // Widened once: every window offset below (up to 3 rows past the window start) is formed in 64 bits.
    const ptrdiff_t step = srcStep;
    const float xl = static_cast<float>(xLow), yl = static_cast<float>(yLow);
    const float xh = static_cast<float>(xHigh), yh = static_cast<float>(yHigh);
    const auto point = [&](int i) {
        const float x = pX[i], y = pY[i];
        if (x < xl || y < yl || x > xh || y > yh) return;
        const int cx = windowStart(truncToInt(x), srcMaxX);
        const int cy = windowStart(truncToInt(y), srcMaxY);
        const ptrdiff_t off = cy * step + cx * Px;
        const ptrdiff_t at = i * Px;
        if constexpr (sizeof(T) == 1 && N == 1 && Px == 1) {
            dst[0][at] =
                static_cast<char>(cubic8uC1(src[0] + off, step, tabWeightsVec(x, cx), tabWeightsVec(y, cy)));
        } else if constexpr (sizeof(T) == 1) {
            int cw[4], rw[4];
            tabWeights(x, cx, cw);
            tabWeights(y, cy, rw);
            for (int c = 0; c < N; ++c)
                dst[c][at] = static_cast<char>(cubic8u(src[c] + off, step, Px, cw, rw));
        } else if constexpr (N == 1 && Px == sizeof(T)) {
            storeResult(dst[0] + at,
                        cubicFloatC1<T>(src[0] + off, step, polyWeightsVec(x, cx), polyWeightsVec(y, cy)),
                        static_cast<T*>(nullptr));
        } else {
            float cw[4], rw[4];
            polyWeights(x, cx, cw);
            polyWeights(y, cy, rw);
            for (int c = 0; c < N; ++c)
                storeResult(dst[c] + at, cubicFloat<T>(src[c] + off, step, Px, cw, rw),
                            static_cast<T*>(nullptr));
        }
    };
    int i = 0;
    if constexpr (N == 1 && Px == sizeof(T)) {
        // Blocks of points; a block with a point outside the bounds goes point by point.
        const float bounds[4] = {xl, yl, xh, yh};
#if defined(__AVX2__)
        // Blocks of eight, each half going as the block of four at its place would.
        for (; i + 8 <= len; i += 8)
            if (const int out =
                    cubicBlock<Lanes8, T>(src[0], step, dst[0], pX, pY, i, bounds, srcMaxX, srcMaxY))
                for (int q = i; q < i + 8; q += 4)
                    if ((out >> (q - i)) & 15 ||
                        cubicBlock<Lanes4, T>(src[0], step, dst[0], pX, pY, q, bounds, srcMaxX, srcMaxY))
                        for (int k = q; k < q + 4; ++k)
                            point(k);
#endif
        for (; i + 4 <= len; i += 4)
            if (cubicBlock<Lanes4, T>(src[0], step, dst[0], pX, pY, i, bounds, srcMaxX, srcMaxY))
                for (int k = i; k < i + 4; ++k)
                    point(k);
    }
    for (; i < len; ++i)
        point(i);
}

// Channel bases of an interleaved image of Stride elements per pixel, Channels computed.
template <class T, int Stride, int Channels>
void interleavedRow(const T* pSrc, int srcStep, T* pDst, const float* pX, const float* pY, int len, int xLow,
                    int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY) {
    const char* src[Channels];
    char* dst[Channels];
    for (int c = 0; c < Channels; ++c) {
        src[c] = reinterpret_cast<const char*>(pSrc + c);
        dst[c] = reinterpret_cast<char*>(pDst + c);
    }
    cubicRow<T, Channels, Stride * sizeof(T)>(src, srcStep, dst, pX, pY, len, xLow, yLow, xHigh, yHigh,
                                              srcMaxX, srcMaxY);
}

// The layouts' stride and channel pairs: C1, C3, AC4, C4.
template <class T>
void interleavedRow(const T* pSrc, int srcStep, T* pDst, const float* pX, const float* pY, int len, int xLow,
                    int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY, int stride, int channels) {
    if (stride == 1)
        interleavedRow<T, 1, 1>(pSrc, srcStep, pDst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
    else if (stride == 3)
        interleavedRow<T, 3, 3>(pSrc, srcStep, pDst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
    else if (channels == 3)
        interleavedRow<T, 4, 3>(pSrc, srcStep, pDst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
    else
        interleavedRow<T, 4, 4>(pSrc, srcStep, pDst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
}

template <class T, int Planes>
void planarRow(const T* const* pSrc, int srcStep, T* const* pDst, const float* pX, const float* pY, int len,
               int xLow, int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY) {
    const char* src[Planes];
    char* dst[Planes];
    for (int c = 0; c < Planes; ++c) {
        src[c] = reinterpret_cast<const char*>(pSrc[c]);
        dst[c] = reinterpret_cast<char*>(pDst[c]);
    }
    cubicRow<T, Planes, sizeof(T)>(src, srcStep, dst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX,
                                   srcMaxY);
}

template <class T>
void planarRow(const T* const* pSrc, int srcStep, T* const* pDst, const float* pX, const float* pY, int len,
               int xLow, int yLow, int xHigh, int yHigh, int srcMaxX, int srcMaxY, int planes) {
    if (planes == 3)
        planarRow<T, 3>(pSrc, srcStep, pDst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
    else
        planarRow<T, 4>(pSrc, srcStep, pDst, pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY);
}

} // namespace
VEK_NS_END

using vek::VEK_VARIANT::interleavedRow;
using vek::VEK_VARIANT::planarRow;

#define VEK_ROW_ARGS pX, pY, len, xLow, yLow, xHigh, yHigh, srcMaxX, srcMaxY

extern "C" {

const Vek16s* const VEK_V(ownpi_iCubTab) = vek::VEK_VARIANT::kCubTab.v;

void VEK_V(ownpi_dInterVectorClip_C_8u_C1)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow<Vek8u, 1, 1>(pSrc, srcStep, pDst, VEK_ROW_ARGS);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_C3)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow<Vek8u, 3, 3>(pSrc, srcStep, pDst, VEK_ROW_ARGS);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_C4)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow<Vek8u, 4, 4>(pSrc, srcStep, pDst, VEK_ROW_ARGS);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_AC4)(VEK_CUBIC_ROW_PARAMS(const Vek8u*, Vek8u*)) {
    interleavedRow<Vek8u, 4, 3>(pSrc, srcStep, pDst, VEK_ROW_ARGS);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_P3)(VEK_CUBIC_ROW_PARAMS(const Vek8u* const*, Vek8u* const*)) {
    planarRow<Vek8u, 3>(pSrc, srcStep, pDst, VEK_ROW_ARGS);
}
void VEK_V(ownpi_dInterVectorClip_C_8u_P4)(VEK_CUBIC_ROW_PARAMS(const Vek8u* const*, Vek8u* const*)) {
    planarRow<Vek8u, 4>(pSrc, srcStep, pDst, VEK_ROW_ARGS);
}
void VEK_V(ownpi_dInterVectorClip_C_16u_C)(VEK_CUBIC_ROW_PARAMS(const Vek16u*, Vek16u*), int pixelStride,
                                           int channels) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, pixelStride, channels);
}
void VEK_V(ownpi_dInterVectorClip_C_32f_C)(VEK_CUBIC_ROW_PARAMS(const Vek32f*, Vek32f*), int pixelStride,
                                           int channels) {
    interleavedRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, pixelStride, channels);
}
void VEK_V(ownpi_dInterVectorClip_C_16u_P)(VEK_CUBIC_ROW_PARAMS(const Vek16u* const*, Vek16u* const*),
                                           int planes) {
    planarRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, planes);
}
void VEK_V(ownpi_dInterVectorClip_C_32f_P)(VEK_CUBIC_ROW_PARAMS(const Vek32f* const*, Vek32f* const*),
                                           int planes) {
    planarRow(pSrc, srcStep, pDst, VEK_ROW_ARGS, planes);
}
}
