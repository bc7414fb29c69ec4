// Per-variant naming. A variant source is compiled once per instruction set with -DVEK_VARIANT=<code>;
// VEK_V(name) gives the variant's prefixed C name and VEK_NS_BEGIN opens its private namespace, so that
// inline helpers of different instruction sets never merge at link time.
#pragma once

#include "vek.h"

#include <cstddef>
#include <cstdint>

#ifndef VEK_VARIANT
#error "variant sources are compiled through vek_add_variant_sources"
#endif

#define VEK_CAT_(a, b) a##_##b
#define VEK_CAT(a, b) VEK_CAT_(a, b)
#define VEK_V(name) VEK_CAT(VEK_VARIANT, name)
#define VEK_NS_BEGIN                                                                                         \
    namespace vek {                                                                                          \
    namespace VEK_VARIANT {
#define VEK_NS_END                                                                                           \
    }                                                                                                        \
    }

// 0 mx (SSE2), 1 m7 (SSE3), 2 u8 (SSSE3), 3 y8 (SSE4.1), 4 a2 (AVX2): the slot of the dispatch tables.
#if defined(__AVX2__)
#define VEK_LEVEL 4
#elif defined(__SSE4_1__)
#define VEK_LEVEL 3
#elif defined(__SSSE3__)
#define VEK_LEVEL 2
#elif defined(__SSE3__)
#define VEK_LEVEL 1
#else
#define VEK_LEVEL 0
#endif
