// Image copy and fill, byte-vector fill: every variant against plain loops, at every alignment, around
// every size threshold, with both store kinds.
#include "common/support_ref.h"
#include "common/variants.h"

#include "support/copyset.h"

#include <algorithm>

using namespace vektest;

namespace {

// Runs the image copy, image fill and byte-vector fill in the selected build and compares the
// destination byte by byte with the expected contents, while guard pages and canaries catch
// accesses outside the buffers. Tests on this fixture go through the public entries, indexed by
// the build number. The plain tests call the decision functions and inner kernels directly,
// because those take the store kind or a CPUID function as an argument. FakeCpu holds the register
// values its cpuid returns, so set must run before a kernel that asks for the cache size.
class CopySet : public VariantTest {};
VEK_INSTANTIATE_VARIANTS(CopySet);

TEST_P(CopySet, ArgumentChecksInOrder) {
    Vek8u b8[64] = {};
    Vek16s b16[32] = {};
    auto copy8 = VEK_VARIANTS(vekiCopy_8u_C1R)[variant()];
    auto copy16 = VEK_VARIANTS(vekiCopy_16s_C1R)[variant()];
    auto set8 = VEK_VARIANTS(vekiSet_8u_C1R)[variant()];
    auto set16 = VEK_VARIANTS(vekiSet_16s_C1R)[variant()];
    auto sset = VEK_VARIANTS(veksSet_8u)[variant()];
    // A null pointer together with an empty size must report the pointer, which fixes the order of
    // the two checks.
    EXPECT_EQ(copy8(nullptr, 8, b8, 8, sz(0, 0)), vekStsNullPtrErr);
    EXPECT_EQ(copy8(b8, 8, nullptr, 8, sz(0, 0)), vekStsNullPtrErr);
    EXPECT_EQ(copy8(b8, 8, b8 + 32, 8, sz(0, 1)), vekStsSizeErr);
    EXPECT_EQ(copy8(b8, 8, b8 + 32, 8, sz(1, 0)), vekStsSizeErr);
    EXPECT_EQ(copy16(nullptr, 8, b16, 8, sz(1, 1)), vekStsNullPtrErr);
    EXPECT_EQ(copy16(b16, 8, nullptr, 8, sz(1, 1)), vekStsNullPtrErr);
    EXPECT_EQ(copy16(b16, 8, b16 + 16, 8, sz(-1, 1)), vekStsSizeErr);
    EXPECT_EQ(set8(1, nullptr, 8, sz(0, 0)), vekStsNullPtrErr);
    EXPECT_EQ(set8(1, b8, 8, sz(0, 1)), vekStsSizeErr);
    EXPECT_EQ(set8(1, b8, 8, sz(1, -5)), vekStsSizeErr);
    EXPECT_EQ(set16(1, nullptr, 8, sz(0, 0)), vekStsNullPtrErr);
    EXPECT_EQ(set16(1, b16, 8, sz(0, 1)), vekStsSizeErr);
    EXPECT_EQ(sset(7, nullptr, 0), vekStsNullPtrErr);
    EXPECT_EQ(sset(7, b8, 0), vekStsSizeErr);
    EXPECT_EQ(sset(7, b8, -1), vekStsSizeErr);
    // The rejected fills carried the nonzero values 1 and 7, so a write made before the checks
    // would show in these buffers.
    for (Vek8u b : b8)
        EXPECT_EQ(b, 0);
    for (Vek16s b : b16)
        EXPECT_EQ(b, 0);
    // Steps are not tested: a zero or negative step is taken as it is.
    Vek8u src[3] = {1, 2, 3}, dst[3] = {};
    // With source step 0 all three rows read src[0], and with destination step -1 they go to
    // dst[2], dst[1] and dst[0]. The values 2 and 3 therefore must not turn up.
    EXPECT_EQ(copy8(src, 0, dst + 2, -1, sz(1, 3)), vekStsNoErr);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[2], 1);
}

// Copy of 8u and 16s regions: source ending at a guard page, destination inside canaries, tight and padded
// steps (tight steps on both sides merge the rows into one run), widths 1-17 and around the 64-byte block.
TEST_P(CopySet, CopyRegionsGuarded) {
    auto copy8 = VEK_VARIANTS(vekiCopy_8u_C1R)[variant()];
    auto copy16 = VEK_VARIANTS(vekiCopy_16s_C1R)[variant()];
    std::vector<int> widths;
    for (int w = 1; w <= 17; ++w)
        widths.push_back(w);
    for (int w : {31, 32, 33, 63, 64, 65, 79, 80, 81, 127, 128, 129, 200})
        widths.push_back(w);
    // Widths below 20 use the alignments 0, 5, 10 and 15 to keep the run short; the wider ones,
    // which can reach the block loops, go through all sixteen.
    for (int w : widths)
        for (int h : {1, 3})
            for (int pad : {0, 5})
                for (int al = 0; al < 16; al += (w < 20 ? 5 : 1)) {
                    GuardedImage<Vek8u> src(w, h, w + pad);
                    // Since 7 is odd, the pattern repeats only after 256 pixels, more than the
                    // widest row, so a copy shifted within a row cannot match.
                    src.fill([&](int x, int y) { return (x * 7 + y * 31 + 3) & 0xFF; });
                    // With padding the destination step is 3 bytes larger than the source step (w
                    // + 8 against w + 5). A copy that used one step for both images would put the
                    // second row in the wrong place.
                    GuardedImage<Vek8u> dst(w, h, pad ? w + pad + 3 : 0, pad ? 1 : 0, al);
                    ASSERT_EQ(copy8(src.origin(), src.step(), dst.origin(), dst.step(), sz(w, h)),
                              vekStsNoErr);
                    ASSERT_EQ(dst.pixels(), src.pixels()) << "w " << w << " h " << h << " al " << al;
                    ASSERT_TRUE(dst.canaryIntact()) << "w " << w << " al " << al;

                    // Steps are in bytes for 16s images too, hence the factor 2 on both the width
                    // and the padding.
                    GuardedImage<Vek16s> s16(w, h, 2 * w + 2 * pad);
                    s16.fill([&](int x, int y) { return static_cast<Vek16s>(x * 977 - y * 5 - 30000); });
                    // Clearing the low bit keeps the destination on a pixel boundary; odd
                    // addresses are left to the 16s fill test.
                    GuardedImage<Vek16s> d16(w, h, pad ? 2 * w + 2 * pad + 6 : 0, pad ? 1 : 0, al & ~1);
                    ASSERT_EQ(copy16(s16.origin(), s16.step(), d16.origin(), d16.step(), sz(w, h)),
                              vekStsNoErr);
                    ASSERT_EQ(d16.pixels(), s16.pixels()) << "w " << w << " h " << h;
                    ASSERT_TRUE(d16.canaryIntact());
                }
}

// Every pairing of source and destination alignment over lengths that reach each load path.
TEST_P(CopySet, CopyEveryAlignmentPair) {
    auto copy8 = VEK_VARIANTS(vekiCopy_8u_C1R)[variant()];
    for (size_t n : {1, 7, 16, 17, 63, 64, 65, 79, 80, 95, 96, 143, 144, 145, 257, 1000})
        for (int sa = 0; sa < 16; ++sa)
            for (int da = 0; da < 16; ++da) {
                Canaried s(n, sa), d(n, da);
                // The seed differs for each combination of length and alignments, so bytes left
                // over from an earlier case would not match.
                const auto bytes = randomBytes(n, static_cast<unsigned>(n * 256 + sa * 16 + da));
                std::memcpy(s.data(), bytes.data(), n);
                ASSERT_EQ(copy8(s.data(), static_cast<int>(n), d.data(), static_cast<int>(n),
                                sz(static_cast<int>(n), 1)),
                          vekStsNoErr);
                ASSERT_EQ(0, std::memcmp(d.data(), bytes.data(), n)) << n << " " << sa << " " << da;
                ASSERT_TRUE(d.intact()) << n << " " << sa << " " << da;
            }
}

// Destinations 1 to 160 bytes above the source modulo 4096 are copied from the end; the bytes agree.
TEST_P(CopySet, CopyAcross4KAliasing) {
    auto copy8 = VEK_VARIANTS(vekiCopy_8u_C1R)[variant()];
    std::vector<Vek8u> sbuf(3 * 4096), dbuf(3 * 4096 + 256);
    // Both bases are rounded up to a 4096-byte boundary, so the destination's distance above the
    // source modulo 4096 is exactly off. The spare page in each vector pays for the rounding.
    Vek8u* s = reinterpret_cast<Vek8u*>((reinterpret_cast<uintptr_t>(sbuf.data()) + 4095) & ~uintptr_t{4095});
    Vek8u* d0 =
        reinterpret_cast<Vek8u*>((reinterpret_cast<uintptr_t>(dbuf.data()) + 4095) & ~uintptr_t{4095});
    // The offsets 16 to 160 lie inside the range copied from the end; 176 lies just above it and
    // 4096 - 160 is on the other side of the source.
    for (int off : {16, 48, 64, 160, 176, 4096 - 160})
        for (int n : {64, 100, 127, 1000, 2049}) {
            for (int i = 0; i < n; ++i)
                s[i] = static_cast<Vek8u>(i * 13 + off);
            Vek8u* d = d0 + off;
            // Clears the whole working area, including the bytes next to the copy that are checked
            // below. The farthest one, off 3936 plus n 2049, stays within these 8352 bytes.
            std::memset(d0, 0xEE, 2 * 4096 + 160);
            ASSERT_EQ(copy8(s, n, d, n, sz(n, 1)), vekStsNoErr);
            ASSERT_EQ(0, std::memcmp(s, d, n)) << off << " " << n;
            EXPECT_EQ(d[-1], 0xEE);
            EXPECT_EQ(d[n], 0xEE);
        }
}

// The m7 copy switches to non-temporal stores above 1 MiB (1025 x 1024) and not at exactly 1 MiB.
TEST_P(CopySet, CopyAroundTheNonTemporalSize) {
    auto copy8 = VEK_VARIANTS(vekiCopy_8u_C1R)[variant()];
    auto copy16 = VEK_VARIANTS(vekiCopy_16s_C1R)[variant()];
    const auto bytes = randomBytes(1025 * 1024 + 64, 11);
    for (int w : {1024, 1025})
        for (int al : {0, 3}) {
            // 1024 · 1024 is exactly 1 MiB and 1025 · 1024 is 1024 bytes more, so the two widths
            // fall on either side of the switch.
            Canaried d(static_cast<size_t>(w) * 1024, al);
            ASSERT_EQ(copy8(bytes.data() + 1, w, d.data(), w, sz(w, 1024)), vekStsNoErr);
            ASSERT_EQ(0, std::memcmp(d.data(), bytes.data() + 1, static_cast<size_t>(w) * 1024));
            ASSERT_TRUE(d.intact());
            // Padded steps: one run per row, above 1 MiB in total.
            std::vector<Vek8u> out(static_cast<size_t>(w + 8) * 1024, 0x33);
            ASSERT_EQ(copy8(bytes.data(), w + 8, out.data(), w + 8, sz(w, 1000)), vekStsNoErr);
            // Sampling each 37th row keeps this cheap and still includes the last one, since 27 ·
            // 37 = 999.
            for (int y = 0; y < 1000; y += 37) {
                ASSERT_EQ(0, std::memcmp(&out[static_cast<size_t>(y) * (w + 8)],
                                         &bytes[static_cast<size_t>(y) * (w + 8)], w));
                // The first byte after the row must keep its fill, which fails if the padding is
                // copied along.
                ASSERT_EQ(out[static_cast<size_t>(y) * (w + 8) + w], 0x33);
            }
        }
    // 600 pixels are 1200 bytes, and 1024 such rows make 1228800 bytes. With tight steps that is a
    // single run above 1 MiB.
    std::vector<Vek16s> s16(600 * 1024), d16(600 * 1024, 0);
    for (size_t i = 0; i < s16.size(); ++i)
        s16[i] = static_cast<Vek16s>(i * 2654435761u >> 7);
    ASSERT_EQ(copy16(s16.data(), 1200, d16.data(), 1200, sz(600, 1024)), vekStsNoErr);
    ASSERT_EQ(s16, d16);
}

TEST(CopySetDecisions, Thresholds) {
    // Streaming needs a total of at least 2 MiB and at least half the cache size: 3 MiB is too
    // little for an 8 MiB cache, 4 MiB is enough. An unknown cache size, passed as -1, rules it
    // out.
    EXPECT_FALSE(ownCopyStreams((2u << 20) - 1, 2 << 20));
    EXPECT_TRUE(ownCopyStreams(2u << 20, 4 << 20));
    EXPECT_FALSE(ownCopyStreams(3u << 20, 8 << 20)); // below half the cache
    EXPECT_TRUE(ownCopyStreams(4u << 20, 8 << 20));
    EXPECT_FALSE(ownCopyStreams(64u << 20, -1));
    EXPECT_TRUE(ownCopyStreams(size_t{5} << 30, 24 << 20)); // 64-bit totals are not truncated
    // This rule is strict at 512 KiB, and the total must also reach the full cache size: 8 MiB
    // streams with a cache of 8 MiB but not with one byte more.
    EXPECT_FALSE(ownSet8uNonTemporal(0x80000, vekStsNoErr, 0x80000));
    EXPECT_TRUE(ownSet8uNonTemporal(0x80001, vekStsNoErr, 0x80000));
    EXPECT_FALSE(ownSet8uNonTemporal(8u << 20, vekStsNoErr, (8 << 20) + 1));
    EXPECT_TRUE(ownSet8uNonTemporal(8u << 20, vekStsNoErr, 8 << 20));
    // A status other than vekStsNoErr decides alone, even though a cache size of 0 would satisfy
    // the size test.
    EXPECT_FALSE(ownSet8uNonTemporal(64u << 20, vekStsNotSupportedCpu, 0));
    EXPECT_FALSE(ownSet8uNonTemporal(64u << 20, vekStsUnknownCacheSize, 0));
    // Cut to 32 bits, this total would be 0 and the answer would flip to false.
    EXPECT_TRUE(ownSet8uNonTemporal(size_t{1} << 32, vekStsNoErr, 8 << 20));
    EXPECT_FALSE(ownsSetNonTemporal(3u << 20, 4 << 20));
    EXPECT_TRUE(ownsSetNonTemporal(8u << 20, 4 << 20));
    EXPECT_TRUE(ownsSetNonTemporal(4u << 20, 4 << 20)); // the full size, not half
    EXPECT_FALSE(ownsSetNonTemporal(0x80000, 0x80000));
    EXPECT_FALSE(ownsSetNonTemporal(64u << 20, -1));
}

TEST(CopySetDecisions, CacheLookup) {
    // Every descriptor of 512 KiB and more of the core's table, in its order and with its size.
    size_t rows = 0;
    // The table ends at a zero descriptor, so the loop needs no row count.
    for (const VekCacheRow* r = tableCache; r->descriptor; ++r) {
        if (r->size < (512u << 10)) continue;
        ASSERT_EQ(TableCacheSize[rows][0], r->descriptor) << rows;
        // The size is packed into one value: the part above the low four bits is multiplied by 2
        // to the power of those four bits plus 18. An entry 0x93 would mean 9 << 21, which is 18
        // MiB.
        ASSERT_EQ(
            static_cast<uint32_t>((TableCacheSize[rows][1] >> 4) << ((TableCacheSize[rows][1] & 15) + 18)),
            r->size);
        ++rows;
    }
    // The count catches rows missing from the core's table, and the next line checks that the
    // compact table stops right after them with a zero descriptor.
    EXPECT_EQ(rows, 43u);
    EXPECT_EQ(TableCacheSize[43][0], 0);

    // Both descriptors are present, in different registers, so the result depends on the order of
    // the table and not on the order in which the registers are read.
    FakeCpu::set("GenuineQuarn", 0x2C300001u, 0x7D, 0x49, 0);
    EXPECT_EQ(ownGetCacheSizeCopy(FakeCpu::cpuid), 4 << 20); // 0x49 precedes 0x7D
    // Bit 31 marks a register as holding no valid descriptors, so the 0xEC in EBX must not count.
    // The 0x49 sits in the top byte of EAX.
    FakeCpu::set("GenuineQuarn", 0x49000001u, 0x80000000u | 0xEC, 0, 0);
    EXPECT_EQ(ownGetCacheSizeCopy(FakeCpu::cpuid), 4 << 20); // EBX ignored; AL is no descriptor
    FakeCpu::set("GenuineQuarn", 0x000000ECu, 0, 0, 0);
    EXPECT_EQ(ownGetCacheSizeCopy(FakeCpu::cpuid), -1); // AL is not 1
    FakeCpu::set("GenuineQuarn", 0x00000001u, 0x3D2C, 0, 0x41);
    EXPECT_EQ(ownGetCacheSizeCopy(FakeCpu::cpuid), -1); // nothing of 512 KiB or more
    FakeCpu::set("GenuineQuarn", 0x00000001u, 0, 0xEB, 0);
    EXPECT_EQ(ownGetCacheSizeCopy(FakeCpu::cpuid), 18 << 20);
    FakeCpu::set("AuthenticAMD", 0x00000001u, 0, 0xEC, 0);
    EXPECT_EQ(ownGetCacheSizeCopy(FakeCpu::cpuid), -1);
    EXPECT_EQ(ownGetCacheSizeCopy(ownGetReg), -1); // no real processor names this vendor
}

// The u8/y8 region copy from 2 MiB: streaming when leaf 2 names a cache of at most twice the total,
// cached otherwise; the bytes are the same.
TEST(CopySetKernels, RegionCopyStreamingAndCached) {
    const std::array<decltype(&u8_owniCopy8uasFrom), 3> fns = {u8_owniCopy8uasFrom, y8_owniCopy8uasFrom,
                                                               a2_owniCopy8uasFrom};
    // Each row is 1000 bytes longer than 256 KiB, so a row or chunk does not end on a round block
    // size.
    const size_t rb = 0x40000 + 1000;
    const int h = 9; // 2.26 MiB: one merged run with a 256 KiB chunk loop, or nine rows
    const auto bytes = randomBytes((rb + 24) * h + 64, 5);
    for (auto fn : runnable(fns))
        for (uint32_t desc : {0x49u /* 4 MiB: streams */, 0xECu /* 24 MiB: cached */, 0x00u /* none */})
            for (int pad : {0, 24})
                for (int al : {0, 7}) {
                    // The total is about 2.26 MiB and twice that is about 4.5 MiB, so a 4 MiB
                    // cache qualifies for streaming and a 24 MiB one does not.
                    FakeCpu::set("GenuineQuarn", 1, desc, 0, 0);
                    // With pad 0 the step equals the row length on both sides and the nine rows
                    // can be merged; with 24 they stay separate.
                    const size_t step = rb + pad;
                    Canaried d(step * h, al);
                    fn(bytes.data() + 3, static_cast<int>(step), d.data(), static_cast<int>(step), rb, h,
                       FakeCpu::cpuid);
                    for (int y = 0; y < h; ++y)
                        ASSERT_EQ(0, std::memcmp(d.data() + y * step, bytes.data() + 3 + y * step, rb)) << y;
                    if (pad) {
                        // Relies on Canaried handing out its bytes as 0x5A, so padding that still
                        // holds this value was not written.
                        for (int y = 0; y < h; ++y)
                            ASSERT_EQ(d.data()[y * step + rb], 0x5A);
                    }
                    ASSERT_TRUE(d.intact());
                }
}

TEST(CopySetKernels, RunCopyBothStoreKinds) {
    const std::array<decltype(&m7_owniCopy_8u_C1_M7), 4> fns = {m7_owniCopy_8u_C1_M7, u8_owniCopy_8u_C1_M7,
                                                                y8_owniCopy_8u_C1_M7, a2_owniCopy_8u_C1_M7};
    for (auto fn : runnable(fns))
        for (size_t n : {size_t{1}, size_t{9}, size_t{63}, size_t{64}, size_t{70}, size_t{200}, size_t{4099}})
            for (int sa : {0, 1, 4, 8, 12})
                for (int da = 0; da < 16; ++da)
                    for (int nt = 0; nt < 2; ++nt) {
                        Canaried s(n, sa), d(n, da);
                        const auto bytes = randomBytes(n, static_cast<unsigned>(n + da));
                        std::memcpy(s.data(), bytes.data(), n);
                        // The last argument selects the store kind directly. This lets short runs,
                        // far below the streaming thresholds, pass through the non-temporal path
                        // with its handling of unaligned starts and tails.
                        fn(s.data(), d.data(), n, nt);
                        ASSERT_EQ(0, std::memcmp(d.data(), bytes.data(), n)) << n << " " << sa << " " << da;
                        ASSERT_TRUE(d.intact());
                    }
}

// 8u fill: widths 1-17 and around the blocks, every destination alignment, tight (merged) and padded rows,
// the bytes between padded rows left untouched.
TEST_P(CopySet, Fill8u) {
    auto set8 = VEK_VARIANTS(vekiSet_8u_C1R)[variant()];
    std::vector<int> widths;
    for (int w = 1; w <= 17; ++w)
        widths.push_back(w);
    for (int w : {31, 47, 48, 63, 64, 65, 79, 80, 127, 128, 129, 333})
        widths.push_back(w);
    for (int w : widths)
        for (int h : {1, 4})
            for (int pad : {0, 3})
                for (int al = 0; al < 16; ++al) {
                    GuardedImage<Vek8u> d(w, h, pad ? w + pad : 0, pad ? 1 : 0, al);
                    ASSERT_EQ(set8(0xC3, d.origin(), d.step(), sz(w, h)), vekStsNoErr);
                    for (Vek8u p : d.pixels())
                        ASSERT_EQ(p, 0xC3);
                    ASSERT_TRUE(d.canaryIntact()) << w << " " << h << " " << al;
                }
}

// 16s fill at every byte alignment, odd ones included: each pixel holds the value, low byte first.
TEST_P(CopySet, Fill16sAtAnyAddress) {
    auto set16 = VEK_VARIANTS(vekiSet_16s_C1R)[variant()];
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 100})
        for (int h : {1, 3})
            for (int pad : {0, 3})
                for (int al = 0; al < 16; ++al) {
                    const int step = 2 * w + pad;
                    // The last row has no padding after it, so the trailing canary begins directly
                    // behind its last pixel.
                    const size_t bytes = static_cast<size_t>(step) * (h - 1) + 2 * w;
                    Canaried d(bytes, al);
                    std::memset(d.data(), 0x5A, bytes);
                    ASSERT_EQ(set16(static_cast<Vek16s>(0x8C17), reinterpret_cast<Vek16s*>(d.data()), step,
                                    sz(w, h)),
                              vekStsNoErr);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < step && static_cast<size_t>(y * step + x) < bytes; ++x) {
                            // 0x8C17 is stored low byte first, so even offsets from the row start
                            // hold 0x17 and odd ones 0x8C. Parity is counted from the row and not
                            // from the address, as the padded step 2w + 3 is odd and shifts each
                            // row by one.
                            const Vek8u want = x >= 2 * w ? 0x5A : (x & 1 ? 0x8C : 0x17);
                            ASSERT_EQ(d.data()[y * step + x], want) << w << " " << al << " " << x << " " << y;
                        }
                    ASSERT_TRUE(d.intact());
                }
}

// Large fills through the entries (ordinary stores on real processors) and through the region kernel
// with each store kind.
TEST_P(CopySet, LargeFills) {
    auto set8 = VEK_VARIANTS(vekiSet_8u_C1R)[variant()];
    auto set16 = VEK_VARIANTS(vekiSet_16s_C1R)[variant()];
    // 512 · 1024 is exactly 512 KiB, the limit in the fill's streaming rule; 513 gives the first
    // total above it with this height.
    for (int w : {512, 513, 2000})
        for (int al : {0, 5}) {
            const size_t n = static_cast<size_t>(w) * 1024;
            Canaried d(n, al);
            ASSERT_EQ(set8(0x21, d.data(), w, sz(w, 1024)), vekStsNoErr);
            ASSERT_TRUE(std::all_of(d.data(), d.data() + n, [](Vek8u b) { return b == 0x21; }));
            ASSERT_TRUE(d.intact());
            Canaried e(2 * n, al);
            // -2 is 0xFFFE, so the two bytes of a pixel differ and a fill that slipped by one byte
            // would show.
            ASSERT_EQ(set16(-2, reinterpret_cast<Vek16s*>(e.data()), 2 * w, sz(w, 1024)), vekStsNoErr);
            for (size_t i = 0; i < 2 * n; ++i)
                ASSERT_EQ(e.data()[i], (i & 1) ? 0xFF : 0xFE);
            ASSERT_TRUE(e.intact());
        }
    // The region kernel is taken from the SIMD builds, and build 0 has no part in the rest of this
    // test.
    if (variant() == 0) return;
    const auto region = VEK_SIMD_VARIANTS(owniSetRegion_8u_C1R);
    for (int nt = 0; nt < 2; ++nt)
        for (int pad : {0, 9}) {
            // With pad 0 the 1.2 million bytes form one run; with pad 9 the rows start at changing
            // alignments, because the step 1509 is odd.
            const int w = 1500, h = 800, step = w + pad;
            Canaried d(static_cast<size_t>(step) * h, 3);
            region[variant()](0x77, d.data(), step, sz(w, h), nt);
            for (int y = 0; y < h; ++y) {
                const Vek8u* r = d.data() + static_cast<size_t>(y) * step;
                ASSERT_TRUE(std::all_of(r, r + w, [](Vek8u b) { return b == 0x77; })) << y;
                if (pad && y + 1 < h) {
                    ASSERT_EQ(r[w], 0x5A);
                }
            }
            ASSERT_TRUE(d.intact());
        }
}

TEST(CopySetKernels, RunFillsBothStoreKinds) {
    alignas(16) Vek8u p8[16];
    std::memset(p8, 0x9D, 16);
    alignas(16) Vek16s p16[16];
    for (auto& v : p16)
        v = 0x1234;
    const std::array<decltype(&m7_owniSet_8u_C1_M7), 4> f8 = {m7_owniSet_8u_C1_M7, u8_owniSet_8u_C1_M7,
                                                              y8_owniSet_8u_C1_M7, a2_owniSet_8u_C1_M7};
    const std::array<decltype(&m7_owniSet_16s_C1_M7), 4> f16 = {m7_owniSet_16s_C1_M7, u8_owniSet_16s_C1_M7,
                                                                y8_owniSet_16s_C1_M7, a2_owniSet_16s_C1_M7};
    for (int v : runnableTail(4))
        for (size_t n : {size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64},
                         size_t{65}, size_t{78}, size_t{1000}})
            for (int al = 0; al < 16; ++al)
                for (int nt = 0; nt < 2; ++nt) {
                    Canaried d(n, al);
                    f8[v](p8, d.data(), n, nt);
                    ASSERT_TRUE(std::all_of(d.data(), d.data() + n, [](Vek8u b) { return b == 0x9D; }));
                    ASSERT_TRUE(d.intact());
                    // The 16s run kernel takes its length in bytes, so it is rounded down to whole
                    // pixels. For n = 1 this gives 0, and the call must then write nothing.
                    const size_t n2 = n & ~size_t{1};
                    Canaried e(n2, al);
                    f16[v](p16, reinterpret_cast<Vek16s*>(e.data()), n2, nt);
                    for (size_t i = 0; i < n2; ++i)
                        ASSERT_EQ(e.data()[i], (i & 1) ? 0x12 : 0x34) << n2 << " " << al;
                    ASSERT_TRUE(e.intact());
                }
}

// Byte-vector fill: lengths 1-17 and around 64 and 512 KiB at every alignment.
TEST_P(CopySet, ByteVectorFill) {
    auto sset = VEK_VARIANTS(veksSet_8u)[variant()];
    std::vector<int> lens;
    for (int n = 1; n <= 17; ++n)
        lens.push_back(n);
    for (int n : {31, 32, 33, 63, 64, 65, 79, 80, 95, 96, 127, 128, 129, 1000})
        lens.push_back(n);
    for (int n : lens)
        for (int al = 0; al < 16; ++al) {
            Canaried d(static_cast<size_t>(n), al);
            ASSERT_EQ(sset(0xB2, d.data(), n), vekStsNoErr);
            ASSERT_TRUE(std::all_of(d.data(), d.data() + n, [](Vek8u b) { return b == 0xB2; }))
                << n << " " << al;
            ASSERT_TRUE(d.intact()) << n << " " << al;
        }
    // The lengths step across 512 KiB plus one 16-byte vector, so that a short remainder after
    // alignment falls on both sides of the limit.
    for (int n : {0x80000 + 15, 0x80000 + 16, 0x80000 + 17, 0x80000 + 100})
        for (int al : {0, 1, 15}) {
            Canaried d(static_cast<size_t>(n), al);
            ASSERT_EQ(sset(0x01, d.data(), n), vekStsNoErr);
            ASSERT_TRUE(std::all_of(d.data(), d.data() + n, [](Vek8u b) { return b == 0x01; }));
            ASSERT_TRUE(d.intact());
        }
    // The guarded end: nothing written past the last byte.
    GuardedBuffer g(100);
    // Starting at offset 1 makes the 99 bytes end exactly at the end of the guarded buffer and
    // leaves byte 0 to show a write before the start.
    ASSERT_EQ(sset(3, g.data() + 1, 99), vekStsNoErr);
    EXPECT_EQ(g.data()[0], 0);
    EXPECT_EQ(g.data()[99], 3);
}

// 8 MiB with a 4 MiB cache streams, 3 MiB there stays cached, another vendor never streams: same bytes.
TEST(CopySetKernels, ByteFillCacheSizes) {
    const std::array<decltype(&m7_ownsSet_8u_M7From), 4> fns = {m7_ownsSet_8u_M7From, u8_ownsSet_8u_M7From,
                                                                y8_ownsSet_8u_M7From, a2_ownsSet_8u_M7From};
    const Vek8u value = 0x6E;
    for (auto fn : runnable(fns))
        for (const char* vendor : {"GenuineQuarn", "AuthenticAMD"})
            for (size_t n : {size_t{8} << 20, (size_t{3} << 20) + 5})
                for (int al : {0, 9}) {
                    // Descriptor 0x49 stands for 4 MiB in the lookup. Under the second vendor
                    // string the same registers give no cache size at all, which leaves the
                    // ordinary stores.
                    FakeCpu::set(vendor, 0x00000001u, 0x49, 0, 0);
                    Canaried d(n + 3, al);
                    // The kernel returns the destination pointer as memset does. The extra 3 bytes
                    // leave a tail after the last whole vector.
                    ASSERT_EQ(fn(&value, d.data(), n + 3, FakeCpu::cpuid), d.data());
                    ASSERT_TRUE(std::all_of(d.data(), d.data() + n + 3, [](Vek8u b) { return b == 0x6E; }));
                    ASSERT_TRUE(d.intact());
                }
}

// The run kernels read no byte past their source, their 16- or 32-byte pattern or the byte fill's one-byte
// value: each ends right before an inaccessible page, at every source and destination offset.
TEST(CopySetKernels, ReadsStayInsideTheCallersBuffers) {
    alignas(16) Vek8u p8[16];
    std::memset(p8, 0x4B, sizeof p8);
    alignas(16) Vek16s p16[16];
    for (auto& v : p16)
        v = static_cast<Vek16s>(0xA1B2);
    // The patterns are copied so that they end at the page boundary; a load that runs past 16 or
    // 32 bytes then faults instead of reading stray data unnoticed.
    const EndGuarded pat8(p8, sizeof p8), pat16(p16, sizeof p16);
    const Vek8u value = 0xD4;
    const EndGuarded one(&value, 1);
    const std::array<decltype(&m7_owniCopy_8u_C1_M7), 4> copy = {m7_owniCopy_8u_C1_M7, u8_owniCopy_8u_C1_M7,
                                                                 y8_owniCopy_8u_C1_M7, a2_owniCopy_8u_C1_M7};
    const std::array<decltype(&m7_owniSet_8u_C1_M7), 4> set8 = {m7_owniSet_8u_C1_M7, u8_owniSet_8u_C1_M7,
                                                                y8_owniSet_8u_C1_M7, a2_owniSet_8u_C1_M7};
    const std::array<decltype(&m7_owniSet_16s_C1_M7), 4> set16 = {m7_owniSet_16s_C1_M7, u8_owniSet_16s_C1_M7,
                                                                  y8_owniSet_16s_C1_M7, a2_owniSet_16s_C1_M7};
    const std::array<decltype(&m7_ownsSet_8u_M7), 4> sset = {m7_ownsSet_8u_M7, u8_ownsSet_8u_M7,
                                                             y8_ownsSet_8u_M7, a2_ownsSet_8u_M7};
    for (int v : runnableTail(4))
        for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{63}, size_t{64}, size_t{79}, size_t{80},
                         size_t{95}, size_t{150}})
            for (int al = 0; al < 16; ++al) {
                const auto bytes = randomBytes(n + 16, static_cast<unsigned>(n * 16 + al));
                // The copy starts al bytes into a buffer of n + al bytes, so its last source byte
                // is always the one right before the inaccessible page.
                const EndGuarded src(bytes.data(), n + static_cast<size_t>(al));
                for (int nt = 0; nt < 2; ++nt) {
                    // Multiplying by the odd number 7 modulo 16 still reaches all sixteen
                    // destination offsets, but in another order: al = 1 gives 7, 2 gives 14 and 3
                    // gives 5.
                    Canaried d(n, (al * 7) & 15);
                    copy[v](src.data() + al, d.data(), n, nt);
                    ASSERT_EQ(0, std::memcmp(d.data(), bytes.data() + al, n)) << v << " " << n << " " << al;
                    set8[v](pat8.data(), d.data(), n, nt);
                    ASSERT_TRUE(std::all_of(d.data(), d.data() + n, [](Vek8u b) { return b == 0x4B; }));
                    // Here n may be odd, so the last pixel can be cut in half. For n = 1 only the
                    // low byte 0xB2 is expected. The fill reuses d, so the previous result has to
                    // be checked before it.
                    set16[v](reinterpret_cast<const Vek16s*>(pat16.data()),
                             reinterpret_cast<Vek16s*>(d.data()), n, nt);
                    for (size_t i = 0; i < n; ++i)
                        ASSERT_EQ(d.data()[i], i & 1 ? 0xA1 : 0xB2) << v << " " << n << " " << al;
                }
                Canaried d(n, al);
                ASSERT_EQ(sset[v](one.data(), d.data(), static_cast<int>(n)), d.data());
                ASSERT_TRUE(std::all_of(d.data(), d.data() + n, [](Vek8u b) { return b == 0xD4; }));
            }
    // The u8/y8 region copy, merged and row by row, with the source's last row at the page end.
    const std::array<decltype(&u8_owniCopy8uasFrom), 3> region = {u8_owniCopy8uasFrom, y8_owniCopy8uasFrom,
                                                                  a2_owniCopy8uasFrom};
    // No register holds a cache descriptor here, so the lookup finds no size and the region copy
    // keeps to ordinary stores.
    FakeCpu::set("GenuineQuarn", 1, 0, 0, 0);
    for (auto fn : runnable(region))
        for (size_t n : {size_t{3}, size_t{37}, size_t{64}, size_t{100}, size_t{161}})
            for (int so = 0; so < 16; ++so)
                for (size_t pad : {size_t{0}, size_t{5}}) {
                    const size_t step = n + pad, h = 3;
                    const auto bytes = randomBytes(step * h + 16, static_cast<unsigned>(n + so));
                    // The size leaves out the padding after the last row, so a copy that treated
                    // the final row as a full step would read into the page.
                    const EndGuarded src(bytes.data(), so + step * (h - 1) + n);
                    // Flipping bits 0 and 3 makes the destination offset differ from the source
                    // offset in each case while still covering all sixteen: 0 pairs with 9, and 1
                    // with 8.
                    Canaried d(step * (h - 1) + n, so ^ 9);
                    fn(src.data() + so, static_cast<int>(step), d.data(), static_cast<int>(step), n,
                       static_cast<int>(h), FakeCpu::cpuid);
                    for (size_t y = 0; y < h; ++y)
                        ASSERT_EQ(0, std::memcmp(d.data() + y * step, bytes.data() + so + y * step, n));
                }
}

} // namespace
