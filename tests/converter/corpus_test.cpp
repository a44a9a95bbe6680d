// Every module of the corpus that the converter accepts converts, and its ZTR file loads back
// with the player's loader as the same song.
#include "converter/cvthelp.h"

#include <filesystem>

namespace klvcvt {
namespace {

namespace fs = std::filesystem;

class Corpus : public ConverterTest {};

std::vector<fs::path> corpusModules() {
    std::vector<fs::path> out;
    const std::string dir = klvtest::corpusDir();
    if (dir.empty()) return out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".tsv")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Corpus, EveryAcceptedModuleConvertsAndLoadsBack) {
    auto files = corpusModules();
    if (files.empty()) GTEST_SKIP() << "no corpus of modules found (set KLV_CORPUS)";
    int converted = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        klvtest::TempDir dir;
        fs::copy_file(path, dir.file("SONG.MOD"));
        Owned c = loadConverterFile(dir.file("SONG.MOD"));
        if (!c.m) {
            EXPECT_EQ(c.error, MOD_ERR_INVALID) << "a corpus module the converter detects must load";
            continue;
        }
        ASSERT_EQ(cvtWriteZtr(c.m, dir.file("SONG.MOD").c_str()), 0);
        Owned z = loadPlayerFile(dir.file("SONG.ZTR"));
        ASSERT_TRUE(z.m) << z.error;
        expectSameSong(c.m, z.m);
        ++converted;
    }
    EXPECT_GT(converted, 0);
}

TEST(CorpusPlayback, ConvertedModulesPlayInThePlayer) {
    auto files = corpusModules();
    if (files.empty()) GTEST_SKIP() << "no corpus of modules found (set KLV_CORPUS)";
    if (!fs::exists(klvtest::binaryPath("klvtsk"))) GTEST_SKIP() << "klvtsk is not built";
    int played = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        klvtest::TempDir dir;
        fs::copy_file(path, dir.file("SONG.MOD"));
        auto conv = klvtest::run(klvtest::binaryPath("modconv"), {"SONG.MOD"}, dir.path());
        if (conv.status != 0) continue; // a format the converter does not take
        // Songs that loop by a position jump never end; ESC after five emulated minutes ends those.
        auto r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "SONG.ZTR"}, dir.path(),
                              {"KLV_OUTPUT=null", "KLV_KEYS=300:ESC"}, "", 120);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ++played;
    }
    EXPECT_GT(played, 0);
}

} // namespace
} // namespace klvcvt
