// A program run on a fresh pseudo-terminal: keys typed, signals sent, its output read.
#include "support/pty.h"
#include "support/testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace klvtest {

namespace {

// Compares the flag words and control characters field by field. Line speeds are left out, and
// comparing the whole struct as bytes could also differ in padding.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace

PtyProgram::PtyProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir, const std::vector<std::string>& env, int stdoutFd,
                       int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = uint16_t(columns);
    // With columns at 0 no size is passed, so the 24 rows are not applied either. On failure pid_
    // stays -1 and started() tells the caller.
    if (openpty(&master_, &slave_, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) return;
    // Taken before the fork, while the program cannot have changed anything; restored() and
    // rawWhileRunning() compare with it.
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
        // TIOCSCTTY needs a session leader without a controlling terminal, so setsid() has to come
        // first.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : slave_, 1);
        dup2(slave_, 2);
        close(master_);
        close(slave_);
        if (stdoutFd > 2) close(stdoutFd);
        // A signal the test runner ignores must not be ignored by the program.
        for (int s = 1; s < NSIG; ++s)
            std::signal(s, SIG_DFL);
        // Like ignored signals, the blocked-signal mask survives exec, so it is emptied too.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        // The runner's own values must not leak in. execInChild() applies env afterwards, so a
        // test can still set either one.
        unsetenv("KLV_KEYS");
        unsetenv("KLV_STATUS");
        execInChild(program, args, env);
    }
}

PtyProgram::~PtyProgram() {
    // A status_ of 0 or more means the child was already reaped. Its pid may then belong to
    // another process and must not be signalled.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        kill(pid_, SIGCONT);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyProgram::type(const std::string& bytes) {
    ssize_t put = write(master_, bytes.data(), bytes.size());
    (void)put;
}

void PtyProgram::signal(int s) {
    kill(pid_, s);
}

void PtyProgram::readSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
        char buffer[4096];
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) output_.append(buffer, size_t(got));
    }
}

bool PtyProgram::waitFor(const std::string& text, double seconds, size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The whole output after `from` is searched each round, so a text split between two reads is
    // still found. Text already there succeeds without reading.
    while (output_.size() < from || output_.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        readSome(20);
    }
    return true;
}

bool PtyProgram::waitStopped(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int raw;
        // A stop does not reap the child, so finish() can still collect it later. An end is
        // reported only once, so it is kept in status_ for finish() and the destructor.
        pid_t got = waitpid(pid_, &raw, WNOHANG | WUNTRACED);
        if (got == pid_ && WIFSTOPPED(raw)) return true;
        if (got == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return false;
        }
        readSome(10);
    }
    return false;
}

int PtyProgram::finish(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
        int raw;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // A program killed by SIGTERM (15) gives 143.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        // Keep the terminal drained, so that the program never blocks writing to it.
        readSome(10);
    }
    // What the program wrote last may still be in the terminal.
    if (status_ >= 0)
        for (int i = 0; i < 3; ++i)
            readSome(5);
    return status_;
}

// Works after the program has ended because this object keeps its own slave descriptor open.
bool PtyProgram::restored() const {
    termios after{};
    tcgetattr(slave_, &after);
    return sameSettings(before_, after);
}

bool PtyProgram::rawWhileRunning() const {
    termios now{};
    tcgetattr(slave_, &now);
    return (now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_lflag & ISIG) && (now.c_oflag == before_.c_oflag);
}

} // namespace klvtest
