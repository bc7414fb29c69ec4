// Lane orders of the vector median kernels: one type per element order (8u unsigned, 16s signed, 16u
// through the 0x8000 bias) over the shared lane operations.
#pragma once

#include "core/simd.h"
#include "core/variant.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

VEK_NS_BEGIN
namespace median {

#if defined(__AVX2__)
// 256-bit blocks: the same lane operations on twice the lanes, so every output sees the same comparisons.
using V = __m256i;
constexpr int W = 32; // bytes per block
template <class T> struct Lanes256;
template <> struct Lanes256<Vek8u> {
    static V min(V a, V b) { return _mm256_min_epu8(a, b); }
    static V max(V a, V b) { return _mm256_max_epu8(a, b); }
};
template <> struct Lanes256<Vek16s> {
    static V min(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max(V a, V b) { return _mm256_max_epi16(a, b); }
};
template <class T> using BlockOps = Lanes256<T>;
inline V vload(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline void vstore(void* p, V v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
inline V vzero() {
    return _mm256_setzero_si256();
}
inline V vxor(V a, V b) {
    return _mm256_xor_si256(a, b);
}
inline V vselect(V keep, V a, V b) {
    return _mm256_or_si256(_mm256_andnot_si256(keep, a), _mm256_and_si256(keep, b));
}
inline V vset16(short x) {
    return _mm256_set1_epi16(x);
}
inline V vset32(int x) {
    return _mm256_set1_epi32(x);
}
inline V vset64(long long x) {
    return _mm256_set1_epi64x(x);
}
#else
using V = __m128i;
constexpr int W = 16;
template <class T> using BlockOps = VecOps<T>;
inline V vload(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void vstore(void* p, V v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
inline V vzero() {
    return _mm_setzero_si128();
}
inline V vxor(V a, V b) {
    return _mm_xor_si128(a, b);
}
inline V vselect(V keep, V a, V b) {
    return _mm_or_si128(_mm_andnot_si128(keep, a), _mm_and_si128(keep, b));
}
inline V vset16(short x) {
    return _mm_set1_epi16(x);
}
inline V vset32(int x) {
    return _mm_set1_epi32(x);
}
inline V vset64(long long x) {
    return _mm_set1_epi64x(x);
}
#endif
// The first `bytes` (0 .. W) bytes at p into the low lanes, zeros above, and the first `bytes` bytes of v
// stored at p: exactly those bytes are read or written.
inline V vloadPart(const void* p, int bytes) {
    alignas(32) uint8_t b[W] = {};
    std::memcpy(b, p, static_cast<size_t>(bytes));
    return vload(b);
}
inline void vstorePart(void* p, V v, int bytes) {
    alignas(32) uint8_t b[W];
    vstore(b, v);
    std::memcpy(p, b, static_cast<size_t>(bytes));
}

// The order of one element type over the shared lane operations. `in` maps loaded lanes into the order
// that min/max act on and `out` maps results back: the identity, except for 16u, whose exclusive-or with
// 0x8000 turns unsigned order into signed 16-bit order (one xor per load and store instead of per min/max).
template <class E, class Ops, bool Bias> struct Order : Ops {
    using T = E;
    static V in(V v) {
        if constexpr (Bias)
            return vxor(v, vset16(static_cast<short>(0x8000)));
        else
            return v;
    }
    static V out(V v) { return in(v); }
};
using Order8u = Order<Vek8u, BlockOps<Vek8u>, false>;
using Order16s = Order<Vek16s, BlockOps<Vek16s>, false>;
using Order16u = Order<Vek16u, BlockOps<Vek16s>, true>;

} // namespace median
VEK_NS_END
