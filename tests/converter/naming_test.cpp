// Where the ZTR file goes, and the temporary name it is written under.
#include <gtest/gtest.h>

#include "converter/converter.h"
#include "pc/dos/dos.h"
#include "support/testsupport.h"

TEST(ZtrNaming, ExtensionIsReplacedOrAdded) {
    const struct {
        const char* source;
        const char* target;
    } cases[] = {
        {"SONG.MOD", "SONG.ZTR"},
        {"SONG", "SONG.ZTR"},
        {"/music/mods/SONG.MOD", "/music/mods/SONG.ZTR"},
        {"/music/mods/song.stm", "/music/mods/song.ZTR"},
        {"/music/mods/song.ztr", "/music/mods/song.ZTR"},
        {"/music/old.mods/song", "/music/old.mods/song.ZTR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cvtOutputPath(c.source), c.target) << c.source;
}

TEST(ZtrNaming, TemporaryNameNeverResolvesToTheSource) {
    klvtest::TempDir dir;
    dir.write("song.zt$", std::string("a module under an odd name"));
    const std::string source = dir.file("song.zt$");
    const std::string target = cvtOutputPath(source.c_str());
    const std::string temporary = cvtTemporaryPath(target, source.c_str());
    EXPECT_NE(dosResolve(temporary.c_str()), dosResolve(source.c_str()));
    EXPECT_NE(dosResolve(temporary.c_str()), dosResolve(target.c_str()));

    const std::string other = dir.file("song.mod");
    EXPECT_EQ(cvtTemporaryPath(cvtOutputPath(other.c_str()), other.c_str()), dir.file("song.ZT$"));
}
