// Per-variant test entries into the shared kernel parts (compiled once per variant into the test helpers).
#pragma once

#include "core/internal.h"

// Callers size the buffers: probeLanes writes 4n elements in whole vectors, so n must be a
// multiple of the lane count; probeSeam writes 5 ints and probeWindow 6 bytes. Fill owner with -1
// before probeForBands, or a row's first visit already records -2.
#define VEK_DECLARE_SHARED_PROBE(v)                                                                          \
    extern "C" void v##_probeLanes(int type, int winsA, int vector, const void* a, const void* b, void* out, \
                                   int n);                                                                   \
    extern "C" void v##_probeBand(int h, int n, int t, int policy, int* pFirst, int* pRows);                 \
    extern "C" void v##_probeSeam(int h, int* out);                                                          \
    extern "C" int v##_probeForBands(int h, int threads, int parallel, int policy, int* owner);              \
    extern "C" void v##_probePack(const int* in, Vek16u* out16u, Vek16s* out16s);                            \
    extern "C" void v##_probeWindow(const Vek8u* p, int step, int y, Vek8u* out);
// The pasted variant prefix keeps the symbols apart, since C linkage allows no overloads.
VEK_FOR_EACH_VARIANT(VEK_DECLARE_SHARED_PROBE)
#undef VEK_DECLARE_SHARED_PROBE
