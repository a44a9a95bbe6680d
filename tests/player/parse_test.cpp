// The command-line stage in process: what its output cannot show (rate, order, full paths).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Runs the command-line parser inside the test process on files in a temporary folder and reads
// the outcome from plyState(). The fixture enters that folder, boots the emulated machine with
// null output and resets the player; a test then creates files, parses arguments and compares
// settings or the module list. Player state and the working directory are shared by the whole
// process, so a test that parses afresh resets the player first, and TearDown puts the old
// directory back. Paths are compared upper-cased and relative to the folder, which keeps the
// expected lists independent of where it lies.
std::string upper(std::string text) {
    // Only the ASCII letters change, whatever the locale, so the bytes of a multi-byte character
    // in a folder name pass through untouched.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

class ParseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The working directory is saved before it changes. TearDown returns to it while dir_
        // still exists, since members are destroyed only after TearDown.
        oldDirectory_ = fs::current_path();
        fs::current_path(dir_.path());
        MachineConfig config;
        config.output = OutputKind::Null;
        pcBootForTest(config);
        plyResetForTest();
    }
    void TearDown() override {
        plyResetForTest();
        fs::current_path(oldDirectory_);
    }

    // One byte is enough: parsing lists a file by its name, and "x" is no module, so these tests
    // would fail if the parser began to check contents.
    void touch(const std::string& name) { dir_.write(name, "x"); }
    void folder(const std::string& name) { fs::create_directories(dir_.file(name)); }
    void write(const std::string& name, const std::string& text) { dir_.write(name, text); }

    // Does not reset the player, so a test that parses a second time has to call plyResetForTest
    // first. The array has no closing null pointer; the count is its only bound.
    void parse(const std::vector<std::string>& args) {
        std::vector<const char*> argv{"KLVTSK"};
        // The loop variable must stay a reference: argv keeps the c_str() pointers, and those of a
        // per-iteration copy would dangle before the call.
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        plyParseCommandLine(int(argv.size()), argv.data());
    }
    // A fresh player given a.mod and then the options.
    void parseOptions(const std::vector<std::string>& options) {
        // The trace ends with this function, so it labels failures raised during the parse only;
        // callers label their own expectations.
        SCOPED_TRACE(options.empty() ? std::string("(none)") : options[0]);
        plyResetForTest();
        std::vector<std::string> args{"a.mod"};
        args.insert(args.end(), options.begin(), options.end());
        parse(args);
    }
    // The list as paths relative to the folder, still as the player stored them.
    std::vector<std::string> listed() const {
        // Canonical because the temporary folder may be reached through a symbolic link, while the
        // player stores the resolved path. The closing slash keeps a sibling folder whose name
        // merely starts the same from matching.
        std::string prefix = upper(fs::canonical(dir_.path()).string()) + "/";
        std::vector<std::string> out;
        const ModuleList& list = plyState().modules;
        for (int i = 0; i < list.count; ++i) {
            std::string path = list.paths[i];
            // rfind with position 0 tests the start of the path only. A path elsewhere gets the
            // "outside:" mark, so it can never equal an expected name by accident.
            out.push_back(path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "outside:" + path);
        }
        return out;
    }

    klvtest::TempDir dir_;
    fs::path oldDirectory_;
};

// Small numbers are thousands, 4 to 22 (-s22 gives 22000, -s23 is refused), and larger ones are
// hertz from 4000. A refused value leaves the rate as it stood: 11025 followed by 3999 stays
// 11025, while 3999 alone leaves the default 16000. Text after the digits is ignored, as in
// 11025x.
TEST_F(ParseTest, RateOptions) {
    touch("a.mod");
    struct {
        std::vector<std::string> args;
        uint16_t rate;
    } cases[] = {
        {{}, 16000},
        {{"-s8"}, 8000},
        {{"-S4"}, 4000},
        {{"-s22"}, 22000},
        {{"-s22050"}, 22050},
        {{"-s4000"}, 4000},
        {{"-s3999"}, 16000},
        {{"-s23"}, 16000},
        {{"-s3"}, 16000},
        {{"-s30000"}, 16000},
        {{"-s0"}, 16000},
        {{"-s"}, 16000},
        {{"-sfast"}, 16000},
        {{"-s11025", "-s8"}, 8000},
        {{"-s11025", "-s3999"}, 11025},
        {{"-s11025", "-sx"}, 11025},
        {{"-s11025x"}, 11025},
        // The whole number counts, not its low 16 bits.
        {{"-s65536"}, 16000},
        {{"-s69536"}, 16000},
        {{"-s69632"}, 16000},
        {{"-s-61440"}, 16000},
        {{"-s65544"}, 16000},
        {{"-s99999999999999999999999"}, 16000},
        {{"-s00000000000000000008"}, 8000},
    };
    // Several large values would pass if cut to 16 bits: 69536 would become 4000, 65544 would
    // become 8, and -61440 would become 4096. Expecting 16000 shows that the range check comes
    // before any narrowing.
    for (const auto& c : cases) {
        parseOptions(c.args);
        EXPECT_EQ(c.rate, plyState().settings.rate) << (c.args.empty() ? "" : c.args[0]);
    }
}

// The long options' values: a time in seconds or M:SS with decimals (microseconds count; beyond them
// nothing), a subsong from 1; the letters keep their meaning beside them, and the last one given wins.
TEST_F(ParseTest, StartAndSubsongOptions) {
    touch("a.mod");
    const struct {
        std::vector<std::string> args;
        int64_t startMicros;
        int32_t subsong;
    } cases[] = {
        {{}, 0, 0},
        {{"--start=90"}, 90000000, 0},
        {{"--start=2.5"}, 2500000, 0},
        {{"--start=1:30.25"}, 90250000, 0},
        {{"--start=0:05"}, 5000000, 0},
        {{"--start=12:00"}, 720000000, 0},
        {{"--start=0.0000019"}, 1, 0},
        {{"--start=200", "--start=3"}, 3000000, 0},
        {{"--subsong=3", "-s22050"}, 0, 3},
        {{"--subsong=0007"}, 0, 7},
    };
    // The player's own engine is expected by default, when named, and when named after the library
    // one, so the later option wins.
    for (const auto& [args, library] : {std::pair<std::vector<std::string>, bool>{{}, false},
                                        {{"--engine=own"}, false},
                                        {{"--engine=library", "--engine=own"}, false}}) {
        parseOptions(args);
        EXPECT_EQ(library, plyState().settings.libraryEngine);
    }
    // Minutes are added as sixties: 1:30.25 is 60 + 30.25 seconds, or 90250000 microseconds. The
    // fraction is cut, not rounded, so 0.0000019 gives 1 and not 2.
    for (const auto& c : cases) {
        parseOptions(c.args);
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        EXPECT_EQ(c.startMicros, plyState().settings.startMicros);
        EXPECT_EQ(c.subsong, plyState().settings.subsong);
        // A count of one shows that no long option was also taken for a module name.
        EXPECT_EQ(1, plyState().modules.count);
    }
}

// The voice lists: numbers from 1 and ranges, commas between; --solo marks the settings as soloing;
// of a list given twice the later one counts, and --mute and --solo stand side by side.
TEST_F(ParseTest, MuteAndSoloOptions) {
    touch("a.mod");
    const struct {
        std::vector<std::string> args;
        std::vector<size_t> mute, solo; // voices from 1
        bool soloing;
    } cases[] = {
        {{}, {}, {}, false},
        {{"--mute=2"}, {2}, {}, false},
        {{"--mute=2,4-6"}, {2, 4, 5, 6}, {}, false},
        {{"--mute=7-7,1"}, {1, 7}, {}, false},
        {{"--mute=003,3"}, {3}, {}, false},
        {{"--mute=250-256"}, {250, 251, 252, 253, 254, 255, 256}, {}, false},
        {{"--solo=1"}, {}, {1}, true},
        {{"--solo=3,1-2", "-s22050"}, {}, {1, 2, 3}, true},
        {{"--mute=1", "--mute=4"}, {4}, {}, false},
        {{"--mute=1,2", "--solo=2-3"}, {1, 2}, {2, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        plyResetForTest();
        std::vector<std::string> args{"a.mod"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        parse(args);
        // Options count voices from 1 and the sets from 0, so "2,4-6" must set bits 1, 3, 4 and 5,
        // and voice 256 lands on bit 255. Being sets, they make order and repeats vanish: "003,3"
        // equals "3".
        VoiceSet mute, solo;
        for (size_t v : c.mute)
            mute.set(v - 1);
        for (size_t v : c.solo)
            solo.set(v - 1);
        EXPECT_EQ(mute, plyState().settings.muteVoices);
        EXPECT_EQ(solo, plyState().settings.soloVoices);
        // Soloing is a flag of its own beside the set of voices, so both are checked.
        EXPECT_EQ(c.soloing, plyState().settings.solo);
        EXPECT_EQ(1, plyState().modules.count);
    }
}

TEST_F(ParseTest, PortIrqAndFlags) {
    touch("a.mod");
    parse({"a.mod"});
    // Zero is what port and IRQ hold when no option names them.
    EXPECT_EQ(0, plyState().settings.port);
    EXPECT_EQ(0, plyState().settings.irq);
    EXPECT_TRUE(plyState().settings.looping);
    EXPECT_FALSE(plyState().settings.scramble);
    EXPECT_FALSE(plyState().settings.showHelp);

    plyResetForTest();
    // Either case and either of - and / introduce an option, before or after the module name. The
    // port is read as hexadecimal, so 220 means 0x220.
    parse({"-P220", "/i7", "a.mod", "-L"});
    EXPECT_EQ(0x220, plyState().settings.port);
    EXPECT_EQ(7, plyState().settings.irq);
    EXPECT_FALSE(plyState().settings.looping);

    plyResetForTest();
    // The bare -i leaves the 5 given before it. The unreadable -pzz does not stop later options
    // from being read, and a 0x prefix is accepted.
    parse({"-p250", "-pzz", "-I5", "-i", "a.mod", "/p0x240"});
    EXPECT_EQ(0x240, plyState().settings.port);
    EXPECT_EQ(5, plyState().settings.irq);
}

TEST_F(ParseTest, DefaultExtensionsInOrder) {
    touch("SONG.MOD");
    touch("SONG.STM");
    touch("song.nst");
    // Three files share the base name, and the MOD is taken before the STM and the NST.
    parse({"song"});
    EXPECT_EQ(std::vector<std::string>{"SONG.MOD"}, listed());

    // Once a ZTR exists it goes ahead of the MOD, although its name is spelled in another case
    // than the argument.
    touch("Song.Ztr");
    plyResetForTest();
    parse({"SONG"});
    EXPECT_EQ(std::vector<std::string>{"SONG.ZTR"}, listed());

    plyResetForTest();
    // A name that already has an extension gets no default one, so song.xyz is dropped even though
    // other SONG files exist.
    parse({"song.xyz", "song.nst"});
    EXPECT_EQ(std::vector<std::string>{"SONG.NST"}, listed());
}

TEST_F(ParseTest, CommandLineOrderWithListFileInPlace) {
    for (const char* name : {"a.mod", "b.mod", "c.mod", "y.STM", "x.stm", "z.txt"})
        touch(name);
    // Tab, space, CR and LF all separate words. The pattern finds y.STM and x.stm and lists them
    // sorted without regard to case; the missing file adds nothing.
    write("play.lst", "c.mod\r\n\t*.s?m  missing.mod\n");
    // The words of the list file take the place of @play.lst, between B and A. A list file that
    // does not exist is passed over without ending the parse.
    parse({"b.mod", "@play.lst", "a.mod", "@nothing.lst"});
    EXPECT_EQ((std::vector<std::string>{"B.MOD", "C.MOD", "X.STM", "Y.STM", "A.MOD"}), listed());
}

TEST_F(ParseTest, ListFileWordsAreAlwaysNames) {
    touch("-l.mod");
    touch("@a.mod");
    touch("a.mod");
    // As arguments these words would be an option, a list file and a request for help. Here -l
    // gets the default extension like any other name, and /h finds no file.
    write("play.lst", "-l @a.mod /h");
    parse({"@play.lst"});
    EXPECT_EQ((std::vector<std::string>{"-L.MOD", "@A.MOD"}), listed());
    EXPECT_TRUE(plyState().settings.looping);
    EXPECT_FALSE(plyState().settings.showHelp);
}

TEST_F(ParseTest, ListFileEndsAtCtrlZ) {
    touch("a.mod");
    touch("b.mod");
    // The space after \x1a matters to the compiler too: without it the b would be read as another
    // hexadecimal digit of the escape.
    write("play.lst", "a.mod\r\n\x1a b.mod\r\n");
    parse({"@play.lst"});
    EXPECT_EQ(std::vector<std::string>{"A.MOD"}, listed());
}

TEST_F(ParseTest, ListFileNulBytesSeparateWords) {
    touch("a.mod");
    touch("b.mod");
    touch("c.mod");
    // The length 19 is needed because a plain literal would stop at the first NUL. The two NULs in
    // a row must not produce an empty entry.
    write("play.lst", std::string("a.mod\0b.mod\0\0c.mod\n", 19));
    parse({"@play.lst"});
    EXPECT_EQ((std::vector<std::string>{"A.MOD", "B.MOD", "C.MOD"}), listed());
}

TEST_F(ParseTest, PatternsKeepTheirDirectory) {
    // A folder whose own name fits the pattern; it must not be listed as a module.
    folder("Sub/deeper.mod");
    touch("Sub/q.mod");
    touch("Sub/p.MOD");
    touch("Sub/.hidden.mod");
    touch("Sub/r.mo");
    // The pattern skips the hidden file and r.mo. The second argument reaches q.mod again through
    // "..", and the repeat is kept as a second entry.
    parse({"sub/*.MOD", "SUB/../sub/q"});
    EXPECT_EQ((std::vector<std::string>{"SUB/P.MOD", "SUB/Q.MOD", "SUB/Q.MOD"}), listed());
}

TEST_F(ParseTest, NamesBeginningWithADotAreNames) {
    for (const char* name : {".dot.mod", "..x.mod", ".Case.mod", "a.mod"})
        touch(name);
    write("play.lst", "./.dot.mod ..x.mod");
    // Named, on the command line or in a list file, in any spelling; a pattern passes them over.
    parse({".dot.mod", "./..x.mod", ".CASE.MOD", "@play.lst", "*.mod"});
    EXPECT_EQ((std::vector<std::string>{".DOT.MOD", "..X.MOD", ".CASE.MOD", ".DOT.MOD", "..X.MOD", "A.MOD"}),
              listed());
}

TEST_F(ParseTest, PatternWithoutDotMatchesOnlyNamesWithoutExtension) {
    touch("tune");
    touch("tune.mod");
    // "t*" takes only the name without an extension, whereas "*.*" takes names with and without
    // one, so TUNE appears twice.
    parse({"t*", "*.*"});
    EXPECT_EQ((std::vector<std::string>{"TUNE", "TUNE", "TUNE.MOD"}), listed());
}

TEST_F(ParseTest, AbsoluteAndLongPaths) {
    std::string longDir = std::string(40, 'd') + "/" + std::string(40, 'e');
    folder(longDir);
    touch(longDir + "/tune.mod");
    std::string absolute = fs::canonical(dir_.path()).string() + "/" + longDir + "/TUNE";
    // Guards the premise: the two nested folder names alone make 81 characters, so the path is
    // long wherever the temporary folder lies.
    ASSERT_GT(absolute.size(), 79u);
    parse({absolute});
    EXPECT_EQ(std::vector<std::string>{upper(longDir) + "/TUNE.MOD"}, listed());
}

TEST_F(ParseTest, OverlongListWordIsSkipped) {
    touch("a.mod");
    // The first word exceeds the path buffer and must be dropped whole without swallowing a.mod
    // after it. The last word is below that size, names no file and ends the file without a
    // separator.
    write("play.lst",
          std::string(PLY_PATH_BYTES + 10, 'q') + " a.mod " + std::string(PLY_PATH_BYTES - 100, 'r'));
    parse({"@play.lst"});
    EXPECT_EQ(std::vector<std::string>{"A.MOD"}, listed());
}

TEST_F(ParseTest, ScrambleKeepsEveryEntry) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // Two digits make text order equal creation order, so names is already sorted for both
        // comparisons below.
        std::snprintf(name, sizeof name, "M%02d.MOD", i);
        touch(name);
        names.push_back(name);
    }
    parse({"*.mod", "-o"});
    std::vector<std::string> got = listed();
    EXPECT_NE(names, got) << "40 random transpositions left the list as it was";
    // Sorting undoes the shuffle; equality then proves that no entry was lost or doubled.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(names, got);
}

// The order is the host's chance on every run, unless KLV_SEED fixes it.
TEST_F(ParseTest, ScrambleDiffersFromRunToRunUnlessSeeded) {
    for (int i = 0; i < 8; ++i)
        touch("M" + std::to_string(i) + ".MOD");
    // The seed is part of the machine's configuration, so each run boots again before it resets
    // the player and parses.
    auto scrambled = [&](std::optional<uint32_t> seed) {
        MachineConfig config;
        config.output = OutputKind::Null;
        config.seed = seed;
        pcBootForTest(config);
        plyResetForTest();
        parse({"*.mod", "-o"});
        return listed();
    };
    std::set<std::vector<std::string>> orders;
    for (int run = 0; run < 8; ++run)
        orders.insert(scrambled(std::nullopt));
    // Eight files have 40320 orders, so repeats are rare. Asking for three distinct ones out of
    // eight runs still leaves room for chance.
    EXPECT_GE(orders.size(), 3u) << "runs a moment apart took the same seed";
    const std::vector<std::string> seeded = scrambled(12345);
    EXPECT_EQ(scrambled(12345), seeded);
    EXPECT_NE(scrambled(54321), seeded);
}

TEST_F(ParseTest, ResolvePathRewritesInPlace) {
    folder("sub");
    touch("sub/song.stm");
    // The buffer has the full path size because the longer absolute path is written over the short
    // name.
    char buffer[PLY_PATH_BYTES] = "sub/./SONG";
    ASSERT_EQ(0, plyResolvePath(buffer));
    EXPECT_EQ(fs::canonical(dir_.path()).string() + "/sub/song.stm", std::string(buffer))
        << "as the host spells it";

    char exact[PLY_PATH_BYTES] = "SUB/SONG.STM";
    EXPECT_EQ(0, plyResolvePath(exact));
    EXPECT_EQ(fs::canonical(dir_.path()).string() + "/sub/song.stm", std::string(exact));
    // An extension that was given is not replaced by another, though song.stm exists. Failure
    // leaves the caller's text as it was.
    char missing[PLY_PATH_BYTES] = "sub/song.mod";
    EXPECT_EQ(-1, plyResolvePath(missing));
    EXPECT_STREQ("sub/song.mod", missing);

    // Twelve bytes hold the name but not even "/sub/song.stm", so the call has to report the
    // length and leave the buffer unchanged.
    char small[12] = "sub/song";
    EXPECT_EQ(PLY_NAME_TOO_LONG, plyResolvePath(small, sizeof small)) << "the full path cannot fit";
    EXPECT_STREQ("sub/song", small);
}

} // namespace
