// Runtime core services used by the families: threads, allocation, cache size, processor identification.
#pragma once

#include "core/internal.h"

#include <cstdint>

// Thread setting (at least 1) and the team queries of the current parallel region.
VEK_INTERNAL int threads_omp_of_n_vek;
VEK_INTERNAL int ownGetNumThreads(void);

// The runtime under core/bands.h. ownRunBands runs fn(ctx, t) for every t in [0, n) and returns when all
// are done; the t are claimed by whichever threads of the pool are running, the caller's among them, so a
// call never waits for a thread that has not started. With a setting of 1, inside the caller's OpenMP
// region, or from inside a band, every t runs in order on the caller's thread. ownRunPhases runs body(ctx)
// so that each ownRunPhase inside it runs fn(ctx, 0) and fn(ctx, 1) as the two tasks of one join (in that
// order on the caller's thread wherever ownRunBands would run in order).
typedef void (*VekBandFn)(void* ctx, int t);
VEK_INTERNAL void ownRunBands(int n, VekBandFn fn, void* ctx);
VEK_INTERNAL void ownRunPhases(void (*body)(void* ctx), void* ctx);
VEK_INTERNAL void ownRunPhase(VekBandFn fn, void* ctx);
#define VEK_DECLARE_TEAM(v)                                                                                  \
    VEK_INTERNAL int v##_owncvGetNumThreads(void);                                                           \
    VEK_INTERNAL int v##_owncvGetIdThreads(void);                                                            \
    VEK_INTERNAL Vek32s* v##_veksMalloc_32s(int len);
VEK_FOR_EACH_VARIANT(VEK_DECLARE_TEAM)
#undef VEK_DECLARE_TEAM

// 32-byte-aligned blocks; the system allocation's start is kept in the 8 bytes below the block.
VEK_INTERNAL void* vekMalloc(int size);
VEK_INTERNAL void vekFree(void* p);

// Size in bytes of the largest data or unified cache, worked out on the first call.
VEK_INTERNAL VekStatus vekGetMaxCacheSizeB(int* pSize);

// Processor identification. A cpuid source fills EAX, EBX, ECX, EDX of one leaf; the hardware one is
// ownGetReg, tests hand in others so that every decision can be fed register values.
typedef void (*VekCpuidFn)(uint32_t regs[4], int leaf, int subleaf);
VEK_INTERNAL void ownGetReg(uint32_t regs[4], int leaf, int subleaf);
VEK_INTERNAL int vek_has_cpuid(void);
VEK_INTERNAL int vek_max_cpuid_input(void);
VEK_INTERNAL int vek_is_GenuineQuarn(void);
VEK_INTERNAL int vek_is_avx_extension(void);

struct VekCacheRow {
    int32_t descriptor;
    uint32_t size;
};
VEK_INTERNAL const VekCacheRow tableCache[];
VEK_INTERNAL int ownGetCacheSize(const VekCacheRow* table);
// The leaf-2 lookup and the whole first-call computation over a given cpuid source.
VEK_INTERNAL int ownGetCacheSizeFrom(VekCpuidFn cpuid, const VekCacheRow* table);
VEK_INTERNAL VekStatus ownComputeMaxCacheSize(VekCpuidFn cpuid, int* pSize);
VEK_INTERNAL int ownIsGenuineQuarnRegs(const uint32_t regs[4]);

// Feature mask (bits as in the start-up's table) and variant choice.
VEK_INTERNAL uint64_t ownMaskFromLeaf1(uint32_t ecx, uint32_t edx, int avxUsable);
// vekCpuAVX2 from leaf 7 (subleaf 0) EBX bit 5; asked only when the processor has leaf 7.
VEK_INTERNAL uint64_t ownMaskFromLeaf7(uint32_t ebx);
VEK_INTERNAL int ownSelectVariant(uint64_t mask);
VEK_INTERNAL int ownDefaultThreads(int numProcs, int maxThreads);
VEK_INTERNAL int ownGetMaskFeatures(uint64_t* pMask);
VEK_INTERNAL int ownGetFeature(uint64_t bits);
VEK_INTERNAL VekStatus vekGetCpuFeatures(uint64_t* pFeaturesMask, uint32_t regs[4]);
VEK_INTERNAL VekStatus vekStaticInit(void);
VEK_INTERNAL VekStatus vekStaticInitCpu(int cpu);

// Feature bits.
enum : uint64_t {
    vekCpuMMX = 0x1,
    vekCpuSSE = 0x2,
    vekCpuSSE2 = 0x4,
    vekCpuSSE3 = 0x8,
    vekCpuSSSE3 = 0x10,
    vekCpuMOVBE = 0x20,
    vekCpuSSE41 = 0x40,
    vekCpuSSE42 = 0x80,
    vekCpuAVX = 0x100,
    vekCpuAVXUsable = 0x200,
    vekCpuAES = 0x400,
    vekCpuCLMUL = 0x800,
    vekCpuAVX2 = 0x1000,
};
