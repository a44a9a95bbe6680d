// What goes wrong on the command line and in the settings is said in one line on standard error,
// while standard output and the exit status stay as they always were.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "help_text.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

using plytest::BANNER;
using plytest::FAREWELL;
using plytest::HELP_UTF8;

// Runs the player and the module converter in fresh folders and compares standard output, standard
// error and exit status with fixed texts. One parameterised test turns a table of command lines
// and environments into runs, filling in the folder's path where a text holds {dir}. The strings
// defined first are joined into the table's expected texts, so they must stay above it: objects of
// one file are initialized in the order they stand. Separate tests cover a missing audio device, a
// render bounded in time, and the converter.
const std::string NOTHING_FOUND = "Syntax :    KLV [options] modulename [modulename] [@listfile] [options]\n";
const std::string NO_CARD = "\nCouldn't find Sound Blaster\n";
// The sizes go with what tinyMod("first", 1) builds, 1084 bytes of headers, 1024 of pattern and
// 1024 of sample, 3132 in all; a change to that fixture can change this text.
const std::string PLAYED_ONCE = "Sound Blaster Pro has been detected at 220h using IRQ 7 on DMA channel 1\n"
                                "DSP version is 3.02\nSampling rate is 16129\n"
                                "Loading A.MOD . . .(3k)\nPlaying first (2k)\n" +
                                FAREWELL;
// The player's message lists the extensions in this order. The two in the middle appear only with
// KLV_AUDIO_MP3, so this test and klvtsk must be built with the same setting.
const std::string EXTENSIONS = ".wav .aif .aiff .au .avr .caf .flac"
#ifdef KLV_AUDIO_MP3
                               " .m1a .mp3"
#endif
                               " .mat .mpc .oga .ogg .paf .pvf .raw .rf64 .sf .voc .w64";

// Starts with a space because it follows the option just as it was typed. 1:75 is refused for its
// seconds past 59, and 2. for having no digit after the point.
const std::string START_TAKES = " is not valid (a time from the song's start: seconds, or M:SS, decimals "
                                "allowed, such as 90, 2.5 or 1:30)\n";
const std::string SUBSONG_TAKES = " is not valid (a subsong's number, from 1)\n";
// 2,4-6 means voices 2, 4, 5 and 6. Refused are 0 and 257, which lie outside the range, 5-3, which
// runs backwards, and an empty item, an open range or a blank.
const std::string VOICES_TAKE =
    " is not valid (voice numbers from 1 to 256, with commas and ranges, such as 2,4-6)\n";

struct DiagnosticCase {
    // Becomes the end of the test's name, so it must be unique and hold no spaces or punctuation.
    // A name that starts with Version also changes the expected output.
    const char* name;
    std::vector<std::string> args;
    // Added after KLV_OUTPUT=null; {dir} is filled in here and in err, but not in args or out.
    std::vector<std::string> env;
    std::string out; // "" when nothing at all is printed, else after the banner
    std::string err;
    // 2 for a malformed value, 1 when a module was found but no card, 0 for the rest, even when
    // nothing was found to play.
    int status;
};

// KLV_CARD=none ends a run that found a module at NO_CARD, before any playing. The hint about
// names without an extension comes once, after the misses, and stays away when a module was found.
// A render into a file is bounded by KLV_SECONDS, an ESC in KLV_KEYS or -l; without one the player
// says so and plays the list once.
const DiagnosticCase DIAGNOSTIC_CASES[] = {
    {"UnknownOption", {"-x", "a"}, {"KLV_CARD=none"}, NO_CARD, "klvtsk: -x: unknown option\n", 1},
    {"UnknownLongOption", {"--loop"}, {}, NOTHING_FOUND, "klvtsk: --loop: unknown option\n", 0},
    // A malformed value of a long option stops the player before anything is printed or played.
    {"StartNotATime", {"--start=abc", "a"}, {}, "", "klvtsk: --start=abc" + START_TAKES, 2},
    {"StartNegative", {"--start=-3", "a"}, {}, "", "klvtsk: --start=-3" + START_TAKES, 2},
    {"StartSecondsPastMinute", {"a", "--start=1:75"}, {}, "", "klvtsk: --start=1:75" + START_TAKES, 2},
    {"StartEmptyDecimals", {"--start=2.", "a"}, {}, "", "klvtsk: --start=2." + START_TAKES, 2},
    {"SubsongZero", {"--subsong=0", "a"}, {}, "", "klvtsk: --subsong=0" + SUBSONG_TAKES, 2},
    {"SubsongNotANumber", {"--subsong=2x", "a"}, {}, "", "klvtsk: --subsong=2x" + SUBSONG_TAKES, 2},
    {"EngineUnknown",
     {"--engine=Library", "a"},
     {},
     "",
     "klvtsk: --engine=Library is not valid (own, the player's engine, or library)\n",
     2},
    {"MuteEmpty", {"--mute=", "a"}, {}, "", "klvtsk: --mute=" + VOICES_TAKE, 2},
    {"MuteZero", {"a", "--mute=0"}, {}, "", "klvtsk: --mute=0" + VOICES_TAKE, 2},
    {"MuteBeyondTheVoices", {"--mute=2,257", "a"}, {}, "", "klvtsk: --mute=2,257" + VOICES_TAKE, 2},
    {"MuteRangeBackwards", {"--mute=5-3", "a"}, {}, "", "klvtsk: --mute=5-3" + VOICES_TAKE, 2},
    {"MuteEmptyItem", {"--mute=1,,2", "a"}, {}, "", "klvtsk: --mute=1,,2" + VOICES_TAKE, 2},
    {"MuteTrailingComma", {"--mute=1,", "a"}, {}, "", "klvtsk: --mute=1," + VOICES_TAKE, 2},
    {"SoloOpenRange", {"--solo=2-", "a"}, {}, "", "klvtsk: --solo=2-" + VOICES_TAKE, 2},
    {"SoloNotANumber", {"--solo=x", "a"}, {}, "", "klvtsk: --solo=x" + VOICES_TAKE, 2},
    {"SoloBlank", {"--solo=1, 2", "a"}, {}, "", "klvtsk: --solo=1, 2" + VOICES_TAKE, 2},
    {"BareDash", {"-", "/"}, {}, NOTHING_FOUND, "klvtsk: -: unknown option\nklvtsk: /: unknown option\n", 0},
    {"NoSuchFile", {"song.xyz"}, {}, NOTHING_FOUND, "klvtsk: song.xyz: no such file\n", 0},
    {"NoSuchBareName",
     {"other"},
     {},
     NOTHING_FOUND,
     "klvtsk: other: no such file, nor with .ZTR, .MOD, .STM, .NST, .S3M, .XM or .IT\n",
     0},
    {"PatternMatchesNothing",
     {"*.stm", "a"},
     {"KLV_CARD=none"},
     NO_CARD,
     "klvtsk: *.stm: no file matches\n",
     1},
    // DOS patterns: '*' is a name without an extension, which neither A.MOD nor LIST.TXT is.
    {"StarMatchesNoNameWithAnExtension",
     {"*"},
     {},
     NOTHING_FOUND,
     "klvtsk: *: no file matches\nklvtsk: '*' matches names without an extension; use '*.*'\n",
     0},
    {"LetterStarFromAListFile",
     {"@stars.lst", "x*.mod"},
     {},
     NOTHING_FOUND,
     "klvtsk: A*: no file matches\nklvtsk: x*.mod: no file matches\n"
     "klvtsk: 'A*' matches names without an extension; use 'A*.*'\n",
     0},
    {"StarBesideAModuleFound", {"*", "a"}, {"KLV_CARD=none"}, NO_CARD, "klvtsk: *: no file matches\n", 1},
    {"PatternWithAnExtensionMatchesNothing",
     {"*.stm"},
     {},
     NOTHING_FOUND,
     "klvtsk: *.stm: no file matches\n",
     0},
    {"ListFileUnreadable",
     {"@missing.lst"},
     {},
     NOTHING_FOUND,
     "klvtsk: missing.lst: cannot read the list file\n",
     0},
    {"ListFileNamesAMissingFile",
     {"@list.txt"},
     {"KLV_CARD=none"},
     NO_CARD,
     "klvtsk: gone.mod: no such file\n",
     1},
    {"HelpLong", {"a", "--help", "-x"}, {}, HELP_UTF8, "klvtsk: -x: unknown option\n", 0},
    {"VersionAlone", {"--version"}, {}, "", "", 0},
    {"VersionWinsOverTheRestOfTheLine", {"a", "-h", "--version", "-x", "@missing"}, {}, "", "", 0},
    {"OutputExtensionUnknown",
     {"a"},
     {"KLV_OUTPUT=song.xyz"},
     "",
     "klvtsk: KLV_OUTPUT: \"song.xyz\" is not valid (null, or a file path ending in one of " + EXTENSIONS +
         ")\n",
     2},
    {"SecondsNotANumber",
     {"a"},
     {"KLV_SECONDS=ten"},
     "",
     "klvtsk: KLV_SECONDS: \"ten\" is not valid (emulated seconds, a decimal number such as 90 or 2.5)\n",
     2},
    {"SecondsEmpty",
     {"a"},
     {"KLV_SECONDS="},
     "",
     "klvtsk: KLV_SECONDS: \"\" is not valid (emulated seconds, a decimal number such as 90 or 2.5)\n",
     2},
    {"SecondsNegative",
     {"a"},
     {"KLV_SECONDS=-1"},
     "",
     "klvtsk: KLV_SECONDS: \"-1\" is not valid (emulated seconds, a decimal number such as 90 or 2.5)\n",
     2},
    {"SecondsWithoutFraction",
     {"a"},
     {"KLV_SECONDS=1."},
     "",
     "klvtsk: KLV_SECONDS: \"1.\" is not valid (emulated seconds, a decimal number such as 90 or 2.5)\n",
     2},
    {"StatusNeitherOnNorOff",
     {"a"},
     {"KLV_STATUS=yes"},
     "",
     "klvtsk: KLV_STATUS: \"yes\" is not valid (on or off)\n",
     2},
    {"UnboundedRenderPlaysOnce",
     {"a"},
     {"KLV_OUTPUT={dir}/out.wav"},
     PLAYED_ONCE,
     "klvtsk: {dir}/out.wav: nothing bounds the render, so the list plays once, as with -l\n",
     0},
    {"BoundedBySeconds", {"a"}, {"KLV_OUTPUT={dir}/out.flac", "KLV_SECONDS=1.5"}, PLAYED_ONCE, "", 0},
    // Seconds of any length: leading zeros, and beyond what a render reaches.
    {"BoundedBySecondsWithZeros",
     {"a"},
     {"KLV_OUTPUT={dir}/out.wav", "KLV_SECONDS=0000000001.5"},
     PLAYED_ONCE,
     "",
     0},
    {"SecondsBeyondTheRender",
     {"a", "-l"},
     {"KLV_OUTPUT={dir}/out.wav", "KLV_SECONDS=100000000000000000000"},
     PLAYED_ONCE,
     "",
     0},
    {"BoundedByEscape", {"a"}, {"KLV_OUTPUT={dir}/out.wav", "KLV_KEYS=1:ESC"}, PLAYED_ONCE, "", 0},
    {"BoundedByOnce", {"a", "-l"}, {"KLV_OUTPUT={dir}/out.wav"}, PLAYED_ONCE, "", 0},
};

void PrintTo(const DiagnosticCase& c, std::ostream* os) {
    *os << c.name;
}

// Replaces every {dir}, so with /tmp/x the text KLV_OUTPUT={dir}/out.wav becomes
// KLV_OUTPUT=/tmp/x/out.wav. The text is a copy, so the table stays as it is.
std::string withDir(std::string text, const std::string& dir) {
    // Each pass searches from the start again, so a dir that itself contained {dir} would never
    // let the loop end. The 5 below is the mark's length.
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
}

class DiagnosticTest : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(DiagnosticTest, OneLineOnStandardError) {
    const DiagnosticCase& c = GetParam();
    klvtest::TempDir dir;
    // Typed as a in the table and as a.mod in the list file: the player finds it whatever the case
    // of the letters.
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    dir.write("LIST.TXT", "a.mod gone.mod\n");
    dir.write("stars.lst", "A*\n");
    // The null output keeps a case from needing an audio device. Cases that set KLV_OUTPUT
    // themselves count on the later entry replacing this one.
    std::vector<std::string> env{"KLV_OUTPUT=null"};
    for (const std::string& e : c.env)
        env.push_back(withDir(e, dir.path()));
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), c.args, dir.path(), env);
    std::string expected = c.out.empty() ? "" : BANNER + c.out;
    // rfind from position 0 tests for a prefix. These cases leave out empty, yet the player prints
    // its version line, without the banner.
    if (std::string(c.name).rfind("Version", 0) == 0) expected = "KLV for Multitaskers version 1.00\n";
    EXPECT_EQ(expected, r.out);
    EXPECT_EQ(withDir(c.err, dir.path()), r.err);
    EXPECT_EQ(c.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Player, DiagnosticTest, ::testing::ValuesIn(DIAGNOSTIC_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the host's audio device there is no card: after the machine's reason and the player's
// fatal line comes one line that points at rendering into a file, also when the card was given
// by hand (which opens without a card and then never plays). KLV_CARD=none, a card taken away on
// purpose, gets no such line (UnknownOption above).
TEST(NoAudioDevice, PointsAtRenderingIntoAFile) {
    const std::string hint =
        "klvtsk: no audio device to play on: KLV_OUTPUT=song.wav renders into a file instead\n";
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 40));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"a"}, {"-p220", "a"}}) {
        SCOPED_TRACE(args[0]);
        // SDL has no driver of this name, so opening a device fails even on a host that has one.
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(),
                                            {"KLV_OUTPUT=", "SDL_AUDIODRIVER=no-such-driver"}, "", 20);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // Only the run without -p220 looks for a card and says that none was found; with it,
        // standard output is left unchecked.
        if (args.size() == 1) {
            EXPECT_EQ(r.out, BANNER + NO_CARD);
        }
        // Without this check a shorter text would make the unsigned subtraction below wrap, and
        // substr would throw.
        ASSERT_GE(r.err.size(), hint.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint) << r.err;
        // The first place where the hint occurs must also be the last possible one, so it cannot
        // stand there twice.
        EXPECT_EQ(r.err.find(hint), r.err.size() - hint.size()) << "once";
        EXPECT_NE(r.err.find("klvtsk: no sound card: "), std::string::npos) << r.err;
    }
}

// KLV_SECONDS ends the run at that emulated time, as ESC typed then would: 1.5 s of stereo, of
// which the file leaves out the card's lead before the song, the ring it plays before the song's
// first frame (8192 frames on the Pro).
TEST(Seconds, EndTheRenderAtTheirTime) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"a"}, dir.path(),
                                        {"KLV_OUTPUT=" + dir.file("out.wav"), "KLV_SECONDS=1.5"});
    ASSERT_EQ(0, r.status) << r.err;
    // 44 bytes of WAV header, then two bytes a frame: 8-bit samples, left and right.
    const double frames = double(fs::file_size(dir.file("out.wav")) - 44) / 2;
    // 1.5 s are 24193.5 frames, less 8192 gives 16001.5. The tolerance is an integer division, 322
    // frames or about 20 ms.
    EXPECT_NEAR(frames, 1.5 * 16129 - 8192, 16129 / 50);
}

TEST(ModconvCommandLine, HelpVersionAndDefaultExtensions) {
    const std::string banner = "Module converter version 1.02\n"
                               "Written by the KLV developers; free to copy and share.\n\n";
    klvtest::TempDir dir;
    std::string modconv = klvtest::binaryPath("modconv");
    // x.mod does not exist, so the status 0 shows that --version is answered before the name is
    // looked at.
    klvtest::RunResult version = klvtest::run(modconv, {"--version", "x.mod"}, dir.path());
    EXPECT_EQ("Module converter version 1.02\n", version.out);
    EXPECT_EQ(0, version.status);
    klvtest::RunResult help = klvtest::run(modconv, {"--help"}, dir.path());
    EXPECT_EQ(0, help.status);
    // rfind with position 0 matches at the start only; the usage line repeats the path the program
    // was run by.
    EXPECT_EQ(0u, help.out.rfind(banner + modconv + " <modulename>\n\n", 0)) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    // A bare name is tried with .MOD, .STM and .NST, in this order, and converted beside itself.
    dir.write("SONG.NST", plytest::tinyMod("third", 1));
    dir.write("song.mod", plytest::tinyMod("first", 1));
    klvtest::RunResult bare = klvtest::run(modconv, {"song"}, dir.path());
    EXPECT_EQ(0, bare.status) << bare.out;
    // The .MOD file wins over the .NST one, and is shown as typed plus .MOD in capitals, though it
    // is song.mod on disk.
    EXPECT_EQ(banner + "Loading song.MOD . . .\nConverting to ZTR . . .\nFile conversion successful\n",
              bare.out);
    EXPECT_TRUE(fs::exists(dir.file("song.ZTR")));
    klvtest::RunResult missing = klvtest::run(modconv, {"other"}, dir.path());
    EXPECT_EQ(banner + "Couldn't open file other\n", missing.out);
    EXPECT_EQ(1, missing.status);
}

} // namespace
