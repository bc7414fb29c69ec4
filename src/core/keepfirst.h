// Float sums and products whose NaN is pinned to the first operand's: where both operands are NaN the
// processor keeps the first source's payload, and the compiler, taking + and * as commutative, may swap
// them, differently for SSE's two-operand and AVX's three-operand forms. These keep `a`'s in every build.
#pragma once

#include "core/variant.h"

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

VEK_NS_BEGIN

// The result takes a's register in both forms, so that a running sum stays in one register. Under AVX the
// VEX form (dst = src1 op src2, src1 the middle operand in AT&T order), so that no legacy SSE instruction
// meets a dirty upper state.
#if defined(__AVX__)
#define VEK_KEEP_ASM(insn) "v" insn " %1, %0, %0"
#else
#define VEK_KEEP_ASM(insn) insn " %1, %0"
#endif
#define VEK_KEEP_FIRST(T, name, insn)                                                                        \
    inline T name(T a, T b) {                                                                                \
        __asm__(VEK_KEEP_ASM(insn) : "+x"(a) : "x"(b));                                                      \
        return a;                                                                                            \
    }

VEK_KEEP_FIRST(float, addKeepFirst, "addss")
VEK_KEEP_FIRST(double, addKeepFirst, "addsd")
VEK_KEEP_FIRST(__m128, addKeepFirst, "addps")
VEK_KEEP_FIRST(__m128d, addKeepFirst, "addpd")
VEK_KEEP_FIRST(float, mulKeepFirst, "mulss")
VEK_KEEP_FIRST(double, mulKeepFirst, "mulsd")
VEK_KEEP_FIRST(__m128, mulKeepFirst, "mulps")
VEK_KEEP_FIRST(__m128d, mulKeepFirst, "mulpd")
#if defined(__AVX__)
VEK_KEEP_FIRST(__m256, addKeepFirst, "addps")
VEK_KEEP_FIRST(__m256d, addKeepFirst, "addpd")
VEK_KEEP_FIRST(__m256, mulKeepFirst, "mulps")
VEK_KEEP_FIRST(__m256d, mulKeepFirst, "mulpd")
#endif

#undef VEK_KEEP_FIRST
#undef VEK_KEEP_ASM

VEK_NS_END
