// Declarations shared by all variant and core sources: the internal C-linkage symbols of the library.
#pragma once

#include "vek.h"

#include <cstdint>

#define VEK_INTERNAL extern "C" __attribute__((visibility("hidden")))

// Declares `decl(v)` once per variant code, in slot order.
#define VEK_FOR_EACH_VARIANT(decl) decl(mx) decl(m7) decl(u8) decl(y8) decl(a2)
// The same for the SIMD builds only (kernels that mx does not have).
#define VEK_FOR_EACH_SIMD_VARIANT(decl) decl(m7) decl(u8) decl(y8) decl(a2)
// The builds from SSSE3 up, and from SSE4.1 up (a2 is compiled from every source y8 is).
#define VEK_FOR_EACH_SSSE3_VARIANT(decl) decl(u8) decl(y8) decl(a2)
#define VEK_FOR_EACH_SSE41_VARIANT(decl) decl(y8) decl(a2)
