// The keyboard through a pseudo-terminal (keys, Scroll Lock, the terminal mode restored at every
// kind of exit) and on a test machine (scripted keys, fed bytes, ESC once no key will come).
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "pctest.h"
#include "support/pty.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The probe program on the slave side of a fresh pseudo-terminal, as its controlling terminal.
class TerminalProbe : public klvtest::PtyProgram {
  public:
    explicit TerminalProbe(const char* mode) : PtyProgram(KLV_PC_KBDPROBE, {mode}, "", {"KLV_OUTPUT=null"}) {}
};

TEST(TerminalKeyboard, KeysArriveAsDosDeliversThem) {
    TerminalProbe probe("keys");
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.waitFor("ready"));
    EXPECT_TRUE(probe.rawWhileRunning());
    probe.type("\x1b[A");
    EXPECT_TRUE(probe.waitFor("key 0 scroll 0\r\nkey 72 scroll 0\r\n")) << probe.output();
    probe.type("\x1b[3~\x1bOB\x1b[6~\r");
    EXPECT_TRUE(probe.waitFor("key 83 scroll 0\r\nkey 0 scroll 0\r\nkey 80 scroll 0\r\nkey 0 scroll 0\r\n"
                              "key 81 scroll 0\r\nkey 13 scroll 0\r\n"))
        << probe.output();
    // The space bar never reaches the program: it toggles Scroll Lock.
    probe.type(" a");
    EXPECT_TRUE(probe.waitFor("key 97 scroll 16\r\n")) << probe.output();
    probe.type(" b");
    EXPECT_TRUE(probe.waitFor("key 98 scroll 0\r\n")) << probe.output();
    EXPECT_EQ(probe.output().find("key 32"), std::string::npos);
    // A terminal may always bring another key: a prompt waits for it.
    probe.type("m");
    EXPECT_TRUE(probe.waitFor("key 109 scroll 0\r\nmay come 1\r\n")) << probe.output();
    probe.type("\x1b");
    EXPECT_TRUE(probe.waitFor("key 27 scroll 0\r\n")) << probe.output();
    EXPECT_EQ(probe.finish(), 0);
    EXPECT_TRUE(probe.restored());
}

TEST(TerminalKeyboard, SettingsComeBackAfterEveryKindOfExit) {
    struct Case {
        const char* mode;
        const char* keys; // typed after "ready"
        int signals;      // SIGTERMs sent after "ready"
        int status;
    } cases[] = {
        {"keys", "\x1b", 0, 0},               // ESC
        {"keys", "", 1, 0},                   // SIGTERM arrives as ESC
        {"keys", "f", 0, 1},                  // a fatal error: pcExit(1)
        {"ignore-esc", "", 2, 128 + SIGTERM}, // a second signal ends it at once
    };
    for (const Case& c : cases) {
        TerminalProbe probe(c.mode);
        ASSERT_TRUE(probe.started());
        ASSERT_TRUE(probe.waitFor("ready"));
        EXPECT_TRUE(probe.rawWhileRunning());
        if (*c.keys) probe.type(c.keys);
        for (int i = 0; i < c.signals; ++i) {
            probe.signal(SIGTERM);
            if (c.signals > 1) probe.waitFor("key 27 scroll 0\r\n");
        }
        EXPECT_EQ(probe.finish(), c.status) << c.mode << " " << c.signals << "\n" << probe.output();
        EXPECT_TRUE(probe.restored()) << c.mode << " " << c.signals;
    }
}

class ScriptKeyboard : public ::testing::Test {
  protected:
    void boot(const char* keys) {
        MachineConfig config = pcTestConfig();
        std::string message;
        ASSERT_TRUE(configParse("KLV_KEYS", keys, config, message)) << message;
        pcBootForTest(config);
    }
    static uint8_t scroll() { return *farPtr(BIOS_SEGMENT, BIOS_KEYBOARD_FLAGS) & BIOS_SCROLL_LOCK; }
};

TEST_F(ScriptKeyboard, ScriptedKeysFallDueAtTheirTimes) {
    boot("0.05:a 0.1:SCROLL 0.2:UP 0.3:ESC");
    EXPECT_FALSE(kbhit());
    while (!kbhit()) {
    }
    EXPECT_EQ(hwNowMicros(), 50000u);
    EXPECT_EQ(getch(), 'a');
    // Scroll Lock changes as time passes, whether or not the program looks at the keyboard.
    hwAdvance(100000 - hwNowMicros());
    EXPECT_EQ(scroll(), BIOS_SCROLL_LOCK);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(hwNowMicros(), 200000u);
    EXPECT_EQ(getch(), 0x48);
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(hwNowMicros(), 300000u);
    // Nothing more will come: ESC at once, and kbhit stays false.
    EXPECT_EQ(getch(), 27);
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(getch(), 27);
}

TEST_F(ScriptKeyboard, FedBytesAreDecodedLikeTheTerminal) {
    boot("");
    const char* bytes = "x\n \x1b[D\x1b[1;5C\x1b[99~\x1b";
    dosKeyboardFeed(bytes, strlen(bytes));
    std::vector<uint8_t> got;
    while (kbhit())
        got.push_back(getch());
    EXPECT_EQ(got, (std::vector<uint8_t>{'x', 13, 0, 0x4B, 0, 0x4D, 27}));
    EXPECT_EQ(scroll(), BIOS_SCROLL_LOCK);
}

// A prompt may wait only for a key that is there: a scripted key still to come does not count.
TEST_F(ScriptKeyboard, KeyMayComeOnlyOnceItIsThere) {
    boot("0.05:a 600:ESC");
    EXPECT_FALSE(dosKeyMayCome());
    EXPECT_FALSE(dosKeysEnded());
    hwAdvance(50000);
    EXPECT_TRUE(dosKeyMayCome());
    EXPECT_EQ(getch(), 'a');
    EXPECT_FALSE(dosKeyMayCome());
    dosKeyboardFeed("\n", 1);
    EXPECT_TRUE(dosKeyMayCome());
    EXPECT_EQ(getch(), 13);
    EXPECT_FALSE(dosKeyMayCome());
}

} // namespace

namespace {

TEST(PipedKeyboard, StandardInputAndScriptMergeInTimeOrder) {
    struct Case {
        std::string stdinText, keys, out;
    } cases[] = {
        {"a b\n", "0.5:x 1:ESC",
         "ready\nkey 97 scroll 0\nkey 98 scroll 16\nkey 13 scroll 16\nkey 120 scroll 16\nkey 27 scroll 16\n"},
        {"\x1b[B", "1:SCROLL 2:q",
         "ready\nkey 0 scroll 0\nkey 80 scroll 0\nkey 113 scroll 16\nkey 27 scroll 16\n"},
        {"", "", "ready\nkey 27 scroll 0\n"}, // no key will ever come: ESC at once
        // Piped keys are there or not: a prompt does not wait for the script's later one.
        {"mm", "5:ESC",
         "ready\nkey 109 scroll 0\nmay come 1\nkey 109 scroll 0\nmay come 0\nkey 27 scroll 0\n"},
    };
    for (const Case& c : cases) {
        klvtest::RunResult r = klvtest::run(KLV_PC_KBDPROBE, {"keys"}, "",
                                            {"KLV_OUTPUT=null", "KLV_KEYS=" + c.keys}, c.stdinText, 20);
        EXPECT_EQ(r.status, 0) << c.keys;
        EXPECT_EQ(r.out, c.out) << c.keys;
    }
}

} // namespace
