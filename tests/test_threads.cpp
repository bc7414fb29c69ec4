// The band runtime under load: the threaded exports give their one-thread bytes and statuses, and return,
// with every core busy, with no pool worker free, inside the caller's OpenMP region and from many host
// threads at once; and the runtime itself runs every band once, on the caller's thread where it must.
#include "common/random.h"
#include "common/threads.h"
#include "common/variants.h"
#include "core/core.h"
#include "core/dispatch.h"
#include "psdiv/psdiv.h"
#include "vekcvreconstruct/reconstruct.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <omp.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace vektest;

// Ends the process when a scope outlives its bound: a call that waits for a thread that never comes shows
// as a failure, not as a hung test.
class Watchdog {
  public:
    Watchdog(const char* what, int seconds) : what_(what) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_);
            if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                std::fprintf(stderr, "%s: no return within %d s\n", what_, seconds);
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

  private:
    const char* what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// One spinning thread per processor for the scope's lifetime.
class BusyCores {
  public:
    BusyCores() {
        for (int i = 0; i < omp_get_num_procs(); ++i)
            spinners_.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : spinners_)
            t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

template <class T> std::vector<T> image(size_t n, uint32_t seed) {
    Rng rng(seed);
    return randomValues<T>(rng, n, 8);
}

template <class T> void appendBytes(Outcome& o, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    o.bytes.insert(o.bytes.end(), p, p + v.size() * sizeof(T));
}

// A threaded export on an image above its threshold, run through the entry of variant v.
struct Job {
    std::string name;
    std::function<Outcome(int v)> run;
};

constexpr int W = 1280, H = 260; // above the row-band thresholds; wide enough for the division's rows

template <class T, class F> Job twoSources(std::string name, F entries) {
    return {name, [entries](int v) {
                const std::vector<T> a = image<T>(size_t(W) * H, 1), b = image<T>(size_t(W) * H, 2);
                std::vector<T> d(a.size());
                const int step = W * sizeof(T);
                Outcome o;
                o.status = entries(v, a.data(), step, b.data(), step, d.data(), step, VekImageSize{W, H});
                appendBytes(o, d);
                return o;
            }};
}

template <class T, class Entries> Job filter32(const char* name, Entries entries, int k) {
    return {name, [entries, k](int v) {
                const int sw = W + k - 1, sh = H + k - 1;
                const std::vector<T> s = image<T>(size_t(sw) * sh, 3);
                std::vector<Vek32f> kernel(size_t(k) * k);
                for (size_t i = 0; i < kernel.size(); ++i)
                    kernel[i] = static_cast<Vek32f>((i * 7 % 11)) / 13.0f - 0.3f;
                std::vector<T> d(size_t(W) * H);
                Outcome o;
                o.status = entries[v](s.data(), sw * int(sizeof(T)), d.data(), W * int(sizeof(T)), {W, H},
                                      kernel.data(), {k, k}, {k - 1, k - 1});
                appendBytes(o, d);
                return o;
            }};
}

std::vector<Job> threadedJobs() {
    std::vector<Job> jobs;
    jobs.push_back(twoSources<Vek8u>(
        "AbsDiff 8u", [](int v, auto... a) { return VEK_VARIANTS(vekiAbsDiff_8u_C1R)[v](a...); }));
    jobs.push_back(twoSources<Vek16u>(
        "AbsDiff 16u", [](int v, auto... a) { return VEK_VARIANTS(vekiAbsDiff_16u_C1R)[v](a...); }));
    jobs.push_back(twoSources<Vek32f>(
        "AbsDiff 32f", [](int v, auto... a) { return VEK_VARIANTS(vekiAbsDiff_32f_C1R)[v](a...); }));
    for (int s : {-2, 0, 1, 8})
        jobs.push_back(twoSources<Vek8u>("Mul 8u s" + std::to_string(s), [s](int v, auto... a) {
            return VEK_VARIANTS(vekiMul_8u_C1RSfs)[v](a..., s);
        }));
    jobs.push_back(twoSources<Vek16s>(
        "Mul 16s", [](int v, auto... a) { return VEK_VARIANTS(vekiMul_16s_C1RSfs)[v](a..., 3); }));
    jobs.push_back(twoSources<Vek32f>(
        "Mul 32f", [](int v, auto... a) { return VEK_VARIANTS(vekiMul_32f_C1R)[v](a...); }));
    // The sources hold zeros, so the division's status is the zero-divisor warning from some band.
    jobs.push_back(twoSources<Vek8u>(
        "Div 8u", [](int v, auto... a) { return VEK_VARIANTS(vekiDiv_8u_C1RSfs)[v](a..., 0); }));
    jobs.push_back(twoSources<Vek16s>(
        "Div 16s", [](int v, auto... a) { return VEK_VARIANTS(vekiDiv_16s_C1RSfs)[v](a..., -2); }));
    // The 32f division splits rows of 4096 elements and more: one long row, and an image of such rows.
    for (int h : {1, 20})
        jobs.push_back({h == 1 ? "Div 32f row" : "Div 32f rows", [h](int v) {
                            const int w = h == 1 ? 70001 : 4100;
                            const std::vector<Vek32f> a = image<Vek32f>(size_t(w) * h, 4),
                                                      b = image<Vek32f>(size_t(w) * h, 5);
                            std::vector<Vek32f> d(a.size());
                            Outcome o;
                            o.status = VEK_VARIANTS(vekiDiv_32f_C1R)[v](a.data(), w * 4, b.data(), w * 4,
                                                                        d.data(), w * 4, {w, h});
                            appendBytes(o, d);
                            return o;
                        }});
    jobs.push_back(filter32<Vek8u>("Filter32f 8u", VEK_VARIANTS(vekiFilter32f_8u_C1R), 3));
    jobs.push_back(filter32<Vek16s>("Filter32f 16s", VEK_VARIANTS(vekiFilter32f_16s_C1R), 4));
    jobs.push_back(filter32<Vek16u>("Filter32f 16u", VEK_VARIANTS(vekiFilter32f_16u_C1R), 3));
    jobs.push_back(filter32<Vek32f>("Filter 32f", VEK_VARIANTS(vekiFilter_32f_C1R), 5));
    // The caller's buffer is sized at the setting of the call, as a caller does.
    jobs.push_back(
        {"Filter 64f", [](int v) {
             const int k = 3, sw = W + k - 1, sh = H + k - 1;
             const std::vector<Vek64f> s = image<Vek64f>(size_t(sw) * sh, 6);
             const Vek64f kernel[9] = {0.1, -0.2, 0.3, 0.4, 0.5, -0.6, 0.7, 0.8, -0.9};
             int size = 0;
             EXPECT_EQ(VEK_VARIANTS(vekiFilterGetBufSize_64f_C1R)[v]({k, k}, W, &size), vekStsNoErr);
             std::vector<Vek8u> buf(size_t(std::max(size, 1)));
             std::vector<Vek64f> d(size_t(W) * H);
             Outcome o;
             o.status =
                 VEK_VARIANTS(vekiFilter_64f_C1R)[v](s.data() + size_t(sw) + 1, sw * 8, d.data(), W * 8,
                                                     {W, H}, kernel, {k, k}, {1, 1}, buf.data());
             appendBytes(o, d);
             return o;
         }});
    // The general 16-bit median (a 7 x 5 mask) splits its rows in its own way.
    jobs.push_back({"Median 16u 7x5", [](int v) {
                        const int mw = 7, mh = 5, w = 320, h = 96, sw = w + mw - 1, sh = h + mh - 1;
                        const std::vector<Vek16u> s = image<Vek16u>(size_t(sw) * sh, 7);
                        std::vector<Vek16u> d(size_t(w) * h);
                        Outcome o;
                        o.status = VEK_VARIANTS(vekiFilterMedian_16u_C1R)[v](
                            s.data() + size_t(sw) * 2 + 3, sw * 2, d.data(), w * 2, {w, h}, {mw, mh}, {3, 2});
                        appendBytes(o, d);
                        return o;
                    }});
    // The reconstruction's two bands; the 32f pass count is part of the outcome.
    for (VekNorm norm : {vekNormInf, vekNormL1}) {
        jobs.push_back({"Reconstruct 8u", [norm](int v) {
                            const int w = 300, h = 280;
                            const std::vector<Vek8u> mask = image<Vek8u>(size_t(w) * h, 8);
                            std::vector<Vek8u> marker = image<Vek8u>(size_t(w) * h, 9);
                            for (auto& m : marker)
                                m = static_cast<Vek8u>(m / 4);
                            int size = 0;
                            VEK_VARIANTS(vekiMorphReconstructGetBufferSize_8u_C1)[v]({w, h}, &size);
                            std::vector<Vek8u> buf(static_cast<size_t>(size));
                            Outcome o;
                            o.status = VEK_VARIANTS(vekiMorphReconstructDilate_8u_C1IR)[v](
                                mask.data(), w, marker.data(), w, {w, h}, buf.data(), norm);
                            appendBytes(o, marker);
                            return o;
                        }});
        jobs.push_back({"Reconstruct 32f", [norm](int v) {
                            const int w = 300, h = 280;
                            const std::vector<Vek32f> mask = image<Vek32f>(size_t(w) * h, 10);
                            std::vector<Vek32f> marker = image<Vek32f>(size_t(w) * h, 11);
                            for (auto& m : marker)
                                m -= 300.0f;
                            int size = 0;
                            VEK_VARIANTS(vekiMorphReconstructGetBufferSize_32f_C1)[v]({w, h}, &size);
                            std::vector<Vek8u> buf(static_cast<size_t>(size));
                            int cycles = -1;
                            Outcome o;
                            o.status = VEK_VARIANTS(ownMorphReconstructDilate_32f_C1IR)[v](
                                mask.data(), w * 4, marker.data(), w * 4, {w, h}, buf.data(), norm, 65536,
                                &cycles);
                            appendBytes(o, marker);
                            appendBytes(o, std::vector<int>{cycles});
                            return o;
                        }});
    }
    return jobs;
}

// Every job in every variant at setting 1, on an idle process.
const std::vector<std::vector<Outcome>>& oneThreadOutcomes() {
    static const std::vector<std::vector<Outcome>> outcomes = [] {
        ScopedThreads one(1);
        std::vector<std::vector<Outcome>> all;
        for (const Job& j : threadedJobs()) {
            std::vector<Outcome> per;
            for (int v = 0; v < 4; ++v)
                per.push_back(j.run(v));
            all.push_back(per);
        }
        return all;
    }();
    return outcomes;
}

// Runs every job in the given variants at the current setting and compares with the one-thread outcomes.
void expectOneThreadOutcomes(const std::string& where, std::vector<int> variants = {0, 1, 2, 3}) {
    const std::vector<Job> jobs = threadedJobs();
    const auto& want = oneThreadOutcomes();
    for (size_t j = 0; j < jobs.size(); ++j)
        for (int v : variants) {
            const Outcome got = jobs[j].run(v);
            EXPECT_EQ(got.status, want[j][v].status)
                << jobs[j].name << " " << kVariantNames[v] << ", " << where;
            EXPECT_TRUE(got.bytes == want[j][v].bytes)
                << jobs[j].name << " " << kVariantNames[v] << ", " << where << ": bytes differ";
        }
}

TEST(ThreadsUnderLoad, EveryCoreBusy) {
    oneThreadOutcomes();
    Watchdog dog("threaded exports with every core busy", 120);
    BusyCores busy;
    // The scalar and the widest build: between them every threaded path of the other two (the rest of the
    // tests run all four).
    for (int n : standardThreadSettings()) {
        ScopedThreads scoped(n);
        expectOneThreadOutcomes("busy cores, setting " + std::to_string(n), {0, 3});
    }
}

// A pool with one worker, or none: the caller runs what no worker takes.
TEST(ThreadsUnderLoad, PoolWithOneWorkerOrNone) {
    oneThreadOutcomes();
    Watchdog dog("threaded exports on a pool of one worker or none", 120);
    for (size_t limit : {1, 2}) {
        tbb::global_control cap(tbb::global_control::max_allowed_parallelism, limit);
        ScopedThreads scoped(defaultThreads());
        expectOneThreadOutcomes("parallelism " + std::to_string(limit));
    }
}

// Every worker of the pool held by the host's own tasks, blocked until the calls are done.
TEST(ThreadsUnderLoad, EveryWorkerHeldElsewhere) {
    oneThreadOutcomes();
    Watchdog dog("threaded exports with every pool worker held", 120);
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    tbb::task_arena host;
    tbb::task_group group;
    const int workers = host.max_concurrency() - 1;
    host.execute([&] {
        for (int i = 0; i < workers; ++i)
            group.run([&] {
                held.fetch_add(1);
                while (!release.load())
                    std::this_thread::yield();
            });
    });
    // Not every worker need join the host's arena; the calls must finish either way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (held.load() < workers && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    {
        ScopedThreads scoped(defaultThreads());
        expectOneThreadOutcomes("every worker held");
    }
    release = true;
    host.execute([&] { group.wait(); });
}

// Every job in every variant from job `first` on (wrapping round), counting the outcomes that differ from
// the one-thread ones; callers on several threads start at different jobs so that different exports
// overlap.
int wrongOutcomesFrom(size_t first) {
    const std::vector<Job> jobs = threadedJobs();
    const auto& want = oneThreadOutcomes();
    int wrong = 0;
    for (size_t k = 0; k < jobs.size(); ++k) {
        const size_t j = (first + k) % jobs.size();
        for (int v = 0; v < 4; ++v)
            wrong += jobs[j].run(v) == want[j][v] ? 0 : 1;
    }
    return wrong;
}

// Runs spread(call), which calls call(i) from several threads of one kind, at the default setting: every
// outcome must be the one-thread one, and every call must return.
template <class Spread> void expectFromManyCallers(const char* what, Spread spread) {
    oneThreadOutcomes();
    Watchdog dog(what, 120);
    ScopedThreads scoped(defaultThreads());
    std::atomic<int> wrong{0};
    spread([&](int i) { wrong += wrongOutcomesFrom(size_t(i) * 3); });
    EXPECT_EQ(wrong.load(), 0) << what;
}

// Calls from the threads of the caller's own OpenMP region run on those threads.
TEST(ThreadsNested, InsideTheCallersOpenMPRegion) {
    expectFromManyCallers("threaded exports inside an OpenMP region", [](auto call) {
#pragma omp parallel num_threads(4)
        call(omp_get_thread_num());
    });
}

TEST(ThreadsNested, EightHostThreadsAtOnce) {
    expectFromManyCallers("threaded exports from eight host threads", [](auto call) {
        std::vector<std::thread> hosts;
        for (int i = 0; i < 8; ++i)
            hosts.emplace_back(call, i);
        for (auto& t : hosts)
            t.join();
    });
}

// Calls from the host's own oneTBB tasks enter the library's arena from the pool's threads.
TEST(ThreadsNested, InsideTheHostsTasks) {
    expectFromManyCallers("threaded exports inside oneTBB tasks",
                          [](auto call) { tbb::parallel_for(0, 6, [&](int i) { call(i); }); });
}

// The caller's rounding mode reaches every thread that runs a band, as it does on one thread.
TEST(ThreadsNested, CallersRoundingModeReachesEveryBand) {
    const std::vector<Job> jobs = threadedJobs();
    const auto mul32f =
        std::find_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.name == "Mul 32f"; });
    ASSERT_NE(mul32f, jobs.end());
    const unsigned saved = _mm_getcsr();
    for (int v = 0; v < 4; ++v) {
        const Outcome nearest = [&] {
            ScopedThreads one(1);
            return mul32f->run(v);
        }();
        _mm_setcsr((saved & ~0x6000u) | 0x6000u); // round toward zero
        Outcome one, all;
        {
            ScopedThreads s(1);
            one = mul32f->run(v);
        }
        {
            ScopedThreads s(defaultThreads());
            all = mul32f->run(v);
        }
        _mm_setcsr(saved);
        EXPECT_FALSE(one == nearest) << kVariantNames[v] << ": the rounding mode changed nothing";
        EXPECT_TRUE(all == one) << kVariantNames[v];
    }
}

// ---- the runtime itself

struct Record {
    std::mutex m;
    std::vector<int> count;
    std::set<std::thread::id> threads;
    explicit Record(int n) : count(size_t(n), 0) {}
    static void band(void* ctx, int t) {
        auto* r = static_cast<Record*>(ctx);
        std::lock_guard<std::mutex> lock(r->m);
        ++r->count[size_t(t)];
        r->threads.insert(std::this_thread::get_id());
    }
};

TEST(ThreadsRuntime, EveryBandOnce) {
    for (int setting : {1, 2, 3, defaultThreads(), 64})
        for (int n : {1, 2, 7, 64}) {
            ScopedThreads scoped(setting);
            Record r(n);
            ownRunBands(n, Record::band, &r);
            EXPECT_EQ(r.count, std::vector<int>(size_t(n), 1))
                << "setting " << setting << ", " << n << " bands";
            if (setting == 1) {
                EXPECT_EQ(r.threads, std::set<std::thread::id>{std::this_thread::get_id()});
            }
        }
}

TEST(ThreadsRuntime, NestedCallsStayOnTheCallersThread) {
    ScopedThreads scoped(defaultThreads());
    // From inside a band.
    struct Outer {
        std::atomic<int> wrong{0};
        static void band(void* ctx, int) {
            auto* o = static_cast<Outer*>(ctx);
            Record inner(6);
            ownRunBands(6, Record::band, &inner);
            if (inner.count != std::vector<int>(6, 1) ||
                inner.threads != std::set<std::thread::id>{std::this_thread::get_id()})
                o->wrong.fetch_add(1);
        }
    } outer;
    ownRunBands(8, Outer::band, &outer);
    EXPECT_EQ(outer.wrong.load(), 0) << "from inside a band";
    // From the threads of an OpenMP region.
    std::atomic<int> wrong{0}, team{0};
#pragma omp parallel num_threads(3)
    {
        team = omp_get_num_threads();
        Record r(6);
        ownRunBands(6, Record::band, &r);
        if (r.count != std::vector<int>(6, 1) ||
            r.threads != std::set<std::thread::id>{std::this_thread::get_id()})
            wrong.fetch_add(1);
    }
    EXPECT_EQ(wrong.load(), 0) << "inside an OpenMP region of " << team.load();
}

// Phases run in order, each a join of its two sides; in order on the caller's thread at setting 1.
TEST(ThreadsRuntime, PhasesJoinBothSides) {
    for (int setting : {1, 2, defaultThreads()}) {
        ScopedThreads scoped(setting);
        struct State {
            std::vector<int> log;
            std::mutex m;
            int phase = 0;
            bool ordered = true;
            std::set<std::thread::id> threads;
        } s;
        auto body = [](void* c) {
            auto* st = static_cast<State*>(c);
            for (int p = 0; p < 50; ++p) {
                st->phase = p;
                ownRunPhase(
                    [](void* c2, int side) {
                        auto* s2 = static_cast<State*>(c2);
                        std::lock_guard<std::mutex> lock(s2->m);
                        s2->log.push_back(s2->phase * 2 + side);
                        s2->threads.insert(std::this_thread::get_id());
                    },
                    st);
                // Both sides of phase p are done before phase p + 1 starts.
                std::lock_guard<std::mutex> lock(st->m);
                if (st->log.size() != size_t(2 * p + 2)) st->ordered = false;
            }
        };
        ownRunPhases(body, &s);
        EXPECT_TRUE(s.ordered) << "setting " << setting;
        std::vector<int> sorted = s.log;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> want(100);
        for (int i = 0; i < 100; ++i)
            want[size_t(i)] = i;
        EXPECT_EQ(sorted, want) << "setting " << setting;
        if (setting == 1) {
            EXPECT_EQ(s.log, want);
            EXPECT_EQ(s.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

// The 32f vector split keeps every element in its one-call group: a NaN divisor beside a zero divisor
// keeps the NaN of the one-call run, at every destination alignment and split length.
TEST(ThreadsSplit, Div32fPartsKeepTheOneCallGroups) {
    ScopedThreads two(2);
    const auto whole = VEK_SIMD_VARIANTS(ownveksDiv_32f);
    const auto split =
        std::array<decltype(&u8_ownveksDiv_32f_omp), 2>{u8_ownveksDiv_32f_omp, y8_ownveksDiv_32f_omp};
    for (int k = 0; k < 2; ++k)
        for (int len : {4096, 4099, 4101, 4110})
            for (int off = 0; off < 4; ++off) {
                std::vector<float> d(size_t(len) + 4), n(d.size()), one(d.size()), two(d.size());
                for (size_t i = 0; i < d.size(); ++i) {
                    d[i] = i % 5 == 0 ? 0.0f : i % 5 == 2 ? floatOf(0xFFC12345u) : 3.0f;
                    n[i] = i % 3 == 0 ? floatOf(0x7FC00001u) : float(i);
                }
                const int z1 = whole[k + 2](d.data() + off, n.data() + off, one.data() + off, len);
                const int z2 = split[size_t(k)](d.data() + off, n.data() + off, two.data() + off, len);
                EXPECT_EQ(z1, z2);
                EXPECT_EQ(std::memcmp(one.data(), two.data(), one.size() * 4), 0)
                    << kVariantNames[k + 2] << " length " << len << " offset " << off;
            }
}

} // namespace
