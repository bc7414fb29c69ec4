// Declarations shared by all variant and core sources: the internal C-linkage symbols of the library.
#pragma once

#include "vek.h"

#include <cstdint>

#define VEK_INTERNAL extern "C" __attribute__((visibility("hidden")))

// Declares `decl(v)` once per variant code, in slot order.
#define VEK_FOR_EACH_VARIANT(decl) decl(mx) decl(m7) decl(u8) decl(y8)
// The same for the SIMD builds only (kernels that mx does not have).
#define VEK_FOR_EACH_SIMD_VARIANT(decl) decl(m7) decl(u8) decl(y8)
