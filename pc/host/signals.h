// The host's signals, in two kinds. A stop signal (every catchable signal whose default would end
// the program: INT, TERM, HUP, QUIT, PIPE, ALRM, USR1, ...) ends the program in order; a fault
// signal (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) reports a fault of the program itself and only
// puts the terminal back before the program ends at once. Job control (TSTP, CONT, TTIN, TTOU)
// is none of these and is left to its own handlers.
#pragma once

struct SignalHandlers {
    // Counted stop signals: the first is only counted (the keyboard turns it into ESC) and a
    // second ends the program; without it every stop signal ends the program at once.
    bool countFirst = false;
    void (*restore)() = nullptr; // puts the terminal back; called on every ending signal
    void (*finish)() = nullptr;  // a stop signal ends the program: finalise its output at once
};

// Installs the handlers for every stop and fault signal. Files made by hostCreateFresh and not yet
// renamed are removed whenever a signal ends the program.
void sigInstall(const SignalHandlers& handlers);
// How many stop signals have arrived since sigInstall.
unsigned sigStopCount();
