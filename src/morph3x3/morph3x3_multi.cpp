// Three- and four-channel SSSE3 row kernels (u8, y8): every channel is eroded or dilated by itself, the
// neighbours of a sample lying one and two pixels (P samples) to the right. The four-channel kernels blend
// each result with the destination through a channel mask, which keeps an alpha channel as it was.
#include "core/elem.h"
#include "core/variant.h"
#include "morph3x3/morph3x3_vec.h"

#include "morph3x3/morph3x3.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

VEK_NS_BEGIN
namespace {
using namespace morph;

// Scalar samples s .. len-1, nine loads each (a sample's neighbours are P samples apart, so no column is
// carried over); the four-channel form stores sample t of the run only where mask[t] is nonzero.
template <class T, class Op, int P>
inline void scalarSamples(const Rows& r, char* d, ptrdiff_t s, ptrdiff_t len, const T* mask) {
    for (ptrdiff_t t = 0; s < len; ++s, ++t) {
        const T out =
            Op::orB(Op::orB(columnAt<T, Op>(r, s), columnAt<T, Op>(r, s + P)), columnAt<T, Op>(r, s + 2 * P));
        if (!mask || loadElem(mask + t) != 0) storeAt(d, s, out);
    }
}

// (result AND m) OR (previous AND NOT m) over one 16-byte destination block.
template <bool A> struct PutMasked {
    __m128i m;
    void operator()(char* p, __m128i v) const {
        const __m128i old = IntMorphLanes<Vek8u>::load<A>(p);
        IntMorphLanes<Vek8u>::store<A>(p, _mm_or_si128(_mm_and_si128(v, m), _mm_andnot_si128(m, old)));
    }
};

// 8u and 16u: vector steps of 2V samples from len >= 48 (8u) or 23 (16u), then the scalar rest.
template <class T, class Op, int P>
void rowInt(const T* origin, int64_t srcStep, T* dst, int64_t len, const T* mask) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    constexpr ptrdiff_t more = sizeof(T) == 1 ? 48 : 23;
    ptrdiff_t s = 0;
    if (len >= more) {
        const bool a = aligned16(origin) && (srcStep & 15) == 0 && aligned16(d);
        if (mask) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
            s = a ? vectorSteps<T, Op, P, Col::TMB, Col::TMB, true, true, Out::LCR, Store::Aligned>(
                        r, d, 0, len, more, PutMasked<true>{m})
                  : vectorSteps<T, Op, P, Col::TMB, Col::TMB, false, false, Out::LCR, Store::Unaligned>(
                        r, d, 0, len, more, PutMasked<false>{m});
        } else {
            s = a ? vectorSteps<T, Op, P, Col::TMB, Col::TMB, true, true, Out::LCR, Store::Aligned>(
                        r, d, 0, len, more, PutVec<T, Store::Aligned>())
                  : vectorSteps<T, Op, P, Col::TMB, Col::TMB, false, false, Out::LCR, Store::Unaligned>(
                        r, d, 0, len, more, PutVec<T, Store::Unaligned>());
        }
    }
    scalarSamples<T, Op, P>(r, d, s, len, mask);
}

// The centre (samples s+3 .. s+6) and right (s+6 .. s+9) neighbours of the block at s, from the column
// vectors at s, s+4 and s+8: a single-lane move and a shuffle, and one shuffle.
inline __m128 centre3(__m128 c0, __m128 c4) {
    return _mm_shuffle_ps(_mm_move_ss(c0, c4), c4, _MM_SHUFFLE(2, 1, 0, 3));
}
inline __m128 right3(__m128 c4, __m128 c8) {
    return _mm_shuffle_ps(c4, c8, _MM_SHUFFLE(1, 0, 3, 2));
}

// 32f, three channels: steps of 8 samples from len >= 16 while 12 remain (a step reads up to sample s+15 of
// a window of len+6). Vector outputs are op(right, op(centre, left)); columns op(op(top, middle), bottom),
// except the unaligned path's first column vector, op(op(bottom, top), middle). A 16-byte-aligned destination
// takes streaming stores, fenced once the steps are done.
template <class Op, bool A, bool NT> ptrdiff_t steps32fC3(const Rows& r, char* d, ptrdiff_t n) {
    using L = MorphLanes<Vek32f>;
    auto op = [](__m128 a, __m128 b) { return Op::orB(a, b); };
    auto put = [](char* p, __m128 v) {
        if constexpr (NT)
            L::stream(p, v);
        else
            L::store<A>(p, v);
    };
    __m128 c0 = A ? columnVec<Vek32f, Op, Col::TMB, A>(r, 0) : columnVec<Vek32f, Op, Col::BTM, A>(r, 0);
    __m128 c4 = columnVec<Vek32f, Op, Col::TMB, A>(r, 4);
    ptrdiff_t s = 0;
    do {
        const __m128 c8 = columnVec<Vek32f, Op, Col::TMB, A>(r, s + 8);
        const __m128 c12 = columnVec<Vek32f, Op, Col::TMB, A>(r, s + 12);
        put(d + 4 * s, chainOutput<Out::RofCL>(op, c0, centre3(c0, c4), right3(c4, c8)));
        put(d + 4 * (s + 4), chainOutput<Out::RofCL>(op, c4, centre3(c4, c8), right3(c8, c12)));
        c0 = c8;
        c4 = c12;
        s += 8;
        n -= 8;
    } while (n >= 12);
    if constexpr (NT) _mm_sfence();
    return s;
}

template <class Op> void row32fC3(const Vek32f* origin, int64_t srcStep, Vek32f* dst, int64_t len) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    ptrdiff_t s = 0;
    if (len >= 16) {
        const bool nt = aligned16(d);
        if (aligned16(origin) && (srcStep & 15) == 0 && nt)
            s = steps32fC3<Op, true, true>(r, d, len);
        else if (nt)
            s = steps32fC3<Op, false, true>(r, d, len);
        else
            s = steps32fC3<Op, false, false>(r, d, len);
    }
    scalarSamples<Vek32f, Op, 3>(r, d, s, len, nullptr);
}

template <class T, class Op> void rowC3(const T* origin, int64_t srcStep, T* dst, int64_t len) {
    if constexpr (std::is_same_v<T, Vek32f>)
        row32fC3<Op>(origin, srcStep, dst, len);
    else
        rowInt<T, Op, 3>(origin, srcStep, dst, len, nullptr);
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_DEFINE_C3(op, policy, t, T)                                                                      \
    void VEK_V(op##3x3_##t##_C3S_U8)(const T* pOrigin, int64_t srcStep, T* pDst, int64_t len) {              \
        rowC3<T, policy>(pOrigin, srcStep, pDst, len);                                                       \
    }
#define VEK_DEFINE_AC4(op, policy, t, T)                                                                     \
    void VEK_V(op##3x3_##t##_AC4S_U8)(const T* pOrigin, int64_t srcStep, T* pDst, int64_t len,               \
                                      const T* pChannelMask) {                                               \
        rowInt<T, policy, 4>(pOrigin, srcStep, pDst, len, pChannelMask);                                     \
    }

extern "C" {
VEK_DEFINE_C3(Erode, MinOp, 8u, Vek8u)
VEK_DEFINE_C3(Dilate, MaxOp, 8u, Vek8u)
VEK_DEFINE_C3(Erode, MinOp, 16u, Vek16u)
VEK_DEFINE_C3(Dilate, MaxOp, 16u, Vek16u)
VEK_DEFINE_C3(Erode, MinOp, 32f, Vek32f)
VEK_DEFINE_C3(Dilate, MaxOp, 32f, Vek32f)
VEK_DEFINE_AC4(Erode, MinOp, 8u, Vek8u)
VEK_DEFINE_AC4(Dilate, MaxOp, 8u, Vek8u)
VEK_DEFINE_AC4(Erode, MinOp, 16u, Vek16u)
VEK_DEFINE_AC4(Dilate, MaxOp, 16u, Vek16u)
}
