// Plain models of the float-kernel filters: the direct loop's sums, the integer rounding, and the row
// kernels of the integer fast path with their tap passes and summation orders, for any channel count.
#pragma once

#include "common/elem.h"

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace vektest {

// Nearest integer, ties to even, saturated; NaN gives 0.
template <class T> T roundSatRef(float v) {
    if (std::isnan(v)) return 0;
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const double r = std::nearbyint(static_cast<double>(v)); // the default mode: to nearest, ties to even
    if (r <= lo) return std::numeric_limits<T>::min();
    if (r >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// a + b and a * b as the processor forms them where NaNs meet: a NaN operand's payload, quieted, and the
// first operand's when both are NaN. The filters sum with the running sum first and multiply with the
// sample first.
inline float quietRef(float x) {
    return floatOf(bitsOf(x) | 0x00400000u);
}
inline double quietRef(double x) {
    return doubleOf(bitsOf(x) | 0x0008000000000000ull);
}
template <class F> F sumRef(F a, F b) {
    if (std::isnan(a)) return quietRef(a);
    if (std::isnan(b)) return quietRef(b);
    const volatile F r = a + b;
    return r;
}
template <class F> F productRef(F a, F b) {
    if (std::isnan(a)) return quietRef(a);
    if (std::isnan(b)) return quietRef(b);
    const volatile F r = a * b;
    return r;
}

// Sample (x, y) of an image whose rows lie `step` bytes apart, x and y relative to `origin`.
template <class T> T sampleAt(const T* origin, int step, ptrdiff_t x, ptrdiff_t y) {
    const char* row = reinterpret_cast<const char*>(origin) + y * static_cast<ptrdiff_t>(step);
    return loadAt<T>(row + x * static_cast<ptrdiff_t>(sizeof(T)));
}

// The direct loop's float sum of output (x, y): from +0.0, window rows from the top, columns from the left,
// each product and sum rounded to single precision.
template <class T>
float directSum(const T* pSrc, int srcStep, int x, int y, const float* k, int kw, int kh, int ax, int ay) {
    float acc = 0.0f;
    for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j) {
            const float s =
                static_cast<float>(sampleAt(pSrc, srcStep, x - (kw - 1 - ax) + j, y - (kh - 1 - ay) + i));
            acc = sumRef(acc, productRef(s, k[kw * kh - 1 - (i * kw + j)]));
        }
    return acc;
}

template <class T>
std::vector<T> directRef(const T* pSrc, int srcStep, int w, int h, const float* k, int kw, int kh, int ax,
                         int ay) {
    std::vector<T> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float s = directSum(pSrc, srcStep, x, y, k, kw, kh, ax, ay);
            if constexpr (std::is_same<T, float>::value)
                out[static_cast<size_t>(y) * w + x] = s;
            else
                out[static_cast<size_t>(y) * w + x] = roundSatRef<T>(s);
        }
    return out;
}

// Tap passes of a row of kw >= 3 taps: (first tap, tap count).
inline std::vector<std::pair<int, int>> tapPassesRef(int kw) {
    std::vector<std::pair<int, int>> v;
    if (kw == 3 || kw == 5) return {{0, kw}};
    v.push_back({0, 4});
    int r = kw - 4;
    while (r != 0) {
        if (r == 2 || r == 3 || r == 5) {
            v.push_back({kw - r, r});
            break;
        }
        v.push_back({kw - r, 4});
        r -= 4;
    }
    return v;
}

// The fast path's sample value: 16s samples sit in the upper half of a 32-bit integer.
template <class T> float fastSample(T s) {
    if constexpr (std::is_same<T, int16_t>::value) return static_cast<float>(static_cast<int32_t>(s) * 65536);
    return static_cast<float>(s);
}

enum class RowMode { Assign, Add, Add5 };

// One accumulator element under one row kernel. `taps` holds kw vectors of four lanes.
template <class T>
float rowElementRef(const T* src, ptrdiff_t e, ptrdiff_t len, int nch, const float* taps, int kw, float acc,
                    bool assignFirstPass, bool adds, bool isB) {
    const ptrdiff_t groups = len & ~ptrdiff_t{3};
    auto prod = [&](int t, int lane) -> float {
        volatile float p =
            fastSample(loadAt<T>(src + e + static_cast<ptrdiff_t>(nch) * t)) * taps[4 * t + lane];
        return p;
    };
    if (e < groups) {
        const int lane = static_cast<int>(e % 4);
        volatile float a = acc;
        bool first = true;
        for (auto [t0, np] : tapPassesRef(kw)) {
            volatile float s;
            if (first && assignFirstPass) {
                s = prod(t0, lane);
                for (int k = 1; k < np; ++k)
                    s = s + prod(t0 + k, lane);
            } else if (isB && np == 5) {
                s = prod(t0, lane);
                s = s + prod(t0 + 1, lane);
                s = s + prod(t0 + 2, lane);
                s = s + a;
                s = s + prod(t0 + 3, lane);
                s = s + prod(t0 + 4, lane);
            } else {
                s = a;
                for (int k = 0; k < np; ++k)
                    s = s + prod(t0 + k, lane);
            }
            a = s;
            first = false;
        }
        return a;
    }
    const ptrdiff_t rem = len - groups, pos = e - groups;
    const int lane = rem >= 2 && pos < 2 ? static_cast<int>(pos) : 0;
    volatile float s = 0.0f;
    for (int t = 0; t < kw; ++t)
        s = s + prod(t, lane);
    if (adds) s = s + acc;
    return s;
}

template <class T>
void rowARef(const T* src, float* acc, ptrdiff_t len, int nch, const float* taps, int kw, int rowIndex) {
    for (ptrdiff_t e = 0; e < len; ++e)
        acc[e] = rowElementRef(src, e, len, nch, taps, kw, acc[e], rowIndex == 0, rowIndex != 0, false);
}

template <class T>
void rowBRef(const T* src, float* acc0, float* acc1, ptrdiff_t len, int nch, const float* taps0,
             const float* taps1, int kw, int rowIndex) {
    for (ptrdiff_t e = 0; e < len; ++e) {
        acc0[e] = rowElementRef(src, e, len, nch, taps0, kw, acc0[e], false, true, true);
        acc1[e] = rowElementRef(src, e, len, nch, taps1, kw, acc1[e], rowIndex == 1, rowIndex != 1, true);
    }
}

// The integer fast path over one band of h rows: pairs of rows, then an odd last row.
template <class T>
std::vector<T> fastIntRef(const T* pSrc, int srcStep, int w, int h, const float* k, int kw, int kh, int ax,
                          int ay) {
    const int n = kw * kh;
    std::vector<float> taps(4 * static_cast<size_t>(n));
    const float scale = std::is_same<T, int16_t>::value ? 1.52587890625e-05f : 1.0f;
    for (int i = 0; i < n; ++i)
        for (int l = 0; l < 4; ++l)
            taps[4 * i + l] = k[n - 1 - i] * scale;
    std::vector<float> acc0(w), acc1(w);
    std::vector<T> out(static_cast<size_t>(w) * h);
    auto row = [&](int y) { // window row start of source row y (relative to the region's first row)
        return reinterpret_cast<const T*>(reinterpret_cast<const char*>(pSrc) +
                                          (static_cast<ptrdiff_t>(y) - (kh - 1 - ay)) * srcStep) -
               (kw - 1 - ax);
    };
    auto tapRow = [&](int r) { return taps.data() + 4 * static_cast<size_t>(kw) * r; };
    int y = 0;
    for (; y + 2 <= h; y += 2) {
        rowARef(row(y), acc0.data(), w, 1, tapRow(0), kw, 0);
        for (int r = 1; r < kh; ++r)
            rowBRef(row(y + r), acc0.data(), acc1.data(), w, 1, tapRow(r), tapRow(r - 1), kw, r);
        rowARef(row(y + kh), acc1.data(), w, 1, tapRow(kh - 1), kw, kh - 1);
        for (int x = 0; x < w; ++x) {
            out[static_cast<size_t>(y) * w + x] = roundSatRef<T>(acc0[x]);
            out[static_cast<size_t>(y + 1) * w + x] = roundSatRef<T>(acc1[x]);
        }
    }
    if (y < h) {
        for (int r = 0; r < kh; ++r)
            rowARef(row(y + r), acc0.data(), w, 1, tapRow(r), kw, r);
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = roundSatRef<T>(acc0[x]);
    }
    return out;
}

} // namespace vektest
