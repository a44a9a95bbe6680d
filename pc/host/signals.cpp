// The host's signals: stop signals end the program in order, faults only restore the terminal.
#include "pc/host/signals.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

#include "pc/host/hostfile.h"

namespace {

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals that report an operation's failure, which the operation reports as well (a write to a
// closed pipe, a file past its size limit): one of them is counted, the rest are ignored, so that
// the orderly end they start is not cut short by the next write.
constexpr int ONCE_SIGNALS[] = {SIGPIPE, SIGXFSZ};

struct SignalState {
    SignalHandlers handlers;
    volatile sig_atomic_t stops = 0;
    struct sigaction previousFault[sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]] = {};
};
SignalState signals;

bool sigIsOnce(int signal) {
    for (int s : ONCE_SIGNALS)
        if (s == signal) return true;
    return false;
}

// Every signal whose default action ends the program and that is neither a fault nor job control.
template <typename F>
void sigForEachStop(F f) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        f(s);
}

[[noreturn]] void sigDie(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void sigOnStop(int signal) {
    signals.stops = signals.stops + 1;
    if (sigIsOnce(signal)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(signal, &ignore, nullptr);
    }
    if (signals.handlers.countFirst && signals.stops < 2) return;
    if (signals.handlers.restore) signals.handlers.restore();
    if (signals.handlers.finish) signals.handlers.finish();
    hostRemoveFreshFiles();
    sigDie(signal);
}

void sigOnFault(int signal, siginfo_t* info, void*) {
    if (signals.handlers.restore) signals.handlers.restore();
    hostRemoveFreshFiles();
    // The handler found before (a sanitizer's, or the default) takes over: a fault the processor
    // raised comes again when this returns, one sent by another program is raised again.
    for (size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i)
        if (FAULT_SIGNALS[i] == signal) sigaction(signal, &signals.previousFault[i], nullptr);
    if (info->si_code <= 0 || signal == SIGABRT) raise(signal);
}

} // namespace

void sigInstall(const SignalHandlers& handlers) {
    signals.handlers = handlers;
    signals.stops = 0;
    struct sigaction stop {};
    stop.sa_handler = sigOnStop;
    sigemptyset(&stop.sa_mask);
    sigForEachStop([&](int s) { sigaddset(&stop.sa_mask, s); });
    // One call per signal sets the handler and returns the action found. Blocked meanwhile, a
    // signal the parent ignored cannot reach the handler before its SIG_IGN is put back, and
    // putting SIG_IGN back discards it if it came in between.
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &stop.sa_mask, &previousMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigForEachStop([&](int s) {
        if (!handlers.countFirst && sigIsOnce(s)) {
            // Without an orderly end to start, the failed write alone reports these.
            sigaction(s, &ignore, nullptr);
            return;
        }
        struct sigaction found {};
        sigaction(s, &stop, &found);
        // A signal ignored when the program started stays ignored (a parent's wish), except those
        // the player has always caught and those that report a failed write.
        const bool always =
            (handlers.countFirst && (s == SIGINT || s == SIGTERM || s == SIGHUP)) || sigIsOnce(s);
        if (found.sa_handler == SIG_IGN && !(found.sa_flags & SA_SIGINFO) && !always)
            sigaction(s, &ignore, nullptr);
    });
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    struct sigaction fault {};
    fault.sa_sigaction = sigOnFault;
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
    sigemptyset(&fault.sa_mask);
    for (size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i)
        sigaction(FAULT_SIGNALS[i], &fault, &signals.previousFault[i]);
}

unsigned sigStopCount() {
    return unsigned(signals.stops);
}
