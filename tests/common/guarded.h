// Memory that catches what SIMD code gets wrong: the last byte of a buffer sits right before an inaccessible
// page (a read past it crashes the test), and every byte of an image outside its region holds a canary that
// is checked after the call (a write outside the region fails the test).
#pragma once

#include "common/elem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vektest {

// `bytes` accessible bytes whose end touches an inaccessible page; a guard page also precedes them.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

  private:
    uint8_t* map_ = nullptr;
    size_t mapBytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

// An image of width x height pixels of T inside `border` pixels on every side, rows `step` bytes apart
// (0: the tightest step). The buffer ends with the last pixel of the bordered area, unless alignOffset
// (0..15) asks that the region's first pixel sit at that offset from a 16-byte boundary, which appends
// up to 15 canary bytes.
template <class T> class GuardedImage {
  public:
    GuardedImage(int width, int height, int step = 0, int border = 0, int alignOffset = -1,
                 uint8_t canary = 0xA5)
        : w_(width), h_(height), b_(border), canary_(canary) {
        const size_t rowBytes = static_cast<size_t>(width + 2 * border) * sizeof(T);
        step_ = step > 0 ? step : static_cast<int>(rowBytes);
        const size_t rows = static_cast<size_t>(height + 2 * border);
        size_t total = static_cast<size_t>(step_) * (rows - 1) + rowBytes;
        size_t pad = 0;
        if (alignOffset >= 0) {
            // The buffer start is page aligned minus total; choose pad so that origin % 16 == alignOffset.
            const size_t originOff = static_cast<size_t>(step_) * border + border * sizeof(T);
            const size_t startMod = (16 - (total % 16)) % 16; // start % 16 without pad
            pad = (startMod + originOff - static_cast<size_t>(alignOffset) + 16 * 4) % 16;
        }
        buf_ = new GuardedBuffer(total + pad);
        base_ = buf_->data();
        std::memset(base_, canary_, total + pad);
        total_ = total + pad;
    }
    ~GuardedImage() { delete buf_; }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    int step() const { return step_; }
    int border() const { return b_; }
    // The region's first pixel.
    T* origin() const {
        return reinterpret_cast<T*>(base_ + static_cast<size_t>(step_) * b_ + b_ * sizeof(T));
    }
    // Address of pixel (x, y) of the region; x and y may reach into the border.
    uint8_t* bytesAt(int x, int y) const {
        return reinterpret_cast<uint8_t*>(origin()) + static_cast<ptrdiff_t>(y) * step_ +
               static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof(T));
    }
    // Pixel (x, y) read and written through memcpy: safe at any address.
    T get(int x, int y) const { return loadAt<T>(bytesAt(x, y)); }
    void set(int x, int y, T v) const { storeAt(bytesAt(x, y), v); }
    // A reference to pixel (x, y), for images whose rows keep their elements aligned (element-sized steps
    // and offsets); use get and set elsewhere.
    T& at(int x, int y) const { return *reinterpret_cast<T*>(bytesAt(x, y)); }
    // Sets every pixel of the bordered area (region and border) from f(x, y).
    template <class F> void fill(F f) {
        for (int y = -b_; y < h_ + b_; ++y)
            for (int x = -b_; x < w_ + b_; ++x)
                set(x, y, static_cast<T>(f(x, y)));
    }
    // Sets every pixel of the region from f(), row by row.
    template <class F> void fillRegion(F f) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                set(x, y, static_cast<T>(f()));
    }
    // Restores the canary on every byte outside the region.
    void resetCanary() {
        std::vector<uint8_t> keep = regionBytes();
        std::memset(base_, canary_, total_);
        setRegionBytes(keep);
    }
    // True when every byte outside the region still holds the canary.
    bool canaryIntact() const {
        const uint8_t* lo = reinterpret_cast<const uint8_t*>(origin());
        const size_t rowBytes = static_cast<size_t>(w_) * sizeof(T);
        for (size_t i = 0; i < total_; ++i) {
            const uint8_t* p = base_ + i;
            const ptrdiff_t off = p - lo;
            if (off >= 0 && off / step_ < h_ && static_cast<size_t>(off % step_) < rowBytes) continue;
            if (*p != canary_) return false;
        }
        return true;
    }
    // The region's bytes, row by row (padding excluded).
    std::vector<uint8_t> regionBytes() const {
        std::vector<uint8_t> v;
        for (int y = 0; y < h_; ++y) {
            const uint8_t* r = bytesAt(0, y);
            v.insert(v.end(), r, r + static_cast<size_t>(w_) * sizeof(T));
        }
        return v;
    }
    std::vector<T> pixels() const {
        std::vector<T> v;
        v.reserve(static_cast<size_t>(w_) * h_);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                v.push_back(get(x, y));
        return v;
    }

  private:
    void setRegionBytes(const std::vector<uint8_t>& v) {
        const size_t rb = static_cast<size_t>(w_) * sizeof(T);
        for (int y = 0; y < h_; ++y)
            std::memcpy(bytesAt(0, y), v.data() + y * rb, rb);
    }

    int w_, h_, b_, step_ = 0;
    uint8_t canary_;
    GuardedBuffer* buf_ = nullptr;
    uint8_t* base_ = nullptr;
    size_t total_ = 0;
};

} // namespace vektest
