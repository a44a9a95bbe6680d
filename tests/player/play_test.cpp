// klvtsk playing end to end on the emulated machine: start-up lines, keys, pause, load errors
// and the farewell, checked byte for byte.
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
using plytest::HELP_UTF8;

// Runs the built klvtsk program in a fresh folder and compares everything it prints, and its exit
// status, with expected text. Each table row supplies arguments, environment settings and the
// output that follows the banner, pieced together from the shared strings here; one parameterized
// test creates the module files, runs the program and checks the row. Two separate tests play a
// file made by the converter and the demo module, the latter into a WAV file whose size shows how
// long it played.
const std::string DETECTED_PRO = "Sound Blaster Pro has been detected at 220h using IRQ 7 on DMA channel 1\n"
                                 "DSP version is 3.02\n";
const std::string DETECTED_SB = "Sound Blaster has been detected at 220h using IRQ 7 on DMA channel 1\n"
                                "DSP version is 2.01\n";
// No run here passes a rate, so the default of 16000 is asked for. The card counts whole
// microseconds per sample: 1000000 / 16000 is 62.5, cut to 62, and 1000000 / 62 is 16129.
const std::string RATE = "Sampling rate is 16129\n";
// Title and sizes depend on what tinyMod produces, so a change to that fixture changes these
// lines. The file name is printed upper-cased even though the rows pass "a".
const std::string PLAY_A = "Loading A.MOD . . .(3k)\nPlaying first (2k)\n";
const std::string PLAY_B = "Loading B.MOD . . .(3k)\nPlaying second (2k)\n";
const std::string PROMPT = "Press <ENTER> to continue, <ESC> to quit\n";
using plytest::FAREWELL;

// One run of the program. In the table, status 1 goes with the runs in which no module played, and
// those end without the farewell.
struct PlayCase {
    // Becomes part of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::vector<std::string> args;
    // Added to KLV_OUTPUT=null, which every row gets from the test.
    std::vector<std::string> env;
    std::string out; // after the banner; {DIR} stands for the folder, upper-cased
    int status;
};

// A list repeats unless -l is given, so a row that plays without -l needs a scripted ESC to
// finish. KLV_KEYS holds time:key pairs in seconds. One module repeating prints its lines once,
// whereas two modules starting over load again and print PLAY_A a second time. A pause outlives
// the change of module: in NextWhilePaused, "Module paused" is printed again after PLAY_B. Bad
// files stop at the prompt, and a pass in which nothing loads ends the run even when looping.
const PlayCase PLAY_CASES[] = {
    {"DetectedProOnceWithoutLooping", {"a", "-l"}, {}, DETECTED_PRO + RATE + PLAY_A + FAREWELL, 0},
    {"DetectedPlainCard", {"a", "-l"}, {"KLV_CARD=sb"}, DETECTED_SB + RATE + PLAY_A + FAREWELL, 0},
    {"ProByHandAt240",
     {"a", "-p240", "-l"},
     {"KLV_CARD=sbpro,port=240"},
     "Using Sound Blaster Pro\n" + RATE + PLAY_A + FAREWELL,
     0},
    {"PlainCardByHandAfterThePro",
     {"a", "-i7", "-l"},
     {"KLV_CARD=sb"},
     "Using Sound Blaster\n" + RATE + PLAY_A + FAREWELL,
     0},
    {"NoCardDetected", {"a"}, {"KLV_CARD=none"}, "\nCouldn't find Sound Blaster\n", 1},
    // The plain card cannot be told from no card when opened by hand: it plays into nothing.
    {"NoCardByHand",
     {"a", "-p220"},
     {"KLV_CARD=none", "KLV_KEYS=1:ESC"},
     "Using Sound Blaster\n" + RATE + PLAY_A + FAREWELL,
     0},
    {"DesqView",
     {"a", "-l"},
     {"KLV_MULTITASKER=desqview"},
     DETECTED_PRO + "Detected DesqView 2.60\nDesqView support enabled.\n" + RATE + PLAY_A + FAREWELL,
     0},
    {"WindirLeftBehind",
     {"a", "-l"},
     {"windir=C:\\WINDOWS"},
     DETECTED_PRO + "Detected MS Windows 3.xx in Standard or Real mode\n" + RATE + PLAY_A + FAREWELL,
     0},
    {"WindowsEnhanced",
     {"a", "-l"},
     {"KLV_MULTITASKER=windows:3.10"},
     DETECTED_PRO + "Detected MS Windows 3.10 in Enhanced mode\nMS Windows support enabled\n" + RATE +
         PLAY_A + FAREWELL,
     0},
    {"Windows386",
     {"a", "-l"},
     {"KLV_MULTITASKER=windows386"},
     DETECTED_PRO + "Detected MS Windows/386 2.xx\nMS Windows support enabled\n" + RATE + PLAY_A + FAREWELL,
     0},
    {"LoopingOneModuleUntilEsc", {"a"}, {"KLV_KEYS=4:ESC"}, DETECTED_PRO + RATE + PLAY_A + FAREWELL, 0},
    {"NextOnOneModuleDoesNothing",
     {"a"},
     {"KLV_KEYS=0.5:N 4:ESC"},
     DETECTED_PRO + RATE + PLAY_A + FAREWELL,
     0},
    {"NextOnTwoModules",
     {"a", "b", "-l"},
     {"KLV_KEYS=0.5:n"},
     DETECTED_PRO + RATE + PLAY_A + PLAY_B + FAREWELL,
     0},
    {"NextOnTheLastModuleEnds",
     {"a", "b", "-l"},
     {"KLV_KEYS=0.2:N 0.4:N"},
     DETECTED_PRO + RATE + PLAY_A + PLAY_B + FAREWELL,
     0},
    {"TwoModulesLoopingStartAgain",
     {"a", "b"},
     {"KLV_KEYS=0.2:N 0.4:N 0.6:ESC"},
     DETECTED_PRO + RATE + PLAY_A + PLAY_B + PLAY_A + FAREWELL,
     0},
    {"StereoOnThePro",
     {"a"},
     {"KLV_KEYS=0.3:S 0.6:s 1:ESC"},
     DETECTED_PRO + RATE + PLAY_A + "Stereo OFF\nStereo ON\n" + FAREWELL,
     0},
    {"StereoOnThePlainCard",
     {"a"},
     {"KLV_CARD=sb", "KLV_KEYS=0.3:S 0.6:s 1:ESC"},
     DETECTED_SB + RATE + PLAY_A + FAREWELL,
     0},
    {"DeleteActsAsS",
     {"a"},
     {"KLV_KEYS=0.3:DEL 1:ESC"},
     DETECTED_PRO + RATE + PLAY_A + "Stereo OFF\n" + FAREWELL,
     0},
    {"HelpWhilePlaying",
     {"a"},
     {"KLV_KEYS=0.3:h 1:ESC"},
     DETECTED_PRO + RATE + PLAY_A + HELP_UTF8 + FAREWELL,
     0},
    {"UpArrowActsAsH",
     {"a"},
     {"KLV_KEYS=0.3:UP 1:ESC"},
     DETECTED_PRO + RATE + PLAY_A + HELP_UTF8 + FAREWELL,
     0},
    {"BreakAndOtherKeys",
     {"a", "-l"},
     {"KLV_KEYS=0.2:B 0.3:x 0.4:ENTER"},
     DETECTED_PRO + RATE + PLAY_A + FAREWELL,
     0},
    {"ScrollLockAtStart",
     {"a"},
     {"KLV_KEYS=0:SCROLL 1:SCROLL 4:ESC"},
     DETECTED_PRO + RATE + PLAY_A + "Module paused\nModule resumed\n" + FAREWELL,
     0},
    {"PausedModuleDoesNotEnd",
     {"a", "-l"},
     {"KLV_KEYS=0.2:SCROLL 5:ESC"},
     DETECTED_PRO + RATE + PLAY_A + "Module paused\n" + FAREWELL,
     0},
    {"NextWhilePaused",
     {"a", "b"},
     {"KLV_KEYS=0:SCROLL 0.3:N 1:SCROLL 2:ESC"},
     DETECTED_PRO + RATE + PLAY_A + "Module paused\n" + PLAY_B + "Module paused\nModule resumed\n" + FAREWELL,
     0},
    {"BadModuleThenEnter",
     {"x", "a", "-l"},
     {"KLV_KEYS=0:ENTER"},
     DETECTED_PRO + RATE + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT + PLAY_A +
         FAREWELL,
     0},
    {"EscAtThePrompt",
     {"x", "a"},
     {"KLV_KEYS=0:q 0:ESC"},
     DETECTED_PRO + RATE + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT + "\n\n",
     1},
    {"InputEndedAtThePrompt",
     {"x", "-l"},
     {},
     DETECTED_PRO + RATE + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT + "\n\n",
     1},
    // No key can come: the list goes on as Enter would, and a pass that loads nothing ends it.
    {"InputEndedGoesOnToTheNextModule",
     {"a", "x", "b", "-l"},
     {},
     DETECTED_PRO + RATE + PLAY_A + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT +
         PLAY_B + FAREWELL,
     0},
    // A later scripted key or the time limit holds no prompt: the render before it is kept.
    {"LaterScriptedEscDoesNotHoldThePrompt",
     {"a", "x", "b", "-l"},
     {"KLV_KEYS=600:ESC"},
     DETECTED_PRO + RATE + PLAY_A + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT +
         PLAY_B + FAREWELL,
     0},
    {"TimeLimitDoesNotHoldThePrompt",
     {"a", "x", "-l"},
     {"KLV_SECONDS=600"},
     DETECTED_PRO + RATE + PLAY_A + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT +
         FAREWELL,
     0},
    {"TimeLimitOnAListOfBadFilesEndsAfterOnePass",
     {"x", "x"},
     {"KLV_SECONDS=600"},
     DETECTED_PRO + RATE + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT +
         "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT + "\n\n",
     1},
    {"InputEndedOnAListOfBadFilesEndsAfterOnePass",
     {"x", "x"},
     {},
     DETECTED_PRO + RATE + "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT +
         "Loading X.MOD . . .{DIR}/X.MOD is not a valid module file\n" + PROMPT + "\n\n",
     1},
    {"NotEnoughMemory",
     {"a", "-l"},
     {"KLV_MEMORY=1"},
     DETECTED_PRO + RATE + "Loading A.MOD . . .Not enough memory to load {DIR}/A.MOD\n" + PROMPT + "\n\n",
     1},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlayCase. Failures then show the row's name instead of a dump of its contents.
void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

// The unnamed namespace keeps this helper local, so the function of the same name in the parser's
// tests does not clash with it.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Carries only the parameter type; each run creates its own folder and process, so rows share no
// state and may run in any order.
class PlayTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayTest, PrintsAndExitsAsExpected) {
    const PlayCase& c = GetParam();
    klvtest::TempDir dir;
    // The files are upper-case and the arguments lower-case, so each row that loads one also
    // relies on lookup without regard to case and on the default extension.
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    dir.write("B.MOD", plytest::tinyMod("second", 2));
    // Present in every row's folder but loaded only when a row names x; the text has to stay
    // something the loader rejects.
    dir.write("X.MOD", "not a module at all");
    std::vector<std::string> env{"KLV_OUTPUT=null"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), c.args, dir.path(), env);

    std::string expected = BANNER + c.out;
    // Load errors print the resolved path in upper case, so symbolic links are resolved before the
    // folder's letters are raised.
    std::string folder = upper(fs::canonical(dir.path()).string());
    // Replaces each mark in turn, as rows with two failed loads hold two. The 5 is the length of
    // "{DIR}"; the loop ends because the inserted folder name does not contain the mark.
    for (size_t at; (at = expected.find("{DIR}")) != std::string::npos;)
        expected.replace(at, 5, folder);
    EXPECT_EQ(expected, r.out);
    // Error output is not compared; it is shown only to explain a wrong status.
    EXPECT_EQ(c.status, r.status) << r.err;
}

// The last argument names each test after its row instead of its index, so reordering the table
// does not rename tests.
INSTANTIATE_TEST_SUITE_P(Player, PlayTest, ::testing::ValuesIn(PLAY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A bare name finds the converter's ZTR file before the MOD it came from.
TEST(PlayConverted, ZtrFromTheConverterPlays) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    klvtest::RunResult convert = klvtest::run(klvtest::binaryPath("modconv"), {"a.mod"}, dir.path());
    // Stops here if the conversion failed. Otherwise the next run would fall back to A.MOD and the
    // failure would seem to lie in the player.
    ASSERT_EQ(0, convert.status) << convert.out << convert.err;
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), {"a", "-l"}, dir.path(), {"KLV_OUTPUT=null"});
    // The ZTR file is smaller, 2k against the MOD's 3k, yet the title and the size reported while
    // playing are the same as in PLAY_A.
    EXPECT_EQ(BANNER + DETECTED_PRO + RATE + "Loading A.ZTR . . .(2k)\nPlaying first (2k)\n" + FAREWELL,
              r.out);
    EXPECT_EQ(0, r.status) << r.err;
}

TEST(PlayDemo, DemoModulePlaysToItsEnd) {
    std::string demo = klvtest::binaryPath("demo.mod");
    ASSERT_TRUE(fs::exists(demo)) << "the build writes demo.mod";
    klvtest::TempDir dir;
    // Output goes to a WAV file here because the test measures how much sound was written; -l
    // makes the run end after one pass without any key.
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {demo, "-l"}, dir.path(),
                                        {"KLV_OUTPUT=" + dir.file("demo.wav")});
    // The module is given by its path in the build folder, but the loading line shows only its
    // file name.
    EXPECT_EQ(BANNER + DETECTED_PRO + RATE + "Loading DEMO.MOD . . .(10k)\nPlaying KLV demo tune (8k)\n" +
                  FAREWELL,
              r.out);
    EXPECT_EQ(0, r.status) << r.err;
    // Five patterns of 64 rows at speed 6: about 38 seconds of stereo output.
    auto bytes = fs::file_size(dir.file("demo.wav"));
    // Five patterns make 320 rows, or 1920 ticks at speed 6; at the usual 50 ticks a second that
    // is 38.4 seconds. Two channels of one byte each at 16129 Hz take 32258 bytes a second, so
    // about 1238700 bytes are expected. The bounds allow roughly two seconds either way, which
    // catches a tune that stops early or starts over.
    EXPECT_GT(bytes, 36u * 16129 * 2);
    EXPECT_LT(bytes, 40u * 16129 * 2);
}

} // namespace
