// Multi-channel and masked row kernels against plain loops. The m7 build holds all 22 kernels; u8 and y8
// hold the channel, AC4, channel-fill and 8u masked kernels, not the 16s and 32f masked ones.
#include "common/support_ref.h"
#include "common/variants.h"

#include "support/multichannel.h"

#include <functional>

using namespace vektest;

namespace {

// Runs each row kernel on buffers of known bytes and compares every resulting byte with a plain
// formula. The variant index from runnableTail(4) picks both the entry in a four-element kernel
// array and the name here, so every such array must keep the order m7, u8, y8, a2. Two tables, one
// of channel fills and one of masked kernels, hide the element type behind byte pointers so that a
// single loop can drive them all. The first three tests vary length and alignment and check the
// bytes around the destination; the last puts sources, patterns and masks against an inaccessible
// page so that an overread crashes.
constexpr const char* kSimdNames[4] = {"m7", "u8", "y8", "a2"};

// Every length from 1 to 40 meets each remainder of a 4-, 8- or 16-pixel block, with and without
// whole blocks before it. The longer ones straddle 48 and 64 and add two long rows. Zero is left
// out, so no test here says what a kernel does with an empty row.
std::vector<size_t> pixelCounts() {
    std::vector<size_t> v;
    for (size_t n = 1; n <= 40; ++n)
        v.push_back(n);
    for (size_t n : {47, 48, 49, 64, 65, 100, 257})
        v.push_back(n);
    return v;
}

// C1C4 writes the plane into byte 0 of each four-byte pixel and must leave the other three alone;
// C4C1 reads byte 0 back. Both take their length in pixels, as an int.
TEST(Multichannel, InsertAndExtractChannel) {
    const std::array<decltype(&m7_owniCopy8u_C1C4_M7), 4> ins = {
        m7_owniCopy8u_C1C4_M7, u8_owniCopy8u_C1C4_M7, y8_owniCopy8u_C1C4_M7, a2_owniCopy8u_C1C4_M7};
    const std::array<decltype(&m7_owniCopy8u_C4C1_M7), 4> ext = {
        m7_owniCopy8u_C4C1_M7, u8_owniCopy8u_C4C1_M7, y8_owniCopy8u_C4C1_M7, a2_owniCopy8u_C4C1_M7};
    for (int v : runnableTail(4))
        for (size_t n : pixelCounts())
            for (int sa = 0; sa < 4; ++sa)
                for (int da = 0; da < 4; ++da) {
                    const auto plane = randomBytes(n, static_cast<unsigned>(n));
                    const auto quad = randomBytes(4 * n, static_cast<unsigned>(n + 1));
                    Canaried s(n, sa), d(4 * n, da);
                    std::memcpy(s.data(), plane.data(), n);
                    std::memcpy(d.data(), quad.data(), 4 * n);
                    ins[v](s.data(), d.data(), static_cast<int>(n));
                    // Byte 8 must be plane[2], while bytes 9 to 11 must still hold what quad put
                    // there before the call.
                    for (size_t i = 0; i < 4 * n; ++i)
                        ASSERT_EQ(d.data()[i], i % 4 ? quad[i] : plane[i / 4])
                            << kSimdNames[v] << " " << n << " " << i;
                    ASSERT_TRUE(d.intact());
                    // Extraction of the same channel gives the plane back.
                    Canaried back(n, (sa + da) & 3);
                    // The source is the row just built by the insertion, so this step relies on
                    // the assertions above: a failed ASSERT leaves the test before it gets here.
                    ext[v](d.data(), back.data(), static_cast<int>(n));
                    ASSERT_EQ(0, std::memcmp(back.data(), plane.data(), n)) << kSimdNames[v] << " " << n;
                    ASSERT_TRUE(back.intact());
                }
}

TEST(Multichannel, AlphaUntouchedByAC4Copies) {
    const std::array<decltype(&m7_owniCopy8u_AC4_M7), 4> c8 = {m7_owniCopy8u_AC4_M7, u8_owniCopy8u_AC4_M7,
                                                               y8_owniCopy8u_AC4_M7, a2_owniCopy8u_AC4_M7};
    const std::array<decltype(&m7_owniCopy16s_AC4_M7), 4> c16 = {
        m7_owniCopy16s_AC4_M7, u8_owniCopy16s_AC4_M7, y8_owniCopy16s_AC4_M7, a2_owniCopy16s_AC4_M7};
    for (int v : runnableTail(4))
        for (size_t n : pixelCounts())
            for (int sa : {0, 1, 2, 4, 8})
                for (int da = 0; da < 16; ++da) {
                    // px is the pixel size in bytes: 4 for the 8u kernel, 8 for the 16s one. elem
                    // is then the size of one channel, 1 or 2 bytes.
                    for (size_t px : {size_t{4}, size_t{8}}) {
                        const size_t bytes = px * n, elem = px / 4;
                        const auto src = randomBytes(bytes, static_cast<unsigned>(n * 7 + da));
                        const auto old = randomBytes(bytes, static_cast<unsigned>(n * 11 + sa));
                        Canaried s(bytes, sa), d(bytes, da);
                        std::memcpy(s.data(), src.data(), bytes);
                        std::memcpy(d.data(), old.data(), bytes);
                        // Both kernels get 4 * n, a count of channel elements with alpha included.
                        // For 8u that equals the byte count; for 16s it is half of it, so passing
                        // bytes there would run past the row.
                        if (px == 4)
                            c8[v](s.data(), d.data(), bytes);
                        else
                            c16[v](reinterpret_cast<Vek16s*>(s.data()), reinterpret_cast<Vek16s*>(d.data()),
                                   4 * n);
                        // The channel index is (i % px) / elem, and 3 is alpha. With px 8, byte 13
                        // gives 5 / 2 = 2 and comes from the source; byte 14 gives 6 / 2 = 3 and
                        // keeps its old value.
                        for (size_t i = 0; i < bytes; ++i)
                            ASSERT_EQ(d.data()[i], (i % px) / elem == 3 ? old[i] : src[i])
                                << kSimdNames[v] << " px " << px << " n " << n << " da " << da << " i " << i;
                        ASSERT_TRUE(d.intact());
                    }
                }
}

// One unmasked fill kernel for all four variants. Here len is in bytes whatever the element type,
// unlike in Masked, where it counts pixels.
struct ChannelFill {
    const char* name;
    // patternBytes is how much repeated pixel data the caller supplies. 64 is no multiple of a
    // three-channel pixel, so those patterns end inside a pixel: 64 = 21 * 3 + 1 for 8u.
    size_t px, patternBytes;
    std::function<void(int v, const Vek8u* pattern, Vek8u* dst, size_t len, int nt)> fn;
};

// Pastes the variant prefix onto the kernel name, so all four builds must export it with the same
// signature or the array does not compile. The lambda captures nothing and casts the byte pointers
// back to T.
#define VEK_CHANNEL_FILL(kernel, T, px, pat)                                                                 \
    ChannelFill {                                                                                            \
#kernel, px, pat, [](int v, const Vek8u* p, Vek8u* d, size_t len, int nt) {                              \
            const std::array<decltype(&m7_##kernel), 4> f = {m7_##kernel, u8_##kernel, y8_##kernel, a2_##kernel};             \
            f[v](reinterpret_cast<const T*>(p), reinterpret_cast<T*>(d), len, nt);                               \
        }   \
    }

const ChannelFill kChannelFills[] = {
    VEK_CHANNEL_FILL(owniSet_8u_C3_M7, Vek8u, 3, 64),    VEK_CHANNEL_FILL(owniSet_8u_C4_M7, Vek8u, 4, 32),
    VEK_CHANNEL_FILL(owniSet_16s_C3_M7, Vek16s, 6, 64),  VEK_CHANNEL_FILL(owniSet_16s_C4_M7, Vek16s, 8, 32),
    VEK_CHANNEL_FILL(owniSet_32f_C3_M7, Vek32f, 12, 64), VEK_CHANNEL_FILL(owniSet_32f_C4_M7, Vek32f, 16, 32),
};

// Each fill must give the same bytes with nt 0 and 1, at 16 destination offsets.
TEST(Multichannel, ChannelFillsAtEveryAlignment) {
    for (const ChannelFill& f : kChannelFills) {
        const auto pixel = randomBytes(f.px, static_cast<unsigned>(f.px));
        // Sized for the largest pattern. The four-channel rows set only the first 32 bytes, so
        // nothing beyond those may influence the result.
        alignas(16) Vek8u pattern[64];
        for (size_t i = 0; i < f.patternBytes; ++i)
            pattern[i] = pixel[i % f.px];
        for (int v : runnableTail(4))
            for (size_t n : pixelCounts())
                for (int al = 0; al < 16; ++al)
                    for (int nt = 0; nt < 2; ++nt) {
                        Canaried d(n * f.px, al);
                        f.fn(v, pattern, d.data(), n * f.px, nt);
                        // The first destination byte is always byte 0 of the pixel, whatever the
                        // alignment. With al 2 and px 3, the next 16-byte boundary lies 14 bytes
                        // in, so a store there has to begin with pixel byte 14 % 3 = 2.
                        for (size_t i = 0; i < n * f.px; ++i)
                            ASSERT_EQ(d.data()[i], pixel[i % f.px])
                                << f.name << " " << kSimdNames[v] << " n " << n << " al " << al << " i " << i;
                        ASSERT_TRUE(d.intact()) << f.name << " " << n << " " << al;
                    }
    }
}

// One masked kernel. The mask has one byte per pixel, not per channel, and len is the number of
// pixels.
struct Masked {
    const char* name;
    size_t px;
    // Tells the checks how to index the source: a copy takes byte i of a full row, a fill takes
    // byte i % px of a pattern.
    bool copy;
    size_t patternBytes; // the fill pattern a caller hands over; 0 for the copies
    // When set, the test loops run index 0 only, because the stored function ignores its variant
    // argument. Any other index would run m7 again under another variant's name.
    bool simdOnlyM7;
    std::function<void(int v, const Vek8u* src, Vek8u* dst, size_t len, const Vek8u* mask)> fn;
};

#define VEK_MASKED_ALL(kernel, T, px, copy, pat)                                                                \
    Masked {                                                                                                    \
#kernel, px, copy, pat, false, [](int v, const Vek8u* s, Vek8u* d, size_t len, const Vek8u* m) {              \
            const std::array<decltype(&m7_##kernel), 4> f = {m7_##kernel, u8_##kernel, y8_##kernel, a2_##kernel};             \
            f[v](reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), len, m);                                \
        } \
    }
// Same shape as VEK_MASKED_ALL, but names only the m7 function, so it can wrap kernels that not
// every variant provides.
#define VEK_MASKED_M7(kernel, T, px, copy, pat)                                                              \
    Masked {                                                                                                 \
#kernel, px, copy, pat, true,                                                                        \
            [](int, const Vek8u* s, Vek8u* d, size_t len,                                                    \
               const Vek8u*                                                                                  \
                   m) { m7_##kernel(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), len, m); }       \
    }

// The three-channel fills take 48 bytes, the smallest size that is whole in both 16-byte blocks
// and 3-, 6- or 12-byte pixels. The single-channel 16s and 32f fills are handed just 8 and 4
// bytes.
const Masked kMaskedKernels[] = {
    VEK_MASKED_ALL(owniSet_8u_C1M_M7, Vek8u, 1, false, 16),
    VEK_MASKED_ALL(owniSet_8u_C3M_M7, Vek8u, 3, false, 48),
    VEK_MASKED_ALL(owniCopy_8u_C1M_M7, Vek8u, 1, true, 0),
    VEK_MASKED_ALL(owniCopy_8u_C3M_M7, Vek8u, 3, true, 0),
    VEK_MASKED_M7(owniSet_16s_C1M_M7, Vek16s, 2, false, 8),
    VEK_MASKED_M7(owniSet_16s_C3M_M7, Vek16s, 6, false, 48),
    VEK_MASKED_M7(owniSet_32f_C1M_M7, Vek32f, 4, false, 4),
    VEK_MASKED_M7(owniSet_32f_C3M_M7, Vek32f, 12, false, 48),
    VEK_MASKED_M7(owniCopy_16s_C1M_M7, Vek16s, 2, true, 0),
    VEK_MASKED_M7(owniCopy_16s_C3M_M7, Vek16s, 6, true, 0),
    VEK_MASKED_M7(owniCopy_32f_C1M_M7, Vek32f, 4, true, 0),
    VEK_MASKED_M7(owniCopy_32f_C3M_M7, Vek32f, 12, true, 0),
};

TEST(Multichannel, MaskedFillsAndCopies) {
    // Masks: none selected, all selected by 1, 127, 128 and 255, and mixtures with runs of each kind.
    const Vek8u selecting[] = {1, 127, 128, 255};
    auto makeMask = [&](int kind, size_t n) {
        std::vector<Vek8u> m(n);
        // Seeding from kind and n makes a failing case repeat exactly. No two cases share a seed,
        // since n stays below 1000.
        std::mt19937 rng(static_cast<unsigned>(kind * 1000 + n));
        for (size_t i = 0; i < n; ++i) {
            switch (kind) {
            case 0:
                m[i] = 0;
                break;
            case 1:
                m[i] = selecting[i % 4];
                break;
            case 2:
                // The first draw selects about two pixels in three; the second, made only for
                // those, picks which nonzero value marks them.
                m[i] = rng() % 3 ? selecting[rng() % 4] : 0;
                break;
            default:
                // Works in blocks of 16 pixels: 0 to 15 unselected, 16 to 31 all selected, 32 to
                // 47 mixed, then again from 48. Blocks that are uniform and blocks that are mixed
                // thus follow each other in one row. Up to 16 pixels this mask is all zero.
                m[i] = (i / 16) % 3 == 0 ? 0 : ((i / 16) % 3 == 1 ? selecting[i % 4] : (rng() & 1 ? 128 : 0));
            }
        }
        return m;
    };
    // Lengths divisible by 3 go through all 16 offsets; the others use 0, 5, 10 and 15 to keep the
    // number of cases down.
    for (const Masked& k : kMaskedKernels)
        for (int v : k.simdOnlyM7 ? std::vector<int>{0} : runnableTail(4))
            for (size_t n : pixelCounts())
                for (int al = 0; al < 16; al += (n % 3 == 0 ? 1 : 5))
                    for (int kind = 0; kind < 4; ++kind) {
                        const size_t bytes = n * k.px;
                        const auto mask = makeMask(kind, n);
                        const auto old = randomBytes(bytes, static_cast<unsigned>(n + al));
                        // A fill gets 64 unrelated bytes here, not a repeated pixel, and the check
                        // below looks only at the first px of them.
                        const auto src = randomBytes(k.copy ? bytes : 64, static_cast<unsigned>(n * 3 + 1));
                        // The three offsets are derived differently so that the buffers seldom
                        // line up: al 5 puts the source at 15, the destination at 5 and the mask
                        // at 0.
                        Canaried s(src.size(), (al * 3) & 15), d(bytes, al), m(n, al ^ 5);
                        std::memcpy(s.data(), src.data(), src.size());
                        std::memcpy(d.data(), old.data(), bytes);
                        std::memcpy(m.data(), mask.data(), n);
                        k.fn(v, s.data(), d.data(), n, m.data());
                        for (size_t i = 0; i < bytes; ++i) {
                            const size_t p = i / k.px;
                            // With px 3, byte 7 belongs to pixel 2. If mask[2] is nonzero, a copy
                            // must leave src[7] there and a fill src[1]; otherwise old[7] stays.
                            const Vek8u want = mask[p] ? (k.copy ? src[i] : src[i % k.px]) : old[i];
                            ASSERT_EQ(d.data()[i], want) << k.name << " " << kSimdNames[v] << " n " << n
                                                         << " al " << al << " mask " << kind << " i " << i;
                        }
                        ASSERT_TRUE(d.intact());
                    }
}

// Patterns, masks and sources that end right before an inaccessible page, at every destination alignment:
// no kernel reads past what its caller hands over (the pattern sizes are those the kernels document).
TEST(Multichannel, ReadsStayInsideTheCallersBuffers) {
    for (const ChannelFill& f : kChannelFills) {
        const auto pixel = randomBytes(f.px, static_cast<unsigned>(f.px + 3));
        // Exactly patternBytes long, with no slack, so that the guarded copy ends where the
        // kernel's permitted reads end.
        std::vector<Vek8u> pattern(f.patternBytes);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = pixel[i % f.px];
        const EndGuarded pat(pattern.data(), pattern.size());
        for (int v : runnableTail(4))
            for (size_t n : {size_t{1}, size_t{5}, size_t{16}, size_t{17}, size_t{33}})
                for (int al = 0; al < 16; ++al) {
                    Canaried d(n * f.px, al);
                    // nt follows the parity of al here; the alignment test above covers both
                    // values at each offset.
                    f.fn(v, pat.data(), d.data(), n * f.px, al & 1);
                    for (size_t i = 0; i < n * f.px; ++i)
                        ASSERT_EQ(d.data()[i], pixel[i % f.px]) << f.name << " " << kSimdNames[v] << " " << n;
                }
    }
    for (const Masked& k : kMaskedKernels)
        for (int v : k.simdOnlyM7 ? std::vector<int>{0} : runnableTail(4))
            for (size_t n : {size_t{1}, size_t{4}, size_t{8}, size_t{15}, size_t{16}, size_t{17}, size_t{40}})
                for (int al = 0; al < 16; ++al) {
                    const size_t bytes = n * k.px;
                    auto src = randomBytes(k.copy ? bytes : k.patternBytes, static_cast<unsigned>(n));
                    // Repeats the first pixel in place. That works because i % px equals i over
                    // the first pixel, so the bytes being read are never altered.
                    if (!k.copy)
                        for (size_t i = 0; i < src.size(); ++i)
                            src[i] = src[i % k.px];
                    // Every third pixel from the first is unselected, so a row of one pixel must
                    // come out unchanged.
                    std::vector<Vek8u> mask(n, 1);
                    for (size_t i = 0; i < n; i += 3)
                        mask[i] = 0;
                    const EndGuarded s(src.data(), src.size()), m(mask.data(), n);
                    const auto old = randomBytes(bytes, static_cast<unsigned>(n + 1));
                    Canaried d(bytes, al);
                    std::memcpy(d.data(), old.data(), bytes);
                    k.fn(v, s.data(), d.data(), n, m.data());
                    for (size_t i = 0; i < bytes; ++i)
                        ASSERT_EQ(d.data()[i], mask[i / k.px] ? src[k.copy ? i : i % k.px] : old[i])
                            << k.name << " " << kSimdNames[v] << " n " << n << " al " << al;
                }
    for (int v : runnableTail(4))
        for (size_t n : {size_t{1}, size_t{8}, size_t{9}, size_t{16}, size_t{33}})
            for (int so = 0; so < 16; ++so) {
                const auto quad = randomBytes(8 * n + 16, static_cast<unsigned>(n + so));
                // Skipping so bytes leaves exactly 4 * n readable bytes in q and 8 * n in o, both
                // ending at the page. quad has 16 spare bytes, enough for the largest so of 15.
                const EndGuarded q(quad.data(), 4 * n + so), o(quad.data(), 8 * n + so);
                const auto oldBytes = randomBytes(8 * n, static_cast<unsigned>(n * 5));
                // Multiplying by 5, which is odd, visits each of the 16 offsets once: so 3 gives
                // 15. The row is sized for the 16s copy; the 8u copy uses its first half.
                Canaried d(8 * n, (so * 5) & 15);
                std::memcpy(d.data(), oldBytes.data(), 4 * n);
                const std::array<decltype(&m7_owniCopy8u_AC4_M7), 4> c8 = {
                    m7_owniCopy8u_AC4_M7, u8_owniCopy8u_AC4_M7, y8_owniCopy8u_AC4_M7, a2_owniCopy8u_AC4_M7};
                c8[v](q.data() + so, d.data(), 4 * n);
                for (size_t i = 0; i < 4 * n; ++i)
                    ASSERT_EQ(d.data()[i], i % 4 == 3 ? oldBytes[i] : quad[so + i]) << n << " " << so;
                // The 8u copy has overwritten the first half, so the old bytes are restored in
                // full before the 16s copy is checked against them.
                std::memcpy(d.data(), oldBytes.data(), 8 * n);
                const std::array<decltype(&m7_owniCopy16s_AC4_M7), 4> c16 = {
                    m7_owniCopy16s_AC4_M7, u8_owniCopy16s_AC4_M7, y8_owniCopy16s_AC4_M7,
                    a2_owniCopy16s_AC4_M7};
                c16[v](reinterpret_cast<const Vek16s*>(o.data() + so), reinterpret_cast<Vek16s*>(d.data()),
                       4 * n);
                // Alpha is two bytes wide in 16s, hence bytes 6 and 7 of each pixel.
                for (size_t i = 0; i < 8 * n; ++i)
                    ASSERT_EQ(d.data()[i], i % 8 >= 6 ? oldBytes[i] : quad[so + i]) << n << " " << so;
                const std::array<decltype(&m7_owniCopy8u_C4C1_M7), 4> ext = {
                    m7_owniCopy8u_C4C1_M7, u8_owniCopy8u_C4C1_M7, y8_owniCopy8u_C4C1_M7,
                    a2_owniCopy8u_C4C1_M7};
                Canaried plane(n, so & 3);
                // For n 1 only four bytes can be read, so a kernel that loads a full vector for
                // its last pixels would fault.
                ext[v](q.data() + so, plane.data(), static_cast<int>(n));
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(plane.data()[i], quad[so + 4 * i]);
                const std::array<decltype(&m7_owniCopy8u_C1C4_M7), 4> ins = {
                    m7_owniCopy8u_C1C4_M7, u8_owniCopy8u_C1C4_M7, y8_owniCopy8u_C1C4_M7,
                    a2_owniCopy8u_C1C4_M7};
                const EndGuarded p(quad.data(), n + so);
                ins[v](p.data() + so, d.data(), static_cast<int>(n));
                // Only channel 0 is compared; the first test already checks that the other three
                // survive.
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(d.data()[4 * i], quad[so + i]);
            }
}

} // namespace
