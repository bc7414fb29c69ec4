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
// The same at a byte address (rows addressed by byte steps).
template <class T> inline T loadElemAt(const void* p) {
    return loadElem(static_cast<const T*>(p));
}
template <class T> inline void storeElemAt(void* p, T v) {
    storeElem(static_cast<T*>(p), v);
}
VEK_NS_END
