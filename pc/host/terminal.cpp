// Terminal mode through termios; the stop signals are counted by pc/host/signals.
#include "pc/host/terminal.h"
#include "pc/host/signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TerminalState {
    struct termios saved {};
    volatile sig_atomic_t changed = 0;
    bool isTerminal = false;
    bool ended = false;
};
TerminalState terminal;

// tcsetattr from a background process group would stop the process; the restore must never wait.
void termApply(const struct termios& settings) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &old);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    sigaction(SIGTTOU, &old, nullptr);
}

} // namespace

void termStart(void (*emergency)()) {
    terminal.ended = false;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal.saved) == 0) {
        terminal.isTerminal = true;
        struct termios raw = terminal.saved;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal.changed = 1;
        termApply(raw);
    }
    SignalHandlers handlers;
    handlers.countFirst = true;
    handlers.restore = termRestore;
    handlers.finish = emergency;
    sigInstall(handlers);
}

void termRestore() {
    if (!terminal.changed) return;
    terminal.changed = 0;
    termApply(terminal.saved);
}

bool termIsTerminal() {
    return terminal.isTerminal;
}

int termRead(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (terminal.ended) return -1;
    struct pollfd fd {
        STDIN_FILENO, POLLIN, 0
    };
    int ready = poll(&fd, 1, timeoutMs);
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

unsigned termSignalCount() {
    return sigStopCount();
}
