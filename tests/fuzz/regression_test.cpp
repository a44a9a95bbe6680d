// Every input the fuzzers have found a fault with, replayed through every target's entry: each
// must now be handled soundly (the sanitizer build also shows any out-of-bounds access again).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzzentry.h"
#include "fuzz/seedfiles.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> regressionFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(KLV_FUZZ_REGRESSIONS))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const std::string& name, const std::vector<uint8_t>& bytes) {
    for (const klvfuzz::FuzzTarget& target : klvfuzz::FUZZ_TARGETS)
        EXPECT_EQ(target.run(bytes.data(), bytes.size()), "") << target.name << " on " << name;
}

} // namespace

TEST(FuzzRegressions, EveryStoredInputIsHandledByEveryTarget) {
    std::vector<fs::path> files = regressionFiles();
    if (files.empty()) GTEST_SKIP() << "no regression inputs in " << KLV_FUZZ_REGRESSIONS;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        replay(file.filename().string(), bytes);
    }
}

// The seeds themselves must pass, or every fuzzing run starts from a finding.
TEST(FuzzRegressions, EverySeedIsHandledByEveryTarget) {
    for (const auto& [name, bytes] : klvfuzz::seedFiles())
        replay(name, bytes);
}
