// Fast paths of the float filter for one, three and four interleaved channels (four with alpha kept).
// Every output element sums its kw * kh products from +0.0, window row by window row from the top and
// within a row tap by tap from the left, so blocks, edge elements and the direct loop agree bit for bit.
#include "core/variant.h"

#include "pifilter32f/filter32f.h"
#include "pifilter32f/filter_simd.h"

#include <cstdint>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN
namespace {

// Lane masks of the alpha merge: vector k keeps every lane but k, vector 4 + k only lane k.
alignas(16) const uint32_t MASK_AC4[8][4] = {
    {0, ~0u, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {~0u, ~0u, 0, ~0u}, {~0u, ~0u, ~0u, 0},
    {~0u, 0, 0, 0},     {0, ~0u, 0, 0},     {0, 0, ~0u, 0},     {0, 0, 0, ~0u},
};

inline unsigned addrMod16(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 15u);
}

// The position within a row: source at the top window row of the next element, destination at that element,
// and for alpha rows the lane-mask position (3 at the row start, moved back by one per edge element).
struct RowState {
    const Vek32f* src;
    Vek32f* dst;
    int k;
};

struct Params {
    ptrdiff_t srcStep;
    int kw, kh;
    const Vek32f* taps;
};

template <int NCH, bool Alpha> void owniFilterEdge(RowState& st, ptrdiff_t count, const Params& p) {
    if constexpr (NCH != 4) {
        for (; count >= 4; count -= 4) {
            __m128 acc = _mm_setzero_ps();
            const Vek32f* tp = p.taps;
            for (int r = 0; r < p.kh; ++r) {
                const Vek32f* s = byteOffset(st.src, r * p.srcStep);
                for (int t = 0; t < p.kw; ++t, tp += 4)
                    acc = mulAdd<Vek32f>(acc, _mm_loadu_ps(s + NCH * t), _mm_load_ps(tp));
            }
            _mm_storeu_ps(st.dst, acc);
            st.src += 4;
            st.dst += 4;
        }
    }
    for (; count > 0; --count, ++st.src, ++st.dst) {
        if constexpr (Alpha) {
            const bool alpha = st.k == 0;
            st.k = alpha ? 3 : st.k - 1;
            if (alpha) continue;
        }
        float acc = 0.0f;
        const Vek32f* tp = p.taps;
        for (int r = 0; r < p.kh; ++r) {
            const Vek32f* s = byteOffset(st.src, r * p.srcStep);
            for (int t = 0; t < p.kw; ++t, tp += 4)
                acc = mulAdd<Vek32f>(acc, loadElem(s + NCH * t), *tp);
        }
        storeElem(st.dst, acc);
    }
}

// NV / 2 consecutive blocks of eight output elements, NV vectors side by side. Each element's sum is one
// chain of kw * kh dependent additions; running several blocks together keeps the adders busy.
template <int NCH, bool Alpha, int KW, int NV, bool Aligned>
inline void filterBlocksAt(const RowState& st, const Params& p) {
    const int kw = KW ? KW : p.kw;
    __m128 acc[NV];
    for (int j = 0; j < NV; ++j)
        acc[j] = _mm_setzero_ps();
    const Vek32f* tp = p.taps;
    for (int r = 0; r < p.kh; ++r, tp += 4 * kw) {
        const Vek32f* s = byteOffset(st.src, r * p.srcStep);
        for (int t = 0; t < kw; ++t) {
            const __m128 c = _mm_load_ps(tp + 4 * t);
            for (int j = 0; j < NV; ++j) {
                // On the aligned-step path every fourth tap of a one-channel row loads on a 16-byte boundary.
                const __m128 v = NCH == 1 && Aligned && t % 4 == 0 ? _mm_load_ps(s + 4 * j + t)
                                                                   : _mm_loadu_ps(s + 4 * j + NCH * t);
                acc[j] = mulAdd<Vek32f, false>(acc[j], v, c);
            }
        }
    }
    if constexpr (Alpha) {
        // Bitwise select: alpha lanes keep the destination's bits exactly.
        const __m128 keep = _mm_load_ps(reinterpret_cast<const float*>(MASK_AC4[st.k]));
        const __m128 old = _mm_load_ps(reinterpret_cast<const float*>(MASK_AC4[4 + st.k]));
        for (int j = 0; j < NV; ++j)
            acc[j] = _mm_or_ps(_mm_and_ps(acc[j], keep), _mm_and_ps(_mm_loadu_ps(st.dst + 4 * j), old));
    }
    if (addrMod16(st.dst) == 0) {
        for (int j = 0; j < NV; ++j)
            _mm_store_ps(st.dst + 4 * j, acc[j]);
    } else if constexpr (NCH == 4) {
        for (int j = 0; j < NV; ++j)
            _mm_storeu_ps(st.dst + 4 * j, acc[j]);
    } else {
        __m64* d = reinterpret_cast<__m64*>(st.dst);
        for (int j = 0; j < NV; ++j) {
            _mm_storel_pi(d + 2 * j, acc[j]);
            _mm_storeh_pi(d + 2 * j + 1, acc[j]);
        }
    }
}

#if defined(__AVX2__)
// The same sums eight lanes to a vector: NV vectors of eight consecutive output elements.
template <int NCH, int KW, int NV> inline void filterBlocksAt256(const RowState& st, const Params& p) {
    const int kw = KW ? KW : p.kw;
    __m256 acc[NV];
    for (int j = 0; j < NV; ++j)
        acc[j] = _mm256_setzero_ps();
    const Vek32f* tp = p.taps;
    for (int r = 0; r < p.kh; ++r, tp += 4 * kw) {
        const Vek32f* s = byteOffset(st.src, r * p.srcStep);
        for (int t = 0; t < kw; ++t) {
            const __m256 c = _mm256_broadcast_ss(tp + 4 * t);
            for (int j = 0; j < NV; ++j)
                acc[j] = mulAdd<Vek32f, false>(acc[j], _mm256_loadu_ps(s + 8 * j + NCH * t), c);
        }
    }
    for (int j = 0; j < NV; ++j)
        _mm256_storeu_ps(st.dst + 8 * j, acc[j]);
}
#endif

#if defined(__AVX2__)
// An unaligned load the compiler keeps in a register: left to itself it folds the load into both products
// that use it, loading twice.
inline __m256 loadOnce(const Vek32f* p) {
    __m256 v = _mm256_loadu_ps(p);
    __asm__("" : "+x"(v));
    return v;
}

// One-channel rows in pairs: source rows 1 to kh - 1 of the upper row's window serve both rows, with tap
// rows r and r - 1, so that each load feeds two products. Per output the sum keeps its order, window rows
// from the top and taps from the left: the upper row takes source rows 0 to kh - 1, the lower 1 to kh.
template <int KW, int NV> inline void filterPairAt256(const RowState& st, Vek32f* dst1, const Params& p) {
    const int kw = KW ? KW : p.kw;
    const ptrdiff_t tapRow = 4 * static_cast<ptrdiff_t>(kw);
    __m256 acc0[NV], acc1[NV];
    for (int j = 0; j < NV; ++j)
        acc0[j] = acc1[j] = _mm256_setzero_ps();
    for (int t = 0; t < kw; ++t) {
        const __m256 c = _mm256_broadcast_ss(p.taps + 4 * t);
        for (int j = 0; j < NV; ++j)
            acc0[j] = mulAdd<Vek32f, false>(acc0[j], _mm256_loadu_ps(st.src + 8 * j + t), c);
    }
    for (int r = 1; r < p.kh; ++r) {
        const Vek32f* s = byteOffset(st.src, r * p.srcStep);
        const Vek32f* tp0 = p.taps + r * tapRow;
        const Vek32f* tp1 = tp0 - tapRow;
        for (int t = 0; t < kw; ++t) {
            const __m256 c0 = _mm256_broadcast_ss(tp0 + 4 * t), c1 = _mm256_broadcast_ss(tp1 + 4 * t);
            for (int j = 0; j < NV; ++j) {
                const __m256 v = loadOnce(s + 8 * j + t);
                acc0[j] = mulAdd<Vek32f, false>(acc0[j], v, c0);
                acc1[j] = mulAdd<Vek32f, false>(acc1[j], v, c1);
            }
        }
    }
    const Vek32f* s = byteOffset(st.src, p.kh * p.srcStep);
    const Vek32f* tp1 = p.taps + (p.kh - 1) * tapRow;
    for (int t = 0; t < kw; ++t) {
        const __m256 c = _mm256_broadcast_ss(tp1 + 4 * t);
        for (int j = 0; j < NV; ++j)
            acc1[j] = mulAdd<Vek32f, false>(acc1[j], _mm256_loadu_ps(s + 8 * j + t), c);
    }
    for (int j = 0; j < NV; ++j) {
        _mm256_storeu_ps(st.dst + 8 * j, acc0[j]);
        _mm256_storeu_ps(dst1 + 8 * j, acc1[j]);
    }
}

// The blocks of a row pair; st is the upper row, st1 the lower, both at the same element.
template <int KW> void filterPairs(RowState& st, RowState& st1, ptrdiff_t blocks, const Params& p) {
    for (; blocks >= 4; blocks -= 4, st.src += 32, st.dst += 32, st1.src += 32, st1.dst += 32)
        filterPairAt256<KW, 4>(st, st1.dst, p);
    for (; blocks > 0; --blocks, st.src += 8, st.dst += 8, st1.src += 8, st1.dst += 8)
        filterPairAt256<KW, 1>(st, st1.dst, p);
    // The edge loops that follow are 128-bit: the compiler does not always clear the upper halves first.
    _mm256_zeroupper();
}
#endif

template <int NCH, bool Alpha, int KW, bool Aligned>
void filterBlocks(RowState& st, ptrdiff_t blocks, const Params& p) {
#if defined(__AVX2__)
    // Eight chains of additions in flight where the row allows; the alpha rows keep the 4-lane masks.
    if constexpr (!Alpha) {
        for (; blocks >= 8; blocks -= 8, st.src += 64, st.dst += 64)
            filterBlocksAt256<NCH, KW, 8>(st, p);
        for (; blocks >= 2; blocks -= 2, st.src += 16, st.dst += 16)
            filterBlocksAt256<NCH, KW, 2>(st, p);
        for (; blocks > 0; --blocks, st.src += 8, st.dst += 8)
            filterBlocksAt256<NCH, KW, 1>(st, p);
        return;
    }
#endif
    for (; blocks >= 4; blocks -= 4, st.src += 32, st.dst += 32)
        filterBlocksAt<NCH, Alpha, KW, 8, Aligned>(st, p);
    for (; blocks > 0; --blocks, st.src += 8, st.dst += 8)
        filterBlocksAt<NCH, Alpha, KW, 2, Aligned>(st, p);
}

template <int NCH, bool Alpha, int KW>
void filterBlocks(RowState& st, ptrdiff_t blocks, const Params& p, bool aligned) {
    if (aligned)
        filterBlocks<NCH, Alpha, KW, true>(st, blocks, p);
    else
        filterBlocks<NCH, Alpha, KW, false>(st, blocks, p);
}

template <int NCH, bool Alpha>
int owniFilter(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep, int width, int height,
               const Vek32f* pKernelLast, int kw, int kh, Vek32f* pTapBuf) {
    if (kw < 3) return 0;
    const ptrdiff_t n = static_cast<ptrdiff_t>(kw) * kh;
    bool nanTap = false;
    for (ptrdiff_t i = 0; i < n; ++i) {
        _mm_store_ps(pTapBuf + 4 * i, _mm_set1_ps(pKernelLast[-i]));
        nanTap |= pKernelLast[-i] != pKernelLast[-i];
    }

    // One- and three-channel rows decline row starts off a float boundary (the unaligned-step path lets one
    // byte past it through) and, beyond three taps, steps off a float boundary; four-channel rows take any.
    bool aligned;
    if constexpr (NCH == 4) {
        aligned = srcStep % 16 == 0 && reinterpret_cast<uintptr_t>(pSrc) % 4 == 0;
    } else {
        if (kw >= 4 && srcStep % 4 != 0) return 0;
        aligned = srcStep % 16 == 0;
    }
    const Params p{srcStep, kw, kh, pTapBuf};
    const ptrdiff_t len = static_cast<ptrdiff_t>(NCH) * width;
    auto rowAt = [&](int y) {
        return RowState{byteOffset(pSrc, y * p.srcStep),
                        byteOffset(pDst, y * static_cast<ptrdiff_t>(dstStep)), 3};
    };
    auto declines = [&](const RowState& st) {
        const unsigned a = addrMod16(st.src);
        return NCH != 4 && (aligned ? a % 4 != 0 : a % 4 >= 2);
    };
    for (int y = 0; y < height; ++y) {
        RowState st = rowAt(y);
        const unsigned a = addrMod16(st.src);
        if (declines(st)) return 0;
        // The blocks leave the order of a product's factors to the compiler, which is sound while no tap is
        // NaN. A NaN tap makes every output NaN: the edge loop, whose products are pinned, takes the rows.
        if (nanTap) {
            owniFilterEdge<NCH, Alpha>(st, len, p);
            continue;
        }
        // The lead-in brings the block loads to a 16-byte boundary; a short row ends inside it.
        ptrdiff_t lead = (NCH != 4 || aligned) && a != 0 ? 4 - a / 4 : 0;
        if (lead > len) lead = len;
#if defined(__AVX2__)
        // The pair takes the upper row's lead-in for both rows: the 256-bit loads need no alignment.
        if constexpr (NCH == 1 && !Alpha) {
            RowState st1 = y + 1 < height ? rowAt(y + 1) : st;
            if (y + 1 < height && !declines(st1)) {
                owniFilterEdge<1, false>(st, lead, p);
                owniFilterEdge<1, false>(st1, lead, p);
                const ptrdiff_t blocks = (len - lead) / 8;
                if (kw == 3)
                    filterPairs<3>(st, st1, blocks, p);
                else if (kw == 5)
                    filterPairs<5>(st, st1, blocks, p);
                else
                    filterPairs<0>(st, st1, blocks, p);
                owniFilterEdge<1, false>(st, (len - lead) % 8, p);
                owniFilterEdge<1, false>(st1, (len - lead) % 8, p);
                ++y;
                continue;
            }
        }
#endif
        owniFilterEdge<NCH, Alpha>(st, lead, p);
        const ptrdiff_t blocks = (len - lead) / 8;
        if (kw == 3)
            filterBlocks<NCH, Alpha, 3>(st, blocks, p, aligned);
        else if (kw == 5)
            filterBlocks<NCH, Alpha, 5>(st, blocks, p, aligned);
        else
            filterBlocks<NCH, Alpha, 0>(st, blocks, p, aligned);
        owniFilterEdge<NCH, Alpha>(st, (len - lead) % 8, p);
    }
    return 1;
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

#define VEK_FILTER_FLOAT(C, NCH, ALPHA)                                                                      \
    extern "C" int VEK_V(owniFilter_32f_##C)(const Vek32f* pSrc, int srcStep, Vek32f* pDst, int dstStep,     \
                                             int width, int height, const Vek32f* pKernelLast, int kw,       \
                                             int kh, Vek32f* pTapBuf) {                                      \
        return owniFilter<NCH, ALPHA>(pSrc, srcStep, pDst, dstStep, width, height, pKernelLast, kw, kh,      \
                                      pTapBuf);                                                              \
    }
VEK_FILTER_FLOAT(C1R, 1, false)
VEK_FILTER_FLOAT(C3R, 3, false)
VEK_FILTER_FLOAT(C4R, 4, false)
VEK_FILTER_FLOAT(AC4R, 4, true)
#undef VEK_FILTER_FLOAT
