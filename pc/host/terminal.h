// The host's standard input and terminal: raw key bytes, the terminal mode, and the stop signals.
#pragma once

#include <cstddef>
#include <cstdint>

// Puts a terminal on standard input in non-canonical, no-echo mode and catches the stop signals
// (SIGINT, SIGTERM, SIGHUP and every other that would end the program): the first of them is
// counted (the keyboard turns it into ESC); a second restores the terminal, calls emergency and
// ends the program at once. A fault signal only restores the terminal (pc/host/signals.h).
void termStart(void (*emergency)());
// Puts the terminal back as it was found; safe to call more than once.
void termRestore();
bool termIsTerminal();
// Reads what standard input has, waiting up to timeoutMs for the first byte: the count of bytes,
// 0 when nothing came, -1 once the input has ended (or there is none).
int termRead(uint8_t* buffer, size_t capacity, int timeoutMs);
// How many stop signals have arrived since termStart.
unsigned termSignalCount();
