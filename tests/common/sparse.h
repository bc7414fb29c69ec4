// Images whose rows lie gigabytes apart: the address space is reserved inaccessible and only the pages of
// each row's pixels are mapped, so an offset formed in 32 bits lands on an inaccessible page.
#pragma once

#include "common/elem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace vektest {

// `height` rows of `width` pixels of T, `step` bytes apart (any positive step; the image may span far more
// than 2^31 bytes). Columns from `firstColumn` on are mapped (a region far right in a wide image needs
// only its own columns); every other byte of the span, and a page before and after it, is inaccessible.
template <class T> class SparseImage {
  public:
    SparseImage(int width, int height, int64_t step, int firstColumn = 0)
        : w_(width), h_(height), step_(step), x0_(firstColumn) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t span = static_cast<size_t>(step) * static_cast<size_t>(height - 1) + rowBytes();
        mapBytes_ = (span + page_ - 1) / page_ * page_ + 2 * page_;
        void* m = mmap(nullptr, mapBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
        map_ = static_cast<uint8_t*>(m);
        base_ = map_ + page_;
        for (int y = 0; y < height; ++y) {
            const size_t lo = static_cast<size_t>(y) * static_cast<size_t>(step) + columnBytes(firstColumn);
            const size_t hi = static_cast<size_t>(y) * static_cast<size_t>(step) + rowBytes();
            const size_t p0 = lo / page_ * page_, p1 = (hi + page_ - 1) / page_ * page_;
            if (mprotect(base_ + p0, p1 - p0, PROT_READ | PROT_WRITE) != 0)
                throw std::runtime_error("mprotect failed");
        }
    }
    ~SparseImage() { munmap(map_, mapBytes_); }
    SparseImage(const SparseImage&) = delete;
    SparseImage& operator=(const SparseImage&) = delete;

    T* origin() const { return reinterpret_cast<T*>(base_); }
    int64_t step() const { return step_; }
    uint8_t* bytesAt(int x, int y) const {
        return base_ + static_cast<ptrdiff_t>(y) * step_ + static_cast<ptrdiff_t>(x) * sizeof(T);
    }
    T get(int x, int y) const { return loadAt<T>(bytesAt(x, y)); }
    void set(int x, int y, T v) const { storeAt(bytesAt(x, y), v); }
    // Sets every mapped pixel from f(x, y).
    template <class F> void fill(F f) const {
        for (int y = 0; y < h_; ++y)
            for (int x = x0_; x < w_; ++x)
                set(x, y, static_cast<T>(f(x, y)));
    }

  private:
    size_t columnBytes(int x) const { return static_cast<size_t>(x) * sizeof(T); }
    size_t rowBytes() const { return columnBytes(w_); }

    int w_, h_;
    int64_t step_;
    int x0_;
    size_t page_ = 0, mapBytes_ = 0;
    uint8_t* map_ = nullptr;
    uint8_t* base_ = nullptr;
};

} // namespace vektest
