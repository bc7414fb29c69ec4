// The process-wide thread setting, the band runtime on the oneTBB pool, and the aligned allocator.
#include "core/core.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <omp.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <xmmintrin.h>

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

struct InTask {
    bool saved = tlInTask;
    InTask() { tlInTask = true; }
    ~InTask() { tlInTask = saved; }
};

// The arena's concurrency: the setting, at most the processors the pool can run on (a setting above that
// keeps its bands; an arena asking for more workers than the pool has only draws a warning from oneTBB).
// 0 when the call runs on the caller's thread: inside the caller's own OpenMP region (its threads are the
// call's share of the processors) or inside one of our own tasks.
int threadsToUse() {
    static const int processors = tbb::info::default_concurrency();
    const int n = threads_omp_of_n_vek;
    if (n <= 1 || tlInTask || omp_in_parallel()) return 0;
    return n < processors ? n : processors;
}

// The caller's SSE control settings (rounding, flush-to-zero, denormals-are-zero), put in place for each
// task on whichever thread runs it, so that a band gives the bytes it gives on the caller's thread; the
// thread's own settings and status flags come back after.
class CallerControl {
  public:
    CallerControl() : control_(_mm_getcsr() & ~kFlags) {}
    template <class F> void run(F f) const {
        const unsigned own = _mm_getcsr();
        if ((own & ~kFlags) == control_) return f();
        _mm_setcsr(control_ | (own & kFlags));
        f();
        _mm_setcsr(own);
    }

  private:
    static constexpr unsigned kFlags = 0x3F;
    unsigned control_;
};

// The control settings of the caller of the phases this thread is running (null outside ownRunPhases or
// when they run in order).
thread_local const CallerControl* tlPhases = nullptr;

} // namespace

extern "C" {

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

void ownRunBands(int n, VekBandFn fn, void* ctx) {
    const int threads = n > 1 ? threadsToUse() : 0;
    if (threads == 0) {
        for (int t = 0; t < n; ++t)
            fn(ctx, t);
        return;
    }
    const CallerControl control;
    arenaFor(threads).execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, n, 1),
            [&](const tbb::blocked_range<int>& r) {
                InTask in;
                control.run([&] {
                    for (int t = r.begin(); t < r.end(); ++t)
                        fn(ctx, t);
                });
            },
            tbb::simple_partitioner());
    });
}

void ownRunPhases(void (*body)(void*), void* ctx) {
    const int threads = threadsToUse();
    const CallerControl* saved = tlPhases;
    if (threads == 0) {
        tlPhases = nullptr;
        body(ctx);
    } else {
        const CallerControl control;
        arenaFor(threads).execute([&] {
            tlPhases = &control;
            body(ctx);
        });
    }
    tlPhases = saved;
}

void ownRunPhase(VekBandFn fn, void* ctx) {
    const CallerControl* control = tlPhases;
    if (!control) {
        fn(ctx, 0);
        fn(ctx, 1);
        return;
    }
    auto side = [&](int t) {
        InTask in;
        control->run([&] { fn(ctx, t); });
    };
    tbb::parallel_invoke([&] { side(0); }, [&] { side(1); });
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
