// The SSSE3 one-channel row kernels of the u8 and y8 builds (the same code in both, no SSE4.1): no lead-in;
// a row whose window origin, step and destination are all 16-byte aligned takes aligned loads and stores,
// any other row unaligned ones; neighbours come from PALIGNR of two column vectors.
#include "core/variant.h"
#include "morph3x3/morph3x3_vec.h"

#include "morph3x3/morph3x3.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {
using namespace morph;

// Vector thresholds: 8u 48 (a step reads 46 columns past x, then every further step too), 16u 23, 32f 12.
template <class T> constexpr ptrdiff_t kThreshold = sizeof(T) == 1 ? 48 : sizeof(T) == 2 ? 23 : 12;

// 32f: the aligned path forms columns op(op(top, middle), bottom), the unaligned one
// op(op(bottom, top), middle); both form outputs op(op(left, centre), right).
#if defined(__AVX2__)
// The a2 body: one 256-bit output vector per step of two 128-bit ones, over the same outputs with the same
// column and output operand orders. Each step's right column vector is carried to the next step as its
// left one; the last step takes the 128-bit right column vector instead (what the 128-bit step reads, no
// further). Neighbours come from a permute and a byte-align per half.
template <bool F> struct WideVec { using type = __m256i; };
template <> struct WideVec<true> { using type = __m256; };
template <class T> struct Wide {
    static constexpr bool isFloat = std::is_same_v<T, Vek32f>;
    using Vec = typename WideVec<isFloat>::type;
    static constexpr ptrdiff_t V = 32 / sizeof(T);
    static __m256i bits(__m256 v) { return _mm256_castps_si256(v); }
    static __m256i bits(__m256i v) { return v; }
    static __m256i bits(__m128 v) { return _mm256_castsi128_si256(_mm_castps_si128(v)); }
    static __m256i bits(__m128i v) { return _mm256_castsi128_si256(v); }
    static Vec back(__m256i v) {
        if constexpr (isFloat)
            return _mm256_castsi256_ps(v);
        else
            return v;
    }
    static Vec load(const char* p) { return back(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
    static void store(char* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bits(v)); }
    template <class Op> static Vec op(Vec a, Vec b) {
        constexpr bool mx = std::is_same_v<Op, MaxOp>;
        if constexpr (isFloat) // b on NaN and equal values, as the 128-bit orB
            return mx ? _mm256_max_ps(a, b) : _mm256_min_ps(a, b);
        else if constexpr (sizeof(T) == 1)
            return mx ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
        else
            return mx ? _mm256_max_epu16(a, b) : _mm256_min_epu16(a, b);
    }
    // lo's upper half, then the lower half of hi (a 256-bit or a 128-bit vector).
    template <class H> static __m256i middle(Vec lo, H hi) {
        return _mm256_permute2x128_si256(bits(lo), bits(hi), 0x21);
    }
    // The 32 bytes from byte K of (lo, the middle pair).
    template <int K> static Vec shift(Vec lo, __m256i mid) {
        static_assert(K > 0 && K < 16, "a shift within one half");
        return back(_mm256_alignr_epi8(mid, bits(lo), K));
    }
    template <class Op, class H> static Vec output(Vec c, H next) {
        const __m256i mid = middle(c, next);
        auto f = [](Vec a, Vec b) { return op<Op>(a, b); };
        return chainOutput<Out::LCR>(f, c, shift<sizeof(T)>(c, mid), shift<2 * sizeof(T)>(c, mid));
    }
};

template <class T, class Op, Col O> inline typename Wide<T>::Vec wideColumn(const Rows& r, ptrdiff_t j) {
    using L = Wide<T>;
    const ptrdiff_t at = j * static_cast<ptrdiff_t>(sizeof(T));
    return chainColumn<O>([](auto a, auto b) { return L::template op<Op>(a, b); }, L::load(r.top + at),
                          L::load(r.mid + at), L::load(r.bot + at));
}

// The 128-bit loop's outputs [0, x) from the same step condition, each step one 256-bit vector. A step
// loads its right column vector whole only when another step follows, whose reads cover it.
template <class T, class Op, Col O>
inline ptrdiff_t wideSteps(const Rows& r, char* d, ptrdiff_t n, ptrdiff_t more) {
    using L = Wide<T>;
    constexpr ptrdiff_t V = L::V, es = sizeof(T);
    ptrdiff_t x = 0;
    auto c = wideColumn<T, Op, O>(r, 0);
    for (; n >= V + more; x += V, n -= V) {
        const auto next = wideColumn<T, Op, O>(r, x + V);
        L::store(d + x * es, L::template output<Op>(c, next));
        c = next;
    }
    L::store(d + x * es, L::template output<Op>(c, columnVec<T, Op, O, false>(r, x + V)));
    return x + V;
}

// Outputs x .. width-1 (width >= V) in vectors formed as the scalar outputs are (columns top against
// middle, then bottom; outputs left, centre, right), the last one ending at the row's end and overlapping
// outputs already written with the same values. Neighbours are loaded one and two elements on, so no
// read passes window column width+1.
template <class T, class Op> inline void wideTail(const Rows& r, char* d, ptrdiff_t x, ptrdiff_t width) {
    using L = Wide<T>;
    constexpr ptrdiff_t V = L::V;
    auto op = [](auto a, auto b) { return L::template op<Op>(a, b); };
    while (x < width) {
        const ptrdiff_t at = x < width - V ? x : width - V;
        L::store(d + at * static_cast<ptrdiff_t>(sizeof(T)),
                 chainOutput<Out::LCR>(op, wideColumn<T, Op, Col::TMB>(r, at),
                                       wideColumn<T, Op, Col::TMB>(r, at + 1),
                                       wideColumn<T, Op, Col::TMB>(r, at + 2)));
        x = at + V;
    }
}
#endif

template <class T, class Op> void row(const T* origin, int srcStep, T* dst, int width) {
    const Rows r(origin, srcStep);
    char* d = reinterpret_cast<char*>(dst);
    ptrdiff_t x = 0;
    constexpr ptrdiff_t more = kThreshold<T>;
#if defined(__AVX2__)
    // The scalar outputs' bytes come from vectors too (rows too narrow for a step included), save after
    // the unaligned 32f path, whose vector outputs take other column orders than the scalar ones.
    if (width >= more) {
        if (aligned16(origin) && (srcStep & 15) == 0 && aligned16(d)) {
            wideTail<T, Op>(r, d, wideSteps<T, Op, Col::TMB>(r, d, width, more), width);
            return;
        }
        x = wideSteps<T, Op, Col::BTM>(r, d, width, more);
        if constexpr (!std::is_same_v<T, Vek32f>) {
            wideTail<T, Op>(r, d, x, width);
            return;
        }
    } else if (width >= Wide<T>::V) {
        wideTail<T, Op>(r, d, 0, width);
        return;
    }
#else
    if (width >= more) {
        if (aligned16(origin) && (srcStep & 15) == 0 && aligned16(d))
            x = vectorSteps<T, Op, 1, Col::TMB, Col::TMB, true, true, Out::LCR, Store::Aligned>(
                r, d, 0, width, more, PutVec<T, Store::Aligned>());
        else
            x = vectorSteps<T, Op, 1, Col::BTM, Col::BTM, false, false, Out::LCR, Store::Unaligned>(
                r, d, 0, width, more, PutVec<T, Store::Unaligned>());
    }
#endif
    scalarRun<T, Op>(r, d, x, width);
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_OP_Erode MinOp
#define VEK_OP_Dilate MaxOp
#define VEK_DEFINE_U8(v, op, t, T)                                                                           \
    void VEK_V(op##3x3_##t##_C1S_U8)(const T* pOrigin, int srcStep, T* pDst, int width) {                    \
        row<T, VEK_OP_##op>(pOrigin, srcStep, pDst, width);                                                  \
    }

extern "C" {
VEK_MORPH3X3_C1(VEK_DEFINE_U8, VEK_VARIANT)
}
