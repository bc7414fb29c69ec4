// Scalar elements of the divisions, shared by the mx loops and the kernels' lead-ins and tails. Every
// integer result is the exact quotient x 2^-s rounded half to even and saturated: each path divides two
// exactly represented operands once, and the bounds noted below keep that single rounding from reaching
// or crossing a half-integer, so the conversion (round to nearest even, the default SSE mode) decides
// ties exactly.
#pragma once

#include "core/elem.h"
#include "core/simd.h"
#include "core/variant.h"

#include <cstring>
#include <emmintrin.h>
#include <limits>
#if VEK_LEVEL >= 3
#include <smmintrin.h>
#endif

VEK_NS_BEGIN

inline int cvtf(float q) {
    return _mm_cvtss_si32(_mm_set_ss(q));
}
inline int cvtd(double q) {
    return _mm_cvtsd_si32(_mm_set_sd(q));
}

inline float bitsf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
inline double bitsd(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
// 2^e for -1022 <= e <= 1023.
inline double pow2d(int e) {
    return bitsd(static_cast<uint64_t>(e + 1023) << 52);
}
// 2^e for -126 <= e <= 127.
inline float pow2f(int e) {
    return bitsf(static_cast<uint32_t>(e + 127) << 23);
}

constexpr uint32_t kNaN32 = 0x7FC00000u;               // zero-divisor NaN of the SIMD builds
constexpr uint32_t vekConstantOfNAN_32f = 0xFFC00000u; // zero-divisor NaN of the mx build
constexpr uint64_t kNaN64 = 0x7FF8000000000000ull;

// 8u, s in -15..8. One operand is at most 255, the other below 2^24; a non-tie quotient lies at least
// 1/(2D) from a half-integer, far beyond half an ulp of q.
inline Vek8u div8uElem(Vek8u d, Vek8u n, int s, int& flag) {
    if (d == 0) {
        flag = 1;
        return n ? 255 : 0;
    }
    const float num = static_cast<float>(s < 0 ? n << -s : n);
    const float den = static_cast<float>(s < 0 ? d : d << s);
    const int r = cvtf(num / den);
    return static_cast<Vek8u>(r > 255 ? 255 : r);
}

inline Vek16s sat16s(int r) {
    return static_cast<Vek16s>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

inline Vek16s zero16s(Vek16s n) {
    return n > 0 ? 32767 : n < 0 ? -32768 : 0;
}

// 16s, s in -30..15. For s >= -5 the single division is exact enough (|N| <= 2^20, |D| <= 2^30); below,
// N reaches 2^45 and needs a double.
inline Vek16s div16sElem(Vek16s d, Vek16s n, int s, int& flag) {
    if (d == 0) {
        flag = 1;
        return zero16s(n);
    }
    if (s >= -5) {
        const float num = static_cast<float>(s < 0 ? n * (1 << -s) : n);
        const float den = static_cast<float>(s < 0 ? d : d * (1 << s));
        return sat16s(cvtf(num / den));
    }
    double q = static_cast<double>(n) * pow2d(-s) / static_cast<double>(d);
    q = q < -32768.0 ? -32768.0 : q > 32767.0 ? 32767.0 : q;
    return static_cast<Vek16s>(cvtd(q));
}

// 32f of the SIMD builds inside a group that holds a zero divisor: the divisor's sign is ignored and a
// NaN divisor gives the fixed NaN.
inline float div32fZeroLane(float d, float n) {
    if (d == 0.0f)
        return n > 0.0f   ? std::numeric_limits<float>::infinity()
               : n < 0.0f ? -std::numeric_limits<float>::infinity()
                          : bitsf(kNaN32);
    if (d != d) return bitsf(kNaN32);
    return n / d;
}

// 16u, s in -31..16: single precision for -4..15 (N <= 2^20, D < 2^31), double for the ends.
inline Vek16u div16uElem(Vek16u d, Vek16u n, int s, int& flag) {
    if (d == 0) {
        flag = 1;
        return n ? 65535 : 0;
    }
    if (n == 0) return 0;
    if (s >= -4 && s <= 15) {
        const float num = static_cast<float>(s < 0 ? static_cast<uint32_t>(n) << -s : n);
        const float den = static_cast<float>(s < 0 ? d : static_cast<uint32_t>(d) << s);
        float q = num / den;
        q = q > 65535.0f ? 65535.0f : q;
        return static_cast<Vek16u>(cvtf(q));
    }
    double q = static_cast<double>(n) * pow2d(-s) / static_cast<double>(d);
    q = q > 65535.0 ? 65535.0 : q;
    return static_cast<Vek16u>(cvtd(q));
}

VEK_NS_END
