// Signals sent to klvtsk rendering in a real pseudo-terminal: whatever ends it, the terminal comes
// back as it was, and the output file is either a whole file libsndfile reads or not there at all.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture_mod.h"
#include "support/pty.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const std::string FAREWELL_START = "Thank you for using KLV for Multitaskers!";
const std::vector<uint8_t> EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Frames libsndfile reads from the whole file; -1 when it cannot read it to its end.
int64_t readableFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    std::vector<short> buffer(4096 * size_t(info.channels));
    int64_t read = 0;
    for (sf_count_t got; (got = sf_readf_short(file, buffer.data(), 4096)) > 0;)
        read += got;
    sf_close(file);
    return read == info.frames ? read : -1;
}

// A render paused after more than half a second of music (Scroll Lock from the script, after the
// card's lead of half a second), so that it waits for a key with a file that no longer grows.
struct PausedRender {
    klvtest::TempDir dir;
    std::unique_ptr<klvtest::PtyProgram> player;

    // ignored: signals the parent ignores, as a shell's `trap ''` leaves them for the program.
    explicit PausedRender(const char* output, int stdoutFd = -1, const std::vector<int>& ignored = {}) {
        dir.write("A.MOD", plytest::tinyMod("long", 50));
        dir.write(output, EARLIER);
        std::string program = klvtest::binaryPath("klvtsk");
        std::vector<std::string> args = {"-l", "A.MOD"};
        if (!ignored.empty()) {
            std::string traps;
            for (int s : ignored)
                traps += " " + std::to_string(s);
            args = {"-c", "trap ''" + traps + "; exec \"$0\" -l A.MOD", program};
            program = "/bin/sh";
        }
        player = std::make_unique<klvtest::PtyProgram>(
            program, args, dir.path(),
            std::vector<std::string>{std::string("KLV_OUTPUT=") + output, "KLV_KEYS=1.2:SCROLL"}, stdoutFd);
    }
};

TEST(PlayerSignals, EveryStopSignalEndsInOrderWithTheFarewell) {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN};
    for (int s : signals) {
        PausedRender render("song.wav");
        ASSERT_TRUE(render.player->started());
        ASSERT_TRUE(render.player->waitFor("Module paused", 5)) << strsignal(s) << render.player->output();
        EXPECT_TRUE(render.player->rawWhileRunning());
        render.player->signal(s);
        EXPECT_EQ(render.player->finish(5), 0) << strsignal(s) << "\n" << render.player->output();
        EXPECT_NE(render.player->output().find(FAREWELL_START), std::string::npos) << strsignal(s);
        EXPECT_TRUE(render.player->restored()) << strsignal(s);
        int64_t frames = readableFrames(render.dir.file("song.wav"));
        EXPECT_GE(frames, 16129 / 2) << strsignal(s) << ": the render is kept whole";
        EXPECT_EQ(klvtest::listFolder(render.dir.path()), (std::vector<std::string>{"A.MOD", "song.wav"}));
    }
}

TEST(PlayerSignals, SignalsTheParentIgnoredStayIgnoredButTheAlwaysCaughtOnes) {
    struct Case {
        int signal;
        bool ends; // caught all the same: it ends the render in order
    };
    const Case cases[] = {
        {SIGUSR1, false}, {SIGRTMIN + 1, false}, {SIGALRM, false}, {SIGTERM, true}, {SIGPIPE, true}};
    for (const Case& c : cases) {
        PausedRender render("song.wav", -1, {c.signal});
        ASSERT_TRUE(render.player->started());
        ASSERT_TRUE(render.player->waitFor("Module paused", 5))
            << strsignal(c.signal) << render.player->output();
        render.player->signal(c.signal);
        if (!c.ends) {
            EXPECT_EQ(render.player->finish(0.5), -1) << strsignal(c.signal) << ": still paused";
            render.player->signal(SIGINT);
        }
        EXPECT_EQ(render.player->finish(5), 0) << strsignal(c.signal) << "\n" << render.player->output();
        EXPECT_NE(render.player->output().find(FAREWELL_START), std::string::npos) << strsignal(c.signal);
        EXPECT_TRUE(render.player->restored()) << strsignal(c.signal);
        EXPECT_GE(readableFrames(render.dir.file("song.wav")), 16129 / 2) << strsignal(c.signal);
    }
}

TEST(PlayerSignals, SecondStopSignalEndsAtOnceWithTheFileFinalised) {
    for (const char* output : {"song.wav", "song.flac"}) {
        PausedRender render(output);
        ASSERT_TRUE(render.player->started());
        ASSERT_TRUE(render.player->waitFor("Module paused", 5)) << render.player->output();
        // Both at once: the player has no time to act on the first.
        kill(render.player->pid(), SIGSTOP);
        render.player->signal(SIGQUIT);
        render.player->signal(SIGUSR1);
        kill(render.player->pid(), SIGCONT);
        int status = render.player->finish(5);
        EXPECT_TRUE(status == 128 + SIGQUIT || status == 128 + SIGUSR1) << output << " " << status;
        EXPECT_TRUE(render.player->restored()) << output;
        EXPECT_GE(readableFrames(render.dir.file(output)), 16129 / 2) << output;
        EXPECT_EQ(klvtest::listFolder(render.dir.path()), (std::vector<std::string>{"A.MOD", output}));
    }
}

TEST(PlayerSignals, FaultSignalsOnlyRestoreTheTerminal) {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
        PausedRender render("song.wav");
        ASSERT_TRUE(render.player->started());
        ASSERT_TRUE(render.player->waitFor("Module paused", 5)) << render.player->output();
        render.player->signal(s);
        // The handler found before takes over: the default one, or a sanitizer's, which aborts.
        const int status = render.player->finish(5);
        EXPECT_TRUE(status == 128 + s || status == 128 + SIGABRT) << strsignal(s) << " " << status;
        EXPECT_EQ(render.player->output().find(FAREWELL_START), std::string::npos) << strsignal(s);
        EXPECT_TRUE(render.player->restored()) << strsignal(s);
        // No finalising in a program that may be broken: the earlier file stays, nothing is left.
        EXPECT_EQ(klvtest::readFile(render.dir.file("song.wav")), EARLIER) << strsignal(s);
        EXPECT_EQ(klvtest::listFolder(render.dir.path()), (std::vector<std::string>{"A.MOD", "song.wav"}));
    }
}

TEST(PlayerSignals, ClosedStandardOutputEndsInOrderWithoutASecondMessage) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]); // nobody reads what the player prints
    PausedRender render("song.wav", pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(render.player->started());
    // The banner's first flush meets the closed pipe; standard error stays on the terminal.
    EXPECT_EQ(render.player->finish(5), 0) << render.player->output();
    EXPECT_EQ(render.player->output(), "") << "nothing more is said";
    EXPECT_TRUE(render.player->restored());
    const bool kept =
        fs::exists(render.dir.file("song.wav")) && klvtest::readFile(render.dir.file("song.wav")) != EARLIER;
    if (kept) {
        EXPECT_GE(readableFrames(render.dir.file("song.wav")), 0);
    }
    EXPECT_EQ(klvtest::listFolder(render.dir.path()), (std::vector<std::string>{"A.MOD", "song.wav"}));
}

} // namespace
