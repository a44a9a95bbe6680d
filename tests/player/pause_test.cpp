// A paused render: with no key that could ever end the pause it ends as ESC does, and with a
// terminal it waits for keys without using the processor.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fixture_mod.h"
#include "support/pty.h"
#include "support/testsupport.h"

namespace {

const std::string FAREWELL_START = "Thank you for using KLV for Multitaskers!";

// Processor time the process has used, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line, the 12th and 13th after the name.
    return double(std::stoll(fields.at(11)) + std::stoll(fields.at(12))) / double(sysconf(_SC_CLK_TCK));
}

TEST(PausedRender, PauseThatNoKeyCanEndEndsAsEscDoes) {
    struct Case {
        const char* output;
        const char* keys;
    } cases[] = {
        {"x.wav", "1:SCROLL"},
        {"null", "1:SCROLL"},
        {"x.wav", "0:SCROLL"}, // paused from the first pass
        {"x.wav", "1:SCROLL 2:SCROLL 2.5:SCROLL"},
    };
    for (const Case& c : cases) {
        klvtest::TempDir dir;
        dir.write("A.MOD", plytest::tinyMod("song", 20));
        klvtest::RunResult r =
            klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "A.MOD"}, dir.path(),
                         {std::string("KLV_OUTPUT=") + c.output, std::string("KLV_KEYS=") + c.keys}, "", 10);
        EXPECT_EQ(r.status, 0) << c.output << " " << c.keys << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Module paused\n\n" + FAREWELL_START), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(PausedRender, PauseWithATerminalWaitsWithoutUsingTheProcessor) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("song", 20));
    klvtest::PtyProgram player(klvtest::binaryPath("klvtsk"), {"-l", "A.MOD"}, dir.path(),
                               {"KLV_OUTPUT=x.wav", "KLV_KEYS=0.5:SCROLL"});
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(player.waitFor("Module paused", 5)) << player.output();
    const double before = cpuSeconds(player.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = cpuSeconds(player.pid()) - before;
    EXPECT_LT(used, 0.2) << "seconds of processor time in one second of pause";
    player.type(" "); // the space bar: Scroll Lock off
    EXPECT_TRUE(player.waitFor("Module resumed", 5)) << player.output();
    player.type("\x1b");
    EXPECT_EQ(player.finish(5), 0) << player.output();
    EXPECT_TRUE(player.restored());
}

} // namespace
