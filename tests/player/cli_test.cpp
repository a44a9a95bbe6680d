// klvtsk run as a user runs it, in a fresh folder, for each way the command line can end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "help_text.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

using plytest::BANNER;
using plytest::HELP_UTF8;

// Expected only when the argument list is empty. Arguments that lead to no module give the other,
// shorter syntax text below. Both endings count as success, with status 0.
const std::string SYNTAX_NO_ARGUMENTS = "Syntax :    KLVTSK modulename [modulename] [@listfile] [options]\n"
                                        "\n"
                                        "Use /h for more information\n";
// Covers names that match no file, a missing list file, a folder named like a module, and options
// with no name at all.
const std::string SYNTAX_NOTHING_FOUND =
    "Syntax :    KLV [options] modulename [modulename] [@listfile] [options]\n";
// The range in the message is not the whole rule: 225 lies inside it and is still refused, while
// 220 and 260 pass. The check comes before the search for modules, so -p200 in an empty folder
// gives this text and not the syntax line.
const std::string BAD_PORT = "\nInvalid port number. Use values 210-260\n";
const std::string BAD_IRQ = "\nInvalid interrupt number. Valid numbers are 2,3,5 and 7\n";
const std::string TOO_MANY = "\nToo many modules\n";
// A list that passes every check goes on to the card, which these machines do not have.
const std::string ACCEPTED = "\nCouldn't find Sound Blaster\n";
// The same status as a refused port, IRQ or module count, so for these cases the status alone
// proves little. It is the printed text that tells an accepted command line from a refused one.
constexpr int ACCEPTED_STATUS = 1;
// Given a port or IRQ, the plain card is opened without a probe; the files here are no modules.
const std::string ACCEPTED_BY_HAND = "Using Sound Blaster\nSampling rate is 16129\n"
                                     "Loading A.MOD . . .{DIR}/A.MOD is not a valid module file\n"
                                     "Press <ENTER> to continue, <ESC> to quit\n\n\n";

// The table below fills these fields by position, so a field added or moved here shifts the values
// of each row.
struct CliCase {
    const char* name;
    // Names must not be empty. One that ends in a slash becomes a folder, and LIST.TXT gets the
    // contents of a list file.
    std::vector<std::string> files;
    int generatedModules; // M000.MOD, M001.MOD, ...
    // A {dir} in an argument stands for the test's own folder, which is not known until the test
    // runs.
    std::vector<std::string> args;
    // The complete expected output. An upper-case {DIR} in it becomes the folder as the player
    // prints it, resolved and in capitals.
    std::string out;
    int status;
};

// The oversized numbers are chosen so that their low 16 bits would be acceptable. In hexadecimal,
// 100000005 and -FFFB both end up as 5, and 10220 as 220. The decimal rates 69632 and -61440 both
// end up as 4096, as 65536 + 4096 and 4096 - 65536. A parser that cut values to 16 bits would
// therefore let the bad IRQs and ports through, and these rows would fail.
const CliCase CLI_CASES[] = {
    {"NoArguments", {"A.MOD"}, 0, {}, BANNER + SYNTAX_NO_ARGUMENTS, 0},
    {"HelpWinsOverModulesAndBadPort", {"A.MOD"}, 0, {"a.mod", "-h", "-p225"}, BANNER + HELP_UTF8, 0},
    {"HelpByQuestionMarkWithSlash", {}, 0, {"/?"}, BANNER + HELP_UTF8, 0},
    {"HelpAfterTheNames", {"A.MOD"}, 0, {"a.mod", "-H"}, BANNER + HELP_UTF8, 0},
    {"PortNotInSteps", {"A.MOD"}, 0, {"a.mod", "-p225"}, BANNER + BAD_PORT, 1},
    {"PortOutOfRange", {"A.MOD"}, 0, {"-p270", "a.mod"}, BANNER + BAD_PORT, 1},
    {"PortCheckedBeforeModules", {}, 0, {"-p200"}, BANNER + BAD_PORT, 1},
    {"IrqIsHexadecimal", {"A.MOD"}, 0, {"a.mod", "-i10"}, BANNER + BAD_IRQ, 1},
    {"IrqFour", {"A.MOD"}, 0, {"a.mod", "-i4"}, BANNER + BAD_IRQ, 1},
    // A value is checked whole, however many digits it has: no low 16 bits pass for it.
    {"IrqBeyondSixteenBits", {"A.MOD"}, 0, {"a.mod", "-i100000005"}, BANNER + BAD_IRQ, 1},
    {"IrqNegative", {"A.MOD"}, 0, {"a.mod", "-i-FFFB"}, BANNER + BAD_IRQ, 1},
    {"PortBeyondSixteenBits", {"A.MOD"}, 0, {"a.mod", "-p10220"}, BANNER + BAD_PORT, 1},
    {"PortFarBeyond", {"A.MOD"}, 0, {"a.mod", "-p1000000000000000000000220"}, BANNER + BAD_PORT, 1},
    {"PortLaterValueWins", {"A.MOD"}, 0, {"a.mod", "-p10220", "-p220"}, BANNER + ACCEPTED_BY_HAND, 1},
    {"PortLeadingZeros", {"A.MOD"}, 0, {"a.mod", "-p0000000000220"}, BANNER + ACCEPTED_BY_HAND, 1},
    {"PortUpperCaseLetter", {"A.MOD"}, 0, {"a.mod", "-P220"}, BANNER + ACCEPTED_BY_HAND, 1},
    {"PortAndIrqValid", {"A.MOD"}, 0, {"a.mod", "-p260", "/i2"}, BANNER + ACCEPTED_BY_HAND, 1},
    {"RateEight", {"A.MOD"}, 0, {"a.mod", "-s8"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"RateTop", {"A.MOD"}, 0, {"a.mod", "-s22050"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"RateBelowRange", {"A.MOD"}, 0, {"a.mod", "-s3999"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"RateTwentyThree", {"A.MOD"}, 0, {"a.mod", "-s23"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"RateAboveRange", {"A.MOD"}, 0, {"a.mod", "-s30000"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"RateBeyondSixteenBitsIsIgnored",
     {"A.MOD"},
     0,
     {"a.mod", "-s69632", "-p220"},
     BANNER + ACCEPTED_BY_HAND,
     1},
    {"NegativeRateIsIgnored", {"A.MOD"}, 0, {"a.mod", "-s-61440", "-p220"}, BANNER + ACCEPTED_BY_HAND, 1},
    {"DefaultExtensionMod", {"SONG.MOD", "SONG.STM"}, 0, {"song"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"DefaultExtensionZtr",
     {"SONG.MOD", "SONG.STM", "SONG.ZTR"},
     0,
     {"song"},
     BANNER + ACCEPTED,
     ACCEPTED_STATUS},
    {"DefaultExtensionNst", {"song.nst"}, 0, {"SONG"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"GivenExtensionIsNotReplaced", {"SONG.MOD"}, 0, {"song.xyz"}, BANNER + SYNTAX_NOTHING_FOUND, 0},
    {"NothingMatches", {"SONG.MOD"}, 0, {"*.stm", "other", "@missing.lst"}, BANNER + SYNTAX_NOTHING_FOUND, 0},
    {"OptionsAlone", {}, 0, {"-l", "-o", "-x", "-", "/"}, BANNER + SYNTAX_NOTHING_FOUND, 0},
    {"DirectoryIsNotAModule", {"DIR.MOD/"}, 0, {"dir.mod", "dir"}, BANNER + SYNTAX_NOTHING_FOUND, 0},
    {"PatternScrambled", {"A.MOD", "B.MOD", "C.mod"}, 0, {"*.mod", "-o"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"ListFileWithPattern",
     {"A.MOD", "B.STM", "LIST.TXT"},
     0,
     {"@list.txt"},
     BANNER + ACCEPTED,
     ACCEPTED_STATUS},
    {"OptionAfterNames", {"A.MOD"}, 0, {"a.mod", "-l"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"AbsolutePathIsNotAnOption", {"A.MOD"}, 0, {"{dir}/a", "/l"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"AbsolutePathMissing", {"A.MOD"}, 0, {"{dir}/b"}, BANNER + SYNTAX_NOTHING_FOUND, 0},
    {"TwoHundredFiftyFiveModules", {}, 255, {"*.mod"}, BANNER + ACCEPTED, ACCEPTED_STATUS},
    {"TwoHundredFiftySixthModule", {}, 256, {"*.mod"}, BANNER + TOO_MANY, 1},
    {"TooManyAcrossArguments", {"A.MOD"}, 255, {"*.mod", "a.mod"}, BANNER + TOO_MANY, 1},
};

// GoogleTest finds this through the namespace of CliCase, so it has to stay in the same one.
// Failures then show the case name instead of a dump of the struct.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, PrintsAndExitsAsExpected) {
    const CliCase& c = GetParam();
    klvtest::TempDir dir;
    for (const std::string& name : c.files) {
        if (name.back() == '/') {
            // The slash is only a marker and is cut off, so "DIR.MOD/" creates a folder called
            // DIR.MOD.
            std::string folder = dir.file(name.substr(0, name.size() - 1));
            ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        } else if (name == "LIST.TXT") {
            // Mixes the separators a list may hold: a newline, leading spaces and a tab. It also
            // names A.MOD in lower case, finds B.STM by pattern and carries an option.
            dir.write(name, "a.mod\n  *.stm\t-l\n");
        } else {
            // The cases that give a port or IRQ do get as far as loading A.MOD, and they expect it
            // to be refused. The contents must therefore never form a valid module.
            dir.write(name, "not a module, never loaded here");
        }
    }
    // Numbering starts at 0, so 255 files run from M000.MOD to M254.MOD. That is the largest list
    // accepted, and M255.MOD is the one too many.
    for (int i = 0; i < c.generatedModules; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%03d.MOD", i);
        dir.write(name, "x");
    }
    // A copy, because the table is const and the folder has to be written into the arguments.
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (size_t at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir.path());
    // With no card to find, an accepted command line stops at the probe instead of playing. UTF-8
    // is asked for so that the output can be compared with HELP_UTF8 as it stands.
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(),
                                        {"KLV_OUTPUT=null", "KLV_CARD=none", "KLV_CONSOLE=utf8"});
    std::string expected = c.out;
    // The player prints the resolved path, so links in the temporary folder's path must be
    // followed here too, or the texts would differ.
    std::string folder = fs::canonical(dir.path()).string();
    for (char& ch : folder)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    // Each search starts again from the beginning. It ends because the folder put in does not
    // itself contain the marker.
    for (size_t at; (at = expected.find("{DIR}")) != std::string::npos;)
        expected.replace(at, 5, folder);
    // Compares the whole output, so a stray or missing line fails the case as well. What went to
    // the error stream is only shown when the status is wrong.
    EXPECT_EQ(expected, r.out);
    EXPECT_EQ(c.status, r.status) << r.err;
}

// The case names become test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Player, CliTest, ::testing::ValuesIn(CLI_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliHelp, RawCodePage437Bytes) {
    klvtest::TempDir dir;
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-h"}, dir.path(),
                                        {"KLV_OUTPUT=null", "KLV_CONSOLE=cp437"});
    // Only the help text is converted. The banner is expected as the same bytes under both console
    // settings.
    EXPECT_EQ(BANNER + plytest::toCp437(HELP_UTF8), r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CliHelp, Utf8ByDefault) {
    klvtest::TempDir dir;
    // KLV_CONSOLE is deliberately not passed here, since the default is what is being tested. The
    // help is asked for with -? this time, which covers that spelling with a dash.
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), {"-?"}, dir.path(), {"KLV_OUTPUT=null"});
    EXPECT_EQ(BANNER + HELP_UTF8, r.out);
    EXPECT_EQ(0, r.status);
}

} // namespace
