// Loading the next module, and what the user is told and asked when it does not load.
#include "module/module.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "player/foreign.h"
#include "player/loop.h"
#include "player/songsource.h"
#include "player/state.h"

void plyReportLoadError(int16_t error, const char* path) {
    switch (error) {
    case MOD_ERR_INVALID:
        conPutsShown(path);
        conPuts(" is not a valid module file\n");
        break;
    case MOD_ERR_FILE:
        conPuts("File error loading ");
        conPutsShown(path);
        conPuts("\n");
        break;
    case MOD_ERR_NO_MEMORY:
        conPuts("Not enough memory to load ");
        conPutsShown(path);
        conPuts("\n");
        break;
    default:
        conPuts("Couldn't load module ");
        conPutsShown(path);
        conPuts("\n");
        break;
    }
}

int16_t plyLoadModule(const char* path) {
    return plyLoadModuleAt(path, path);
}

int16_t plyLoadModuleAt(const char* hostPath, const char* path) {
    PlayerState& player = plyState();
    player.currentModule = modLoad(hostPath, MOD_LOAD_OPTIMIZE);
    if (player.currentModule) {
        player.song = &plyEngineSong();
        return modLastError;
    }

    int16_t error = modLastError;
    // Only a file that is none of the own formats goes to the library.
    if (error == MOD_ERR_INVALID && modLastType == MODULE_NONE) {
        error = plyForeignLoad(path, hostPath);
        if (error == 0) {
            player.song = &plyLibrarySong();
            return 0;
        }
    }
    // The song before is heard to its end before the user is asked: the ring then falls silent.
    plyPlayOut(false);
    plyReportLoadError(error, path);
    conPuts("Press <ENTER> to continue, <ESC> to quit\n");
    // When no key can come here (no terminal, no key typed ahead or due by now) the list goes on
    // as Enter would take it: a batch of files is not stopped by one that is not a module, nor
    // held until its time limit.
    for (;;) {
        if (!kbhit() && !dosKeyMayCome()) return error != 0 ? error : MOD_ERR_INVALID;
        uint8_t key = getch();
        if (key == KEY_ESC) plyFatal("");
        // The caller goes on with the next module only when this is non-zero.
        if (key == KEY_ENTER) return error != 0 ? error : MOD_ERR_INVALID;
    }
}
