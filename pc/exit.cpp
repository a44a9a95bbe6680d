// The exit registry: the program's exit functions in reverse order, then the machine's own shutdown.
#include "pc/base.h"
#include "pc/dos/dos.h"
#include "pc/host/signals.h"
#include "pc/host/startstreams.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct ExitState {
    std::vector<ExitFunction> functions;
    std::vector<ExitFunction> shutdownHooks;
    bool exitHandlerInstalled = false;
    bool shutDown = false;
    bool inHostExit = false; // the host's exit is running: exit() must not be called again
    int status = 0;
};
ExitState exits;

void exitAtHostExit() {
    exits.inHostExit = true;
    pcRunExitSequence();
    if (exits.status != 0) {
        std::fflush(nullptr);
        std::_Exit(exits.status);
    }
}

} // namespace

void pcAtExit(ExitFunction fn) {
    if (fn) exits.functions.push_back(fn);
}

void pcAddShutdownHook(ExitFunction hook) {
    exits.shutdownHooks.push_back(hook);
}
void pcClearShutdownHooks() {
    exits.shutdownHooks.clear();
}
void pcClearExitFunctions() {
    exits.functions.clear();
    exits.shutDown = false;
    exits.status = 0;
}

void pcInstallExitSequence() {
    if (exits.exitHandlerInstalled) return;
    exits.exitHandlerInstalled = true;
    std::atexit(exitAtHostExit);
}

void pcRunExitSequence() {
    // An exit function that itself exits must not run the others twice: each is taken off first.
    while (!exits.functions.empty()) {
        ExitFunction fn = exits.functions.back();
        exits.functions.pop_back();
        fn();
    }
    if (!exits.shutDown) {
        exits.shutDown = true;
        for (ExitFunction hook : exits.shutdownHooks)
            hook();
    }
    conFlush();
}

int pcExitStatus() {
    return exits.status;
}

void pcFailExit(int status) {
    if (exits.status == 0) exits.status = status;
}

void pcExit(int status) {
    if (exits.status == 0) exits.status = status;
    pcRunExitSequence();
    status = exits.status;
    if (exits.inHostExit) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    std::exit(status);
}

void pcSetProgramName(const char* name) {
    hostSetProgramName(name);
}

const char* pcProgramName() {
    return hostProgramName();
}

void pcBootBase() {
    hostOpenStandardStreams();
    pcSetConfig(configFromEnvironment());
    pcInstallExitSequence();
    // Without a terminal or devices of its own, a signal only has the program's temporary files
    // to remove before it ends the program.
    sigInstall(SignalHandlers{});
}
