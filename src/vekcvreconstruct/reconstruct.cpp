// Reconstruction by dilation and by erosion: the size queries, the argument checks, the layout of the
// caller's buffer, the serial loop of passes, and the two-band form that runs the two halves of the image on
// two threads (for 32f on one thread too, so that the bits never depend on the team). The two directions
// share all of it; only their passes and row extrema differ.
#include "core/variant.h"

#include "core/bands.h"
#include "core/core.h"
#include "core/rows.h"
#include "support/copyset.h"
#include "vekcvreconstruct/reconstruct.h"
#include "vekcvreconstruct/reconstruct_rows.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

VEK_NS_BEGIN
namespace recon {
namespace {

// Smallest image (in pixels) that takes the two-band form, where a team pays for its fork and its four
// barriers a cycle: measured, two threads break even near 128 x 128 and run 1.5 times as fast from
// 256 x 256 on.
constexpr int64_t kTeamFrom = 256 * 256;

// The direction's pass tables for T.
template <class T, class Op> struct PassTables;
#define VEK_RECON_TABLES(E, T, Op, Way)                                                                      \
    template <> struct PassTables<E, Op> {                                                                   \
        static constexpr auto down = VEK_V(tab##Way##Down_##T##_C1R), up = VEK_V(tab##Way##Up_##T##_C1R);    \
        static constexpr auto downCheck = VEK_V(tab##Way##DownCheck_##T##_C1R),                              \
                              upCheck = VEK_V(tab##Way##UpCheck_##T##_C1R);                                  \
    };
VEK_RECON_TABLES(Vek8u, 8u, Dilation, Dilate)
VEK_RECON_TABLES(Vek32f, 32f, Dilation, Dilate)
VEK_RECON_TABLES(Vek8u, 8u, Erosion, Erode)
VEK_RECON_TABLES(Vek32f, 32f, Erosion, Erode)
#undef VEK_RECON_TABLES

// The four passes of a call, read from the tables once by the norm's slot.
template <class T, class Op> struct PassSet {
    using Pass = std::conditional_t<std::is_same_v<T, Vek8u>, VekDilatePass_8u, VekDilatePass_32f>;
    using Check = std::conditional_t<std::is_same_v<T, Vek8u>, VekDilateCheck_8u, VekDilateCheck_32f>;
    Pass down, up;
    Check downCheck, upCheck;
    explicit PassSet(int slot)
        : down(PassTables<T, Op>::down[slot]), up(PassTables<T, Op>::up[slot]),
          downCheck(PassTables<T, Op>::downCheck[slot]), upCheck(PassTables<T, Op>::upCheck[slot]) {}
};

// Bytes of the work buffer: at most 31 of lead-in, four rows of w elements each rounded up to 32 bytes (at
// most 31, for 32f 28, bytes over), one reserved byte and h flags, with a few bytes to spare. Formed in 64
// bits: a size past the int range is refused rather than wrapped.
template <class T> VekStatus bufferSize(VekImageSize roi, int* pSize) {
    if (!pSize) return vekStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return vekStsSizeErr;
    const int64_t size = std::is_same_v<T, Vek8u> ? 4 * int64_t(roi.width) + roi.height + 161
                                                  : 16 * int64_t(roi.width) + roi.height + 164;
    if (size > INT_MAX) return vekStsSizeErr;
    *pSize = static_cast<int>(size);
    return vekStsNoErr;
}

// Pass-table slot of a norm: 0 for vekNormL1, 1 for vekNormInf, -1 for any other value. A C caller may pass
// any int; it is read as an int, since a value outside the enumeration's range is not a valid VekNorm.
inline int normSlot(VekNorm norm) {
    static_assert(sizeof(VekNorm) == sizeof(int), "VekNorm is passed as an int");
    int n;
    std::memcpy(&n, &norm, sizeof n);
    return n == vekNormL1 ? 0 : n == vekNormInf ? 1 : -1;
}

template <class T>
VekStatus checkArgs(const T* pSrc, int srcStep, const T* pSrcDst, int srcDstStep, VekImageSize roi,
                    const Vek8u* pBuffer, VekNorm norm) {
    if (!pSrc || !pSrcDst || !pBuffer) return vekStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return vekStsSizeErr;
    const int64_t rowBytes = int64_t(roi.width) * int64_t(sizeof(T));
    if (srcStep < rowBytes || srcDstStep < rowBytes) return vekStsStepErr;
    if constexpr (sizeof(T) > 1) {
        if (srcDstStep % int(sizeof(T)) || srcStep % int(sizeof(T))) return vekStsNotEvenStepErr;
    }
    if (normSlot(norm) < 0) return vekStsBadArgErr;
    return vekStsNoErr;
}

// The caller's buffer: four rows from the first 32-byte boundary on, each starting on one, then a reserved
// byte and the flags. Every address is formed from pBuffer in full pointer width.
template <class T> struct Work {
    T* rows[4];
    Vek8u* flags;
    Work(Vek8u* pBuffer, int w) {
        const size_t lead = (32 - reinterpret_cast<uintptr_t>(pBuffer) % 32) % 32;
        const size_t stride = (size_t(w) * sizeof(T) + 31) / 32 * 32;
        Vek8u* base = pBuffer + lead;
        for (int k = 0; k < 4; ++k)
            rows[k] = reinterpret_cast<T*>(base + k * stride);
        flags = base + 4 * stride + 1;
    }
};

// One call's images, sizes and passes, in direction Op.
template <class T, class Op> struct Job {
    const T* mask;
    int maskStep;
    T* marker;
    int markerStep;
    int w, h;
    bool inf;
    PassSet<T, Op> passes;
    Work<T> work;

    const T* maskRow(int r) const { return row(mask, maskStep, r); }
    T* markerRow(int r) const { return row(marker, markerStep, r); }
    void down(int from, int to, int alone, T* scratch) const {
        passes.down(maskRow(from), maskStep, markerRow(from), markerStep, w, from, to, alone, scratch);
    }
    void up(int from, int to, int alone, T* scratch) const {
        passes.up(maskRow(from), maskStep, markerRow(from), markerStep, w, from, to, alone, scratch);
    }
    int downCheck(int from, int to, int mode, T* tmp, T* scratch) const {
        return passes.downCheck(maskRow(from), maskStep, markerRow(from), markerStep, w, from, to, mode,
                                work.flags, tmp, scratch);
    }
    int upCheck(int from, int to, int mode, T* tmp, T* scratch) const {
        return passes.upCheck(maskRow(from), maskStep, markerRow(from), markerStep, w, from, to, mode,
                              work.flags, tmp, scratch);
    }
};

inline bool modeFalls(int u, int d) {
    return static_cast<double>(u) > 0.9 * static_cast<double>(d);
}

// The serial form: a plain pass each way, then checking passes down and up until one changes no row.
// Returns the number of cycles begun.
template <class T, class Op> int serialLoop(const Job<T, Op>& job) {
    T* const* b = job.work.rows;
    VEK_V(veksSet_8u)(1, job.work.flags, job.h);
    job.down(0, job.h, 1, b[0]);
    // A one-row image has no upward range: the pass is skipped rather than given row -1.
    if (job.h > 1) job.up(job.h - 2, -1, 0, b[1]);
    int mode = 2, cycles = 0;
    for (;; ++cycles) {
        const int d = job.downCheck(0, job.h, mode, b[0], b[2]);
        if (d == 0) break;
        const int u = job.upCheck(job.h - 1, -1, mode, b[0], b[3]);
        if (modeFalls(u, d)) mode -= 2;
        if (u == 0) break;
    }
    return cycles + 1;
}

// Rows m - 1 and m + 1 as the seam row takes them: the rows themselves (4-connected) or their three-wide
// extrema, built in x and y (8-connected).
template <class T, class Op>
std::pair<const T*, const T*> seamSources(const Job<T, Op>& job, int m, T* x, T* y) {
    const T* above = job.markerRow(m - 1);
    const T* below = job.markerRow(m + 1);
    if (!job.inf) return {above, below};
    RowExt<Op, T>::window3(above, x, job.w);
    RowExt<Op, T>::window3(below, y, job.w);
    return {x, y};
}

// The seam's first update, in place: moved towards both neighbours, then run both ways along itself.
template <class T, class Op> void seamFirst(const Job<T, Op>& job, int m) {
    T* const* b = job.work.rows;
    T* seam = job.markerRow(m);
    const auto [above, below] = seamSources(job, m, b[0], b[1]);
    RowExt<Op, T>::into(above, seam, job.w);
    RowExt<Op, T>::into(below, seam, job.w);
    runRight<Op, false>(seam, seam, job.maskRow(m), job.w);
    runLeft<Op, false>(seam, seam, job.maskRow(m), job.w);
}

// The seam's update in every cycle, through row buffer 0 so that each store is compared with the old
// value; returns whether it changed, after marking its flag and its neighbours'.
template <class T, class Op> bool seamCycle(const Job<T, Op>& job, int m) {
    T* const* b = job.work.rows;
    T* seam = job.markerRow(m);
    const auto [above, below] = seamSources(job, m, b[2], b[3]);
    RowExt<Op, T>::of2(above, seam, b[0], job.w);
    RowExt<Op, T>::into(below, b[0], job.w);
    Vek8u* flags = job.work.flags;
    bool ch = runRight<Op, true>(b[0], seam, job.maskRow(m), job.w);
    ch |= runLeft<Op, true>(seam, seam, job.maskRow(m), job.w);
    flags[m] = ch;
    // ORed into the neighbours' flags, as the passes do.
    if (ch) flags[m - 1] |= 1, flags[m + 1] |= 1;
    return ch;
}

// State the two bands share: written by one side in a phase, read by both only after the phase ends.
struct BandState {
    int mode = 2, c[4] = {0, 0, 0, 0}, total = 0, tail = 1, cycles = 0;
};

// Top band rows 0 .. m-1 and the seam row m on side 0, bottom band m+1 .. h-1 on side 1. phase(f0, f1)
// runs f0 on side 0 and f1 on side 1 and returns when both are done. No phase reads what the other side
// writes in it: A, C, D and F touch only their own band's rows and flags (C and F read the seam row, which
// neither writes), B, E and G run on side 0 alone, and the one byte both may store in F, the seam's flag,
// is rewritten in the next E before anything reads it. So running the two sides one after the other gives
// the bytes of two threads exactly.
template <class T, class Op, class Phase>
void bandSchedule(const Job<T, Op>& job, BandState& s, Phase phase) {
    const int h = job.h, m = seamSplit(h).seam;
    T* const* b = job.work.rows;
    auto none = [] {};
    phase([&] { job.down(0, m, 1, b[0]); }, [&] { job.up(h - 1, m, 1, b[1]); });
    phase([&] { seamFirst(job, m); }, none);
    phase([&] { job.up(m - 1, -1, 0, b[1]); }, [&] { job.down(m + 1, h, 0, b[0]); });
    while (s.tail != 0) {
        phase([&] { s.c[0] = job.downCheck(0, m, s.mode, b[0], b[2]); },
              [&] { s.c[1] = job.upCheck(h - 1, m, s.mode, b[1], b[3]); });
        phase([&] { s.total = s.c[0] + s.c[1] + (seamCycle(job, m) ? 1 : 0); }, [&] { s.c[2] = s.c[3] = 0; });
        phase(
            [&] {
                if (s.total != 0) s.c[2] = job.upCheck(m - 1, -1, s.mode - 1, b[0], b[2]);
            },
            [&] {
                if (s.total != 0) s.c[3] = job.downCheck(m + 1, h, s.mode - 1, b[1], b[3]);
            });
        phase(
            [&] {
                ++s.cycles;
                s.tail = s.c[2] + s.c[3];
                if (modeFalls(s.tail, s.total))
                    s.mode -= 2;
                else if (s.mode == 0)
                    s.mode = -2;
            },
            none);
    }
}

// The two bands on two threads, a barrier ending every phase. Returns false, with nothing touched, when the
// runtime grants one thread.
template <class T, class Op> bool twoBandsTeam(const Job<T, Op>& job, BandState& s) {
    return inTeam(2, true, [&](int id, int n) {
               if (n < 2) return 0;
               bandSchedule(job, s, [id](auto&& f0, auto&& f1) {
                   if (id == 0)
                       f0();
                   else
                       f1();
#pragma omp barrier
               });
               // Side 0 did the top band and the seam: the work is done.
               return id == 0 ? 1 : 0;
           }) != 0;
}

// The two bands on the caller's thread, side 0 then side 1 in every phase.
template <class T, class Op> void twoBandsAlone(const Job<T, Op>& job, BandState& s) {
    bandSchedule(job, s, [](auto&& f0, auto&& f1) {
        f0();
        f1();
    });
}

// Whether the image takes the two-band form. 8u: only with a team, as two threads pay only from teamFrom
// pixels on; the serial loop reaches the same fixed point in every byte, since integers have no signed zero
// or NaN. 32f: the form that runs decides which of +0 and -0, or which NaN-related value, a pixel keeps,
// so the image alone decides, and one thread runs the same schedule itself.
template <class T, class Op> bool takesBands(const Job<T, Op>& job, int threads, int64_t teamFrom) {
    if (job.w <= 10 || job.h <= 10 || int64_t(job.w) * job.h < teamFrom) return false;
    return std::is_same_v<T, Vek32f> || threads > 1;
}

template <class Op, class T>
VekStatus reconstruct(const T* pSrc, int srcStep, T* pSrcDst, int srcDstStep, VekImageSize roi,
                      Vek8u* pBuffer, VekNorm norm, int64_t teamFrom, int* pCycles) {
    if (VekStatus st = checkArgs(pSrc, srcStep, pSrcDst, srcDstStep, roi, pBuffer, norm)) return st;
    constexpr int E = sizeof(T);
    const int slot = normSlot(norm);
    const Job<T, Op> job{pSrc,
                         srcStep / E,
                         pSrcDst,
                         srcDstStep / E,
                         roi.width,
                         roi.height,
                         slot == 1,
                         PassSet<T, Op>(slot),
                         Work<T>(pBuffer, roi.width)};
    const int threads = ownGetNumThreads();
    VEK_V(veksSet_8u)(1, job.work.flags, job.h);
    // A team the runtime declines leaves the image untouched for the form that follows.
    BandState s;
    int cycles;
    if (!takesBands(job, threads, teamFrom))
        cycles = serialLoop(job);
    else if (threads > 1 && twoBandsTeam(job, s))
        cycles = s.cycles;
    else if (std::is_same_v<T, Vek32f>)
        twoBandsAlone(job, s), cycles = s.cycles;
    else
        cycles = serialLoop(job);
    if (pCycles) *pCycles = cycles;
    return vekStsNoErr;
}

} // namespace
} // namespace recon
VEK_NS_END

using namespace vek::VEK_VARIANT::recon;

extern "C" {

VekStatus VEK_V(vekiMorphReconstructGetBufferSize_8u_C1)(VekImageSize roiSize, int* pSize) {
    return bufferSize<Vek8u>(roiSize, pSize);
}
VekStatus VEK_V(vekiMorphReconstructGetBufferSize_32f_C1)(VekImageSize roiSize, int* pSize) {
    return bufferSize<Vek32f>(roiSize, pSize);
}

int VEK_V(ownReconstructModeFalls)(int u, int d) {
    return modeFalls(u, d);
}

#define VEK_RECON_ENTRIES(Way, Op, T, E)                                                                     \
    VekStatus VEK_V(ownMorphReconstruct##Way##_##T##_C1IR)(                                                  \
        const E* pSrc, int srcStep, E* pSrcDst, int srcDstStep, VekImageSize roiSize, Vek8u* pBuffer,        \
        VekNorm norm, int64_t teamFrom, int* pCycles) {                                                      \
        return reconstruct<Op>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, pBuffer, norm, teamFrom,         \
                               pCycles);                                                                     \
    }                                                                                                        \
    VekStatus VEK_V(vekiMorphReconstruct##Way##_##T##_C1IR)(const E* pSrc, int srcStep, E* pSrcDst,          \
                                                            int srcDstStep, VekImageSize roiSize,            \
                                                            Vek8u* pBuffer, VekNorm norm) {                  \
        return reconstruct<Op>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, pBuffer, norm, kTeamFrom,        \
                               nullptr);                                                                     \
    }

// The eroding entries take the dilating ones' arguments, checks, statuses and buffer (the same size query
// serves): the marker is raised to the mask, then eroded with the mask as its lower bound.
VEK_RECON_ENTRIES(Dilate, Dilation, 8u, Vek8u)
VEK_RECON_ENTRIES(Dilate, Dilation, 32f, Vek32f)
VEK_RECON_ENTRIES(Erode, Erosion, 8u, Vek8u)
VEK_RECON_ENTRIES(Erode, Erosion, 32f, Vek32f)
#undef VEK_RECON_ENTRIES
}
