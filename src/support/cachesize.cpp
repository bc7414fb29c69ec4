// The leaf-2 lookup of the image copy and the byte fill, and the store decisions of the copies and fills.
#include "support/copyset.h"

extern "C" {

// The descriptors of 512 KiB and more of tableCache, in its order and with its sizes.
const Vek8u TableCacheSize[44][2] = {
    {0xEC, 0xC3}, {0xEB, 0x93}, {0x4D, 0x16}, {0xEA, 0x34}, {0x4C, 0x34}, {0xE4, 0x15}, {0xDE, 0x15},
    {0x4B, 0x15}, {0x47, 0x15}, {0x4E, 0x33}, {0x4A, 0x33}, {0xE3, 0x14}, {0xDD, 0x14}, {0xD8, 0x14},
    {0x49, 0x14}, {0x29, 0x14}, {0x46, 0x14}, {0x48, 0x32}, {0xE2, 0x13}, {0xDC, 0x13}, {0xD7, 0x13},
    {0xD2, 0x13}, {0x25, 0x13}, {0x7D, 0x13}, {0x85, 0x13}, {0x45, 0x13}, {0xD6, 0x12}, {0xD1, 0x12},
    {0x23, 0x12}, {0x87, 0x12}, {0x7C, 0x12}, {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12}, {0xD0, 0x11},
    {0x22, 0x11}, {0x7B, 0x11}, {0x80, 0x11}, {0x86, 0x11}, {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11},
    {0x43, 0x11}, {0x00, 0x00},
};

// Byte 0 of r[0] must be 1 and is no descriptor, so reading starts at byte 1; a register with bit
// 31 set holds none.
int ownGetCacheSizeCopy(VekCpuidFn cpuid) {
    uint32_t r[4];
    cpuid(r, 0, 0);
    if (!ownIsGenuineQuarnRegs(r)) return -1;
    cpuid(r, 2, 0);
    if ((r[0] & 0xFFu) != 1u) return -1;
    Vek8u bytes[16];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (r[i] & 0x80000000u) continue;
        for (int b = i == 0 ? 1 : 0; b < 4; ++b)
            bytes[n++] = static_cast<Vek8u>(r[i] >> (8 * b));
    }
    // The rows descend in size, so looping over them outermost returns the largest cache reported.
    // {0xEA, 0x34} gives 3 << 22, 12 MiB. The zero row ends the search before null descriptors
    // could match.
    for (const Vek8u* row = TableCacheSize[0]; row[0] != 0; row += 2)
        for (int i = 0; i < n; ++i)
            if (bytes[i] == row[0]) return (row[1] >> 4) << ((row[1] & 15) + 18);
    // No size below 512 KiB is reported; the > 0 tests below turn -1 into "don't stream".
    return -1;
}

// With an 8 MiB cache streaming starts at 4 MiB, with a 3 MiB one at the 2 MiB floor.
int ownCopyStreams(size_t total, int cacheSize) {
    return total >= (size_t{2} << 20) && cacheSize > 0 && total >= static_cast<size_t>(cacheSize) / 2;
}

// A negative size would cast to a huge size_t and give 0.
int ownSet8uNonTemporal(size_t total, VekStatus cacheStatus, int cacheSize) {
    return total > 0x80000 && cacheStatus == vekStsNoErr && total >= static_cast<size_t>(cacheSize);
}

// Here a positive size stands in for the status.
int ownsSetNonTemporal(size_t rest, int cacheSize) {
    return rest > 0x80000 && cacheSize > 0 && rest >= static_cast<size_t>(cacheSize);
}
}
