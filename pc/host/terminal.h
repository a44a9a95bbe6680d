// The host's standard input and terminal: raw key bytes, the terminal mode, and the stop signals.
#pragma once

#include <cstddef>
#include <cstdint>

// Puts a terminal on standard input in non-canonical, no-echo mode and catches the stop signals
// (SIGINT, SIGTERM, SIGHUP and every other that would end the program): the first of them is
// counted (the keyboard turns it into ESC); a second restores the terminal, calls emergency and
// ends the program at once. A fault signal only restores the terminal (pc/host/signals.h).
void termStart(void (*emergency)());
// Ctrl-Z (SIGTSTP) puts the terminal back as it was found and stops the process (by SIGSTOP, which
// stops it even in an orphaned process group); once continued in the foreground (SIGCONT) the
// terminal is put in single-key mode again, with the settings it had when the process stopped.

// Puts the terminal back as it was found; safe to call more than once.
void termRestore();
bool termIsTerminal();
// Reads what standard input has, waiting up to timeoutMs for the first byte: the count of bytes,
// 0 when nothing came, -1 once the input has ended (or there is none).
int termRead(uint8_t* buffer, size_t capacity, int timeoutMs);
// Sleeps up to micros, ending early when wakeFd (when not -1) becomes readable, when bytes arrive
// on standard input or a signal is caught: true in those last two cases, so that the key (or the
// stop signal's ESC) is acted on at once. Once woken by input, a sleep waits for input again only
// after the next termRead, so that bytes left unread cannot keep it awake.
bool termSleep(int wakeFd, int64_t micros);
// How many stop signals have arrived since termStart.
unsigned termSignalCount();

// Standard output: whether it is a terminal, and its width in columns (0 when unknown).
bool termOutputIsTerminal();
int termOutputColumns();
// Whether a stop erases the line the cursor is on (set while the status line is on the screen).
void termSetEraseOnStop(bool erase);
// True once after the process was continued from a stop.
bool termTakeContinued();
