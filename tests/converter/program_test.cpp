// The modconv program as a user meets it: banner, every message of the failure table with its
// exit status, and where the ZTR file goes.
#include "converter/cvthelp.h"

#include <unistd.h>

#include <filesystem>

namespace klvcvt {
namespace {

namespace fs = std::filesystem;

const std::string BANNER = "Module converter version 1.02\n"
                           "Written by the KLV developers; free to copy and share.\n\n";

klvtest::RunResult modconv(const std::vector<std::string>& args, const std::string& dir,
                           const std::vector<std::string>& env = {}) {
    return klvtest::run(klvtest::binaryPath("modconv"), args, dir, env);
}

std::string loading(const std::string& name) {
    return "Loading " + name + " . . .\n";
}
const std::string CONVERTING = "Converting to ZTR . . .";
const std::string SUCCESS = "\nFile conversion successful\n";
const std::string UNABLE = "\nUnable to create ZTR file\n";

// Ends inside the first sample, after the header and the 3 patterns.
Bytes cutShort(Bytes b) {
    b.resize(1084 + 3 * 1024 + 10);
    return b;
}

Bytes flt8() {
    klvfix::ModFile f = showcaseMod();
    f.signature = "FLT8";
    f.patterns.assign(1, klvfix::ModPattern(8));
    return f.bytes();
}

Bytes ztrFile() {
    klvfix::ZtrFile z;
    z.title = "already converted";
    z.orders = {{1, 1, 1, 1}};
    z.instruments.resize(1);
    z.trackMap = {1};
    z.tracks = {klvfix::ztrTrack({{0, 60, 64}})};
    return z.bytes();
}

TEST(Modconv, WithoutArgumentNamesItsUsage) {
    klvtest::TempDir dir;
    auto r = modconv({}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + klvtest::binaryPath("modconv") + " <modulename>\n");
}

TEST(Modconv, FailureMessagesAndExitStatus) {
    const struct {
        const char* name;
        Bytes source; // empty: no file at all
        std::vector<std::string> env;
        std::string after; // what follows the banner
    } cases[] = {
        {"missing file", {}, {}, "Couldn't open file SONG.MOD\n"},
        {"no memory for the record", showcaseMod().bytes(), {"KLV_MEMORY=0"}, "Out of memory\n"},
        {"no memory for the module",
         showcaseMod().bytes(),
         {"KLV_MEMORY=2"},
         loading("SONG.MOD") + "Error in module file or out of memory\n"},
        {"file cut short",
         cutShort(showcaseMod().bytes()),
         {},
         loading("SONG.MOD") + "Error in module file or out of memory\n"},
        {"8-channel MOD", flt8(), {}, "Invalid module type\nUse only STM or MOD formats\n"},
        {"ZTR file", ztrFile(), {}, "Invalid module type\nUse only STM or MOD formats\n"},
        {"text file", Bytes{'h', 'i', '\n'}, {}, "Invalid module type\nUse only STM or MOD formats\n"},
    };
    for (const auto& c : cases) {
        klvtest::TempDir dir;
        if (!c.source.empty()) dir.write("SONG.MOD", c.source);
        auto r = modconv({"SONG.MOD"}, dir.path(), c.env);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, BANNER + c.after) << c.name;
        EXPECT_FALSE(fs::exists(dir.file("SONG.ZTR"))) << c.name;
    }
}

TEST(Modconv, ConvertsModAndStmBesideTheSource) {
    const struct {
        const char* sub;
        const char* name;
        Bytes source;
        const char* output;
    } cases[] = {
        {"mods", "SONG.MOD", showcaseMod().bytes(), "SONG.ZTR"},
        {"mods", "SONG", showcaseMod().bytes(), "SONG.ZTR"},
        {"old.mods", "tune.stm", showcaseStm().bytes(), "tune.ZTR"},
    };
    for (const auto& c : cases) {
        klvtest::TempDir dir;
        fs::create_directory(dir.file(c.sub));
        dir.write(std::string(c.sub) + "/" + c.name, c.source);
        const std::string arg = std::string(c.sub) + "/" + c.name;
        auto r = modconv({arg, "ignored"}, dir.path());
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, BANNER + loading(arg) + CONVERTING + SUCCESS) << c.name;
        const std::string out = dir.file(std::string(c.sub) + "/" + c.output);
        ASSERT_TRUE(fs::exists(out)) << c.name;
        EXPECT_EQ(fs::directory_iterator(dir.file(c.sub)) == fs::directory_iterator(), false);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file(c.sub)), fs::directory_iterator()), 2)
            << c.name;

        Owned converted = loadConverterFile(dir.file(arg));
        Owned loaded = loadPlayerFile(out);
        ASSERT_TRUE(converted.m && loaded.m) << c.name;
        expectSameSong(converted.m, loaded.m);
    }
}

TEST(Modconv, NeverReplacesItsOwnSource) {
    klvtest::TempDir dir;
    const Bytes source = showcaseMod().bytes();
    dir.write("song.ztr", source);
    auto r = modconv({"song.ztr"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + loading("song.ztr") + CONVERTING + UNABLE);
    EXPECT_EQ(klvtest::readFile(dir.file("song.ztr")), source);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Modconv, ReadOnlyFolderCannotTakeTheOutput) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which writes into read-only folders";
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = modconv({"SONG.MOD"}, dir.path());
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + loading("SONG.MOD") + CONVERTING + UNABLE);
}

TEST(Modconv, OutputThatCannotBeCreatedLeavesTheOldFile) {
    // A folder in the way of the temporary file fails the create for any user, root included.
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    dir.write("SONG.ZTR", std::string("old"));
    fs::create_directory(dir.file("SONG.ZT$"));
    auto r = modconv({"SONG.MOD"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + loading("SONG.MOD") + CONVERTING + UNABLE);
    EXPECT_EQ(klvtest::readFile(dir.file("SONG.ZTR")), (Bytes{'o', 'l', 'd'}));
}

TEST(Modconv, FullDiskDeletesThePartialFileAndLeavesTheOldOne) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    dir.write("SONG.ZTR", std::string("old"));
    // The temporary file is written through a link to a device that is always full.
    fs::create_symlink("/dev/full", dir.file("SONG.ZT$"));
    auto r = modconv({"SONG.MOD"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + loading("SONG.MOD") + CONVERTING + "Error writing to file SONG.ZTR\n" + UNABLE);
    EXPECT_EQ(klvtest::readFile(dir.file("SONG.ZTR")), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("SONG.ZT$"))));
}

} // namespace
} // namespace klvcvt
