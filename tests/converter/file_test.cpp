// The ZTR file on disk: beside its source, never over it, and never half-written. Failures are
// injected at the writer's file sink (a disk that fills at a given byte, a close that fails).
#include "converter/cvthelp.h"

#include <csignal>
#include <cstring>
#include <filesystem>

#include "pc/base.h"
#include "pc/dos/dos.h"

namespace klvcvt {
namespace {

namespace fs = std::filesystem;

// Checks what cvtWriteZtr leaves in a folder, both when it succeeds and for the kinds of failure
// provoked here. The fixture gives each test a new folder holding song.mod; a test loads a module
// from it, converts it, and then compares the exact folder listing, the bytes of the ZTR and the
// messages. The expected bytes come from cvtWriteZtrTo, which writes the same module into memory.
// Console text is read from console_, while standard error is captured around the call itself.
class ZtrFile : public ConverterTest {
  protected:
    // This override replaces the base set-up, and gtest calls only the override, so the base must
    // be called by hand.
    void SetUp() override {
        ConverterTest::SetUp();
        source_ = showcaseMod().bytes();
        dir_.write("song.mod", source_);
    }
    // Directory order is unspecified, hence the sort. It goes by byte value: capitals come before
    // small letters, so song.ZTR precedes song.mod. Since the whole folder is listed, dot files
    // included, a temporary file left behind makes the comparison fail.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    klvtest::TempDir dir_;
    Bytes source_;
};

TEST_F(ZtrFile, WritesTheImageBesideTheSource) {
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    ASSERT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), 0);
    Bytes want;
    ASSERT_EQ(cvtWriteZtrTo(c.m, want), 0);
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")), want);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.ZTR", "song.mod"}));
    EXPECT_EQ(console_, "");
}

// Names that differ only in case are different files on this host: the ZTR is named after the
// source's own spelling, and another spelling of that name is left alone.
TEST_F(ZtrFile, NeverReplacesAFileWhoseNameDiffersOnlyInCase) {
    dir_.write("SONG.ztr", std::string("an older conversion"));
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    // The path passed is SONG.MOD although the folder holds song.mod. The expected output is still
    // song.ZTR, so the spelling comes from the folder's entry and not from the argument.
    ASSERT_EQ(cvtWriteZtr(c.m, dir_.file("SONG.MOD").c_str()), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"SONG.ztr", "song.ZTR", "song.mod"}));
    // The - 1 drops the literal's terminating zero, which std::end takes in but the std::string
    // written above does not hold.
    EXPECT_EQ(klvtest::readFile(dir_.file("SONG.ztr")),
              Bytes(std::begin("an older conversion"), std::end("an older conversion") - 1));
    Owned z = loadPlayerFile(dir_.file("song.ZTR"));
    ASSERT_TRUE(z.m) << z.error;
    expectSameSong(c.m, z.m);
}

TEST_F(ZtrFile, RefusesToWriteOverItsOwnSource) {
    // A MOD named song.ztr: its output name song.ZTR resolves to the source itself.
    dir_.write("song.ztr", source_);
    Owned c = loadConverterFile(dir_.file("song.ztr"));
    ASSERT_TRUE(c.m);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.ztr").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "modconv: cannot create " + dir_.file("song.ZTR") +
                                                          ": it would replace the source module itself\n");
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ztr")), source_);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.mod", "song.ztr"}));
    EXPECT_EQ(console_, "");
}

TEST_F(ZtrFile, FailedWriteAnywhereDeletesThePartialFileAndKeepsTheOldOne) {
    dir_.write("song.ZTR", std::string("the previous conversion"));
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    Bytes whole;
    ASSERT_EQ(cvtWriteZtrTo(c.m, whole), 0);
    const int64_t size = int64_t(whole.size());
    // Each fault is a number of bytes the sink accepts before it fails, then whether the close
    // fails. With 0 not even the first byte fits, with size - 1 all but the last do, and -1 sets
    // no byte limit, so the last case fails at the close alone.
    const struct {
        const char* where;
        CvtTestFaults faults;
    } cases[] = {
        {"signature", {0, false}},     {"header", {10, false}},
        {"middle", {size / 2, false}}, {"last sample byte", {size - 1, false}},
        {"final close", {-1, true}},
    };
    for (const auto& k : cases) {
        // Emptied for each case, because the check below expects exactly one message.
        console_.clear();
        cvtSetFaultsForTest(k.faults);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1) << k.where;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(console_, "Error writing to file " + dir_.file("song.ZTR") + "\n") << k.where;
        // A search with rfind from position 0 can match only at the start, so this is a prefix
        // test; the reason after the colon is not compared.
        EXPECT_EQ(err.rfind("modconv: cannot write " + dir_.file("song.ZTR") + ": ", 0), 0u) << err;
        EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")),
                  Bytes(std::begin("the previous conversion"), std::end("the previous conversion") - 1))
            << k.where;
        EXPECT_EQ(names(), (std::vector<std::string>{"song.ZTR", "song.mod"})) << k.where;
    }
    // The other side of the size - 1 case above: one byte more and the write succeeds. It also
    // shows that the same loaded module still converts after five failures.
    cvtSetFaultsForTest({size, false}); // exactly enough room
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), 0);
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")), whole);
}

TEST_F(ZtrFile, OutputThatCannotBeCreatedFailsWithoutAMessageOfItsOwn) {
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    fs::create_directory(dir_.file("song.ZTR"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "modconv: cannot create " + dir_.file("song.ZTR") + ": it is a folder\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"song.ZTR", "song.mod"}));
    // Unlike a write that fails halfway, which also reports on the console, an output that cannot
    // be created is explained on standard error alone.
    EXPECT_EQ(console_, "");
}

TEST_F(ZtrFile, TemporaryFileIsFreshEveryTimeAndNeverAPlantedName) {
    // Names a fixed temporary name could have had, planted by someone else: a file, a folder and a
    // link to a file of theirs. None of them is written, followed or removed.
    dir_.write("victim.txt", std::string("someone else's"));
    dir_.write("song.ZT$", std::string("planted"));
    fs::create_directory(dir_.file("song.$$$"));
    fs::create_symlink("victim.txt", dir_.file(".song.ZTR.tmp"));
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    Bytes want;
    ASSERT_EQ(cvtWriteZtrTo(c.m, want), 0);
    std::vector<std::string> temporaries;
    // Several runs are needed to compare the names, and from the second on the output already
    // exists and is replaced.
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), 0);
        temporaries.push_back(cvtLastTemporaryPath());
        // Lying in the output's own folder puts the temporary file on the same file system, which
        // a rename into place requires.
        EXPECT_EQ(fs::path(temporaries.back()).parent_path(), fs::path(dir_.path()));
        EXPECT_EQ(fs::path(temporaries.back()).filename().string()[0], '.') << "hidden from a wildcard";
    }
    EXPECT_NE(temporaries[0], temporaries[1]);
    EXPECT_NE(temporaries[1], temporaries[2]);
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")), want);
    EXPECT_EQ(klvtest::readFile(dir_.file("victim.txt")),
              Bytes({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e', '\'', 's'}));
    EXPECT_EQ(klvtest::readFile(dir_.file("song.ZT$")), Bytes({'p', 'l', 'a', 'n', 't', 'e', 'd'}));
    EXPECT_TRUE(fs::is_symlink(dir_.file(".song.ZTR.tmp")));
    EXPECT_EQ(names(), (std::vector<std::string>{".song.ZTR.tmp", "song.$$$", "song.ZT$", "song.ZTR",
                                                 "song.mod", "victim.txt"}));
}

// An interruption in the middle of the file: the signal ends the converter, as it always did, and
// takes the temporary file with it.
[[noreturn]] void convertUntilSignal(const std::string& source, int signal, int64_t atBytes) {
    // This runs in the child process of a death test. Exit codes 99 (the module did not load) and
    // 98 (the signal did not end the process) both fail the KilledBySignal check, so neither can
    // pass for an interruption.
    pcBootBase();
    Owned c = loadConverterFile(source);
    if (!c.m) std::_Exit(99);
    cvtSetFaultsForTest({-1, false, atBytes, signal});
    cvtWriteZtr(c.m, source.c_str());
    std::_Exit(98);
}

TEST_F(ZtrFile, SignalDuringTheWriteRemovesTheTemporaryFile) {
    dir_.write("song.ZTR", std::string("the previous conversion"));
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    Bytes whole;
    ASSERT_EQ(cvtWriteZtrTo(c.m, whole), 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The signal kills only the child that EXPECT_EXIT starts, so the parent can inspect the
        // same folder afterwards. Half the image size places the signal in the middle of the
        // writing.
        EXPECT_EXIT(convertUntilSignal(dir_.file("song.mod"), signal, int64_t(whole.size() / 2)),
                    testing::KilledBySignal(signal), "");
        EXPECT_EQ(names(), (std::vector<std::string>{"song.ZTR", "song.mod"})) << strsignal(signal);
        EXPECT_EQ(klvtest::readFile(dir_.file("song.ZTR")),
                  Bytes(std::begin("the previous conversion"), std::end("the previous conversion") - 1));
    }
}

TEST_F(ZtrFile, WorkingListsThatCannotBeHadFailCleanly) {
    Owned c = loadConverterFile(dir_.file("song.mod"));
    ASSERT_TRUE(c.m);
    // With the cap at what is already in use, the loaded module stays valid but the heap has no
    // room for another allocation.
    pcHeapSetCap(pcHeapInUse());
    EXPECT_EQ(cvtWriteZtr(c.m, dir_.file("song.mod").c_str()), -1);
    // Lifted at once, so that the cap covers nothing but the conversion.
    pcHeapSetCap(std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"song.mod"}));
}

} // namespace
} // namespace klvcvt
