// Lane orders of the vector median kernels: one type per element order (8u unsigned, 16s signed, 16u
// through the 0x8000 bias) over the shared lane operations, and the lane shifts the kernels build on.
#pragma once

#include "core/simd.h"
#include "core/variant.h"

#include <cstdint>
#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

VEK_NS_BEGIN
namespace median {

using V = __m128i;

// Bytes of b above byte K of a: the lanes (a >> K bytes) | (b << 16 - K bytes), the vector that starts K
// bytes into the 32-byte pair (a, b).
template <int K> inline V shiftIn(V a, V b) {
    static_assert(K >= 0 && K <= 16, "byte shift");
    if constexpr (K == 0)
        return a;
    else if constexpr (K == 16)
        return b;
    else {
#if defined(__SSSE3__)
        return _mm_alignr_epi8(b, a, K);
#else
        return _mm_or_si128(_mm_srli_si128(a, K), _mm_slli_si128(b, 16 - K));
#endif
    }
}

// The order of one element type over the shared lane operations. `in` maps loaded lanes into the order
// that min/max act on and `out` maps results back: the identity, except for 16u, whose exclusive-or with
// 0x8000 turns unsigned order into signed 16-bit order (one xor per load and store instead of per min/max).
template <class E, class Ops, bool Bias> struct Order : Ops {
    using T = E;
    static V in(V v) {
        if constexpr (Bias)
            return _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
        else
            return v;
    }
    static V out(V v) { return in(v); }
};
using Order8u = Order<Vek8u, VecOps<Vek8u>, false>;
using Order16s = Order<Vek16s, VecOps<Vek16s>, false>;
using Order16u = Order<Vek16u, VecOps<Vek16s>, true>;

} // namespace median
VEK_NS_END
