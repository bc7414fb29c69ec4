// Largest-cache query: leaf-2 descriptors on processors without leaf 4, otherwise the leaf-4 walk.
#include "core/core.h"

#include <atomic>

extern "C" {

// Second- and third-level cache descriptors, largest first, so the first match is the largest cache.
const VekCacheRow tableCache[] = {
    {0xEC, 24u << 20},  {0xEB, 18u << 20},  {0x4D, 16u << 20},  {0xEA, 12u << 20},
    {0x4C, 12u << 20},  {0xE4, 8u << 20},   {0xDE, 8u << 20},   {0x4B, 8u << 20},
    {0x47, 8u << 20},   {0x4E, 6u << 20},   {0x4A, 6u << 20},   {0xE3, 4u << 20},
    {0xDD, 4u << 20},   {0xD8, 4u << 20},   {0x49, 4u << 20},   {0x29, 4u << 20},
    {0x46, 4u << 20},   {0x48, 3u << 20},   {0xE2, 2u << 20},   {0xDC, 2u << 20},
    {0xD7, 2u << 20},   {0xD2, 2u << 20},   {0x25, 2u << 20},   {0x7D, 2u << 20},
    {0x85, 2u << 20},   {0x45, 2u << 20},   {0xD6, 1u << 20},   {0xD1, 1u << 20},
    {0x23, 1u << 20},   {0x87, 1u << 20},   {0x7C, 1u << 20},   {0x78, 1u << 20},
    {0x84, 1u << 20},   {0x44, 1u << 20},   {0xD0, 512u << 10}, {0x22, 512u << 10},
    {0x7B, 512u << 10}, {0x80, 512u << 10}, {0x86, 512u << 10}, {0x3E, 512u << 10},
    {0x7F, 512u << 10}, {0x83, 512u << 10}, {0x43, 512u << 10}, {0x3D, 384u << 10},
    {0x21, 256u << 10}, {0x7A, 256u << 10}, {0x82, 256u << 10}, {0x3C, 256u << 10},
    {0x3F, 256u << 10}, {0x42, 256u << 10}, {0x3A, 192u << 10}, {0x79, 128u << 10},
    {0x39, 128u << 10}, {0x3B, 128u << 10}, {0x41, 128u << 10}, {0, 0},
};

// Gathers the leaf-2 descriptor bytes, then returns the size of the first table row that matches
// one of them, or -1 when nothing usable is found. The table must end with a row whose descriptor
// is 0.
int ownGetCacheSizeFrom(VekCpuidFn cpuid, const VekCacheRow* table) {
    uint32_t r[4];
    cpuid(r, 2, 0);
    // The low byte of EAX says how often leaf 2 must be queried; only a count of 1 is handled.
    if ((r[0] & 0xFFu) != 1u) return -1;
    uint8_t bytes[16];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        // Bit 31 set means the register holds no valid descriptors.
        if (r[i] & 0x80000000u) continue;
        // Byte 0 of EAX is the count tested above, so at most 15 bytes are stored.
        for (int b = i == 0 ? 1 : 0; b < 4; ++b)
            bytes[n++] = static_cast<uint8_t>(r[i] >> (8 * b));
    }
    if (n == 0) return -1;
    // Table order decides, not byte order: with bytes 0x43 and 0x7D, row 0x7D comes first and
    // gives 2 MB. Zero bytes match nothing because the walk stops at the zero row.
    for (const VekCacheRow* row = table; row->descriptor != 0; ++row)
        for (int i = 0; i < n; ++i)
            if (bytes[i] == row->descriptor) return static_cast<int>(row->size);
    return -1;
}

int ownGetCacheSize(const VekCacheRow* table) {
    return ownGetCacheSizeFrom(ownGetReg, table);
}

VekStatus ownComputeMaxCacheSize(VekCpuidFn cpuid, int* pSize) {
    uint32_t r[4];
    cpuid(r, 0, 0);
    const int maxLeaf = static_cast<int>(r[0]);
    *pSize = 0;
    if (maxLeaf < 2 || !ownIsGenuineQuarnRegs(r)) return vekStsNotSupportedCpu;
    if (maxLeaf < 4) {
        const int size = ownGetCacheSizeFrom(cpuid, tableCache);
        if (size < 0) return vekStsUnknownCacheSize;
        *pSize = size;
        return vekStsNoErr;
    }
    int32_t largest = 0;
    // The bound ends the walk even if a cpuid source never reports type 0.
    for (int sub = 0; sub < 32; ++sub) {
        cpuid(r, 4, sub);
        const uint32_t type = r[0] & 0x1Fu;
        if (type == 0) break;
        // Type 2 is an instruction cache.
        if (type == 2) continue;
        const uint32_t ways = (r[1] >> 22) + 1, parts = ((r[1] >> 12) & 0x3FFu) + 1,
                       line = (r[1] & 0xFFFu) + 1;
        // Each field is stored minus one. EBX 0x01C0003F with ECX 63 gives 8 ways * 1 partition *
        // 64 bytes * 64 sets = 32768.
        const int32_t size = static_cast<int32_t>(ways * parts * line * (r[2] + 1));
        if (size > largest) largest = size;
    }
    if (largest == 0) return vekStsUnknownCacheSize;
    *pSize = largest;
    return vekStsNoErr;
}

// 1 stands for "not computed yet".
static std::atomic<int> ownStatus{1};
static std::atomic<int> cacheSize{0};

VekStatus vekGetMaxCacheSizeB(int* pSize) {
    if (!pSize) return vekStsNullPtrErr;
    int st = ownStatus.load(std::memory_order_acquire);
    // There is no lock, so threads arriving together may each compute. A failure is kept too, with
    // size 0, and is not retried.
    if (st == 1) {
        int size;
        st = ownComputeMaxCacheSize(ownGetReg, &size);
        // The size is published before the status, so a reader that sees the status sees its size.
        cacheSize.store(size, std::memory_order_relaxed);
        ownStatus.store(st, std::memory_order_release);
    }
    *pSize = cacheSize.load(std::memory_order_relaxed);
    return st;
}
}
