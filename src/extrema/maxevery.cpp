// Element-wise maximum and minimum of two vectors, into a third (8u, 32f) or in place (8u, 32f, and the
// 16u kernels of the SIMD builds). mx is scalar; the SIMD builds share one body.
#include "core/elem.h"
#include "core/simd.h"
#include "core/variant.h"
#include "extrema/extrema_ops.h"

#include "extrema/extrema.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

VEK_NS_BEGIN
namespace {

// One float at any address into lane 0, and lane 0 back (rows need not sit on their element alignment).
inline __m128 load1(const float* p) {
    return _mm_castsi128_ps(loadBytes4(p));
}
inline void store1(float* p, __m128 v) {
    storeElem(p, _mm_cvtss_f32(v));
}

// Three-operand 8u: eight bytes per step, then single bytes; the order of operands cannot matter here.
template <class Op> VekStatus every8u(const Vek8u* a, const Vek8u* b, Vek8u* d, int len) {
    if (len <= 0) return vekStsNoErr;
    const ptrdiff_t n = len;
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
#if VEK_LEVEL == 0
        uint64_t x, y, r = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        for (int k = 0; k < 64; k += 8)
            r |= static_cast<uint64_t>(Op::orB(static_cast<Vek8u>(x >> k), static_cast<Vek8u>(y >> k))) << k;
        std::memcpy(d + i, &r, 8);
#else
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), Op::orB8u(x, y));
#endif
    }
    for (; i < n; ++i)
        d[i] = Op::orB(a[i], b[i]);
    return vekStsNoErr;
}

// Three-operand 32f. mx challenges with pSrc2 (pSrc1 wins ties and NaN), the SIMD builds with pSrc1
// (pSrc2 wins), in the blocks of four and in the tail alike. Each block reads all its sources before it
// stores, so pDst may be either source.
template <class Op> VekStatus every32f(const Vek32f* a, const Vek32f* b, Vek32f* d, int len) {
    if (len <= 0) return vekStsNoErr;
    const ptrdiff_t n = len;
    ptrdiff_t i = 0;
#if VEK_LEVEL == 0
    auto at = [&](ptrdiff_t k) { return Op::orB(loadElem(b + k), loadElem(a + k)); };
    for (; i + 4 <= n; i += 4) {
        const float r0 = at(i), r1 = at(i + 1), r2 = at(i + 2), r3 = at(i + 3);
        storeElem(d + i, r0);
        storeElem(d + i + 1, r1);
        storeElem(d + i + 2, r2);
        storeElem(d + i + 3, r3);
    }
    for (; i < n; ++i)
        storeElem(d + i, at(i));
#else
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(d + i, Op::orB(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i)
        store1(d + i, Op::orB1(load1(a + i), load1(b + i)));
#endif
    return vekStsNoErr;
}

template <class T, class K> inline VekStatus checked(const T* s, T* sd, int len, K kernel) {
    if (!s || !sd) return vekStsNullPtrErr;
    if (len <= 0) return vekStsSizeErr;
    kernel(s, sd, static_cast<uint32_t>(len));
    return vekStsNoErr;
}

#if VEK_LEVEL == 0
// In place, mx: floats one at a time; bytes in unrolled groups of eight once there are more than eight.
template <class Op> void inPlace32f(const Vek32f* s, Vek32f* d, uint32_t len) {
    for (size_t i = 0; i < len; ++i)
        storeElem(d + i, Op::orB(loadElem(s + i), loadElem(d + i)));
}

template <class Op> void inPlace8u(const Vek8u* s, Vek8u* d, uint32_t len) {
    size_t i = 0;
    if (len > 8) {
        for (; i + 8 <= len; i += 8) {
            d[i] = Op::orB(s[i], d[i]);
            d[i + 1] = Op::orB(s[i + 1], d[i + 1]);
            d[i + 2] = Op::orB(s[i + 2], d[i + 2]);
            d[i + 3] = Op::orB(s[i + 3], d[i + 3]);
            d[i + 4] = Op::orB(s[i + 4], d[i + 4]);
            d[i + 5] = Op::orB(s[i + 5], d[i + 5]);
            d[i + 6] = Op::orB(s[i + 6], d[i + 6]);
            d[i + 7] = Op::orB(s[i + 7], d[i + 7]);
        }
    }
    for (; i < len; ++i)
        d[i] = Op::orB(s[i], d[i]);
}
#else
template <class Op, class T> inline __m128i orBLanes(__m128i a, __m128i b) {
    if constexpr (sizeof(T) == 1)
        return Op::orB8u(a, b);
    else
        return Op::orB16u(a, b);
}

// A single element is stored only when the source beats it.
template <class Op, class T> inline void single(const T* s, T* d) {
    const T a = loadElem(s);
    if (Op::beats(a, loadElem(d))) storeElem(d, a);
}

// In place, 8u and 16u: blocks of 32 bytes once there are 32 bytes (the destination aligned first unless
// both pointers already are), then one unaligned 16-byte step, then single elements.
template <class Op, class T> void inPlaceInt(const T* s, T* d, uint32_t len) {
    constexpr size_t lanes = 16 / sizeof(T);
    size_t n = len;
    if (n >= 2 * lanes) {
        if (aligned16(s) && aligned16(d)) {
            for (; n >= 2 * lanes; n -= 2 * lanes, s += 2 * lanes, d += 2 * lanes) {
                const __m128i a0 = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
                const __m128i a1 = _mm_load_si128(reinterpret_cast<const __m128i*>(s + lanes));
                __m128i* pd = reinterpret_cast<__m128i*>(d);
                _mm_store_si128(pd, orBLanes<Op, T>(a0, _mm_load_si128(pd)));
                _mm_store_si128(pd + 1, orBLanes<Op, T>(a1, _mm_load_si128(pd + 1)));
            }
        } else {
            // An odd 16u destination never reaches a boundary: then every element goes singly.
            while (!aligned16(d)) {
                single<Op>(s++, d++);
                if (--n == 0) return;
            }
            for (; n >= 2 * lanes; n -= 2 * lanes, s += 2 * lanes, d += 2 * lanes) {
                const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + lanes));
                __m128i* pd = reinterpret_cast<__m128i*>(d);
                _mm_store_si128(pd, orBLanes<Op, T>(a0, _mm_load_si128(pd)));
                _mm_store_si128(pd + 1, orBLanes<Op, T>(a1, _mm_load_si128(pd + 1)));
            }
        }
    }
    if (n >= lanes) {
        __m128i* pd = reinterpret_cast<__m128i*>(d);
        _mm_storeu_si128(
            pd, orBLanes<Op, T>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), _mm_loadu_si128(pd)));
        s += lanes;
        d += lanes;
        n -= lanes;
    }
    for (; n > 0; --n, ++s, ++d)
        single<Op>(s, d);
}

template <bool A> inline __m128 ld(const float* p) {
    return A ? _mm_load_ps(p) : _mm_loadu_ps(p);
}

// Blocks of 32, 16, 8 and 4 floats over a 16-byte-aligned destination, pSrc the challenger.
template <class Op, bool A> size_t blocks32f(const float* s, float* d, size_t n) {
    size_t i = 0;
    for (; n - i >= 32; i += 32)
        for (size_t k = 0; k < 32; k += 4)
            _mm_store_ps(d + i + k, Op::orB(ld<A>(s + i + k), _mm_load_ps(d + i + k)));
    for (size_t block = 16; block >= 4; block /= 2)
        if (n - i >= block) {
            for (size_t k = 0; k < block; k += 4)
                _mm_store_ps(d + i + k, Op::orB(ld<A>(s + i + k), _mm_load_ps(d + i + k)));
            i += block;
        }
    return i;
}

// In place, 32f: a destination off 4-byte alignment goes singly; else up to three singles align it, the
// blocks follow, then a pair and a single.
template <class Op> void inPlace32f(const Vek32f* s, Vek32f* d, uint32_t len) {
    size_t n = len;
    const uintptr_t da = reinterpret_cast<uintptr_t>(d);
    if (da & 3u) {
        for (size_t i = 0; i < n; ++i)
            store1(d + i, Op::orB1(load1(s + i), load1(d + i)));
        return;
    }
    if (const size_t k = (16 - (da & 15u)) / 4; k < 4 && n >= k) {
        for (size_t i = 0; i < k; ++i)
            store1(d + i, Op::orB1(load1(s + i), load1(d + i)));
        s += k;
        d += k;
        n -= k;
    }
    const size_t done = aligned16(s) ? blocks32f<Op, true>(s, d, n) : blocks32f<Op, false>(s, d, n);
    s += done;
    d += done;
    n -= done;
    if (n >= 2) {
        const __m128 a = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
        const __m128 b = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_castps_si128(Op::orB(a, b)));
        s += 2;
        d += 2;
        n -= 2;
    }
    if (n == 1) store1(d, Op::orB1(load1(s), load1(d)));
}
#endif

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

// Name part, policy, type suffix, element type, three-operand form.
#define VEK_EVERY(X)                                                                                         \
    X(Max, MaxOp, 8u, Vek8u, every8u)                                                                        \
    X(Min, MinOp, 8u, Vek8u, every8u)                                                                        \
    X(Max, MaxOp, 32f, Vek32f, every32f) X(Min, MinOp, 32f, Vek32f, every32f)
#define VEK_DEFINE_EVERY(name, op, t, T, three)                                                              \
    VekStatus VEK_V(veks##name##Every_##t)(const T* pSrc1, const T* pSrc2, T* pDst, int len) {               \
        return three<op>(pSrc1, pSrc2, pDst, len);                                                           \
    }
#if VEK_LEVEL == 0
#define VEK_IN_PLACE(name, op, t) inPlace##t<op>
#else
// The SIMD builds check in front of their unchecked kernels.
#define VEK_IN_PLACE(name, op, t) VEK_V(ownps_##name##Every_##t##_I)
#define VEK_DEFINE_KERNEL(name, op, t, T, kernel)                                                            \
    void VEK_V(ownps_##name##Every_##t##_I)(const T* pSrc, T* pSrcDst, uint32_t len) {                       \
        kernel<op>(pSrc, pSrcDst, len);                                                                      \
    }
#endif
#define VEK_DEFINE_IN_PLACE(name, op, t, T, three)                                                           \
    VekStatus VEK_V(veks##name##Every_##t##_I)(const T* pSrc, T* pSrcDst, int len) {                         \
        return checked(pSrc, pSrcDst, len, VEK_IN_PLACE(name, op, t));                                       \
    }

extern "C" {
#if VEK_LEVEL > 0
VEK_DEFINE_KERNEL(Max, MaxOp, 8u, Vek8u, inPlaceInt)
VEK_DEFINE_KERNEL(Min, MinOp, 8u, Vek8u, inPlaceInt)
VEK_DEFINE_KERNEL(Max, MaxOp, 16u, Vek16u, inPlaceInt)
VEK_DEFINE_KERNEL(Min, MinOp, 16u, Vek16u, inPlaceInt)
VEK_DEFINE_KERNEL(Max, MaxOp, 32f, Vek32f, inPlace32f)
VEK_DEFINE_KERNEL(Min, MinOp, 32f, Vek32f, inPlace32f)
#endif
VEK_EVERY(VEK_DEFINE_EVERY)
VEK_EVERY(VEK_DEFINE_IN_PLACE)
}
