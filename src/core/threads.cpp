// The process-wide thread setting and the aligned allocator.
#include "core/core.h"

#include <cstdlib>
#include <cstring>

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
