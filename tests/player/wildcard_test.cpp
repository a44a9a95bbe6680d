// Wildcards in a folder of 20,000 files: the expansion reads the folder once per pattern, and a
// signal during a long expansion ends the player at once. The bounds here only tell a folder read
// per match (36 s for "*.mod") and a signal left waiting (7 s) from the sound behaviour, far
// above a loaded sanitizer build's times; scripts/bench-wildcard measures the real figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

class HugeFolder : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new klvtest::TempDir;
        for (int i = 0; i < 20000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/m%05d.mod", i);
            int fd = ::open((dir_->path() + name).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static klvtest::TempDir* dir_;
};
klvtest::TempDir* HugeFolder::dir_ = nullptr;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(HugeFolder, PatternsExpandWithOneFolderReadEach) {
    struct Case {
        std::string pattern;
        std::string out; // the end of standard output
        int status;
    } cases[] = {
        {dir_->path() + "/*.mod", "\nToo many modules\n", 1},
        {dir_->path() + "/M000??.MOD", "\nCouldn't find Sound Blaster\n", 1}, // 100 matches
        {dir_->path() + "/x*.mod",
         "Syntax :    KLV [options] modulename [modulename] [@listfile] [options]\n", 0},
    };
    for (const Case& c : cases) {
        auto start = Clock::now();
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", c.pattern}, "",
                                            {"KLV_CARD=none", "KLV_OUTPUT=null"});
        double seconds = secondsSince(start);
        EXPECT_EQ(r.status, c.status) << c.pattern << "\n" << r.out;
        ASSERT_GE(r.out.size(), c.out.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out) << c.pattern;
        EXPECT_LT(seconds, 10.0) << c.pattern;
    }
}

// Bare names spelled in another case are looked for without regard to case, each with its
// extensions, and all of them are found. That the folder is read only once for all of them (a read
// per look-up took 15 s here) is counted by DosFiles.WronglyCasedNamesReadTheirFolderOnce; a time
// bound here cannot tell the two apart in a loaded sanitizer build.
TEST_F(HugeFolder, WronglyCasedNamesAreAllFound) {
    std::vector<std::string> args = {"-l"};
    for (int i = 0; i < 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "M%05d", i * 7);
        args.push_back(name);
    }
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), args, dir_->path(), {"KLV_CARD=none", "KLV_OUTPUT=null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // More were found than a list holds.
    EXPECT_NE(r.out.find("\nToo many modules\n"), std::string::npos) << r.out;
}

TEST_F(HugeFolder, SignalDuringExpansionEndsThePlayerAtOnce) {
    // Many patterns that match nothing: each reads the whole folder, for a long expansion.
    std::vector<std::string> args = {"-l"};
    for (int i = 0; i < 2000; ++i)
        args.push_back(dir_->path() + "/x*.mod");
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        setenv("KLV_OUTPUT", "null", 1);
        setenv("KLV_CARD", "none", 1);
        std::vector<char*> argv;
        std::string program = klvtest::binaryPath("klvtsk");
        argv.push_back(program.data());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the expansion should still be running";
    auto sent = Clock::now();
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
    EXPECT_LT(secondsSince(sent), 2.0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended in order, not by the signal";
}

} // namespace
