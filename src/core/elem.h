// Element access for variant sources: rows of 16- and 32-bit pixels may start off their element's
// alignment, so single elements are moved through memcpy (one plain load or store once compiled).
#pragma once

#include "core/variant.h"

#include <cstring>

VEK_NS_BEGIN
template <class T> inline T loadElem(const T* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> inline void storeElem(T* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
VEK_NS_END
