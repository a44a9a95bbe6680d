// What the machine's layers tell one another about start and exit; the code above pc/ never needs it.
#pragma once

#include "pc/config.h"
#include "pc/configset.h"
#include "pc/pc.h"

// Shutdown hooks run after the exit functions, in the order they were added, at every exit.
void pcAddShutdownHook(ExitFunction hook);
void pcClearShutdownHooks();
// Drops every registered exit function (a test machine starts afresh).
void pcClearExitFunctions();
// Makes a return from main run the exit sequence too.
void pcInstallExitSequence();
// Runs the exit functions and shutdown hooks once; later calls do nothing.
void pcRunExitSequence();
// The status the program is ending with (0 while the host's own exit runs); a shutdown hook that
// fails raises it, and the program then ends with that status instead.
int pcExitStatus();
void pcFailExit(int status);
