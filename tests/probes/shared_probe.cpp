// Test access to the shared kernel parts of one variant build: lane operations, band placement.
#include "core/variant.h"

#include "core/bands.h"
#include "core/rows.h"
#include "core/simd.h"
#include "probes/shared_probe.h"

VEK_NS_BEGIN
namespace {

// out[0..n) = min, out[n..2n) = max, out[2n..4n) = sort2's a then b, over n elements of T.
template <class Ops, class T> void laneRun(const T* a, const T* b, T* out, int n) {
    for (int i = 0; i < n; i += Ops::lanes) {
        const typename Ops::V va = Ops::load(a + i), vb = Ops::load(b + i);
        Ops::store(out + i, Ops::min(va, vb));
        Ops::store(out + n + i, Ops::max(va, vb));
        typename Ops::V x = va, y = vb;
        Ops::sort2(x, y);
        Ops::store(out + 2 * n + i, x);
        Ops::store(out + 3 * n + i, y);
    }
}

template <class T> void laneDispatch(int winsA, int vector, const void* a, const void* b, void* out, int n) {
    const T* pa = static_cast<const T*>(a);
    const T* pb = static_cast<const T*>(b);
    T* po = static_cast<T*>(out);
    if (vector) {
        if (winsA)
            laneRun<VecOps<T, WinsA>>(pa, pb, po, n);
        else
            laneRun<VecOps<T, WinsB>>(pa, pb, po, n);
    } else {
        if (winsA)
            laneRun<ScalarOps<T, WinsA>>(pa, pb, po, n);
        else
            laneRun<ScalarOps<T, WinsB>>(pa, pb, po, n);
    }
}

} // namespace
VEK_NS_END

using namespace vek::VEK_VARIANT;

extern "C" {

void VEK_V(probeLanes)(int type, int winsA, int vector, const void* a, const void* b, void* out, int n) {
    switch (type) {
    case 0:
        laneDispatch<Vek8u>(winsA, vector, a, b, out, n);
        break;
    case 1:
        laneDispatch<Vek16s>(winsA, vector, a, b, out, n);
        break;
    case 2:
        laneDispatch<Vek16u>(winsA, vector, a, b, out, n);
        break;
    default:
        laneDispatch<Vek32f>(winsA, vector, a, b, out, n);
        break;
    }
}

void VEK_V(probeBand)(int h, int n, int t, int policy, int* pFirst, int* pRows) {
    const Band b = bandOf(h, n, t, static_cast<BandPolicy>(policy));
    *pFirst = b.first;
    *pRows = b.rows;
}

void VEK_V(probeSeam)(int h, int* out) {
    const SeamSplit s = seamSplit(h);
    out[0] = s.top.first;
    out[1] = s.top.rows;
    out[2] = s.seam;
    out[3] = s.bottom.first;
    out[4] = s.bottom.rows;
}

// owner[r] = the thread that processed row r (-1: none, -2: more than one); returns the team size seen.
int VEK_V(probeForBands)(int h, int threads, int parallel, int policy, int* owner) {
    int seen = 0;
    forBands(h, threads, parallel != 0, static_cast<BandPolicy>(policy), [&](Band b, int t, int n) {
        (void)t;
#pragma omp atomic write
        seen = n;
        for (int r = b.first; r < b.first + b.rows; ++r)
            owner[r] = owner[r] == -1 ? t : -2;
    });
    return seen;
}

void VEK_V(probePack)(const int* in, Vek16u* out16u, Vek16s* out16s) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4));
    storeu(out16u, pack32sTo16u(lo, hi));
    storeu(out16s, pack32sTo16s(lo, hi));
}

// Row window: the first element of each of 3 rows around y, anchored at 1, then after one slide.
void VEK_V(probeWindow)(const Vek8u* p, int step, int y, Vek8u* out) {
    RowWindow<const Vek8u, 3> w(p, step, y, 1);
    for (int i = 0; i < 3; ++i)
        out[i] = *w[i];
    w.next();
    for (int i = 0; i < 3; ++i)
        out[3 + i] = *w[i];
}
}
