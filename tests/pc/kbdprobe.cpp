// A small program on the machine for the terminal tests: prints every key getch returns with the
// Scroll Lock bit. ESC ends it (unless "ignore-esc"), 'f' ends it as a fatal error would, 'm' tells
// whether a prompt would wait for another key; "boot" only boots, registers two exit functions and
// returns from main ("boot-exit3": a third one between them ends the program with status 3 while
// the host's exit runs).
#include "pc/dos/dos.h"
#include "pc/pc.h"

#include <cstring>

namespace {

void firstExit() {
    conPuts("exit first\n");
}
void secondExit() {
    conPuts("exit second\n");
}
void exitingExit() {
    conPuts("exit with 3\n");
    pcExit(3);
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "keys";
    pcBoot();
    if (std::strcmp(mode, "boot") == 0 || std::strcmp(mode, "boot-exit3") == 0) {
        pcAtExit(firstExit);
        if (mode[4]) pcAtExit(exitingExit);
        pcAtExit(secondExit);
        conPuts("booted\n");
        return 0;
    }
    bool ignoreEsc = std::strcmp(mode, "ignore-esc") == 0;
    conPuts("ready\n");
    conFlush();
    for (;;) {
        uint8_t key = getch();
        conPrintf("key %d scroll %d\n", key, *farPtr(BIOS_SEGMENT, BIOS_KEYBOARD_FLAGS) & BIOS_SCROLL_LOCK);
        conFlush();
        if (key == 27 && !ignoreEsc) pcExit(0);
        if (key == 'f') pcExit(1);
        if (key == 'm') conPrintf("may come %d\n", int(dosKeyMayCome()));
    }
}
