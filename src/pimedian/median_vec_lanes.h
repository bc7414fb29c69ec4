// Lane orders of the vector median kernels: one type per element order (8u unsigned, 16s signed, 16u
// through the 0x8000 bias) over the shared lane operations.
#pragma once

#include "core/simd.h"
#include "core/variant.h"

#include <cstdint>
#include <emmintrin.h>

VEK_NS_BEGIN
namespace median {

using V = __m128i;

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
