// Processor tests, the processor-description record, the time-stamp counter and the x87 and SSE
// control-register routines. Internal toolkit; no export uses them.
#pragma once

#include "core/internal.h"

#include <cstdint>

VEK_INTERNAL int vek_has_rdtsc(void);
VEK_INTERNAL int vek_is_mmx_extension(void);
VEK_INTERNAL int vek_is_ssx_extension(void);
VEK_INTERNAL int vek_is_jov_extension(void);
VEK_INTERNAL int vek_is_qiv_extension(void);
VEK_INTERNAL int vek_is_gak_extension(void);
VEK_INTERNAL int vek_is_lmode_extension(void);
VEK_INTERNAL int vek_is_hul_extension(void);
VEK_INTERNAL int vek_is_sse41_extension(void);
VEK_INTERNAL int vek_is_sse42_extension(void);
VEK_INTERNAL int vek_is_movbe(void);
VEK_INTERNAL int vek_get_cores_on_die(void);
// Long-mode test over given registers: EAX of leaf 0x80000000 and EDX of leaf 0x80000001.
VEK_INTERNAL int ownIsLmode(uint32_t maxExtLeaf, uint32_t ext1Edx);

struct VekCpuIdent {
    int family, stepping, model, type;
    int featureEdx;
    int leaf2Eax, leaf2Edx;
    int mmx, reserved, sse, sse2, multithreading, sse3, lmode, ssse3, coresOnDie, sse41, sse42;
    int extFamily, extModel, movbe, avx, osxsave;
};
VEK_INTERNAL void vek_get_corvane_ident(VekCpuIdent* ident);
VEK_INTERNAL uint64_t vek_get_corvane_counter(void);

VEK_INTERNAL uint32_t ps_get_cw_fpu(void);
VEK_INTERNAL uint32_t ps_get_sw_fpu(void);
VEK_INTERNAL uint32_t ps_clear_fpu(void);
VEK_INTERNAL uint32_t ps_set_cw_fpu(uint32_t value, uint32_t mask);
VEK_INTERNAL uint32_t vek_set_rcpc_fpu(uint32_t value, uint32_t mask);
VEK_INTERNAL void vek_set_cw_fpu(uint32_t value);
VEK_INTERNAL uint32_t vek_control87(uint32_t value, uint32_t mask);
VEK_INTERNAL uint32_t vek_status87(void);
VEK_INTERNAL uint32_t vek_clear87(void);
// Conversions between the x87 control or status word and the abstract word.
VEK_INTERNAL uint32_t ownX87ToAbstract(uint32_t word);
VEK_INTERNAL uint32_t ownAbstractToX87(uint32_t abstract, uint32_t oldWord);

VEK_INTERNAL uint32_t ps_get_ssx(void);
VEK_INTERNAL uint32_t ps_set_ssx(uint32_t value, uint32_t mask);
VEK_INTERNAL void vek_set_cw_ssx(uint32_t value);
VEK_INTERNAL uint32_t vek_set_rc_ssx(uint32_t rc);
VEK_INTERNAL uint32_t vek_clear_ssx(void);
VEK_INTERNAL int vek_tst_daz_ssx(void);

VEK_INTERNAL int vek_isnan(double x);
VEK_INTERNAL int vek_finite(double x);
