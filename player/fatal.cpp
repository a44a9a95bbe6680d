#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/player.h"

void plyFatal(const char* message) {
    conPuts("\n");
    conPuts(message);
    conPuts("\n");
    pcExit(1);
}
