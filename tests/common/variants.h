// Running one case through every variant entry of a dispatched routine or kernel.
#pragma once

#include <array>
#include <gtest/gtest.h>
#include <string>

#include "core/core.h"
#include "core/dispatch.h"

namespace vektest {

inline const char* const kVariantNames[4] = {"mx", "m7", "u8", "y8"};

// The four entries of a routine in slot order: VEK_VARIANTS(vekiMul_8u_C1RSfs)[v].
#define VEK_VARIANTS(name) (std::array<decltype(&mx_##name), 4>{mx_##name, m7_##name, u8_##name, y8_##name})
// Kernels that exist only in the SIMD builds: slots 1..3, with slot 0 null.
#define VEK_SIMD_VARIANTS(name)                                                                              \
    (std::array<decltype(&m7_##name), 4>{nullptr, m7_##name, u8_##name, y8_##name})

// A suite parameterised by the variant index; GetParam() is the slot, variantName() its code.
class VariantTest : public ::testing::TestWithParam<int> {
  protected:
    int variant() const { return GetParam(); }
    const char* variantName() const { return kVariantNames[GetParam()]; }
};

inline std::string variantParamName(const ::testing::TestParamInfo<int>& info) {
    return kVariantNames[info.param];
}

#define VEK_INSTANTIATE_VARIANTS(suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, ::testing::Range(0, 4), ::vektest::variantParamName)
#define VEK_INSTANTIATE_SIMD_VARIANTS(suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, ::testing::Range(1, 4), ::vektest::variantParamName)

// Routes the exported entries through slot `index` for the scope's lifetime (thread setting restored too).
class ScopedVariant {
  public:
    explicit ScopedVariant(int index) : saved_(vekJumpIndexForMergedLibs) {
        vekGetNumThreads(&threads_);
        static const int codes[4] = {0x00, 0x20, 0x21, 0x23};
        vekStaticInitCpu(codes[index]);
        vekSetNumThreads(threads_);
    }
    ~ScopedVariant() {
        vekJumpIndexForMergedLibs = saved_;
        vekSetNumThreads(threads_);
    }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

  private:
    int saved_;
    int threads_ = 1;
};

// Sets the thread setting for the scope's lifetime.
class ScopedThreads {
  public:
    explicit ScopedThreads(int n) {
        vekGetNumThreads(&saved_);
        vekSetNumThreads(n);
    }
    ~ScopedThreads() { vekSetNumThreads(saved_); }
    ScopedThreads(const ScopedThreads&) = delete;
    ScopedThreads& operator=(const ScopedThreads&) = delete;

  private:
    int saved_ = 1;
};

} // namespace vektest
