// Scalar lane operations for the median networks: one value per lane, ordered as its integer type.
#pragma once

#include "core/variant.h"

VEK_NS_BEGIN
namespace median {

struct ScalarOps {
    template <class T> static T min(T a, T b) { return b < a ? b : a; }
    template <class T> static T max(T a, T b) { return a < b ? b : a; }
};

} // namespace median
VEK_NS_END
