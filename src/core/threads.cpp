// The process-wide thread setting, the band runtime on the oneTBB pool, and the aligned allocator.
#include "core/core.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <omp.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

namespace {

// Each host thread enters an arena of its own, of the setting's concurrency, made on its first threaded
// call and re-made when the setting changes. The workers come from oneTBB's one process-wide pool, so
// host threads calling at once share it and none waits for another's free slot.
struct Arena {
    int concurrency = 0;
    std::unique_ptr<tbb::task_arena> arena;
};
thread_local Arena tlArena;

tbb::task_arena& arenaFor(int concurrency) {
    if (tlArena.concurrency != concurrency) {
        tlArena.arena.reset();
        tlArena.arena = std::make_unique<tbb::task_arena>(concurrency);
        tlArena.concurrency = concurrency;
    }
    return *tlArena.arena;
}

// Set while this thread runs one of a call's tasks: a call made from there runs on this thread.
thread_local bool tlInTask = false;
// The context of the phases this thread is running (null outside ownRunPhases or when they run in order).
thread_local tbb::task_group_context* tlPhases = nullptr;

struct InTask {
    bool saved = tlInTask;
    InTask() { tlInTask = true; }
    ~InTask() { tlInTask = saved; }
};

// The setting to thread with, or 0 when the call runs on the caller's thread: inside the caller's own
// OpenMP region (its threads are the call's share of the processors) or inside one of our own tasks.
int threadsToUse() {
    const int n = threads_omp_of_n_vek;
    if (n <= 1 || tlInTask || omp_in_parallel()) return 0;
    return n;
}

// A context that carries the caller's floating-point control settings (rounding, denormal modes) to every
// thread that runs one of the call's tasks, so that a band gives the bytes it gives on the caller's thread.
struct CallContext : tbb::task_group_context {
    CallContext() : tbb::task_group_context(bound, default_traits | fp_settings) { capture_fp_settings(); }
};

} // namespace

extern "C" {

void ownRunBands(int n, VekBandFn fn, void* ctx) {
    const int threads = n > 1 ? threadsToUse() : 0;
    if (threads == 0) {
        for (int t = 0; t < n; ++t)
            fn(ctx, t);
        return;
    }
    arenaFor(threads).execute([&] {
        CallContext group;
        tbb::parallel_for(
            tbb::blocked_range<int>(0, n, 1),
            [&](const tbb::blocked_range<int>& r) {
                InTask in;
                for (int t = r.begin(); t < r.end(); ++t)
                    fn(ctx, t);
            },
            tbb::simple_partitioner(), group);
    });
}

void ownRunPhases(void (*body)(void*), void* ctx) {
    const int threads = threadsToUse();
    if (threads == 0) {
        tbb::task_group_context* saved = tlPhases;
        tlPhases = nullptr;
        body(ctx);
        tlPhases = saved;
        return;
    }
    arenaFor(threads).execute([&] {
        CallContext group;
        tlPhases = &group;
        body(ctx);
        tlPhases = nullptr;
    });
}

void ownRunPhase(VekBandFn fn, void* ctx) {
    if (!tlPhases) {
        fn(ctx, 0);
        fn(ctx, 1);
        return;
    }
    tbb::parallel_invoke(
        [&] {
            InTask in;
            fn(ctx, 0);
        },
        [&] {
            InTask in;
            fn(ctx, 1);
        },
        *tlPhases);
}

int threads_omp_of_n_vek = 1;

VekStatus vekSetNumThreads(int numThr) {
    if (numThr < 1) return vekStsSizeErr;
    threads_omp_of_n_vek = numThr;
    return vekStsNoErr;
}

VekStatus vekGetNumThreads(int* pNumThr) {
    if (!pNumThr) return vekStsNullPtrErr;
    *pNumThr = threads_omp_of_n_vek;
    return vekStsNoErr;
}

int ownGetNumThreads(void) {
    return threads_omp_of_n_vek;
}

void* vekMalloc(int size) {
    if (size < 1) return nullptr;
    char* base = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 40));
    if (!base) return nullptr;
    char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + 39) & ~uintptr_t{31});
    std::memcpy(p - 8, &base, sizeof base);
    return p;
}

void vekFree(void* p) {
    if (!p) return;
    void* base;
    std::memcpy(&base, static_cast<char*>(p) - 8, sizeof base);
    std::free(base);
}
}
