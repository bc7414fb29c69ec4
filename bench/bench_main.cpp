// The benchmark binary's main: Google Benchmark's, or with VEK_BENCH_VARIANTS (say "y8,a2") every
// benchmark once per named variant in one process, the variant appended to each name ("…/v:a2").
// VEK_BENCH_PASSES repeats the round of variants, so that variants alternate on a busy machine.
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "core/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kCodes[] = {"mx", "m7", "u8", "y8", "a2"};

// The slots named in a comma-separated list; -1 for an unknown code or one this processor does not run.
std::vector<int> slotsOf(const char* list) {
    uint64_t mask = 0;
    const int best = ownGetMaskFeatures(&mask) ? ownSelectVariant(mask) : 0;
    std::vector<int> out;
    std::string s(list);
    for (size_t at = 0; at <= s.size();) {
        const size_t end = std::min(s.find(',', at), s.size());
        const std::string code = s.substr(at, end - at);
        int slot = -1;
        for (int i = 0; i < 5; ++i)
            if (code == kCodes[i] && i <= best) slot = i;
        if (!code.empty()) out.push_back(slot);
        at = end + 1;
    }
    return out;
}

// The console report with the variant in every name.
class VariantReporter : public benchmark::ConsoleReporter {
  public:
    VariantReporter() : ConsoleReporter(OO_Tabular) {}
    void setVariant(const char* code) { code_ = code; }
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> named = reports;
        for (Run& r : named)
            r.run_name.function_name += std::string("/v:") + code_;
        ConsoleReporter::ReportRuns(named);
    }

  private:
    const char* code_ = "";
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* list = std::getenv("VEK_BENCH_VARIANTS");
    if (!list || !*list) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    const std::vector<int> slots = slotsOf(list);
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] < 0) {
            std::fprintf(stderr, "VEK_BENCH_VARIANTS=%s: item %zu is no variant this processor runs\n", list,
                         i + 1);
            return 1;
        }
    const char* passesEnv = std::getenv("VEK_BENCH_PASSES");
    const int passes = passesEnv && std::atoi(passesEnv) > 0 ? std::atoi(passesEnv) : 1;
    VariantReporter reporter;
    const int loaded = vekJumpIndexForMergedLibs;
    for (int p = 0; p < passes; ++p)
        for (int slot : slots) {
            vekJumpIndexForMergedLibs = slot;
            reporter.setVariant(kCodes[slot]);
            benchmark::RunSpecifiedBenchmarks(&reporter);
        }
    vekJumpIndexForMergedLibs = loaded;
    benchmark::Shutdown();
    return 0;
}
