// The player's ordinary end: the farewell lines and exit code 0.
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/player.h"

namespace {

// Holds the farewell text, one entry per screen line without its line end, and prints it in array
// order before ending the program.
constexpr const char* FAREWELL[] = {
    "",
    "Thank you for using KLV for Multitaskers!",
    "",
    "KLV for Multitaskers plays MOD, STM and ZTR modules on a Sound Blaster or Sound Blaster Pro.",
    "",
    "It was designed for DOS and runs on a small emulated PC of its own.",
    "",
    "The player and its converter MODCONV are free software:",
    "you may copy them, give them away and change them.",
    "Reports of modules that do not play right are welcome;",
    "please send the module and the command line you used.",
    "",
    "",
    "New versions are published in the project's source repository,",
    "each with notes on what has changed since the last one.",
    "It comes as source code and as a package for Debian.",
    "",
    "Modules converted to ZTR with MODCONV load faster.",
    "A demo module to try it with comes with every copy.",
    "",
    "Happy listening!",
};
// A comma forgotten between two entries would still compile, as adjacent literals join into one;
// the count would then be 20 and stop the build. Change it with the text.
static_assert(sizeof FAREWELL / sizeof FAREWELL[0] == 21);

} // namespace

void plyQuit() {
    for (const char* line : FAREWELL) {
        conPuts(line);
        conPuts("\n");
    }
    // Stays last: pcExit does not return, so nothing after it would run.
    pcExit(0);
}
