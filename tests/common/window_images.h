// Images for routines that read a window around every output (filters, medians, morphology): a source
// holding exactly the area the region's windows read, its last byte before a guard page, and a
// destination whose bytes outside the region hold a canary. Coordinates are the region's: the window
// area spans x in [-(kw - 1 - ax), w + ax) and y in [-(kh - 1 - ay), h + ay). Rows are addressed in bytes,
// so pads that are no multiple of the element size are allowed.
#pragma once

#include "common/elem.h"
#include "common/guarded.h"

#include <cstddef>
#include <vector>

namespace vektest {

template <class T> struct WindowImages {
    int w, h, kw, kh, ax, ay;
    GuardedImage<T> src, dst;
    // srcPad and dstPad: bytes added to the tightest step (0: the tightest step).
    WindowImages(int w_, int h_, int kw_, int kh_, int ax_, int ay_, int srcPad = 0, int dstPad = 0)
        : w(w_), h(h_), kw(kw_), kh(kh_), ax(ax_), ay(ay_),
          src(w_ + kw_ - 1, h_ + kh_ - 1, srcPad ? (w_ + kw_ - 1) * static_cast<int>(sizeof(T)) + srcPad : 0),
          dst(w_, h_, dstPad ? w_ * static_cast<int>(sizeof(T)) + dstPad : 0) {}
    // Byte address of source sample (x, y), counted from the window area's first sample.
    char* srcByte(int x, int y) const {
        return reinterpret_cast<char*>(src.origin()) + static_cast<ptrdiff_t>(y) * src.step() +
               static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof(T));
    }
    // Source sample at (x, y) of the region's coordinates.
    void setSrc(int x, int y, T v) { storeAt(srcByte(x + kw - 1 - ax, y + kh - 1 - ay), v); }
    T getSrc(int x, int y) const { return loadAt<T>(srcByte(x + kw - 1 - ax, y + kh - 1 - ay)); }
    // Sets every sample of the window area from f(x, y).
    template <class F> void fillSrc(F f) {
        for (int y = -(kh - 1 - ay); y < h + ay; ++y)
            for (int x = -(kw - 1 - ax); x < w + ax; ++x)
                setSrc(x, y, static_cast<T>(f(x, y)));
    }
    // The region's first source pixel and destination pixel, as the routines take them.
    const T* pSrc() const { return reinterpret_cast<const T*>(srcByte(kw - 1 - ax, kh - 1 - ay)); }
    T* pDst() const { return dst.origin(); }
    int srcStep() const { return src.step(); }
    int dstStep() const { return dst.step(); }
    T out(int x, int y) const { return dst.get(x, y); }
    std::vector<T> output() const { return dst.pixels(); }
};

} // namespace vektest
