// What every program of the machine needs before it opens anything.
#pragma once

#include <string>

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null.
void hostOpenStandardStreams();
// The name that begins the machine's own messages on standard error.
void hostSetProgramName(const char* name);
const char* hostProgramName();
// A name as the machine's messages show it: every control byte as '?', so that it never drives
// the terminal.
std::string hostShown(const std::string& text);
// One line of the machine's own on standard error, after the program's name; what is drawn on
// the terminal below the messages (the status line) is erased first, through the hook.
void hostMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void hostSetBeforeMessage(void (*hook)());
