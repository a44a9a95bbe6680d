// Every input a fuzzer once found a fault with, named for that fault, replayed through every
// target's entry: each must now be handled soundly (the sanitizer build shows any out-of-bounds
// access again). The seeds must pass as well, or every fuzzing run starts from a finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzzentry.h"
#include "fuzz/seedfiles.h"

namespace fs = std::filesystem;

namespace {

struct StoredInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Test names and listings show the file's name, not its bytes.
void PrintTo(const StoredInput& input, std::ostream* os) {
    *os << input.name;
}

std::vector<StoredInput> regressionInputs() {
    std::vector<StoredInput> inputs;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(KLV_FUZZ_REGRESSIONS, missing)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name[0] == '.') continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return inputs;
}

std::vector<StoredInput> seedInputs() {
    std::vector<StoredInput> inputs;
    for (auto& [name, bytes] : klvfuzz::seedFiles())
        inputs.push_back({"seed " + name, std::move(bytes)});
    return inputs;
}

std::string testName(const testing::TestParamInfo<StoredInput>& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
    return name;
}

class StoredInputs : public testing::TestWithParam<StoredInput> {};

} // namespace

TEST_P(StoredInputs, EveryTargetHandlesIt) {
    const StoredInput& input = GetParam();
    for (const klvfuzz::FuzzTarget& target : klvfuzz::FUZZ_TARGETS)
        EXPECT_EQ(target.run(input.bytes.data(), input.bytes.size()), "")
            << target.name << " on " << input.name;
}

// A stored input says which fault it showed: its name, and a sentence in the folder's README.
TEST(StoredInputs, EachRegressionIsDescribedInTheReadme) {
    std::ifstream in(fs::path(KLV_FUZZ_REGRESSIONS).parent_path() / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(readme.empty());
    const std::vector<StoredInput> inputs = regressionInputs();
    EXPECT_FALSE(inputs.empty());
    for (const StoredInput& input : inputs)
        EXPECT_NE(readme.find("`" + input.name + "`: "), std::string::npos) << input.name;
}

INSTANTIATE_TEST_SUITE_P(Regressions, StoredInputs, testing::ValuesIn(regressionInputs()), testName);
INSTANTIATE_TEST_SUITE_P(Seeds, StoredInputs, testing::ValuesIn(seedInputs()), testName);
