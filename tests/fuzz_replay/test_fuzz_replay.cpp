// Every seed and every kept finding of each fuzz target, replayed through
// the same check the fuzzer runs: a finding that comes back fails here, and
// the seeds keep the checks themselves exercised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

namespace zark_fuzz {
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
}  // namespace zark_fuzz

namespace {

class FuzzReplay : public ::testing::TestWithParam<zark_fuzz::Target> {};

TEST_P(FuzzReplay, SeedsAndFindingsPass) {
    const zark_fuzz::Target& t = GetParam();
    const fs::path root = fs::path(ZARK_SOURCE_DIR) / "fuzz";
    std::vector<fs::path> seeds = inputs_in(root / "corpus" / t.name);
    std::vector<fs::path> findings = inputs_in(root / "regressions" / t.name);
    ASSERT_FALSE(seeds.empty()) << "no seed inputs for " << t.name;
    for (const std::vector<fs::path>* set : {&seeds, &findings}) {
        for (const fs::path& p : *set) {
            // A broken invariant aborts; the name shows which input it was.
            std::fprintf(stderr, "replay %s\n", p.string().c_str());
            std::string bytes = contents(p);
            t.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
}

std::string target_name(const ::testing::TestParamInfo<zark_fuzz::Target>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(zark_fuzz::targets), target_name);

}  // namespace
