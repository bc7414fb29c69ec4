// The split of an image's rows into bands and the runtime that runs them. Every family that threads over
// rows places its bands here: a call's bands depend on the policy, the rows and the band count it asks for
// (the thread setting, or a family's bound on it), never on which threads run them or how many.
#pragma once

#include <atomic>

#include "core/core.h"
#include "core/variant.h"

VEK_NS_BEGIN

// How rows that do not divide evenly into n bands are placed.
enum class BandPolicy {
    RemainderLast,  // q = h / n rows each from t * q on; band n - 1 also takes the h % n rows left
    RemainderFirst, // the first h % n bands take q + 1 rows, the others q, in band order
    EvenStarts,     // RemainderLast with every band's first row rounded down to an even row
};

// Rows [first, first + rows) of one band; rows may be 0 (the band then does nothing).
struct Band {
    int first;
    int rows;
};

// Band t (0 <= t < n) of n >= 1 bands over h >= 0 rows. Products stay inside int: t * q
// and (q + 1) * r are at most h.
inline Band bandOf(int h, int n, int t, BandPolicy policy) {
    const int q = h / n, r = h % n;
    switch (policy) {
    case BandPolicy::RemainderFirst:
        if (t < r) return {t * (q + 1), q + 1};
        return {(q + 1) * r + (t - r) * q, q};
    case BandPolicy::EvenStarts: {
        // Each band starts on an even row so that row pairs begun at a band's first row are the pairs of
        // the one-band call; a band ends where the next begins, and the last band ends at h.
        auto start = [&](int k) { return k >= n ? h : (k * q) & ~1; };
        return {start(t), start(t + 1) - start(t)};
    }
    case BandPolicy::RemainderLast:
    default:
        return {t * q, t == n - 1 ? q + r : q};
    }
}

// Two bands with a seam row between them: the top band is rows [0, seam), the bottom band rows
// (seam, h), with seam = h / 2. The side of the top band also owns the seam row.
struct SeamSplit {
    Band top;
    int seam;
    Band bottom;
};
inline SeamSplit seamSplit(int h) {
    const int m = h / 2;
    return {{0, m}, m, {m + 1, h - m - 1}};
}

// Runs f(t) for every t in [0, n) through the runtime (core.h: ownRunBands).
template <class F> inline void runEach(int n, F& f) {
    ownRunBands(
        n, [](void* c, int t) { (*static_cast<F*>(c))(t); }, &f);
}

// Runs f(t, n) for every band t of n = `threads` bands and returns the OR of the results. With `parallel`
// false, f(0, 1) runs on the caller's thread.
template <class F> inline int inTeam(int threads, bool parallel, F f) {
    if (!parallel || threads <= 1) return f(0, 1);
    std::atomic<int> any{0};
    auto one = [&](int t) {
        if (const int r = f(t, threads)) any.fetch_or(r, std::memory_order_relaxed);
    };
    runEach(threads, one);
    return any.load(std::memory_order_relaxed);
}

// Runs band(Band, t, n) for every band t of the n = `threads` bands that `policy` places over h rows;
// empty bands are skipped. The bands depend on h, `threads` and the policy alone, whoever runs them, so
// per-band scratch is indexed by t. With `parallel` false, band({0, h}, 0, 1) runs on the caller's thread;
// a caller whose threads would not pay for themselves (one thread, a small image) passes false.
template <class F> inline void forBands(int h, int threads, bool parallel, BandPolicy policy, F band) {
    if (!parallel || threads <= 1) {
        if (h > 0) band(Band{0, h}, 0, 1);
        return;
    }
    auto one = [&](int t) {
        const Band b = bandOf(h, threads, t, policy);
        if (b.rows > 0) band(b, t, threads);
    };
    runEach(threads, one);
}

// Runs schedule(phase), where phase(f0, f1) runs f0 and f1 as the two tasks of one join and returns when
// both are done; f0 and f1 must not depend on each other within the phase.
struct PhaseJoin {
    template <class F0, class F1> void operator()(F0&& f0, F1&& f1) const {
        auto side = [&](int t) { t == 0 ? f0() : f1(); };
        ownRunPhase([](void* c, int t) { (*static_cast<decltype(side)*>(c))(t); }, &side);
    }
};
template <class S> inline void inPhases(S schedule) {
    ownRunPhases([](void* c) { (*static_cast<S*>(c))(PhaseJoin{}); }, &schedule);
}

VEK_NS_END
