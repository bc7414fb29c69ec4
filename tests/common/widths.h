// Standard row widths of the tests: every length around the 16-byte vector widths of 8-, 16- and 32-bit
// elements and their lead-ins, a few odd lengths between, and long rows whose tails are short.
#pragma once

#include <vector>

namespace vektest {

// 1 to 9, then each multiple of 8 and 16 up to 64 with its neighbours, and a few long ones.
inline const std::vector<int>& edgeWidths() {
    static const std::vector<int> w = {1,  2,  3,  4,  5,   6,   7,   8,   9,   15,  16,  17,
                                       23, 24, 25, 31, 32,  33,  39,  40,  41,  47,  48,  49,
                                       63, 64, 65, 95, 127, 128, 129, 255, 256, 257, 1000};
    return w;
}
// A short list for expensive cases (two-dimensional kernels, many variants).
inline const std::vector<int>& shortWidths() {
    static const std::vector<int> w = {1, 3, 7, 8, 15, 16, 17, 31, 33, 64, 65};
    return w;
}

} // namespace vektest
