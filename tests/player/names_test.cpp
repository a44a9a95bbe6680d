// Names as a user types them on a host where case matters: an exact spelling wins, each file of a
// wildcard comes once, and the messages still show every name upper-cased.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_mod.h"
#include "support/testsupport.h"

namespace {

// The titles the player announced, in order.
std::vector<std::string> played(const std::string& out) {
    std::vector<std::string> titles;
    for (size_t at = 0; (at = out.find("Playing ", at)) != std::string::npos; at += 8)
        titles.push_back(out.substr(at + 8, out.find(" (", at) - at - 8));
    return titles;
}

TEST(Names, SpellingsThatDifferOnlyInCaseAreDifferentFiles) {
    klvtest::TempDir dir;
    dir.write("a.mod", plytest::tinyMod("lower", 1));
    dir.write("A.MOD", plytest::tinyMod("upper", 1));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> titles;
    } cases[] = {
        {{"a.mod", "A.MOD"}, {"lower", "upper"}},
        {{"A.MOD", "a.mod"}, {"upper", "lower"}},
        {{"*.mod"}, {"upper", "lower"}}, // tied when upper-cased: by the bytes of their own spelling
        {{"A"}, {"upper"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-l");
        klvtest::RunResult r =
            klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(), {"KLV_OUTPUT=null"});
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(played(r.out), c.titles) << r.out;
        EXPECT_EQ(r.out.find("Loading a.mod"), std::string::npos) << "names are shown upper-cased";
    }

    // The converter names each ZTR after its source's own spelling, and never replaces the other.
    for (const char* source : {"a.mod", "A.MOD"})
        ASSERT_EQ(klvtest::run(klvtest::binaryPath("modconv"), {source}, dir.path()).status, 0);
    EXPECT_EQ(klvtest::listFolder(dir.path()),
              (std::vector<std::string>{"A.MOD", "A.ZTR", "a.ZTR", "a.mod"}));
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"a.ZTR", "A.ZTR", "-l"}, dir.path(),
                                        {"KLV_OUTPUT=null"});
    EXPECT_EQ(played(r.out), (std::vector<std::string>{"lower", "upper"})) << r.out;
}

// Another spelling is only the fallback, and the ZTR is then named as the source is spelled.
TEST(Names, OtherSpellingIsTheFallback) {
    klvtest::TempDir dir;
    dir.write("Song.Mod", plytest::tinyMod("song", 1));
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), {"SONG.MOD", "-l"}, dir.path(), {"KLV_OUTPUT=null"});
    EXPECT_EQ(played(r.out), (std::vector<std::string>{"song"})) << r.out;
    ASSERT_EQ(klvtest::run(klvtest::binaryPath("modconv"), {"song.mod"}, dir.path()).status, 0);
    EXPECT_EQ(klvtest::listFolder(dir.path()), (std::vector<std::string>{"Song.Mod", "Song.ZTR"}));
}

} // namespace
