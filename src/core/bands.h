// The split of an image's rows among the threads of an OpenMP team. Every family that threads over rows
// asks for its team and places its bands here, so that a band depends only on the team actually granted
// (the master reads it inside the region, a barrier follows), never on the thread setting alone.
#pragma once

#include "core/core.h"
#include "core/variant.h"

VEK_NS_BEGIN

// How rows that do not divide evenly among n threads are placed.
enum class BandPolicy {
    RemainderLast,  // q = h / n rows each from t * q on; thread n - 1 also takes the h % n rows left
    RemainderFirst, // the first h % n threads take q + 1 rows, the others q, in thread order
    EvenStarts,     // RemainderLast with every band's first row rounded down to an even row
};

// Rows [first, first + rows) of one thread; rows may be 0 (the thread then does nothing).
struct Band {
    int first;
    int rows;
};

// Band of thread t (0 <= t < n) of a team of n >= 1 over h >= 0 rows. Products stay inside int: t * q
// and (q + 1) * r are at most h.
inline Band bandOf(int h, int n, int t, BandPolicy policy) {
    const int q = h / n, r = h % n;
    switch (policy) {
    case BandPolicy::RemainderFirst:
        if (t < r) return {t * (q + 1), q + 1};
        return {(q + 1) * r + (t - r) * q, q};
    case BandPolicy::EvenStarts: {
        // Each band starts on an even row so that row pairs begun at a band's first row are the pairs of
        // one thread; a band ends where the next begins, and the last band ends at h.
        auto start = [&](int k) { return k >= n ? h : (k * q) & ~1; };
        return {start(t), start(t + 1) - start(t)};
    }
    case BandPolicy::RemainderLast:
    default:
        return {t * q, t == n - 1 ? q + r : q};
    }
}

// Two bands with a seam row between them: the top band is rows [0, seam), the bottom band rows
// (seam, h), with seam = h / 2. The thread of the top band also owns the seam row.
struct SeamSplit {
    Band top;
    int seam;
    Band bottom;
};
inline SeamSplit seamSplit(int h) {
    const int m = h / 2;
    return {{0, m}, m, {m + 1, h - m - 1}};
}

// Size and number of the calling thread's team: 1 and 0 outside a region or in a serialised one.
inline int teamSize() {
    return VEK_V(owncvGetNumThreads)();
}
inline int teamId() {
    return VEK_V(owncvGetIdThreads)();
}

// Runs f(t, n) on every thread t of a region asking for `threads` threads, n being the team the runtime
// grants (the master reads it, a barrier publishes it), and returns the OR of the results, combined by a
// reduction that is complete once the region has ended. With `parallel` false, f(0, 1) runs on the
// caller's thread without a region.
template <class F> inline int inTeam(int threads, bool parallel, F f) {
    if (!parallel) return f(0, 1);
    int n = 1, any = 0;
#pragma omp parallel num_threads(threads) reduction(| : any)
    {
#pragma omp master
        n = teamSize();
#pragma omp barrier
        any |= f(teamId(), n);
    }
    return any;
}

// Runs band(Band, t, n) for every thread t of a region asking for `threads` threads, bands placed by
// `policy` over the team granted. Empty bands are skipped. With `parallel` false, band({0, h}, 0, 1) runs
// on the caller's thread without a region; a caller whose region would not pay for itself (one thread, a
// small image) passes false.
template <class F> inline void forBands(int h, int threads, bool parallel, BandPolicy policy, F band) {
    if (!parallel) {
        if (h > 0) band(Band{0, h}, 0, 1);
        return;
    }
    inTeam(threads, true, [&](int t, int n) {
        const Band b = bandOf(h, n, t, policy);
        if (b.rows > 0) band(b, t, n);
        return 0;
    });
}

VEK_NS_END
