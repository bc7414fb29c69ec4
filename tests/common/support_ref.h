// Plain models of the support primitives and the buffers their tests use.
#pragma once

#include "common/guarded.h"
#include "common/random.h"

#include "vek.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vektest {

// An image size from its width and height.
constexpr VekImageSize sz(int w, int h) {
    return VekImageSize{w, h};
}

// `size` bytes at a chosen offset from a 16-byte boundary, with canary bytes on both sides: a write outside
// shows as a changed canary. The slack lies inside the allocation, so reads past the bytes go unnoticed;
// EndGuarded catches those.
class Canaried {
  public:
    Canaried(size_t size, int align, uint8_t canary = 0x5A, size_t slack = 32)
        : size_(size), canary_(canary) {
        raw_.assign(size + 2 * slack + 32, canary);
        const uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data()) + slack;
        const uintptr_t want = (base + 15) / 16 * 16 + static_cast<uintptr_t>(align);
        data_ = raw_.data() + (want - reinterpret_cast<uintptr_t>(raw_.data()));
    }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    // True when every byte outside [data, data + size) still holds the canary.
    bool intact() const {
        const size_t lo = static_cast<size_t>(data_ - raw_.data());
        for (size_t i = 0; i < raw_.size(); ++i)
            if ((i < lo || i >= lo + size_) && raw_[i] != canary_) return false;
        return true;
    }

  private:
    std::vector<uint8_t> raw_;
    uint8_t* data_ = nullptr;
    size_t size_;
    uint8_t canary_;
};

// A copy of `n` bytes whose last byte sits right before an inaccessible page: a read past it crashes.
class EndGuarded {
  public:
    EndGuarded(const void* bytes, size_t n) : buf_(n) { std::memcpy(buf_.data(), bytes, n); }
    uint8_t* data() const { return buf_.data(); }

  private:
    GuardedBuffer buf_;
};

inline std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    Rng rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng.next() >> 16);
    return v;
}

// Replicated border: destination (x, y) takes source (clamp(x - l), clamp(y - t)).
template <class T>
void refReplicateBorder(const T* src, int srcStep, int w, int h, T* dst, int dstStep, int W, int H, int t,
                        int l) {
    for (int y = 0; y < H; ++y) {
        int sy = y - t < 0 ? 0 : (y - t > h - 1 ? h - 1 : y - t);
        const uint8_t* srow = reinterpret_cast<const uint8_t*>(src) + static_cast<ptrdiff_t>(sy) * srcStep;
        uint8_t* drow = reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < W; ++x) {
            int sx = x - l < 0 ? 0 : (x - l > w - 1 ? w - 1 : x - l);
            std::memcpy(drow + x * sizeof(T), srow + sx * sizeof(T), sizeof(T));
        }
    }
}

// A cpuid source that answers leaf 0 with a vendor and leaf 2 with given registers.
struct FakeCpu {
    static inline char vendor[13] = "GenuineQuarn";
    static inline uint32_t leaf2[4] = {1, 0, 0, 0};
    static void cpuid(uint32_t r[4], int leaf, int) {
        r[0] = r[1] = r[2] = r[3] = 0;
        if (leaf == 0) {
            r[0] = 2;
            std::memcpy(&r[1], vendor, 4);
            std::memcpy(&r[3], vendor + 4, 4);
            std::memcpy(&r[2], vendor + 8, 4);
        } else if (leaf == 2) {
            std::memcpy(r, leaf2, sizeof leaf2);
        }
    }
    static void set(const char* v, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        std::memcpy(vendor, v, 12);
        leaf2[0] = a, leaf2[1] = b, leaf2[2] = c, leaf2[3] = d;
    }
};

} // namespace vektest
