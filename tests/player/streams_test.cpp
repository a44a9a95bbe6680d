// What a user meets around the player's own messages: closed standard streams, the size of a very
// large module, and the machine's messages in the player's voice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture_mod.h"
#include "support/testsupport.h"

namespace {

bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A closed descriptor must not become the output file: the banner would be written into it.
TEST(Streams, ClosedStandardStreamsNeverTakeTheOutputFile) {
    for (int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        klvtest::TempDir dir;
        dir.write("A.MOD", plytest::tinyMod("song", 1));
        int status = klvtest::runWithClosedStreams(klvtest::binaryPath("klvtsk"), {"-l", "-x", "A.MOD"},
                                                   dir.path(), {"KLV_OUTPUT=out.wav"}, {closed});
        EXPECT_EQ(status, 0);
        std::vector<uint8_t> wav = klvtest::readFile(dir.file("out.wav"));
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_FALSE(contains(wav, "KLV for Multitaskers")) << "the banner went into the file";
        EXPECT_FALSE(contains(wav, "unknown option")) << "a message went into the file";

        status = klvtest::runWithClosedStreams(klvtest::binaryPath("modconv"), {"A.MOD"}, dir.path(), {},
                                               {closed});
        EXPECT_EQ(status, 0);
        std::vector<uint8_t> ztr = klvtest::readFile(dir.file("A.ZTR"));
        ASSERT_GE(ztr.size(), 4u);
        EXPECT_EQ(std::string(ztr.begin(), ztr.begin() + 3), "ZTR");
        EXPECT_FALSE(contains(ztr, "Module converter")) << "the banner went into the file";
    }
}

// A module past what a 32-bit position holds still shows its size, not (0k).
TEST(Streams, ModuleOfTwoGigabytesShowsItsSize) {
    klvtest::TempDir dir;
    dir.write("BIG.MOD", plytest::tinyMod("big", 1));
    const int64_t bytes = int64_t(3) << 30;
    ASSERT_EQ(truncate(dir.file("BIG.MOD").c_str(), bytes), 0);
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "BIG.MOD"}, dir.path(), {"KLV_OUTPUT=null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Loading BIG.MOD . . .(3145728k)\n"), std::string::npos) << r.out;
}

// The machine's messages come in the player's voice, as its own do.
TEST(Streams, MachineMessagesBeginWithTheProgramsName) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 1));
    struct Case {
        std::vector<std::string> env;
        const char* start;
    } cases[] = {
        {{"KLV_CPU=686"}, "klvtsk: KLV_CPU: \"686\" is not valid"},
        {{"KLV_OUTPUT=/nonexistent-folder/out.wav"}, "klvtsk: cannot create /nonexistent-folder/out.wav"},
    };
    for (const Case& c : cases) {
        klvtest::RunResult r =
            klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "A.MOD"}, dir.path(), c.env);
        EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    }
}

} // namespace
