// Every module of the corpus through the whole player: loadable ones play to their end, the
// others are reported and, with no more input, end the player at the prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const std::set<std::string> NOT_LOADABLE = {"SCANNER.MOD", "starpaws.mod", "ICON.MOD", "area1-game2.mod",
                                            "stage2.stm"};

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(PlayCorpus, EveryModulePlaysToItsEndOrIsRefused) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    int played = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension != ".mod" && extension != ".stm") continue;
        SCOPED_TRACE(name);
        klvtest::TempDir dir;
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {entry.path().string(), "-l"},
                                            dir.path(), {"KLV_OUTPUT=null"}, "", 300);
        if (NOT_LOADABLE.count(name)) {
            EXPECT_EQ(1, r.status) << r.err;
            EXPECT_TRUE(endsWith(
                r.out, " is not a valid module file\nPress <ENTER> to continue, <ESC> to quit\n\n\n"))
                << r.out;
        } else {
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_TRUE(endsWith(r.out, "\nHappy listening!\n")) << r.out;
            EXPECT_NE(std::string::npos, r.out.find("\nPlaying ")) << r.out;
            ++played;
        }
    }
    EXPECT_GE(played, 15);
}

} // namespace
