// Processor identification, the cached feature mask and the choice of variant at load.
#include "core/core.h"
#include "core/dispatch.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <omp.h>

extern "C" {

void ownGetReg(uint32_t regs[4], int leaf, int subleaf) {
    __cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), regs[0], regs[1], regs[2],
                  regs[3]);
}

int vek_has_cpuid(void) {
    return 1;
}

int vek_max_cpuid_input(void) {
    uint32_t r[4];
    ownGetReg(r, 0, 0);
    return static_cast<int>(r[0]);
}

// The vendor text lies in EBX, EDX, ECX order, hence indices 1, 3, 2. Expects the registers of
// leaf 0.
int ownIsGenuineQuarnRegs(const uint32_t regs[4]) {
    char vendor[12];
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    return std::memcmp(vendor, "GenuineQuarn", 12) == 0;
}

int vek_is_GenuineQuarn(void) {
    uint32_t r[4];
    ownGetReg(r, 0, 0);
    return ownIsGenuineQuarnRegs(r);
}

int vek_is_avx_extension(void) {
    uint32_t r[4];
    ownGetReg(r, 1, 0);
    const uint32_t need = (1u << 27) | (1u << 28);
    // Bit 27 (OSXSAVE) must be tested before xgetbv, which raises an invalid-opcode fault when the
    // OS has not enabled it.
    if ((r[2] & need) != need) return 0;
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // XCR0 bits 1 and 2 say that the OS saves XMM and YMM state. A value of 7 passes; 3 has only
    // the XMM bit and gives 0.
    return (lo & 6u) == 6u;
}

uint64_t ownMaskFromLeaf1(uint32_t ecx, uint32_t edx, int avxUsable) {
    struct Bit {
        bool fromEcx;
        int bit;
        uint64_t mask;
    };
    static const Bit bits[] = {
        {false, 23, vekCpuMMX}, {false, 25, vekCpuSSE},  {false, 26, vekCpuSSE2}, {true, 0, vekCpuSSE3},
        {true, 9, vekCpuSSSE3}, {true, 22, vekCpuMOVBE}, {true, 19, vekCpuSSE41}, {true, 20, vekCpuSSE42},
        {true, 28, vekCpuAVX},  {true, 25, vekCpuAES},   {true, 1, vekCpuCLMUL},
    };
    uint64_t mask = 0;
    for (const Bit& b : bits)
        if (((b.fromEcx ? ecx : edx) >> b.bit) & 1u) mask |= b.mask;
    const uint32_t osxsaveAvx = (1u << 27) | (1u << 28);
    // The AVX bit alone reports the processor; this one also needs OSXSAVE and the caller's xgetbv
    // result.
    if ((ecx & osxsaveAvx) == osxsaveAvx && avxUsable) mask |= vekCpuAVXUsable;
    return mask;
}

uint64_t ownMaskFromLeaf7(uint32_t ebx) {
    return (ebx >> 5) & 1u ? uint64_t{vekCpuAVX2} : uint64_t{0};
}

// A variant also uses every lower level's instructions, so each level requires all those below it. a2's
// compiler may use SSE4.2 and AVX as well as AVX2, and its ymm registers need the OS's YMM save (AVX usable).
int ownSelectVariant(uint64_t mask) {
    if (!(mask & vekCpuSSE3)) return 0;
    if (!(mask & vekCpuSSSE3)) return 1;
    if (!(mask & vekCpuSSE41)) return 2;
    // All four bits are required: a mask with AVX2 but without vekCpuAVXUsable falls back to 3.
    const uint64_t a2 = vekCpuSSE42 | vekCpuAVX | vekCpuAVXUsable | vekCpuAVX2;
    return (mask & a2) == a2 ? 4 : 3;
}

int ownDefaultThreads(int numProcs, int maxThreads) {
    return numProcs < maxThreads ? numProcs : maxThreads;
}

static std::atomic<uint64_t> ownFeatures{0};
// Set after ownFeatures is stored; the release and acquire pair ensures that a reader seeing 1
// also sees the mask.
static std::atomic<int> ownFeaturesAreValid{0};

int ownGetMaskFeatures(uint64_t* pMask) {
    if (ownFeaturesAreValid.load(std::memory_order_acquire)) {
        *pMask = ownFeatures.load(std::memory_order_relaxed);
        return 1;
    }
    if (!vek_has_cpuid()) return 0;
    uint32_t r[4];
    ownGetReg(r, 1, 0);
    const uint32_t osxsaveAvx = (1u << 27) | (1u << 28);
    const int avx = (r[2] & osxsaveAvx) == osxsaveAvx ? vek_is_avx_extension() : 0;
    uint64_t mask = ownMaskFromLeaf1(r[2], r[3], avx);
    // A leaf above the reported maximum can return unrelated data, so leaf 7 is read only when it
    // exists.
    if (vek_max_cpuid_input() >= 7) {
        ownGetReg(r, 7, 0);
        mask |= ownMaskFromLeaf7(r[1]);
    }
    ownFeatures.store(mask, std::memory_order_relaxed);
    ownFeaturesAreValid.store(1, std::memory_order_release);
    *pMask = mask;
    return 1;
}

// True when at least one of the given bits is set, not necessarily all. It reads the cache without
// filling it, so it returns 0 until ownGetMaskFeatures has run.
int ownGetFeature(uint64_t bits) {
    return (ownFeatures.load(std::memory_order_relaxed) & bits) != 0;
}

// Both arguments carry input as well as output. A null regs is accepted and only the mask is
// returned.
VekStatus vekGetCpuFeatures(uint64_t* pFeaturesMask, uint32_t regs[4]) {
    uint64_t mask;
    if (!ownGetMaskFeatures(&mask)) return vekStsNotSupportedCpu;
    if (!pFeaturesMask) return vekStsNullPtrErr;
    // Read before the mask overwrites it: the caller's value decides below whether regs[0] and
    // regs[2] choose the leaf and subleaf, or leaf 1 is returned.
    const uint64_t entry = *pFeaturesMask;
    *pFeaturesMask = mask;
    if (!regs) return vekStsNoErr;
    uint64_t tag;
    std::memcpy(&tag, "plovketu", 8);
    if (entry == tag)
        ownGetReg(regs, static_cast<int>(regs[0]), static_cast<int>(regs[2]));
    else
        ownGetReg(regs, 1, 0);
    return vekStsNoErr;
}

static void ownSetDefaultThreads() {
    vekSetNumThreads(ownDefaultThreads(omp_get_num_procs(), omp_get_max_threads()));
}

VekStatus vekStaticInit(void) {
    ownSetDefaultThreads();
    uint64_t mask = 0;
    uint32_t regs[4] = {0, 0, 0, 0};
    const VekStatus st = vekGetCpuFeatures(&mask, regs);
    // The variant follows the feature bits alone. Another vendor's processor still gets its best
    // match, and only the returned status tells the difference.
    vekJumpIndexForMergedLibs = st == vekStsNoErr ? ownSelectVariant(mask) : 0;
    return vek_has_cpuid() && vek_is_GenuineQuarn() ? vekStsNoErr : vekStsNonQuarnCpu;
}

// Sets the variant from a processor code instead of the detected features; indices 0 to 3 can be
// chosen here, 4 only through ownSelectVariant.
VekStatus vekStaticInitCpu(int cpu) {
    ownSetDefaultThreads();
    int index;
    switch (cpu) {
    case 0x00:
    case 0x60:
    case -1:
        index = 0;
        break;
    case 0x20:
    case 0x42:
        index = 1;
        break;
    case 0x21:
    case 0x22:
    case 0x24:
    case 0x43:
        index = 2;
        break;
    case 0x23:
    case 0x25:
    case 0x26:
    case 0x44:
    case 0x45:
        index = 3;
        break;
    default:
        // The variant index keeps its earlier value, but the thread setting has already been reset
        // to the default.
        return vekStsCpuMismatch;
    }
    vekJumpIndexForMergedLibs = index;
    return vekStsNoErr;
}

// Runs at load, before main, so the variant index, thread setting and feature cache are filled
// without an explicit call. The status is dropped; a caller who needs it can call vekStaticInit
// again.
__attribute__((constructor)) static void vekLoad() {
    (void)vekStaticInit();
}
}
