// The scalar 32f absolute difference shared by the row loops and the kernels' single pixels.
#pragma once

#include "core/variant.h"

#include <cstdint>
#include <cstring>

VEK_NS_BEGIN
// |a - b| by clearing the sign bit of the difference, so a NaN keeps its payload (with the sign cleared).
inline float absDiff32f(float a, float b) {
    const float d = a - b;
    uint32_t u;
    std::memcpy(&u, &d, 4);
    u &= 0x7FFFFFFFu;
    float r;
    std::memcpy(&r, &u, 4);
    return r;
}
VEK_NS_END
