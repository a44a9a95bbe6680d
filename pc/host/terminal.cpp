// Terminal mode through termios; the stop signals are counted by pc/host/signals.
#include "pc/host/terminal.h"
#include "pc/host/signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TerminalState {
    struct termios saved {};
    volatile sig_atomic_t changed = 0;
    volatile sig_atomic_t eraseOnStop = 0;
    volatile sig_atomic_t stoppedRestored = 0; // the stop put the found settings back
    volatile sig_atomic_t continued = 0;
    bool isTerminal = false;
    bool ended = false;
    bool wakeOnInput = true;     // cleared by a sleep that input ended, set again by a read
    bool lastLookEmpty = false;  // the last look without waiting found nothing...
    struct timespec lastLook {}; // ...at this time
};
TerminalState terminal;

constexpr int64_t LOOK_INTERVAL_NANOS = 1000000;

// tcsetattr from a background process group would stop the process; the restore must never wait.
void termApply(const struct termios& settings) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &old);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    sigaction(SIGTTOU, &old, nullptr);
}

struct termios termSingleKey(const struct termios& found) {
    struct termios raw = found;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void termOnStop(int) {
    int savedErrno = errno;
    if (terminal.eraseOnStop && isatty(STDOUT_FILENO)) {
        ssize_t ignored = write(STDOUT_FILENO, "\r\x1b[K", 4);
        (void)ignored;
    }
    if (terminal.changed) {
        termApply(terminal.saved);
        terminal.stoppedRestored = 1;
    }
    raise(SIGSTOP);
    errno = savedErrno;
}

// Back in single-key mode only in the foreground: a job continued in the background must leave
// the shell's terminal alone (it is put right when the job comes to the foreground, which
// continues it again).
void termOnContinue(int) {
    int savedErrno = errno;
    terminal.continued = 1;
    if (terminal.changed && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        struct termios found {};
        // Settings changed while stopped (stty) are kept, and restored at exit.
        if (terminal.stoppedRestored && tcgetattr(STDIN_FILENO, &found) == 0) terminal.saved = found;
        terminal.stoppedRestored = 0;
        termApply(termSingleKey(terminal.saved));
    }
    errno = savedErrno;
}

} // namespace

void termStart(void (*emergency)()) {
    terminal.ended = false;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal.saved) == 0) {
        terminal.isTerminal = true;
        terminal.changed = 1;
        termApply(termSingleKey(terminal.saved));
    }
    SignalHandlers handlers;
    handlers.countFirst = true;
    handlers.restore = termRestore;
    handlers.finish = emergency;
    sigInstall(handlers);

    struct sigaction stop {};
    stop.sa_handler = termOnStop;
    sigemptyset(&stop.sa_mask);
    sigaddset(&stop.sa_mask, SIGCONT);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction resume {};
    resume.sa_handler = termOnContinue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resume, nullptr);
}

void termRestore() {
    // A stop or continue arriving now must not put single-key mode back after it.
    signal(SIGTSTP, SIG_DFL);
    signal(SIGCONT, SIG_DFL);
    if (!terminal.changed) return;
    terminal.changed = 0;
    termApply(terminal.saved);
}

bool termIsTerminal() {
    return terminal.isTerminal;
}

namespace {

// A look without waiting is a system call; rendering as fast as it can, the machine looks at
// every idle point, thousands of times a second. After a look that found nothing, the next is
// taken a millisecond later at the soonest, as soon as a typist can tell; bytes that keep
// coming are read without a pause.
bool termLookedJustNow() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t since = int64_t(now.tv_sec - terminal.lastLook.tv_sec) * 1000000000 +
                          (now.tv_nsec - terminal.lastLook.tv_nsec);
    if (terminal.lastLookEmpty && since < LOOK_INTERVAL_NANOS) return true;
    terminal.lastLook = now;
    return false;
}

} // namespace

int termRead(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (terminal.ended) return -1;
    // Input that woke a sleep is read at once.
    if (timeoutMs == 0 && terminal.wakeOnInput && termLookedJustNow()) return 0;
    terminal.wakeOnInput = true;
    struct pollfd fd {
        STDIN_FILENO, POLLIN, 0
    };
    int ready = poll(&fd, 1, timeoutMs);
    if (timeoutMs == 0) terminal.lastLookEmpty = ready == 0;
    if (ready < 0) {
        if (errno == EINTR) return 0;
        terminal.ended = true;
        return -1;
    }
    if (ready == 0) return 0;
    if (fd.revents & POLLNVAL) {
        terminal.ended = true;
        return -1;
    }
    ssize_t got = read(STDIN_FILENO, buffer, capacity);
    if (got > 0) return int(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    terminal.ended = true;
    return -1;
}

bool termSleep(int wakeFd, int64_t micros) {
    struct pollfd fds[2];
    nfds_t count = 0;
    const bool input = terminal.wakeOnInput && !terminal.ended;
    if (input) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    const int64_t wait = micros > 0 ? micros : 0;
    struct timespec timeout {
        time_t(wait / 1000000), long(wait % 1000000) * 1000
    };
    const int ready = ppoll(fds, count, &timeout, nullptr);
    if (ready < 0) return errno == EINTR;
    if (ready == 0 || !input || fds[0].revents == 0) return false;
    terminal.wakeOnInput = false;
    return true;
}

unsigned termSignalCount() {
    return sigStopCount();
}

bool termOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

int termOutputColumns() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void termSetEraseOnStop(bool erase) {
    terminal.eraseOnStop = erase ? 1 : 0;
}

bool termTakeContinued() {
    if (!terminal.continued) return false;
    terminal.continued = 0;
    return true;
}
