// Names as a user types them on a host where case matters: an exact spelling wins, each file of a
// wildcard comes once, and the messages still show every name upper-cased.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

namespace {

// What is wrong with a name is said, whichever way it came.
TEST(Names, FoldersAndLongNamesSaySo) {
    klvtest::TempDir dir;
    std::filesystem::create_directory(dir.file("songs"));
    std::filesystem::create_directory(dir.file("old.mod"));
    dir.write("LIST.TXT", "a.mod " + std::string(5000, 'x') + "\n");
    // A current folder so deep that a short name's full path no longer fits.
    std::string deep = dir.path();
    while (deep.size() < 4060) {
        deep += "/" + std::string(std::min<size_t>(200, 4070 - deep.size()), 'd');
        std::filesystem::create_directory(deep);
    }
    // Its full path is longer than the host takes in one piece: made from the folder.
    int folder = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int file = openat(folder, "a-module-of-a-long-name.mod", O_WRONLY | O_CREAT, 0644);
    close(folder);
    ASSERT_GE(file, 0);
    const std::vector<uint8_t> song = plytest::tinyMod("deep", 1);
    ASSERT_EQ(write(file, song.data(), song.size()), ssize_t(song.size()));
    close(file);
    struct Case {
        std::vector<std::string> args;
        std::string where;
        std::string err;
    } cases[] = {
        {{"songs"}, dir.path(), "klvtsk: songs: it is a folder, not a module\n"},
        {{"old.mod"}, dir.path(), "klvtsk: old.mod: it is a folder, not a module\n"},
        {{"@LIST.TXT"}, dir.path(), "klvtsk: a.mod: no such file\nklvtsk: a module name is too long\n"},
        {{"a-module-of-a-long-name.mod"}, deep, "klvtsk: a module name is too long\n"},
        {{"a-module-of-a-long-name"}, deep, "klvtsk: a module name is too long\n"},
        {{"*.mod"}, deep, "klvtsk: a module name is too long\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        klvtest::RunResult r =
            klvtest::run(klvtest::binaryPath("klvtsk"), c.args, c.where, {"KLV_OUTPUT=null"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find("Syntax :    KLV [options]"), std::string::npos) << r.out;
    }
}

} // namespace
