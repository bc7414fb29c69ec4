// Row bands of the exports that thread only where it pays: the decision, the cut of the rows into parts
// of whole grains, and the run of the parts over forBands with a slot per part for scratch and statuses.
#pragma once

#include "core/bands.h"
#include "core/core.h"

#include <cstdint>

// Every threshold below is divided by 2^vekSplitShift: 0 in use, raised only by tests, so that they reach
// the split and its boundaries on small images.
VEK_INTERNAL int vekSplitShift;

VEK_NS_BEGIN
namespace split {

// The most parts one call is cut into; more would only add scheduling cost.
constexpr int kMaxParts = 256;

// Parts for `rows` rows in grains of `grain` rows when the work is at least minWork units: perThread
// parts per thread of the setting, capped by the grains and kMaxParts, or 1 (the caller's thread) when
// one thread is set or the work is too small for a fork to pay. Parts are claimed one at a time, so more
// parts than threads let the running threads take over the share of one that is not scheduled; a family
// whose parts each rebuild costly state keeps one per thread.
inline int partsFor(int rows, int grain, int64_t work, int64_t minWork, int perThread = 4) {
    const int threads = ownGetNumThreads();
    if (threads < 2 || work < (minWork >> vekSplitShift) || rows <= grain) return 1;
    const int grains = static_cast<int>((int64_t{rows} + grain - 1) / grain);
    const int64_t wanted = int64_t{threads} * perThread;
    const int64_t parts = wanted < grains ? wanted : grains;
    return parts < kMaxParts ? static_cast<int>(parts) : kMaxParts;
}

// First row of part k of `parts` over `rows` rows: equal numbers of whole grains, the first parts one grain
// more; the last part ends at rows. Products stay in 64 bits.
inline int evenCut(int rows, int grain, int parts, int k) {
    if (k >= parts) return rows;
    const int64_t grains = (int64_t{rows} + grain - 1) / grain;
    const int64_t q = grains / parts, r = grains % parts;
    const int64_t g = k * q + (k < r ? k : r);
    const int64_t row = g * grain;
    return row < rows ? static_cast<int>(row) : rows;
}

// Runs part(first, rows, k) for every non-empty part k of `parts`, rows [cut(k), cut(k + 1)), where
// cut(0) = 0, cut(parts) is the last row + 1 and cut never decreases. Each part is one band of forBands,
// claimed by whichever thread is free; k names its slot. One part runs on the caller's thread without a
// region.
template <class Cut, class Part> inline void forParts(int parts, Cut cut, Part part) {
    forBands(parts, parts, parts > 1, BandPolicy::RemainderFirst, [&](Band b, int, int) {
        const int first = cut(b.first), end = cut(b.first + 1);
        if (end > first) part(first, end - first, b.first);
    });
}

// The same over even cuts in whole grains.
template <class Part> inline void forEvenParts(int rows, int grain, int parts, Part part) {
    forParts(
        parts, [&](int k) { return evenCut(rows, grain, parts, k); }, part);
}

// The status a row loop would return from the statuses of its parts in row order: the first nonzero one.
inline VekStatus firstStatus(const VekStatus* statuses, int parts) {
    for (int k = 0; k < parts; ++k)
        if (statuses[k] != vekStsNoErr) return statuses[k];
    return vekStsNoErr;
}

} // namespace split
VEK_NS_END
