// The program's name in the machine's own messages, and the standard streams every program needs.
#include "pc/host/startstreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace {

struct StartState {
    const char* programName = "klv";
    void (*beforeMessage)() = nullptr;
};
StartState start;

} // namespace

void hostOpenStandardStreams() {
    // A closed descriptor 0, 1 or 2 would be taken by the first file opened, and messages
    // would then be written into it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void hostSetProgramName(const char* name) {
    if (name && *name) start.programName = name;
}

std::string hostShown(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

void hostSetBeforeMessage(void (*hook)()) {
    start.beforeMessage = hook;
}

void hostMessage(const char* format, ...) {
    if (start.beforeMessage) start.beforeMessage();
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", start.programName, text);
    std::fflush(stderr);
}

const char* hostProgramName() {
    return start.programName;
}
