// The modconv program as a user meets it: banner, every message of the failure table with its
// exit status, and where the ZTR file goes.
#include "converter/cvthelp.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace klvcvt {
namespace {

namespace fs = std::filesystem;

// Runs the built modconv program in a temporary folder and compares its output, its exit status
// and the files it leaves. The expected standard output is joined from the fragments below in the
// order the program prints them: banner, loading line, converting line, outcome. A run that stops
// early therefore expects a shorter chain, which also shows how far it got. Later tests turn to
// the reasons given on standard error, to permissions and links, and to several conversions
// running at once.
const std::string BANNER = "Module converter version 1.02\n"
                           "Written by the KLV developers; free to copy and share.\n\n";

// The program runs with dir as its working folder, so a plain name such as SONG.MOD in args is
// found there. Entries of env have the form NAME=value.
klvtest::RunResult modconv(const std::vector<std::string>& args, const std::string& dir,
                           const std::vector<std::string>& env = {}) {
    return klvtest::run(klvtest::binaryPath("modconv"), args, dir, env);
}

// The name is repeated just as it was given, folder included: mods/SONG.MOD gives "Loading
// mods/SONG.MOD . . .".
std::string loading(const std::string& name) {
    return "Loading " + name + " . . .\n";
}
// Has no line end of its own, which is why SUCCESS and UNABLE begin with one. A write error is
// printed straight after the dots, on the same line.
const std::string CONVERTING = "Converting to ZTR . . .";
const std::string SUCCESS = "\nFile conversion successful\n";
const std::string UNABLE = "\nUnable to create ZTR file\n";

// Ends inside the first sample, after the header and the 3 patterns.
Bytes cutShort(Bytes b) {
    // The header of a 31-instrument MOD takes 1084 bytes, and a pattern 64 rows of 4 channels at 4
    // bytes, or 1024. The file thus ends at 1084 + 3072 + 10 = 4166 bytes, 10 bytes into the
    // sample data.
    b.resize(1084 + 3 * 1024 + 10);
    return b;
}

// The patterns are replaced together with the signature, so that their width agrees with the eight
// channels it announces.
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
    // The usage line names the program by the path it was started with, hence binaryPath in the
    // expected text.
    EXPECT_EQ(r.out, BANNER + klvtest::binaryPath("modconv") + " <modulename>\n");
}

TEST(Modconv, FailureMessagesAndExitStatus) {
    // Each source is stored as SONG.MOD, so a refused format is recognised by its content and not
    // by its name. The texts also fix the order of the steps: the type is judged before the
    // loading line appears, and running out of memory is reported before or after that line,
    // depending on how much there is.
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
    // The three names cover an extension that is replaced, one that is missing and is added, and a
    // dot in the folder's name, which must not be taken for the start of an extension:
    // old.mods/tune.stm gives old.mods/tune.ZTR.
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
        // Two entries are the source and its ZTR, so no temporary file remains.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file(c.sub)), fs::directory_iterator()), 2)
            << c.name;

        // A good exit status does not prove that the song survived, so the source and the ZTR are
        // both loaded here and compared.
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
    // The converting line is expected before the refusal, so the source has been loaded by then
    // and only the creation of the output is turned down.
    EXPECT_EQ(r.out, BANNER + loading("song.ztr") + CONVERTING + UNABLE);
    EXPECT_EQ(klvtest::readFile(dir.file("song.ztr")), source);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Modconv, ReadOnlyFolderCannotTakeTheOutput) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which writes into read-only folders";
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    // The folder can still be entered and its source read, but no entry can be added to it.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = modconv({"SONG.MOD"}, dir.path());
    // Write permission returns before the checks, because the folder cannot be emptied without it.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + loading("SONG.MOD") + CONVERTING + UNABLE);
}

TEST(Modconv, EveryFailureToWriteSaysWhyOnStandardError) {
    struct Case {
        const char* name;
        const char* source;
        bool targetIsFolder;
        uint64_t limitBytes; // the file stops growing here, as on a full disk
        // The first text is what standard output holds after the converting line, the second is
        // all of standard error. A file-size limit makes the system report "File too large", not a
        // lack of space.
        std::string out, err;
    } cases[] = {
        {"the source itself", "song.ztr", false, 0, UNABLE,
         "modconv: cannot create song.ZTR: it would replace the source module itself\n"},
        {"a folder", "SONG.MOD", true, 0, UNABLE, "modconv: cannot create SONG.ZTR: it is a folder\n"},
        {"a full disk", "SONG.MOD", false, 100, "Error writing to file SONG.ZTR\n" + UNABLE,
         "modconv: cannot write SONG.ZTR: File too large\n"},
    };
    for (const Case& c : cases) {
        klvtest::TempDir dir;
        const Bytes source = showcaseMod().bytes();
        dir.write(c.source, source);
        if (c.targetIsFolder) fs::create_directory(dir.file("SONG.ZTR"));
        // Only the full disk case gets an old output here: in the others that name is a folder or
        // would lead back to the source.
        if (!c.targetIsFolder && std::string(c.source) != "song.ztr")
            dir.write("SONG.ZTR", std::string("old"));
        // Taken after the set-up, so that the comparison at the end covers the old output or the
        // folder as well.
        const std::vector<std::string> before = klvtest::listFolder(dir.path());
        // Calls run directly, because the modconv helper has no parameter for the size limit.
        auto r =
            klvtest::run(klvtest::binaryPath("modconv"), {c.source}, dir.path(), {}, "", 60, c.limitBytes);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, BANNER + loading(c.source) + CONVERTING + c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(klvtest::readFile(dir.file(c.source)), source) << c.name;
        if (!c.targetIsFolder && std::string(c.source) != "song.ztr") {
            EXPECT_EQ(klvtest::readFile(dir.file("SONG.ZTR")), (Bytes{'o', 'l', 'd'})) << c.name;
        }
        EXPECT_EQ(klvtest::listFolder(dir.path()), before) << c.name << ": nothing left behind";
    }
}

// Same set-up as ReadOnlyFolderCannotTakeTheOutput, but here the reason on standard error is
// checked.
TEST(Modconv, ReadOnlyFolderSaysSo) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which writes into read-only folders";
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = modconv({"SONG.MOD"}, dir.path());
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "modconv: cannot create SONG.ZTR: Permission denied\n");
}

// The exit status of modconv run as a user who owns neither the folder's files nor root's powers:
// as root the test gives them up in a child, so that a write-protected file means something. None
// when that user cannot reach the program (a build inside a folder only root may enter).
std::optional<int> modconvAsAnotherUser(const std::vector<std::string>& args, const std::string& dir) {
    // A user other than root is already bound by file permissions, so no child process is needed.
    if (geteuid() != 0) return modconv(args, dir).status;
    // Kept apart from the 0 and 1 that the tests expect of modconv itself. The 126 for a failed
    // change of user is handed on as a status and so fails the caller's check.
    constexpr int CANNOT_RUN = 125;
    const std::string program = klvtest::binaryPath("modconv");
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first: once setuid has given up root, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(126);
        // Asked after the change because access judges by the real user and group, which are the
        // new ones by now.
        if (access(program.c_str(), X_OK) != 0) std::_Exit(CANNOT_RUN);
        // The child leaves here and must not return, or it would run the rest of the test a second
        // time.
        std::_Exit(modconv(args, dir).status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_RUN) return std::nullopt;
    // 128 stands for a child that did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// An existing ZTR is treated as the player treats its output: a write-protected one is refused.
TEST(Modconv, WriteProtectedZtrIsRefused) {
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    dir.write("SONG.ZTR", std::string("old"));
    // Anyone may create and rename files in this folder, so the mode of SONG.ZTR is the one
    // obstacle left. A rename over a file needs write permission on the folder, not on the file,
    // so the folder would not prevent a replacement.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir.file("SONG.MOD"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.file("SONG.ZTR"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() != 0) fs::permissions(dir.file("SONG.ZTR"), fs::perms::owner_read);
    const std::optional<int> status = modconvAsAnotherUser({"SONG.MOD"}, dir.path());
    if (!status)
        GTEST_SKIP() << "the user the test runs modconv as cannot reach " << klvtest::binaryPath("modconv");
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(klvtest::readFile(dir.file("SONG.ZTR")), (Bytes{'o', 'l', 'd'}));
}

// One that is replaced keeps its mode, and a link keeps pointing at the file it names.
TEST(Modconv, ExistingZtrKeepsItsModeAndItsLink) {
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    dir.write("SONG.ZTR", std::string("old"));
    // Mode 0640 is one that a new file does not get under the common umask of 022, so finding it
    // again shows that it was carried over.
    fs::permissions(dir.file("SONG.ZTR"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto r = modconv({"SONG.MOD"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::status(dir.file("SONG.ZTR")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Bytes converted = klvtest::readFile(dir.file("SONG.ZTR"));
    EXPECT_EQ(std::string(converted.begin(), converted.begin() + 3), "ZTR");

    fs::create_directory(dir.file("kept"));
    fs::rename(dir.file("SONG.ZTR"), dir.file("kept/real.ztr"));
    // The moved file already holds the converted bytes. Overwriting it with "old" makes sure that
    // the second conversion has something to change.
    dir.write("kept/real.ztr", std::string("old"));
    // A relative link target is resolved from the folder that holds the link, so it leads to
    // kept/real.ztr wherever the test itself runs.
    fs::create_symlink("kept/real.ztr", dir.file("SONG.ZTR"));
    r = modconv({"SONG.MOD"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("SONG.ZTR")));
    EXPECT_EQ(klvtest::readFile(dir.file("kept/real.ztr")), converted);
    EXPECT_EQ(klvtest::listFolder(dir.path()), (std::vector<std::string>{"SONG.MOD", "SONG.ZTR", "kept"}));
}

TEST(Modconv, PlantedLinksAreNeverWrittenThrough) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Links under every name a temporary file could once have had, to a file of someone else's
    // and to a device that is always full.
    klvtest::TempDir dir;
    dir.write("SONG.MOD", showcaseMod().bytes());
    dir.write("victim.txt", std::string("mine"));
    fs::create_symlink("victim.txt", dir.file("SONG.ZT$"));
    // Every write to this device fails for lack of space, so a conversion that wrote through the
    // link could not succeed.
    fs::create_symlink("/dev/full", dir.file("SONG.$$$"));
    auto r = modconv({"SONG.MOD"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, BANNER + loading("SONG.MOD") + CONVERTING + SUCCESS);
    EXPECT_EQ(klvtest::readFile(dir.file("victim.txt")), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_TRUE(fs::is_symlink(dir.file("SONG.ZT$")));
    EXPECT_FALSE(fs::is_symlink(dir.file("SONG.ZTR")));
    EXPECT_EQ(klvtest::readFile(dir.file("SONG.ZTR")).size() > 4, true);
    EXPECT_EQ(klvtest::listFolder(dir.path()),
              (std::vector<std::string>{"SONG.$$$", "SONG.MOD", "SONG.ZT$", "SONG.ZTR", "victim.txt"}));
}

TEST(Modconv, TwoConversionsAtOnceLeaveOneWholeFile) {
    klvtest::TempDir dir;
    // Another title is enough to make the two images differ. The ASSERT_NE below confirms it,
    // since a mixed file could not be told from a whole one if they were equal.
    klvfix::ModFile other = showcaseMod();
    other.title = "the other song";
    dir.write("song.mod", showcaseMod().bytes());
    dir.write("song.nst", other.bytes());
    // What each conversion gives alone.
    ASSERT_EQ(modconv({"song.mod"}, dir.path()).status, 0);
    const Bytes fromMod = klvtest::readFile(dir.file("song.ZTR"));
    ASSERT_EQ(modconv({"song.nst"}, dir.path()).status, 0);
    const Bytes fromNst = klvtest::readFile(dir.file("song.ZTR"));
    ASSERT_NE(fromMod, fromNst);
    // Whether the processes really overlap depends on scheduling, so the race is repeated.
    for (int round = 0; round < 20; ++round) {
        std::vector<pid_t> children;
        // Both sources lead to song.ZTR. Each is converted twice at once, so that runs with the
        // same source compete as well.
        for (const char* source : {"song.mod", "song.nst", "song.mod", "song.nst"}) {
            pid_t pid = fork();
            if (pid == 0) {
                auto r = modconv({source}, dir.path());
                std::_Exit(r.status);
            }
            children.push_back(pid);
        }
        // Waiting starts only after all four are running; a wait inside the loop above would turn
        // them into one conversion after another.
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const Bytes now = klvtest::readFile(dir.file("song.ZTR"));
        // Which process finishes last is open, so either whole image is accepted, but nothing
        // else.
        EXPECT_TRUE(now == fromMod || now == fromNst) << "round " << round << ": a mixed file";
        EXPECT_EQ(klvtest::listFolder(dir.path()),
                  (std::vector<std::string>{"song.ZTR", "song.mod", "song.nst"}));
    }
}

} // namespace
} // namespace klvcvt
