// The benchmark binary's main: Google Benchmark's, or with VEK_BENCH_VARIANTS (say "y8,a2") every selected
// benchmark once per named variant in one process, the variants in turn benchmark by benchmark, the variant
// appended to each name ("…/v:a2"). VEK_BENCH_PASSES repeats the whole round.
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "core/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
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

// The names of the benchmarks the command line selects, from a listing run of this binary.
std::vector<std::string> selectedNames(int argc, char** argv) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    // The listing run must not list in turn.
    std::string cmd = std::string("VEK_BENCH_VARIANTS= '") + self + "' --benchmark_list_tests=true";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) cmd += std::string(" '") + argv[i] + "'";
    std::vector<std::string> names;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string n(line);
        while (!n.empty() && (n.back() == '\n' || n.back() == '\r'))
            n.pop_back();
        if (!n.empty()) names.push_back(n);
    }
    pclose(f);
    return names;
}

// A filter that selects exactly `name`.
std::string exactly(const std::string& name) {
    std::string out = "^";
    for (char c : name) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out + "$";
}

} // namespace

int main(int argc, char** argv) {
    const char* list = std::getenv("VEK_BENCH_VARIANTS");
    std::vector<std::string> names;
    if (list && *list) names = selectedNames(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
    // Benchmark by benchmark, the variants one after the other, so that they meet the same load.
    for (int p = 0; p < passes; ++p)
        for (const std::string& name : names)
            for (int slot : slots) {
                vekJumpIndexForMergedLibs = slot;
                reporter.setVariant(kCodes[slot]);
                benchmark::RunSpecifiedBenchmarks(&reporter, exactly(name));
            }
    vekJumpIndexForMergedLibs = loaded;
    benchmark::Shutdown();
    return 0;
}
