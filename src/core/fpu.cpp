// Single-feature tests, the processor-description record, the time-stamp counter, and the x87 and SSE
// control and status register routines.
#include "core/fpu.h"

#include "core/core.h"

#include <cstring>
#include <x86intrin.h>

namespace {
// r holds EAX, EBX, ECX and EDX in that order, so reg 2 picks ECX and 3 picks EDX.
uint32_t leaf1(int reg) {
    uint32_t r[4];
    ownGetReg(r, 1, 0);
    return r[reg];
}
int ecxBit(int bit) {
    return (leaf1(2) >> bit) & 1;
}
int edxBit(int bit) {
    return (leaf1(3) >> bit) & 1;
}

uint16_t x87Control() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void x87LoadControl(uint16_t cw) {
    __asm__ volatile("fldcw %0" : : "m"(cw));
}
uint16_t x87Status() {
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    return sw;
}
void x87ClearExceptions() {
    __asm__ volatile("fnclex");
}

// x87 exception bits 0..5 (invalid, denormal, zero divide, overflow, underflow, precision) in abstract form.
constexpr uint32_t abstractException[6] = {0x10, 0x80000, 0x8, 0x4, 0x2, 0x1};
} // namespace

extern "C" {

int vek_has_rdtsc(void) {
    return edxBit(4);
}
int vek_is_mmx_extension(void) {
    return edxBit(23);
}
int vek_is_ssx_extension(void) {
    return edxBit(25);
}
int vek_is_jov_extension(void) {
    return edxBit(26);
}
// The feature flag in EDX bit 28 is not enough alone: the logical processor count in EBX bits 16
// to 23 must also exceed 1.
int vek_is_qiv_extension(void) {
    uint32_t r[4];
    ownGetReg(r, 1, 0);
    return ((r[3] >> 28) & 1u) && ((r[1] >> 16) & 0xFFu) > 1;
}
int vek_is_gak_extension(void) {
    return ecxBit(0);
}

int ownIsLmode(uint32_t maxExtLeaf, uint32_t ext1Edx) {
    return maxExtLeaf >= 0x80000001u && ((ext1Edx >> 29) & 1u);
}
int vek_is_lmode_extension(void) {
    uint32_t r[4];
    ownGetReg(r, static_cast<int>(0x80000000u), 0);
    const uint32_t maxExt = r[0];
    // Leaf 0x80000001 may be read only if the processor reports it.
    if (maxExt < 0x80000001u) return 0;
    ownGetReg(r, static_cast<int>(0x80000001u), 0);
    return ownIsLmode(maxExt, r[3]);
}
int vek_is_hul_extension(void) {
    return ecxBit(9);
}
int vek_is_sse41_extension(void) {
    return ecxBit(19);
}
int vek_is_sse42_extension(void) {
    return ecxBit(20);
}
int vek_is_movbe(void) {
    return ecxBit(22);
}

// The top six bits of EAX in leaf 4 hold the highest core number, hence the + 1: 0x1C000000 >> 26
// is 7, giving 8. Processors without leaf 4 count as one core.
int vek_get_cores_on_die(void) {
    if (vek_max_cpuid_input() < 4) return 1;
    uint32_t r[4];
    ownGetReg(r, 4, 0);
    return static_cast<int>(r[0] >> 26) + 1;
}

void vek_get_corvane_ident(VekCpuIdent* id) {
    uint32_t r1[4], r2[4];
    ownGetReg(r1, 1, 0);
    ownGetReg(r2, 2, 0);
    const uint32_t eax = r1[0], ecx = r1[2], edx = r1[3];
    // Family and model are the raw fields, not combined with the extended ones: EAX 0x906EA gives
    // family 6, model 14, stepping 10 and extModel 9.
    id->family = static_cast<int>((eax >> 8) & 0xF);
    id->stepping = static_cast<int>(eax & 0xF);
    id->model = static_cast<int>((eax >> 4) & 0xF);
    id->type = static_cast<int>((eax >> 12) & 0x3);
    id->featureEdx = static_cast<int>(edx);
    id->leaf2Eax = static_cast<int>(r2[0]);
    id->leaf2Edx = static_cast<int>(r2[3]);
    id->mmx = (edx >> 23) & 1;
    id->sse = (edx >> 25) & 1;
    id->sse2 = (edx >> 26) & 1;
    id->multithreading = vek_is_qiv_extension();
    id->sse3 = ecx & 1;
    id->lmode = vek_is_lmode_extension();
    id->ssse3 = (ecx >> 9) & 1;
    id->coresOnDie = vek_get_cores_on_die();
    id->sse41 = (ecx >> 19) & 1;
    id->sse42 = (ecx >> 20) & 1;
    id->extFamily = static_cast<int>((eax >> 20) & 0xFF);
    id->extModel = static_cast<int>((eax >> 16) & 0xF);
    id->movbe = (ecx >> 22) & 1;
    // This is the processor's bit alone; whether the system saves the wide registers is a separate
    // question, for which osxsave is only the first condition.
    id->avx = (ecx >> 28) & 1;
    id->osxsave = (ecx >> 27) & 1;
}

// The read is not serializing, so nearby instructions may move across it.
uint64_t vek_get_corvane_counter(void) {
    return __rdtsc();
}

uint32_t ps_get_cw_fpu(void) {
    return x87Control();
}
uint32_t ps_get_sw_fpu(void) {
    return x87Status();
}
uint32_t ps_clear_fpu(void) {
    // The status must be read first, since clearing wipes the flags to be returned.
    const uint32_t sw = x87Status();
    x87ClearExceptions();
    return sw;
}
uint32_t ps_set_cw_fpu(uint32_t value, uint32_t mask) {
    const uint32_t old = x87Control();
    x87LoadControl(static_cast<uint16_t>((old & ~mask) | (value & mask)));
    return old;
}
// Unlike ps_set_cw_fpu, value is or-ed in unmasked, so it must have no bits outside mask. The load
// is skipped when the field already matches.
uint32_t vek_set_rcpc_fpu(uint32_t value, uint32_t mask) {
    const uint32_t old = x87Control();
    if ((old & mask) != value) x87LoadControl(static_cast<uint16_t>((old & ~mask) | value));
    return old;
}
void vek_set_cw_fpu(uint32_t value) {
    x87LoadControl(static_cast<uint16_t>(value));
}

// Exceptions go through the table, rounding moves from bits 10-11 to 8-9, and precision is recoded
// with 64-bit as 0. For example, 0x37F becomes 0x8001F.
uint32_t ownX87ToAbstract(uint32_t w) {
    uint32_t a = 0;
    for (int i = 0; i < 6; ++i)
        if ((w >> i) & 1u) a |= abstractException[i];
    a |= (w & 0xC00u) >> 2;
    switch (w & 0x300u) {
    case 0x000:
        a |= 0x20000;
        break;
    case 0x200:
        a |= 0x10000;
        break;
    default:
        break; // 64-bit precision and the reserved value
    }
    if (w & 0x1000u) a |= 0x40000;
    return a;
}

// Rebuilds a control word from an abstract word; bits the abstract form does not carry keep oldWord's value.
uint32_t ownAbstractToX87(uint32_t a, uint32_t oldWord) {
    // Clears exceptions, precision, rounding and bit 12, which are all rebuilt below. With a =
    // 0x9001F and oldWord = 0x37F, 0x40 remains, the masks make it 0x7F and 53-bit precision gives
    // 0x27F.
    uint32_t w = oldWord & ~0x1F3Fu;
    for (int i = 0; i < 6; ++i)
        if (a & abstractException[i]) w |= 1u << i;
    w |= (a & 0x300u) << 2;
    const uint32_t pc = a & 0x30000u;
    w |= pc == 0x10000 ? 0x200u : pc == 0 ? 0x300u : 0x000u;
    if (a & 0x40000u) w |= 0x1000u;
    return w;
}

// Merging happens in abstract form, so value and mask use abstract bits. Returns the new abstract
// word, not the previous one.
uint32_t vek_control87(uint32_t value, uint32_t mask) {
    const uint32_t old = x87Control();
    const uint32_t next = (value & mask) | (ownX87ToAbstract(old) & ~mask);
    x87LoadControl(static_cast<uint16_t>(ownAbstractToX87(next, old)));
    return next;
}

static uint32_t abstractFlags(uint32_t sw) {
    uint32_t a = 0;
    for (int i = 0; i < 6; ++i)
        if ((sw >> i) & 1u) a |= abstractException[i];
    return a;
}
uint32_t vek_status87(void) {
    return abstractFlags(x87Status());
}
uint32_t vek_clear87(void) {
    const uint32_t a = abstractFlags(x87Status());
    x87ClearExceptions();
    return a;
}

uint32_t ps_get_ssx(void) {
    return _mm_getcsr();
}
uint32_t ps_set_ssx(uint32_t value, uint32_t mask) {
    const uint32_t old = _mm_getcsr();
    _mm_setcsr((old & ~mask) | (value & mask));
    return old;
}
// Setting a bit the processor does not support faults; for bit 6, vek_tst_daz_ssx tells
// beforehand.
void vek_set_cw_ssx(uint32_t value) {
    _mm_setcsr(value);
}
// rc must already sit in bits 13-14, for example 0x6000 for truncation.
uint32_t vek_set_rc_ssx(uint32_t rc) {
    const uint32_t old = _mm_getcsr();
    if ((old & 0x6000u) != rc) _mm_setcsr((old & ~0x6000u) | rc);
    return old;
}
uint32_t vek_clear_ssx(void) {
    const uint32_t old = _mm_getcsr();
    // The power-on default: besides clearing the flags, it masks all exceptions and restores
    // rounding to nearest.
    _mm_setcsr(0x1F80u);
    return old;
}
int vek_tst_daz_ssx(void) {
    // fxsave needs a 512-byte area on a 16-byte boundary.
    alignas(16) unsigned char area[512];
    std::memset(area, 0, sizeof area);
    __asm__ volatile("fxsave %0" : "=m"(area));
    uint32_t mask;
    std::memcpy(&mask, area + 28, sizeof mask);
    // Bytes 28-31 hold the mask of writable MXCSR bits. Zero means the default mask, which lacks
    // bit 6, so the answer is 0.
    return mask != 0 && (mask & 0x40u);
}

// Works on the bits, so no floating-point comparison is involved. An all-ones exponent with a
// nonzero fraction is a NaN; a zero fraction is an infinity and gives 0.
int vek_isnan(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return ((b >> 52) & 0x7FF) == 0x7FF && (b & 0xFFFFFFFFFFFFFull) != 0;
}
int vek_finite(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return ((b >> 52) & 0x7FF) != 0x7FF;
}
}
