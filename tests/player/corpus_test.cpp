// Every module of the corpus through the whole player: loadable ones play to their end, the
// others are reported and, with no more input, end the player at the prompt.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// An S3M and an XM file named as the own formats: the library plays them, when it is there.
const std::set<std::string> FOREIGN = {"area1-game2.mod", "stage2.stm"};

bool libraryPresent() {
    return dlopen("libopenmpt.so.0", RTLD_NOW | RTLD_LOCAL) != nullptr;
}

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
        if (FOREIGN.count(name) && !libraryPresent()) {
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
    EXPECT_GE(played, libraryPresent() ? 20 : 18);
}

// The 6- and 8-channel files play for as long as their songs last. A peer player reports 35.6 s,
// 2:15.7 and 2:58.1; this player does not play the tempo command (Fxx from 32), which these songs
// set: at one tempo t throughout, the song takes the peer's time × t / 125.
TEST(PlayCorpus, MultiChannelSongsLastAsLongAsTheirSongs) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    struct Case {
        const char* name;
        double seconds, tolerance;
    };
    const Case cases[] = {
        {"SCANNER.MOD", 35.551 * 144 / 125, 0.5}, // tempo 144 throughout
        {"ICON.MOD", 135.668 * 112 / 125, 1.0},   // tempo 112 from its second row on
        {"starpaws.mod", 178.096, 178.096 * 0.1}, // tempos 97 and 194 by turns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        klvtest::TempDir dir;
        klvtest::RunResult r =
            klvtest::run(klvtest::binaryPath("klvtsk"), {corpus + "/" + c.name, "-l"}, dir.path(),
                         {"KLV_CARD=sb", "KLV_OUTPUT=" + dir.file("out.wav")}, "", 300);
        EXPECT_EQ(0, r.status) << r.out << r.err;
        std::vector<uint8_t> wav = klvtest::readFile(dir.file("out.wav"));
        ASSERT_GT(wav.size(), 44u);
        double seconds = double(wav.size() - 44) / 16129; // mono, 8 bits, the default rate
        EXPECT_NEAR(seconds, c.seconds, c.tolerance);
    }
}

} // namespace
