// The player's fatal errors: an empty line, the message, exit code 1.
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/player.h"

void plyFatal(const char* message) {
    conPuts("\n");
    conPuts(message);
    conPuts("\n");
    pcExit(1);
}
