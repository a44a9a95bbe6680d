// Where the ZTR file goes.
#include <gtest/gtest.h>

#include "converter/converter.h"
#include "pc/dos/dos.h"
#include "support/testsupport.h"

// Checks how the output path is derived from the source path: an extension after the last folder
// separator becomes .ZTR, a missing one is added, and a dot inside a folder name stays untouched.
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
