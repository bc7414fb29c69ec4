// Channel insertion and extraction, AC4 copies, three- and four-channel fills, masked fills and copies.
// Pixels are moved as bytes, so 16-bit and float data may sit at any address and keep their bits.
#include "support/multichannel.h"
#include "support/rowcopy.h"

#include "core/variant.h"

// The kernels move pixels of 1 to 16 bytes as raw bytes, so one template serves several element
// types. Channel fills go through fillChannels, which takes a ready-made repeating pattern; masked
// fills and copies go through masked, which takes a single pixel or a source row plus one mask
// byte per pixel. Both first bring the destination to a 16-byte boundary, run whole blocks with
// aligned or streaming stores, and finish the remainder with smaller writes. The exported
// functions below mostly just choose pixel size, block size and store type. Channel insertion,
// extraction and the AC4 copies have their own loops and leave the destination bytes they do not
// own unchanged.
VEK_NS_BEGIN

// Fill of a run of `len` bytes with Px-byte pixels from a pattern that repeats the pixel from its start
// (at least 63 bytes for 48-byte blocks, 31 for 64-byte ones). Unaligned starts read the pattern as many
// bytes further on as the destination advances, which keeps the channels in phase.
template <size_t Px, size_t Block>
void fillChannels(const Vek8u* pat, Vek8u* d, size_t len, bool nonTemporal) {
    // Three vectors for 48-byte blocks, the shortest run of whole vectors in which 3-, 6- and
    // 12-byte pixels repeat; four for 64-byte blocks, where the pixel size divides 16 and one
    // vector serves all four positions.
    constexpr int kVecs = Block / 16;
    Vek8u* const start = d;
    size_t phase = 0;
    __m128i v[kVecs];
    // Must run again whenever phase changes. With phase at most 15, the 48-byte form reads up to
    // pattern byte 15 + 48 = 63 and the 64-byte form up to 15 + 16 = 31.
    auto loadPattern = [&] {
        for (int k = 0; k < kVecs; ++k)
            v[k] = loadu(pat + phase + (Block == 48 ? 16 * k : 0));
    };
    loadPattern();
    if (len >= Block) {
        // One unaligned store covers the bytes up to the boundary, and the blocks then overwrite
        // its surplus with equal values. For an address ending in 5, 16 bytes are stored, d moves
        // on by 11, and the pattern is reread from byte 11, which is channel 2 of a 3-byte pixel.
        if (!aligned16(d)) {
            storeu(d, v[0]);
            phase = toBoundary16(d);
            d += phase, len -= phase;
            loadPattern();
        }
        if (nonTemporal) {
            for (; len >= Block; len -= Block, d += Block)
                for (int k = 0; k < kVecs; ++k)
                    stream(d + 16 * k, v[k]);
            // Streaming stores are weakly ordered; the fence makes them visible before any store
            // that follows.
            _mm_sfence();
        } else {
            for (; len >= Block; len -= Block, d += Block)
                for (int k = 0; k < kVecs; ++k)
                    storea(d + 16 * k, v[k]);
        }
    }
    // Fewer than Block bytes are left, so k stays below kVecs. Starting at v[0] is right because
    // each block ends on a whole number of pattern periods.
    for (int k = 0; len >= 16; ++k, len -= 16, d += 16)
        storeu(d, v[k]);
    // The last bytes as whole pixels from the run's end backwards, on the run's own pixel grid.
    const size_t done = static_cast<size_t>(d - start), end = done + len;
    // For Px = 3, done = 48 and end = 53, this writes bytes 51-52 and then 48-50. The last step
    // may reach below done when a pixel straddles it; those bytes are rewritten with the same
    // values.
    for (size_t pos = end; pos > done;) {
        const size_t q = (pos - 1) / Px * Px;
        std::memcpy(start + q, pat, pos - q);
        pos = q;
    }
}

// Masked fill (Copy false: the pixel is src[0..Px)) or copy of len pixels, B pixels per block.
template <size_t Px, size_t B, bool Copy, bool NonTemporal, bool Blend>
void masked(const Vek8u* src, Vek8u* d, size_t len, const Vek8u* m) {
    // A block that is also a whole number of pixels lets every block start at channel 0, so rep
    // needs no phase, unlike the pattern in fillChannels.
    static_assert(B * Px % 16 == 0, "blocks are whole vectors");
    constexpr int kVecs = B * Px / 16;
    Vek8u rep[64];
    if constexpr (!Copy)
        for (size_t i = 0; i < sizeof rep; ++i)
            rep[i] = src[i % Px];
    // Handles one pixel and advances all cursors, also when the mask byte is zero. In fill mode
    // src stays on the single pixel.
    auto one = [&] {
        if (*m) std::memcpy(d, src, Px);
        d += Px, ++m, --len;
        if constexpr (Copy) src += Px;
    };
    // Steps by whole pixels, since the mask has no finer unit. A 3-byte pixel at an address ending
    // in 1 gets there after 5 pixels. If no number of steps reaches a boundary, such as 2-byte
    // pixels at an odd address, this loop handles the whole row.
    while (len && !aligned16(d))
        one();
    const __m128i bias = _mm_set1_epi8(127);
    for (; len >= B; len -= B) {
        __m128i mv;
        if constexpr (B == 16) {
            mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
        } else if constexpr (B == 8) {
            mv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m));
        } else {
            // Reads exactly the four mask bytes of the block, so nothing beyond the end of the
            // mask is touched.
            int32_t w;
            std::memcpy(&w, m, 4);
            mv = _mm_cvtsi32_si128(w);
        }
        // Saturating add of 127 sets the top bit of every nonzero mask byte.
        const __m128i sum = _mm_adds_epu8(mv, bias);
        // A mask byte of 0 gives 127 (bit clear), 1 gives 128 and 200 saturates to 255 (bit set);
        // a wrapping add would turn 200 into 71 and lose it.
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(sum)) & ((1u << B) - 1);
        if (bits == (1u << B) - 1) {
            for (int k = 0; k < kVecs; ++k) {
                const __m128i x = Copy ? loadu(src + 16 * k) : loadu(rep + 16 * k);
                if constexpr (NonTemporal)
                    stream(d + 16 * k, x);
                else
                    storea(d + 16 * k, x);
            }
        } else if (bits) {
            // Valid only for one-byte pixels in 16-pixel blocks, where mask bytes and destination
            // bytes line up one to one. Unselected bytes are written back with the value just
            // read, whereas the other branch does not write them at all.
            if constexpr (Blend) {
                const __m128i sel = _mm_cmplt_epi8(sum, _mm_setzero_si128());
                const __m128i x = Copy ? loadu(src) : loadu(rep);
                storea(d, _mm_or_si128(_mm_and_si128(sel, x), _mm_andnot_si128(sel, loada(d))));
            } else {
                for (size_t i = 0; i < B; ++i)
                    if (bits >> i & 1) std::memcpy(d + i * Px, Copy ? src + i * Px : src, Px);
            }
        }
        d += B * Px, m += B;
        if constexpr (Copy) src += B * Px;
    }
    // Fewer than B pixels remain, too few for a full mask load.
    while (len)
        one();
    if constexpr (NonTemporal) _mm_sfence();
}

VEK_NS_END

using namespace vek::VEK_VARIANT;

namespace {
inline const Vek8u* b(const void* p) {
    return static_cast<const Vek8u*>(p);
}
inline Vek8u* b(void* p) {
    return static_cast<Vek8u*>(p);
}
} // namespace

extern "C" {

// Writes each source byte to the first channel of a four-byte pixel and leaves the other three
// alone. A negative len counts as zero. The source is stepped to a 4-byte boundary, then eight
// pixels are read as two words, whose byte i is pixel i in little-endian order.
void VEK_V(owniCopy8u_C1C4_M7)(const Vek8u* pSrc, Vek8u* pDst, int len) {
    size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    for (; n && (reinterpret_cast<uintptr_t>(pSrc) & 3); --n)
        *pDst = *pSrc++, pDst += 4;
    for (; n >= 8; n -= 8, pSrc += 8, pDst += 32) {
        uint32_t lo, hi;
        std::memcpy(&lo, pSrc, 4);
        std::memcpy(&hi, pSrc + 4, 4);
        for (int i = 0; i < 4; ++i)
            pDst[4 * i] = static_cast<Vek8u>(lo >> (8 * i));
        for (int i = 0; i < 4; ++i)
            pDst[16 + 4 * i] = static_cast<Vek8u>(hi >> (8 * i));
    }
    for (; n; --n)
        *pDst = *pSrc++, pDst += 4;
}

// The reverse of C1C4: gathers channel 0 of each pixel into packed bytes, aligning the destination
// here because that is the side accessed in words.
void VEK_V(owniCopy8u_C4C1_M7)(const Vek8u* pSrc, Vek8u* pDst, int len) {
    size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    for (; n && (reinterpret_cast<uintptr_t>(pDst) & 3); --n)
        *pDst++ = *pSrc, pSrc += 4;
    for (; n >= 8; n -= 8, pSrc += 32, pDst += 8) {
        uint32_t lo = 0, hi = 0;
        for (int i = 0; i < 4; ++i)
            lo |= static_cast<uint32_t>(pSrc[4 * i]) << (8 * i);
        for (int i = 0; i < 4; ++i)
            hi |= static_cast<uint32_t>(pSrc[16 + 4 * i]) << (8 * i);
        std::memcpy(pDst, &lo, 4);
        std::memcpy(pDst + 4, &hi, 4);
    }
    for (; n; --n)
        *pDst++ = *pSrc, pSrc += 4;
}

void VEK_V(owniCopy8u_AC4_M7)(const Vek8u* pSrc, Vek8u* pDst, size_t len) {
    // Only a 4-byte aligned destination can reach a 16-byte boundary in whole pixels; otherwise
    // the pixel loop below does everything.
    if ((reinterpret_cast<uintptr_t>(pDst) & 3) == 0) {
        for (; len >= 4 && !aligned16(pDst); len -= 4, pSrc += 4, pDst += 4)
            std::memcpy(pDst, pSrc, 3);
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; len >= 32; len -= 32, pSrc += 32, pDst += 32)
            for (int k = 0; k < 2; ++k) {
                const __m128i s = aligned16(pSrc) ? loada(pSrc + 16 * k) : loadu(pSrc + 16 * k);
                // Merges the source's first three bytes of each pixel with the destination's own
                // fourth byte, so the destination must be readable.
                storea(pDst + 16 * k,
                       _mm_or_si128(_mm_andnot_si128(keep, s), _mm_and_si128(keep, loada(pDst + 16 * k))));
            }
    }
    for (; len >= 4; len -= 4, pSrc += 4, pDst += 4)
        std::memcpy(pDst, pSrc, 3);
    std::memcpy(pDst, pSrc, len); // a partial last pixel holds colour channels only
}

void VEK_V(owniCopy16s_AC4_M7)(const Vek16s* pSrc, Vek16s* pDst, size_t len) {
    const Vek8u* s = b(pSrc);
    Vek8u* d = b(pDst);
    if ((reinterpret_cast<uintptr_t>(d) & 7) == 0) {
        // The comma expression keeps all the advances under the condition. One 8-byte pixel is
        // enough to get from an 8-byte to a 16-byte boundary.
        if (!aligned16(d) && len >= 4) std::memcpy(d, s, 6), s += 8, d += 8, len -= 4;
        if (aligned16(s)) {
            // Arguments run from the highest lane down, so lanes 3 and 7, the fourth channel of
            // both pixels, are kept.
            const __m128i keep = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
            for (; len >= 16; len -= 16, s += 32, d += 32)
                for (int k = 0; k < 2; ++k)
                    storea(d + 16 * k, _mm_or_si128(_mm_andnot_si128(keep, loada(s + 16 * k)),
                                                    _mm_and_si128(keep, loada(d + 16 * k))));
        }
    }
    for (; len >= 4; len -= 4, s += 8, d += 8)
        std::memcpy(d, s, 6);
    // At most three elements remain, none of them a fourth channel.
    std::memcpy(d, s, 2 * len);
}

// The pattern needs 63 readable bytes, since an unaligned run starts reading it at up to byte 15.
void VEK_V(owniSet_8u_C3_M7)(const Vek8u* pPattern, Vek8u* pDst, size_t len, int nonTemporal) {
    fillChannels<3, 48>(b(pPattern), b(pDst), len, nonTemporal);
}
void VEK_V(owniSet_8u_C4_M7)(const Vek8u* pPattern, Vek8u* pDst, size_t len, int nonTemporal) {
    fillChannels<4, 64>(b(pPattern), b(pDst), len, nonTemporal);
}
void VEK_V(owniSet_16s_C3_M7)(const Vek16s* pPattern, Vek16s* pDst, size_t len, int nonTemporal) {
    fillChannels<6, 48>(b(pPattern), b(pDst), len, nonTemporal);
}
void VEK_V(owniSet_16s_C4_M7)(const Vek16s* pPattern, Vek16s* pDst, size_t len, int nonTemporal) {
    fillChannels<8, 64>(b(pPattern), b(pDst), len, nonTemporal);
}
void VEK_V(owniSet_32f_C3_M7)(const Vek32f* pPattern, Vek32f* pDst, size_t len, int nonTemporal) {
    fillChannels<12, 48>(b(pPattern), b(pDst), len, nonTemporal);
}
void VEK_V(owniSet_32f_C4_M7)(const Vek32f* pPattern, Vek32f* pDst, size_t len, int nonTemporal) {
    fillChannels<16, 64>(b(pPattern), b(pDst), len, nonTemporal);
}

// The pattern here is one pixel, not a repeated run; masked builds the repetition itself.
void VEK_V(owniSet_8u_C1M_M7)(const Vek8u* pPattern, Vek8u* pDst, size_t len, const Vek8u* pMask) {
    masked<1, 16, false, false, true>(pPattern, pDst, len, pMask);
}
void VEK_V(owniSet_8u_C3M_M7)(const Vek8u* pPattern, Vek8u* pDst, size_t len, const Vek8u* pMask) {
    masked<3, 16, false, false, false>(pPattern, pDst, len, pMask);
}
void VEK_V(owniCopy_8u_C1M_M7)(const Vek8u* pSrc, Vek8u* pDst, size_t len, const Vek8u* pMask) {
    masked<1, 16, true, false, true>(pSrc, pDst, len, pMask);
}
void VEK_V(owniCopy_8u_C3M_M7)(const Vek8u* pSrc, Vek8u* pDst, size_t len, const Vek8u* pMask) {
    masked<3, 16, true, false, false>(pSrc, pDst, len, pMask);
}

#if VEK_LEVEL == 1
// One pattern element is read. Fully selected blocks are streamed, while partly selected ones use
// ordinary writes per pixel.
void m7_owniSet_16s_C1M_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len, const Vek8u* pMask) {
    masked<2, 16, false, true, false>(b(pPattern), b(pDst), len, pMask);
}
void m7_owniSet_16s_C3M_M7(const Vek16s* pPattern, Vek16s* pDst, size_t len, const Vek8u* pMask) {
    masked<6, 8, false, true, false>(b(pPattern), b(pDst), len, pMask);
}
void m7_owniSet_32f_C1M_M7(const Vek32f* pPattern, Vek32f* pDst, size_t len, const Vek8u* pMask) {
    masked<4, 16, false, true, false>(b(pPattern), b(pDst), len, pMask);
}
void m7_owniSet_32f_C3M_M7(const Vek32f* pPattern, Vek32f* pDst, size_t len, const Vek8u* pMask) {
    masked<12, 4, false, true, false>(b(pPattern), b(pDst), len, pMask);
}
// Alone among these m7 kernels, it uses ordinary stores for full blocks.
void m7_owniCopy_16s_C1M_M7(const Vek16s* pSrc, Vek16s* pDst, size_t len, const Vek8u* pMask) {
    masked<2, 16, true, false, false>(b(pSrc), b(pDst), len, pMask);
}
void m7_owniCopy_16s_C3M_M7(const Vek16s* pSrc, Vek16s* pDst, size_t len, const Vek8u* pMask) {
    masked<6, 8, true, true, false>(b(pSrc), b(pDst), len, pMask);
}
void m7_owniCopy_32f_C1M_M7(const Vek32f* pSrc, Vek32f* pDst, size_t len, const Vek8u* pMask) {
    masked<4, 16, true, true, false>(b(pSrc), b(pDst), len, pMask);
}
// Four 12-byte pixels make one 48-byte block, so four mask bytes are tested at a time.
void m7_owniCopy_32f_C3M_M7(const Vek32f* pSrc, Vek32f* pDst, size_t len, const Vek8u* pMask) {
    masked<12, 4, true, true, false>(b(pSrc), b(pDst), len, pMask);
}
#endif
}
