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
// How many stop signals have arrived since termStart.
unsigned termSignalCount();

// Standard output: whether it is a terminal, and its width in columns (0 when unknown).
bool termOutputIsTerminal();
int termOutputColumns();
// Whether a stop erases the line the cursor is on (set while the status line is on the screen).
void termSetEraseOnStop(bool erase);
// True once after the process was continued from a stop.
bool termTakeContinued();
