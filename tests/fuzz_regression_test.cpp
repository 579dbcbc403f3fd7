// Every fuzz target on its seeds and on every input a fuzzer ever found a
// fault with: in the sanitizer build, a fault that comes back shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/fuzz_targets.h"
#include "support/temp_dir.h"

namespace qvx {
namespace {

// The folder name is used twice, below corpus for the seeds and below regressions for the former
// findings, so both trees must spell it alike.
struct Target {
    const char* folder;
    std::function<void(std::span<const uint8_t>)> body;
};

const Target kTargets[] = {
    {"map_reader", fuzz::FuzzMapReader}, {"wad_lookup", fuzz::FuzzWadLookup},
    {"bmp_reader", fuzz::FuzzBmpReader}, {"map_grammar", fuzz::FuzzMapGrammar},
    {"split_read", fuzz::FuzzSplitRead},
};

std::vector<std::filesystem::path> Inputs(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Given an error code, the iterator of a folder that cannot be opened equals the end iterator
    // instead of throwing, so a target without a regressions folder just adds no inputs.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // A directory is listed in no set order; sorting makes every run take the inputs in the same
    // one.
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzInputsTest : public testing::TestWithParam<Target> {};

TEST_P(FuzzInputsTest, SeedsAndFormerFindingsRunClean)
{
    const std::string root = QVXC_FUZZ_DIR;
    const std::vector<std::filesystem::path> seeds = Inputs(root + "/corpus/" + GetParam().folder);
    // Without this check a misspelt folder would give an empty list and the test would pass having
    // run nothing.
    ASSERT_FALSE(seeds.empty()) << "no seeds in fuzz/corpus/" << GetParam().folder;
    std::vector<std::filesystem::path> inputs = seeds;
    for (const auto& found : Inputs(root + "/regressions/" + GetParam().folder)) inputs.push_back(found);
    for (const std::filesystem::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::string bytes = test::ReadFileBytes(input);
        GetParam().body(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputsTest, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                             std::string name = info.param.folder;
                             // Turns "map_reader" into "mapreader". The results must differ
                             // between targets, as GoogleTest refuses two parameters of one name.
                             std::erase(name, '_');
                             return name;
                         });

}  // namespace
}  // namespace qvx
