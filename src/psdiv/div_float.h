// The single-precision division body shared by the two-vector kernel and the constant-dividend kernel.
// A group (eight elements of the main loop, or four or fewer through SINTZ4) without a zero divisor is
// divided in the vector unit; a group with one is done lane by lane with the fixed zero-divisor values.
// Every quotient is the IEEE single quotient.
#pragma once

#include "psdiv/div_elem.h"

#include <xmmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN

// Four lanes: the quotients replace the dividends; a zero divisor lane sets the flag.
inline void SINTZ4(__m128 divisors, __m128& dividends, int& flag) {
    const __m128 z = _mm_cmpeq_ps(divisors, _mm_setzero_ps());
    if (_mm_movemask_ps(z) == 0) {
        dividends = _mm_div_ps(dividends, divisors);
        return;
    }
    flag = 1;
    alignas(16) float d[4], n[4];
    _mm_store_ps(d, divisors);
    _mm_store_ps(n, dividends);
    for (int k = 0; k < 4; ++k)
        n[k] = div32fZeroLane(d[k], n[k]);
    dividends = _mm_load_ps(n);
}

// Dividends from a vector, or one constant for every element.
struct VectorDividends {
    const float* p;
    float at(int i) const { return loadElem(p + i); }
    __m128 load4(int i) const { return _mm_loadu_ps(p + i); }
    uintptr_t addr() const { return reinterpret_cast<uintptr_t>(p); }
};
struct ConstantDividend {
    float v;
    float at(int) const { return v; }
    __m128 load4(int) const { return _mm_set1_ps(v); }
    uintptr_t addr() const { return 0; }
};

// One to three elements through SINTZ4; the filler lanes divide 1 by 1 and are never stored.
template <class N> inline void groupShort(const float* d, N n, float* out, int i, int k, int& flag) {
    alignas(16) float dv[4] = {1.0f, 1.0f, 1.0f, 1.0f}, nv[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int j = 0; j < k; ++j) {
        dv[j] = loadElem(d + i + j);
        nv[j] = n.at(i + j);
    }
    __m128 q = _mm_load_ps(nv);
    SINTZ4(_mm_load_ps(dv), q, flag);
    _mm_store_ps(nv, q);
    for (int j = 0; j < k; ++j)
        storeElem(out + i + j, nv[j]);
}

template <class N> inline void group4(const float* d, N n, float* out, int i, int& flag) {
    __m128 q = n.load4(i);
    SINTZ4(_mm_loadu_ps(d + i), q, flag);
    _mm_storeu_ps(out + i, q);
}

template <class N> int divide32f(const float* d, N n, float* out, int len) {
    int flag = 0, i = 0;
    if (((reinterpret_cast<uintptr_t>(d) | n.addr() | reinterpret_cast<uintptr_t>(out)) & 3) != 0) {
        for (; len - i >= 4; i += 4)
            group4(d, n, out, i, flag);
        if (len - i >= 2) groupShort(d, n, out, i, 2, flag), i += 2;
        if (len - i == 1) groupShort(d, n, out, i, 1, flag);
        return flag;
    }
    // Bring the destination to 16 bytes, never past the count.
    if ((reinterpret_cast<uintptr_t>(out) & 7) != 0 && len > 0) groupShort(d, n, out, i, 1, flag), i += 1;
    if ((reinterpret_cast<uintptr_t>(out + i) & 15) != 0 && len - i >= 2)
        groupShort(d, n, out, i, 2, flag), i += 2;
    for (; len - i >= 8; i += 8) {
#if defined(__AVX2__)
        // The eight lanes as one vector: the same test of the group and the same lane-by-lane fallback.
        // The divisors as two 16-byte halves, like the stores below: the destination is on 16 bytes here and
        // the sources usually lie alike, where one 32-byte access would cross a line every other group.
        const __m256 d8 = _mm256_loadu2_m128(d + i + 4, d + i);
        __m256 q8 = _mm256_set_m128(n.load4(i + 4), n.load4(i));
        if (_mm256_movemask_ps(_mm256_cmp_ps(d8, _mm256_setzero_ps(), _CMP_EQ_OQ)) == 0) {
            q8 = _mm256_div_ps(q8, d8);
        } else {
            flag = 1;
            alignas(32) float dv[8], nv[8];
            _mm256_store_ps(dv, d8);
            _mm256_store_ps(nv, q8);
            for (int k = 0; k < 8; ++k)
                nv[k] = div32fZeroLane(dv[k], nv[k]);
            q8 = _mm256_load_ps(nv);
        }
        // Two aligned halves, as y8 stores them: a 32-byte store across a line costs more than it saves.
        _mm_store_ps(out + i, _mm256_castps256_ps128(q8));
        _mm_store_ps(out + i + 4, _mm256_extractf128_ps(q8, 1));
        continue;
#endif
        const __m128 d0 = _mm_loadu_ps(d + i), d1 = _mm_loadu_ps(d + i + 4);
        __m128 q0 = n.load4(i), q1 = n.load4(i + 4);
        const __m128 zero = _mm_setzero_ps();
        if (_mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(d0, zero), _mm_cmpeq_ps(d1, zero))) == 0) {
            q0 = _mm_div_ps(q0, d0);
            q1 = _mm_div_ps(q1, d1);
        } else {
            flag = 1;
            alignas(16) float dv[8], nv[8];
            _mm_store_ps(dv, d0);
            _mm_store_ps(dv + 4, d1);
            _mm_store_ps(nv, q0);
            _mm_store_ps(nv + 4, q1);
            for (int k = 0; k < 8; ++k)
                nv[k] = div32fZeroLane(dv[k], nv[k]);
            q0 = _mm_load_ps(nv);
            q1 = _mm_load_ps(nv + 4);
        }
        _mm_store_ps(out + i, q0);
        _mm_store_ps(out + i + 4, q1);
    }
    if (len - i >= 4) group4(d, n, out, i, flag), i += 4;
    if (len - i >= 2) groupShort(d, n, out, i, 2, flag), i += 2;
    if (len - i == 1) groupShort(d, n, out, i, 1, flag);
    return flag;
}

VEK_NS_END
