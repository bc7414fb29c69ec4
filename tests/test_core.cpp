// Runtime core: dispatch, start-up, features, threads, allocator, status texts, version, cache query,
// processor tests and floating-point control.
#include "common/variants.h"

#include "core/fpu.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <omp.h>
#include <set>
#include <x86intrin.h>

using namespace vektest;

namespace {

// Leaf-1 ECX/EDX bits.
constexpr uint32_t kEdxSse2 = 1u << 26, kEcxSse3 = 1u << 0, kEcxSsse3 = 1u << 9, kEcxSse41 = 1u << 19,
                   kEcxMovbe = 1u << 22, kEcxSse42 = 1u << 20, kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
// Leaf-7 EBX: AVX2.
constexpr uint32_t kEbxAvx2 = 1u << 5;

TEST(Variant, ChoiceRequiresEveryLowerLevel) {
    struct Case {
        uint32_t ecx, edx;
        int index;
    } cases[] = {
        {0, kEdxSse2, 0},
        {kEcxSse3, kEdxSse2, 1},
        {kEcxSse3 | kEcxSsse3 | kEcxMovbe, kEdxSse2, 2},
        {kEcxSse3 | kEcxSsse3 | kEcxSse41, kEdxSse2, 3},
        // SSE4.1 without SSSE3 would fault in the y8 build: the highest complete level is taken.
        {kEcxSse3 | kEcxSse41, kEdxSse2, 1},
        {kEcxSse41, kEdxSse2, 0},
        {kEcxSsse3, kEdxSse2, 0},
    };
    // The OS flag is 0 and no leaf-7 mask is merged in, so index 4 is out of reach for these rows.
    for (const Case& c : cases)
        EXPECT_EQ(ownSelectVariant(ownMaskFromLeaf1(c.ecx, c.edx, 0)), c.index);
}

// This processor's mask worked out from the primitives: leaf 1, the OS's register save, leaf 7 if present.
uint64_t machineMask() {
    // Registers are stored as EAX, EBX, ECX, EDX, so r[2] and r[3] feed the leaf-1 mask and r[1]
    // the leaf-7 mask.
    uint32_t r[4];
    ownGetReg(r, 1, 0);
    uint64_t mask = ownMaskFromLeaf1(r[2], r[3], vek_is_avx_extension());
    // A leaf above the reported maximum does not return its own data, and stray bits could then be
    // read as AVX2.
    if (vek_max_cpuid_input() >= 7) {
        ownGetReg(r, 7, 0);
        mask |= ownMaskFromLeaf7(r[1]);
    }
    return mask;
}

// a2 needs AVX2 (leaf 7), SSE4.2 and AVX below it, and the OS's YMM save; any one missing leaves y8 (or
// the lower level the rest gives).
TEST(Variant, A2RequiresAvx2AndTheOsYmmState) {
    // y8 holds the bits that lead up to index 3; all adds what index 4 needs from leaf 1. Each row
    // below takes away one condition or more, so the index shows which level that condition
    // guards.
    const uint32_t y8 = kEcxSse3 | kEcxSsse3 | kEcxSse41, all = y8 | kEcxSse42 | kEcxOsxsave | kEcxAvx;
    struct Case {
        uint32_t ecx;
        int osYmm;
        uint32_t ebx7;
        int index;
    } cases[] = {
        {all, 1, kEbxAvx2, 4},
        {all, 0, kEbxAvx2, 3},                // AVX2 reported, YMM state not saved by the OS
        {all & ~kEcxOsxsave, 1, kEbxAvx2, 3}, // no OSXSAVE: XGETBV not asked, not usable
        {all, 1, 0, 3},                       // AVX without AVX2
        {all & ~kEcxSse42, 1, kEbxAvx2, 3},   // the a2 build may use SSE4.2
        {all & ~kEcxSse41, 1, kEbxAvx2, 2},   // every lower level too
        {all & ~kEcxSsse3, 1, kEbxAvx2, 1},
        {kEcxOsxsave | kEcxAvx, 1, kEbxAvx2, 0},
    };
    for (const Case& c : cases) {
        // The two leaves contribute separate mask bits, so OR joins them. SSE2 is set in each row,
        // which makes 0 the lowest index tested by a missing SSE3.
        const uint64_t mask = ownMaskFromLeaf1(c.ecx, kEdxSse2, c.osYmm) | ownMaskFromLeaf7(c.ebx7);
        EXPECT_EQ(ownSelectVariant(mask), c.index) << std::hex << c.ecx << " " << c.osYmm << " " << c.ebx7;
    }
    EXPECT_EQ(ownMaskFromLeaf7(kEbxAvx2), vekCpuAVX2);
    // With every bit but AVX2 set the result is 0, so other leaf-7 features cannot slip into the
    // mask.
    EXPECT_EQ(ownMaskFromLeaf7(~kEbxAvx2), 0u);
}

// Inputs are mostly single bits, so a swapped or shifted entry in the mapping shows up as the
// wrong constant rather than being hidden by its neighbours.
TEST(Variant, MaskBitsFollowTheTable) {
    EXPECT_EQ(ownMaskFromLeaf1(0, 1u << 23, 0), vekCpuMMX);
    EXPECT_EQ(ownMaskFromLeaf1(0, 1u << 25, 0), vekCpuSSE);
    EXPECT_EQ(ownMaskFromLeaf1(1u << 20, 0, 0), vekCpuSSE42);
    EXPECT_EQ(ownMaskFromLeaf1(1u << 25, 0, 0), vekCpuAES);
    EXPECT_EQ(ownMaskFromLeaf1(1u << 1, 0, 0), vekCpuCLMUL);
    EXPECT_EQ(ownMaskFromLeaf1(1u << 28, 0, 1), vekCpuAVX); // no OSXSAVE: not usable
    EXPECT_EQ(ownMaskFromLeaf1((1u << 28) | (1u << 27), 0, 0), vekCpuAVX);
    // The usable bit needs three things together: AVX (bit 28), OSXSAVE (bit 27) and the OS flag.
    // The two lines above drop one of them each and get plain AVX.
    EXPECT_EQ(ownMaskFromLeaf1((1u << 28) | (1u << 27), 0, 1), vekCpuAVX | vekCpuAVXUsable);
    // All inputs set gives exactly the low twelve mask bits, so leaf-1 bits without a mask entry
    // are dropped.
    EXPECT_EQ(ownMaskFromLeaf1(0xFFFFFFFFu, 0xFFFFFFFFu, 1), 0xFFFull);
}

TEST(Variant, StartupChoosesFromThisProcessor) {
    // The expected index is worked out afresh from the primitives and compared with the shared one
    // set at start-up. A test that runs earlier and leaves vekJumpIndexForMergedLibs changed would
    // break this one.
    const int expected = ownSelectVariant(machineMask());
    EXPECT_EQ(vekJumpIndexForMergedLibs, expected);
    EXPECT_GE(expected, 3) << "the test machine has SSE4.1";
}

// The arguments are the processor count and the OpenMP maximum. The smaller comes first in one
// case and second in the other, so returning a fixed argument would fail.
TEST(Variant, DefaultThreadsIsTheSmaller) {
    EXPECT_EQ(ownDefaultThreads(8, 4), 4);
    EXPECT_EQ(ownDefaultThreads(2, 16), 2);
}

TEST(Variant, StaticInitCpuCodes) {
    // The dispatch index is global to the process, so it is kept here and put back at the end for
    // the tests that follow.
    const int saved = vekJumpIndexForMergedLibs;
    std::map<int, int> listed = {{0x00, 0}, {0x60, 0}, {-1, 0},   {0x20, 1}, {0x42, 1}, {0x21, 2}, {0x22, 2},
                                 {0x24, 2}, {0x43, 2}, {0x23, 3}, {0x25, 3}, {0x26, 3}, {0x44, 3}, {0x45, 3}};
    for (auto [code, index] : listed) {
        // 7 is no listed result, so a match proves that the call wrote the index.
        vekJumpIndexForMergedLibs = 7;
        EXPECT_EQ(vekStaticInitCpu(code), vekStsNoErr) << code;
        EXPECT_EQ(vekJumpIndexForMergedLibs, index) << code;
    }
    // Several of these sit right beside a listed code, such as 0x5F and 0x61 around 0x60, so codes
    // must match exactly and not by range.
    for (int code : {5, 0x01, 0x41, 0x5F, 0x61, 0x1000, -2, INT_MIN}) {
        vekJumpIndexForMergedLibs = 2;
        // A rejected code still resets the thread setting to the default while leaving the index
        // alone. 99 is planted so that the reset can be seen.
        vekSetNumThreads(99);
        EXPECT_EQ(vekStaticInitCpu(code), vekStsCpuMismatch) << code;
        EXPECT_EQ(vekJumpIndexForMergedLibs, 2);
        int n = 0;
        vekGetNumThreads(&n);
        EXPECT_EQ(n, ownDefaultThreads(omp_get_num_procs(), omp_get_max_threads()))
            << "thread setting updated";
    }
    vekJumpIndexForMergedLibs = saved;
}

TEST(Variant, ExportsRouteThroughEachSlot) {
    for (int v : runnableVariants()) {
        ScopedVariant route(v);
        const VekVersionRecord* rec = vekiGetLibVersion();
        // The exported call must return the very record that slot v returns when called directly.
        // Comparing addresses catches a wrong slot even if two records held equal text.
        EXPECT_EQ(rec, VEK_VARIANTS(vekiGetLibVersion)[v]());
        EXPECT_STREQ(rec->cpuTag, kVariantNames[v]);
        // The allocator exports are called under the same route, so their slots are exercised for
        // each runnable variant too.
        Vek8u* p = veksMalloc_8u(33);
        Vek32f* f = veksMalloc_32f(9);
        ASSERT_TRUE(p && f);
        veksFree(p);
        veksFree(f);
    }
}

TEST(Features, QueryAndTag) {
    uint64_t m = 0;
    uint32_t regs[4] = {11, 22, 33, 44};
    // A null mask pointer is refused before the register array is written, so the planted values
    // stay.
    EXPECT_EQ(vekGetCpuFeatures(nullptr, regs), vekStsNullPtrErr);
    EXPECT_EQ(regs[0], 11u);
    EXPECT_EQ(regs[3], 44u);

    // The register array is optional: with null only the mask is returned.
    EXPECT_EQ(vekGetCpuFeatures(&m, nullptr), vekStsNoErr);
    uint32_t l1[4];
    ownGetReg(l1, 1, 0);
    EXPECT_EQ(m, machineMask());

    // The mask argument is also an input. If it holds these eight bytes on entry, regs[0] and
    // regs[2] name the leaf and subleaf to read, here 4 and 1. On return the tag has been replaced
    // by the mask.
    uint64_t tagged;
    std::memcpy(&tagged, "plovketu", 8);
    uint32_t leaf4[4];
    ownGetReg(leaf4, 4, 1);
    uint32_t r[4] = {4, 0, 1, 0};
    EXPECT_EQ(vekGetCpuFeatures(&tagged, r), vekStsNoErr);
    EXPECT_EQ(tagged, m);
    EXPECT_EQ(std::memcmp(r, leaf4, sizeof r), 0);

    // Without the tag the same register request is ignored and leaf 1 comes back.
    uint64_t other = 12345;
    uint32_t r1[4] = {4, 0, 1, 0};
    EXPECT_EQ(vekGetCpuFeatures(&other, r1), vekStsNoErr);
    // r1[1] is left out on purpose: EBX of leaf 1 carries the id of the core that ran CPUID, which
    // can change between two calls.
    EXPECT_EQ(r1[0], l1[0]);
    EXPECT_EQ(r1[2], l1[2]);
    EXPECT_EQ(r1[3], l1[3]);
    EXPECT_EQ(ownGetFeature(vekCpuSSE2), 1);
    EXPECT_EQ(ownGetFeature(vekCpuSSE41), 1);
}

TEST(Features, PrimitivesOnThisMachine) {
    EXPECT_EQ(vek_has_cpuid(), 1);
    EXPECT_GE(vek_max_cpuid_input(), 4);
    EXPECT_EQ(vek_is_GenuineQuarn(), 0);
    // This vendor text starts the same but differs in the other two registers, so matching the
    // first four letters is not enough.
    const uint32_t quarn[4] = {4, 0x756e6547u /*Genu*/, 0x6e617551u /*Quan*/, 0x72416569u /*ieAr*/};
    EXPECT_EQ(ownIsGenuineQuarnRegs(quarn), 0);
    uint32_t regs[4] = {13, 0, 0, 0};
    // CPUID spreads the vendor text over EBX, EDX, ECX in that order, hence indices 1, 3, 2.
    // regs[0] holds the highest leaf and plays no part in the match.
    std::memcpy(&regs[1], "Genu", 4);
    std::memcpy(&regs[3], "ineQ", 4);
    std::memcpy(&regs[2], "uarn", 4);
    EXPECT_EQ(ownIsGenuineQuarnRegs(regs), 1);
    // Code 0x23 forces index 3 first. On a processor whose own choice is 4, the last check then
    // shows that vekStaticInit chose again despite its warning status. It also leaves the index as
    // start-up would.
    EXPECT_EQ(vekStaticInitCpu(0x23), vekStsNoErr);
    EXPECT_EQ(vekStaticInit(), vekStsNonQuarnCpu) << "variant still chosen by the feature bits";
    EXPECT_EQ(vekJumpIndexForMergedLibs, ownSelectVariant(machineMask()));
}

TEST(Threads, SettingAndQueries) {
    ScopedThreads keep(3);
    int n = 0;
    EXPECT_EQ(vekSetNumThreads(0), vekStsSizeErr);
    EXPECT_EQ(vekSetNumThreads(-3), vekStsSizeErr);
    // Both refused values must leave the earlier 3 in place.
    EXPECT_EQ(vekGetNumThreads(&n), vekStsNoErr);
    EXPECT_EQ(n, 3);
    // The setting is stored as given and not cut to the number of processors.
    EXPECT_EQ(vekSetNumThreads(64), vekStsNoErr);
    EXPECT_EQ(vekGetNumThreads(&n), vekStsNoErr);
    EXPECT_EQ(n, 64);
    EXPECT_EQ(ownGetNumThreads(), 64);
    EXPECT_EQ(vekGetNumThreads(nullptr), vekStsNullPtrErr);
    const auto teams = VEK_VARIANTS(owncvGetNumThreads);
    const auto ids = VEK_VARIANTS(owncvGetIdThreads);
    for (int v : runnableVariants()) {
        // Outside a parallel region the team is one thread with id 0.
        EXPECT_EQ(teams[v](), 1);
        EXPECT_EQ(ids[v](), 0);
        int seen = 0, sumIds = 0;
#pragma omp parallel num_threads(2) reduction(+ : sumIds) reduction(max : seen)
        {
            // Each thread writes its own reduction copies; at the end seen takes the largest team
            // size and sumIds the sum of the ids.
            seen = teams[v]();
            sumIds = ids[v]();
        }
        // Two threads give 0 + 1 = 1. The runtime may grant only one thread despite the request,
        // and then the sum is 0.
        EXPECT_EQ(sumIds, seen == 2 ? 1 : 0);
    }
}

TEST(Alloc, AlignedBlocks) {
    // 31, 32 and 33 straddle the alignment unit, and the last size is odd, so rounding mistakes at
    // either end of the block can surface.
    for (int size : {1, 2, 31, 32, 33, 4096, 1000001}) {
        auto* p = static_cast<uint8_t*>(vekMalloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        // Filling the whole requested size makes a block that is too short visible to a heap
        // checker.
        std::memset(p, 0x5A, static_cast<size_t>(size));
        vekFree(p);
    }
    // Zero and negative sizes give null rather than a minimal block, and freeing null is accepted.
    EXPECT_EQ(vekMalloc(0), nullptr);
    EXPECT_EQ(vekMalloc(-1), nullptr);
    vekFree(nullptr);
}

TEST(Alloc, VariantForms) {
    const auto m8 = VEK_VARIANTS(veksMalloc_8u);
    const auto m32f = VEK_VARIANTS(veksMalloc_32f);
    const auto m32s = VEK_VARIANTS(veksMalloc_32s);
    const auto fr = VEK_VARIANTS(veksFree);
    const std::vector<int> runs = runnableVariants();
    for (size_t i = 0; i < runs.size(); ++i) {
        const int v = runs[i];
        EXPECT_EQ(m8[v](0), nullptr);
        EXPECT_EQ(m32f[v](-1), nullptr);
        EXPECT_EQ(m32s[v](0), nullptr);
        // 4 * 2^29 is 2^31, one more than INT_MAX, so the length is refused before a wrapped byte
        // count can reach the allocator.
        EXPECT_EQ(m32f[v](1 << 29), nullptr) << "4 * len exceeds the 32-bit range";
        EXPECT_EQ(m32s[v](INT_MAX), nullptr);
        // One element fewer needs 2147483644 bytes, which still fits. The system may be short of
        // that much memory, so null is not treated as a failure.
        Vek32f* big = m32f[v]((1 << 29) - 1);
        if (big) {
            big[(1 << 29) - 2] = 1.0f; // the last element is inside the block
            fr[v](big);
        }
        // Blocks of one variant released by another.
        Vek8u* p = m8[v](100);
        Vek32s* s = m32s[v](25);
        ASSERT_TRUE(p && s);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 32, 0u);
        // The modulo wraps past the last variant: with five runnable, i = 4 frees through entries
        // 0 and 1. This works only while all variants share one block layout, so a change to the
        // allocator must reach all of them.
        fr[runs[(i + 1) % runs.size()]](p);
        fr[runs[(i + 2) % runs.size()]](s);
        fr[v](nullptr);
    }
}

TEST(Status, Texts) {
    EXPECT_STREQ(vekGetStatusString(0), "vekStsNoErr: No error, it's OK");
    EXPECT_STREQ(vekGetStatusString(-8), "vekStsNullPtrErr: Null pointer error");
    const char* unknown = "vekStsUnknownStatusCodeErr: Unknown Status Code";
    // -216 is the code of the unknown-status entry itself. The others have no entry: 45 is just
    // past the highest code, -165 falls in a gap, and INT_MIN checks the extreme.
    EXPECT_STREQ(vekGetStatusString(-216), unknown);
    EXPECT_STREQ(vekGetStatusString(45), unknown);
    EXPECT_STREQ(vekGetStatusString(-165), unknown);
    EXPECT_STREQ(vekGetStatusString(INT_MIN), unknown);
    // The loader texts come back as stored, with the %s left unfilled and no name in front.
    EXPECT_STREQ(vekGetStatusString(-9700), "Error at loading of %s library");
    EXPECT_STREQ(vekGetStatusString(-9702), "No shared libraries were found in the Waterfall procedure");
    EXPECT_STREQ(vekGetStatusString(vekStsDivByZero),
                 "vekStsDivByZero: Zero value(s) of the divisor in the function Div");
    EXPECT_STREQ(vekGetStatusString(vekStsUnknownCacheSize),
                 "vekStsUnknownCacheSize: The cpu is supported, but the size of the cache is unknown");
    EXPECT_STREQ(vekGetStatusString(vekStsNotEvenStepErr),
                 "vekStsNotEvenStepErr: Step value is not pixel multiple");
}

TEST(Status, TableHoldsEveryCodeOnceWithItsName) {
    // 263 entries from -9999 to 44; every named text starts with a name, a colon and a blank.
    std::set<std::string> texts;
    int known = 1; // the unknown-status entry itself
    // The scan runs past both ends of the table, so an entry added just outside the range is
    // counted as well.
    for (int code = -10000; code <= 100; ++code) {
        const char* t = vekGetStatusString(code);
        ASSERT_NE(t, nullptr);
        // Gaps return the shared unknown text and are skipped. -216 is skipped too because known
        // already starts at 1 for it.
        if (code == -216 || std::strcmp(t, "vekStsUnknownStatusCodeErr: Unknown Status Code") == 0) continue;
        ++known;
        // insert reports false for a text already seen, which would mean that two codes lead to
        // the same wording.
        EXPECT_TRUE(texts.insert(t).second) << t;
        // Codes -9700 to -9702 are the loader messages, which do not follow the naming pattern.
        if (code > -9700 || code < -9702) {
            EXPECT_EQ(std::strncmp(t, "vekSts", 6), 0) << code;
            EXPECT_NE(std::strstr(t, ": "), nullptr) << code;
        }
    }
    EXPECT_EQ(known, 263);
}

TEST(Version, Records) {
    const char* names[kVariants] = {"vekimxt.a", "vekim7t.a", "vekiu8t.a", "vekiy8t.a", "vekia2t.a"};
    const auto get = VEK_VARIANTS(vekiGetLibVersion);
    for (int v : runnableVariants()) {
        const VekVersionRecord* r = get[v]();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r, get[v]()) << "same pointer on every call";
        EXPECT_EQ(r->versionMajor, 6);
        EXPECT_EQ(r->versionMinor, 1);
        EXPECT_EQ(r->buildMajor, 137);
        EXPECT_EQ(r->buildNumber, 825);
        // Three bytes are compared so that the terminator after the two-letter tag is included.
        EXPECT_EQ(std::memcmp(r->cpuTag, kVariantNames[v], 3), 0);
        EXPECT_EQ(r->cpuTag[2], '\0');
        EXPECT_EQ(r->cpuTag[3], '\0');
        EXPECT_STREQ(r->versionText, "6.1 build 137.36");
        EXPECT_STREQ(r->buildDate, v == 1 ? "Oct  8 2009" : "Oct  9 2009");
        // Only index 3 changes its name at run time: with SSE4.2 present it reads "vekiy8t.a+",
        // otherwise the plain name.
        const bool plus = v == 3 && ownGetFeature(vekCpuSSE42);
        EXPECT_EQ(std::string(r->libraryName), std::string(names[v]) + (plus ? "+" : ""));
    }
}

// A scripted processor for the cache query: vendor, highest leaf, leaf 2 and the leaf-4 list.
struct FakeCpu {
    uint32_t maxLeaf = 4;
    bool quarn = true;
    // Bit 31 marks a leaf-2 register as holding no descriptors, so by default the fake offers none
    // and a test must write its own.
    uint32_t leaf2[4] = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
    std::vector<std::array<uint32_t, 4>> leaf4;
};
// The CPUID callback takes no context argument, so the scripted state has to be global. Tests that
// use it assign a new FakeCpu first, or values from an earlier test would leak in.
FakeCpu gFake;

void fakeCpuid(uint32_t r[4], int leaf, int subleaf) {
    // Clearing first means that an unscripted leaf, or a subleaf past the list, reads as zeros. In
    // leaf 4 a zero type is what ends the walk.
    std::memset(r, 0, 16);
    if (leaf == 0) {
        r[0] = gFake.maxLeaf;
        std::memcpy(&r[1], gFake.quarn ? "Genu" : "Auth", 4);
        std::memcpy(&r[3], gFake.quarn ? "ineQ" : "enti", 4);
        std::memcpy(&r[2], gFake.quarn ? "uarn" : "cAMD", 4);
    } else if (leaf == 2) {
        std::memcpy(r, gFake.leaf2, 16);
    } else if (leaf == 4 && static_cast<size_t>(subleaf) < gFake.leaf4.size()) {
        std::memcpy(r, gFake.leaf4[static_cast<size_t>(subleaf)].data(), 16);
    }
}

// Leaf-4 registers of one cache: type, ways, partitions, line size, sets.
std::array<uint32_t, 4> cache4(uint32_t type, uint32_t ways, uint32_t line, uint32_t sets) {
    // CPUID stores these counts minus one, with ways from bit 22, the line size in the low bits
    // and the sets in ECX. The partition field stays 0, which means one. Size is ways * line *
    // sets, so (3, 16, 64, 8192) gives 8388608 bytes.
    return {type, ((ways - 1) << 22) | (line - 1), sets - 1, 0};
}

TEST(Cache, Leaf4Walk) {
    gFake = FakeCpu{};
    // Types 1, 2 and 3 are data, instruction and unified caches. The four entries are 32 KiB, 32
    // KiB, 256 KiB and 8 MiB, and the largest is the answer.
    gFake.leaf4 = {cache4(1, 8, 64, 64), cache4(2, 8, 64, 64), cache4(3, 4, 64, 1024),
                   cache4(3, 16, 64, 8192)};
    int size = -1;
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsNoErr);
    EXPECT_EQ(size, 8388608);

    // Instruction caches do not count, so a list of nothing else gives the unknown-size status and
    // overwrites size with 0.
    gFake.leaf4 = {cache4(2, 8, 64, 64), cache4(2, 8, 64, 128)};
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsUnknownCacheSize);
    EXPECT_EQ(size, 0);
}

TEST(Cache, Leaf2Descriptors) {
    gFake = FakeCpu{};
    gFake.maxLeaf = 2;
    // AL = 1; descriptors 0x2C, 0x30, 0x7D, 0x49 (0x49 is 4 MiB, listed before 0x7D's 2 MiB).
    gFake.leaf2[0] = 0x00302C01u;
    gFake.leaf2[1] = 0x0000497Du;
    gFake.leaf2[2] = 0;
    gFake.leaf2[3] = 0;
    int size = -1;
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsNoErr);
    EXPECT_EQ(size, 4 << 20);

    // Dropping EBX loses 0x49 as well, and the remaining 2C and 30 match no row. The lookup then
    // reports -1, which the outer query turns into a status and a size of 0.
    gFake.leaf2[1] = 0x80000049u; // bit 31: register ignored
    EXPECT_EQ(ownGetCacheSizeFrom(fakeCpuid, tableCache), -1);
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsUnknownCacheSize);
    EXPECT_EQ(size, 0);

    // 0xEC is present, but with AL other than 1 the whole leaf is refused. The next step changes
    // only AL and finds its 24 MiB.
    gFake.leaf2[0] = 0x00EC0002u; // AL is not 1
    EXPECT_EQ(ownGetCacheSizeFrom(fakeCpuid, tableCache), -1);
    gFake.leaf2[0] = 0x00EC0001u;
    EXPECT_EQ(ownGetCacheSizeFrom(fakeCpuid, tableCache), 24 << 20);
    // A highest leaf of 3 still takes the leaf-2 path, since leaf 4 is not available.
    gFake.maxLeaf = 3;
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsNoErr);
    EXPECT_EQ(size, 24 << 20);
}

TEST(Cache, TableIsOrderedAndComplete) {
    int rows = 0;
    // A zero descriptor ends the table. Sizes must not rise from row to row, because the lookup
    // relies on that order to report the largest cache when several descriptors match.
    for (const VekCacheRow* r = tableCache; r->descriptor != 0; ++r, ++rows)
        if (rows > 0) {
            EXPECT_LE(r->size, r[-1].size);
        }
    EXPECT_EQ(rows, 55);
}

TEST(Cache, OtherVendorsAndShortLeaves) {
    gFake = FakeCpu{};
    gFake.quarn = false;
    // A usable leaf-4 list is supplied so that the refusal can come only from the vendor text.
    gFake.leaf4 = {cache4(3, 16, 64, 8192)};
    int size = -1;
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsNotSupportedCpu);
    EXPECT_EQ(size, 0);
    gFake.quarn = true;
    // With the right vendor but no leaf 2 there is no source of cache data, which gives the same
    // status as a foreign vendor.
    gFake.maxLeaf = 1;
    EXPECT_EQ(ownComputeMaxCacheSize(fakeCpuid, &size), vekStsNotSupportedCpu);
}

TEST(Cache, QueryKeepsItsAnswer) {
    EXPECT_EQ(vekGetMaxCacheSizeB(nullptr), vekStsNullPtrErr);
    int a = -1, b = -1;
    const VekStatus s1 = vekGetMaxCacheSizeB(&a);
    const VekStatus s2 = vekGetMaxCacheSizeB(&b);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(a, b);
    int fresh = -1;
    // Calling the computation directly with the real CPUID reader goes around any kept answer, so
    // a stale one would differ here.
    EXPECT_EQ(ownComputeMaxCacheSize(ownGetReg, &fresh), s1);
    EXPECT_EQ(fresh, a);
    EXPECT_EQ(s1, vekStsNotSupportedCpu) << "no processor carries the vendor text the query tests for";
    EXPECT_EQ(a, 0);
}

TEST(Cpu, FeatureTestsMatchTheCompiler) {
    __builtin_cpu_init();
    EXPECT_EQ(vek_is_ssx_extension(), 1);
    EXPECT_EQ(vek_is_jov_extension(), 1);
    EXPECT_EQ(vek_is_mmx_extension(), 1);
    // The builtin promises only a nonzero value, so !! brings it to the 0 or 1 that these
    // functions return.
    EXPECT_EQ(vek_is_gak_extension(), !!__builtin_cpu_supports("sse3"));
    EXPECT_EQ(vek_is_hul_extension(), !!__builtin_cpu_supports("ssse3"));
    EXPECT_EQ(vek_is_sse41_extension(), !!__builtin_cpu_supports("sse4.1"));
    EXPECT_EQ(vek_is_sse42_extension(), !!__builtin_cpu_supports("sse4.2"));
    EXPECT_EQ(vek_is_lmode_extension(), 1);
    EXPECT_EQ(vek_has_rdtsc(), 1);
    // Bit 29 counts only if the highest extended leaf reaches 0x80000001, where that bit lives. A
    // maximum of 0x80000000 gives 0 even with the bit set.
    EXPECT_EQ(ownIsLmode(0x80000000u, 1u << 29), 0);
    EXPECT_EQ(ownIsLmode(0x80000001u, 1u << 29), 1);
    EXPECT_EQ(ownIsLmode(0x80000008u, 0), 0);
    EXPECT_GE(vek_get_cores_on_die(), 1);
    const uint64_t t0 = vek_get_corvane_counter(), t1 = vek_get_corvane_counter();
    EXPECT_GE(t1, t0);
}

TEST(Cpu, IdentRecord) {
    VekCpuIdent id;
    // A marker value shows whether the call writes the reserved field.
    id.reserved = 0x1234567;
    vek_get_corvane_ident(&id);
    uint32_t r[4];
    ownGetReg(r, 1, 0);
    EXPECT_EQ(id.reserved, 0x1234567) << "left unchanged";
    // Only the base family in bits 8 to 11 is stored; the extended family is not added in.
    EXPECT_EQ(id.family, static_cast<int>((r[0] >> 8) & 0xF));
    EXPECT_EQ(id.featureEdx, static_cast<int>(r[3]));
    EXPECT_EQ(id.sse2, 1);
    EXPECT_EQ(id.sse41, 1);
    EXPECT_EQ(id.lmode, 1);
    EXPECT_EQ(id.ssse3, vek_is_hul_extension());
    EXPECT_EQ(id.multithreading, vek_is_qiv_extension());
    EXPECT_EQ(id.coresOnDie, vek_get_cores_on_die());
    EXPECT_EQ(id.extModel, static_cast<int>((r[0] >> 16) & 0xF));
}

TEST(Fpu, X87ControlAbstractWord) {
    // The control word governs later long double arithmetic on this thread, so it is restored at
    // the end.
    const uint32_t saved = ps_get_cw_fpu();
    vek_set_cw_fpu(0x037F); // default: all masked, 64-bit precision, nearest
    // A zero mask changes nothing and only reads. The abstract word has its own bit layout:
    // 0x80000 and 0x1F are the six exception masks, and nearest rounding and 64-bit precision both
    // show as 0.
    EXPECT_EQ(vek_control87(0, 0), 0x80000u | 0x1Fu);
    EXPECT_EQ(ps_get_cw_fpu() & 0xFFFF, 0x037Fu) << "nothing changed";
    // Abstract rounding 0x300 becomes 0xC00 in the hardware word.
    EXPECT_EQ(vek_control87(0x300, 0x300) & 0x300u, 0x300u);
    EXPECT_EQ(ps_get_cw_fpu() & 0xC00u, 0xC00u) << "toward zero";
    EXPECT_EQ(vek_control87(0, 0) & 0x300u, 0x300u);
    vek_set_cw_fpu(0x007F); // 24-bit precision
    EXPECT_NE(vek_control87(0, 0) & 0x20000u, 0u);
    vek_set_cw_fpu(0x027F); // 53-bit
    EXPECT_EQ(vek_control87(0, 0) & 0x30000u, 0x10000u);
    // Precision runs in opposite directions: abstract 0x20000 is hardware 0 (24-bit), while
    // abstract 0 is hardware 0x300 (64-bit). The mask 0x30000 limits the change to that field.
    vek_control87(0x20000, 0x30000);
    EXPECT_EQ(ps_get_cw_fpu() & 0x300u, 0u);
    vek_control87(0, 0x30000);
    EXPECT_EQ(ps_get_cw_fpu() & 0x300u, 0x300u);
    // The infinity control bit moves from 0x40000 to hardware bit 12.
    vek_control87(0x40000, 0x40000);
    EXPECT_NE(ps_get_cw_fpu() & 0x1000u, 0u);
    // Round trip of every abstract exception bit.
    for (uint32_t a : {0x10u, 0x80000u, 0x8u, 0x4u, 0x2u, 0x1u})
        EXPECT_EQ(ownX87ToAbstract(ownAbstractToX87(a, 0x300)) & a, a);
    // The result is the word from before the change: loading 0x027F had left the rounding bits at
    // 0. The next call then sees them set.
    EXPECT_EQ(ps_set_cw_fpu(0x0C00, 0x0C00) & 0xC00u, 0u);
    EXPECT_EQ(vek_set_rcpc_fpu(0x0C00, 0x0C00) & 0xC00u, 0xC00u);
    vek_set_cw_fpu(saved);
    EXPECT_EQ(ps_get_cw_fpu() & 0xFFFF, saved & 0xFFFF);
}

TEST(Fpu, X87StatusFlags) {
    // Status flags are sticky, so leftovers from earlier arithmetic must go first.
    ps_clear_fpu();
    // volatile keeps the division from being folded at compile time, and long double sends it to
    // the x87 unit instead of SSE.
    volatile long double zero = 0.0L, one = 1.0L;
    volatile long double q = one / zero; // raises zero divide in the x87 unit
    (void)q;
    // Zero divide is 0x4 in the hardware status but 0x8 in the abstract one.
    EXPECT_NE(ps_get_sw_fpu() & 0x4u, 0u);
    EXPECT_NE(vek_status87() & 0x8u, 0u);
    // The clearing call returns the flags as they were before it cleared them.
    EXPECT_NE(vek_clear87() & 0x8u, 0u);
    EXPECT_EQ(vek_status87() & 0x8u, 0u);
}

TEST(Fpu, SseControlRegister) {
    const uint32_t saved = ps_get_ssx();
    vek_set_cw_ssx(0x1F80);
    // The setter returns the old register; only the masked bits change, so 0x1F80 becomes 0x7F80.
    EXPECT_EQ(ps_set_ssx(0x6000, 0x6000), 0x1F80u);
    EXPECT_EQ(ps_get_ssx(), 0x7F80u);
    EXPECT_EQ(vek_set_rc_ssx(0x6000), 0x7F80u) << "already toward zero: unchanged";
    EXPECT_EQ(ps_get_ssx(), 0x7F80u);
    // The rounding field is replaced, not OR-ed: 0x7F80 goes to 0x3F80. The returned value is
    // again the old one.
    EXPECT_EQ(vek_set_rc_ssx(0x2000), 0x7F80u);
    EXPECT_EQ(ps_get_ssx(), 0x3F80u);
    vek_set_cw_ssx(0x9FC1); // FTZ, DAZ, a flag
    // The clear drops 0x8000, 0x40 and the flag 0x1 together, leaving only the exception masks,
    // 0x1F80.
    EXPECT_EQ(vek_clear_ssx(), 0x9FC1u);
    EXPECT_EQ(ps_get_ssx(), 0x1F80u);
    EXPECT_EQ(vek_tst_daz_ssx(), 1);
    vek_set_cw_ssx(saved);
}

TEST(Fpu, Classification) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(vek_isnan(inf), 0);
    // Infinity shares its all-ones exponent with NaN and differs only in the zero fraction, so an
    // exponent test alone would fail here.
    EXPECT_EQ(vek_isnan(-inf), 0);
    EXPECT_EQ(vek_isnan(std::numeric_limits<double>::quiet_NaN()), 1);
    EXPECT_EQ(vek_isnan(std::numeric_limits<double>::signaling_NaN()), 1);
    EXPECT_EQ(vek_isnan(0.0), 0);
    EXPECT_EQ(vek_finite(DBL_MAX), 1);
    EXPECT_EQ(vek_finite(inf), 0);
    EXPECT_EQ(vek_finite(std::numeric_limits<double>::quiet_NaN()), 0);
    // The smallest denormal has a zero exponent field and still counts as finite.
    EXPECT_EQ(vek_finite(DBL_TRUE_MIN), 1);
}

} // namespace
