// Row addressing for variant sources: rows are `step` bytes apart and may start at any byte, so every
// offset is formed in ptrdiff_t (a row index times a step can pass 2^31 on large images).
#pragma once

#include "core/variant.h"

#include <cstddef>
#include <type_traits>

VEK_NS_BEGIN

// p moved by `bytes` bytes, keeping its constness.
template <class T> inline T* byteOffset(T* p, ptrdiff_t bytes) {
    using B = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<B*>(p) + bytes);
}

// Row r of an image whose rows are `step` bytes apart (r and step may be negative).
template <class T> inline T* rowAt(T* p, ptrdiff_t step, ptrdiff_t r) {
    return byteOffset(p, r * step);
}

// K consecutive row pointers of a window: row[i] is image row y - anchor + i, so row[anchor] is row y.
// next() slides the window down by one row (K pointer moves, no multiplication).
template <class T, int K> struct RowWindow {
    static_assert(K > 0, "a window holds at least one row");
    T* row[K];
    ptrdiff_t step;

    RowWindow(T* p, ptrdiff_t stepBytes, ptrdiff_t y, int anchor) : step(stepBytes) {
        for (int i = 0; i < K; ++i)
            row[i] = rowAt(p, step, y - anchor + i);
    }
    T* operator[](int i) const { return row[i]; }
    void next() {
        for (int i = 0; i < K; ++i)
            row[i] = byteOffset(row[i], step);
    }
};

VEK_NS_END
