// The median's internal row and column functions (their own argument tests and mask codes) and the
// exchange sort of the 32f median, in every variant.
#include "common/variants.h"

#include "pimedian/median.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace vektest;

namespace {

class MedianInternal : public VariantTest {};

// The row functions take codes 31 and 51, the column functions 13 and 15; the tests run in the order
// pointers, sizes, steps, code, and a failing call writes nothing.
TEST_P(MedianInternal, RowAndColumnFunctionTests) {
    const int v = variant();
    const auto horiz = VEK_VARIANTS(vekiFilterMedianHoriz_16u_C1R)[v];
    const auto vert = VEK_VARIANTS(vekiFilterMedianVert_8u_C1R)[v];
    alignas(16) Vek16u src16[64] = {}, dst16[8];
    alignas(16) Vek8u src8[128] = {}, dst8[8];
    struct Case {
        bool null;
        VekImageSize roi;
        int step, hcode, vcode;
        VekStatus want;
    };
    const Case cases[] = {
        {true, {0, 0}, 0, 0, 0, vekStsNullPtrErr},      {false, {0, 1}, -1, 13, 31, vekStsSizeErr},
        {false, {2, 1}, 0, 13, 31, vekStsStepErr},      {false, {2, 1}, 16, 13, 31, vekStsMaskSizeErr},
        {false, {2, 1}, 16, 33, 55, vekStsMaskSizeErr}, {false, {2, 1}, 16, 31, 13, vekStsNoErr},
        {false, {2, 1}, 16, 51, 15, vekStsNoErr},
    };
    for (const Case& c : cases) {
        std::memset(dst16, 0x5A, sizeof dst16);
        std::memset(dst8, 0x5A, sizeof dst8);
        EXPECT_EQ(horiz(c.null ? nullptr : src16 + 16, c.step, dst16, c.step, c.roi, c.hcode), c.want);
        EXPECT_EQ(vert(c.null ? nullptr : src8 + 48, c.step, dst8, c.step, c.roi, c.vcode), c.want);
        if (c.want != vekStsNoErr) {
            EXPECT_EQ(dst16[0], 0x5A5A);
            EXPECT_EQ(dst8[0], 0x5A);
        } else {
            EXPECT_EQ(dst16[0], 0);
            EXPECT_EQ(dst8[0], 0);
        }
    }
}

// NaN never moves; the other values end ascending in the positions that hold no NaN.
TEST_P(MedianInternal, ExchangeSortLeavesNaNInPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a = {5, nan, 3, -0.0f, nan, 1, 4, 0.0f, 2};
    VEK_VARIANTS(ownSort_32f)[variant()](a.data(), static_cast<int>(a.size()));
    const float want[] = {-0.0f, nan, 0.0f, 1, nan, 2, 3, 4, 5};
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(a[i])) << i;
        else
            EXPECT_EQ(std::signbit(a[i]) ? -a[i] - 1 : a[i], std::signbit(want[i]) ? -want[i] - 1 : want[i])
                << i;
    }
    float one = 7;
    VEK_VARIANTS(ownSort_32f)[variant()](&one, 1);
    VEK_VARIANTS(ownSort_32f)[variant()](&one, 0);
    EXPECT_EQ(one, 7);
}

VEK_INSTANTIATE_VARIANTS(MedianInternal);

} // namespace
