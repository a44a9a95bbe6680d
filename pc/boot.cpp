// Building the machine: the core as a BIOS leaves it, then the devices; and the idle point.
#include "pc/base.h"
#include "pc/dos/dos.h"
#include "pc/dos/dosnames.h"
#include "pc/dos/keyboard.h"
#include "pc/dos/statusline.h"
#include "pc/host/startstreams.h"
#include "pc/host/terminal.h"
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"
#include "pc/pcinternal.h"

#include <cstdlib>
#include <cstring>

namespace {

struct BootState {
    bool devicesInstalled = false;
};
BootState boot;

void bootShutdownDevices() {
    if (!boot.devicesInstalled) return;
    boot.devicesInstalled = false;
    if (!hwShutdownDevices(pcExitStatus() == 0)) pcFailExit(PC_EXIT_OUTPUT_FAILED);
}

// hostInput: the programs' own machine, on the host's terminal; otherwise a test's, which keeps
// the software-interrupt log.
void bootBuildMachine(const MachineConfig& config, bool hostInput) {
    if (boot.devicesInstalled) bootShutdownDevices();
    pcSetConfig(config);
    hwResetTime();
    hwResetPorts();
    hwResetMemory();
    hwResetVectors();
    dosForgetFound();
    picReset();
    cpuReset();
    intrReset(!hostInput);
    kbdReset(config, hostInput);
    hwInstallDevices(config);
    boot.devicesInstalled = true;
}

} // namespace

void pcBoot() {
    hostOpenStandardStreams();
    MachineConfig config = configFromEnvironment();
    pcInstallExitSequence();
    pcClearShutdownHooks();
    pcAddShutdownHook(statusShutdown);
    pcAddShutdownHook(bootShutdownDevices);
    pcAddShutdownHook(termRestore);
    termStart(hwEmergencyShutdown);
    // A terminal that says it is dumb cannot erase a line: it gets no status line.
    const char* term = std::getenv("TERM");
    const bool dumb = term && std::strcmp(term, "dumb") == 0;
    statusStart(config.status && termOutputIsTerminal() && !dumb);
    bootBuildMachine(config, true);
    dosProtectOutput(config.output == OutputKind::File ? config.outputPath : "");
}

void pcBootForTest(const MachineConfig& config) {
    pcClearExitFunctions();
    pcClearShutdownHooks();
    // A test machine shuts down at pcExit too: its output file is finalised.
    pcAddShutdownHook(bootShutdownDevices);
    bootBuildMachine(config, false);
    dosProtectOutput(config.output == OutputKind::File ? config.outputPath : "");
}

void pcIdle() {
    // After a stop the screen holds the shell's lines: the status line is drawn afresh below them.
    if (termTakeContinued()) statusLost();
    conFlush();
    hwAdvance(hwIdleQuantumMicros());
    // A render that can no longer be kept is not played on to its end.
    if (hwOutputFailed()) pcExit(PC_EXIT_OUTPUT_FAILED);
}
