// Running one case through every variant entry of a dispatched routine or kernel.
#pragma once

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/dispatch.h"

namespace vektest {

// The variants in slot order; a2 runs only where the processor has AVX2 and the OS saves the YMM state.
constexpr int kVariants = 5;
inline const char* const kVariantNames[kVariants] = {"mx", "m7", "u8", "y8", "a2"};

// Whether this processor runs slot v: every level requires the ones below it, so the slots up to the one
// the start-up would choose.
inline bool variantRuns(int v) {
    uint64_t mask = 0;
    return ownGetMaskFeatures(&mask) && v <= ownSelectVariant(mask);
}
// The slots from `first` up that this processor runs.
inline std::vector<int> runnableVariants(int first = 0) {
    std::vector<int> out;
    for (int v = first; v < kVariants; ++v)
        if (variantRuns(v)) out.push_back(v);
    return out;
}

// Lists of kernels written out by hand name the n highest variants (u8, y8, a2 for n = 3): the indices of
// such a list that this processor runs, and the runnable entries themselves.
inline std::vector<int> runnableTail(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        if (variantRuns(kVariants - n + i)) out.push_back(i);
    return out;
}
template <class F, size_t N> std::vector<F> runnable(const std::array<F, N>& fns) {
    std::vector<F> out;
    for (int i : runnableTail(static_cast<int>(N)))
        out.push_back(fns[static_cast<size_t>(i)]);
    return out;
}

// The five entries of a routine in slot order: VEK_VARIANTS(vekiMul_8u_C1RSfs)[v].
#define VEK_VARIANTS(name)                                                                                   \
    (std::array<decltype(&mx_##name), ::vektest::kVariants>{mx_##name, m7_##name, u8_##name, y8_##name,      \
                                                            a2_##name})
// Kernels that exist only in the SIMD builds: slots 1..4, with slot 0 null.
#define VEK_SIMD_VARIANTS(name)                                                                              \
    (std::array<decltype(&m7_##name), ::vektest::kVariants>{nullptr, m7_##name, u8_##name, y8_##name,        \
                                                            a2_##name})

// A suite parameterised by the variant index; GetParam() is the slot, variantName() its code. A slot this
// processor does not run is skipped with a message.
class VariantTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!variantRuns(GetParam()))
            GTEST_SKIP() << kVariantNames[GetParam()]
                         << " needs AVX2 and the OS's YMM state, which this processor "
                         << "or system lacks";
    }
    int variant() const { return GetParam(); }
    const char* variantName() const { return kVariantNames[GetParam()]; }
};

inline std::string variantParamName(const ::testing::TestParamInfo<int>& info) {
    return kVariantNames[info.param];
}

#define VEK_INSTANTIATE_VARIANTS(suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, ::testing::Range(0, ::vektest::kVariants),                     \
                             ::vektest::variantParamName)
#define VEK_INSTANTIATE_SIMD_VARIANTS(suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, ::testing::Range(1, ::vektest::kVariants),                     \
                             ::vektest::variantParamName)

// Routes the exported entries through slot `index` for the scope's lifetime (thread setting restored too).
// The first four go through the alternative start-up's processor codes; it has none for a2, whose slot
// is written directly.
class ScopedVariant {
  public:
    explicit ScopedVariant(int index) : saved_(vekJumpIndexForMergedLibs) {
        vekGetNumThreads(&threads_);
        static const int codes[4] = {0x00, 0x20, 0x21, 0x23};
        if (index < 4)
            vekStaticInitCpu(codes[index]);
        else
            vekJumpIndexForMergedLibs = index;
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
