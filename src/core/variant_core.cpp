// The core's per-variant entries: version record, allocation, team queries.
#include "core/variant.h"

#include "core/core.h"
#include "core/dispatch.h"

#include <climits>
#include <omp.h>

// Gives each instruction-set build its own prefixed C entries: a constant version record,
// allocators that turn element counts into bytes for vekMalloc, and queries on the current OpenMP
// team.
#define VEK_STR_(x) #x
// The extra level expands VEK_VARIANT before # applies; VEK_STR_ alone would yield the macro's own
// name.
#define VEK_STR(x) VEK_STR_(x)

VEK_NS_BEGIN
#if VEK_LEVEL == 1
constexpr const char* buildDate = "Oct  8 2009";
#else
constexpr const char* buildDate = "Oct  9 2009";
#endif
constexpr VekVersionRecord record = {
    6, 1, 137, 825, VEK_STR(VEK_VARIANT), "veki" VEK_STR(VEK_VARIANT) "t.a", "6.1 build 137.36", buildDate};
#if VEK_LEVEL == 3
constexpr VekVersionRecord recordSse42 = {6, 1, 137, 825, "y8", "vekiy8t.a+", "6.1 build 137.36", buildDate};
#endif
VEK_NS_END

extern "C" {

const VekVersionRecord* VEK_V(vekiGetLibVersion)(void) {
#if VEK_LEVEL == 3
    if (ownGetFeature(vekCpuSSE42)) return &vek::VEK_VARIANT::recordSse42;
#endif
    return &vek::VEK_VARIANT::record;
}

Vek8u* VEK_V(veksMalloc_8u)(int len) {
    return static_cast<Vek8u*>(vekMalloc(len));
}

Vek32f* VEK_V(veksMalloc_32f)(int len) {
    // Keeps 4 * len within int: 536870911 elements give 2147483644 bytes, and one more would
    // overflow.
    if (len < 1 || len > INT_MAX / 4) return nullptr;
    return static_cast<Vek32f*>(vekMalloc(4 * len));
}

Vek32s* VEK_V(veksMalloc_32s)(int len) {
    if (len < 1 || len > INT_MAX / 4) return nullptr;
    return static_cast<Vek32s*>(vekMalloc(4 * len));
}

void VEK_V(veksFree)(void* p) {
    vekFree(p);
}

// Size of the innermost enclosing OpenMP team, so 1 outside a parallel region whatever
// vekSetNumThreads stored.
int VEK_V(owncvGetNumThreads)(void) {
    return omp_get_num_threads();
}
int VEK_V(owncvGetIdThreads)(void) {
    return omp_get_thread_num();
}
}
