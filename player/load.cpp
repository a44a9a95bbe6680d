// Loading the next module, and what the user is told and asked when it does not load.
#include "module/module.h"
#include "pc/dos/dos.h"
#include "player/foreign.h"
#include "player/state.h"

namespace {

constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_ESC = 27;

} // namespace

void plyReportLoadError(int16_t error, const char* path) {
    switch (error) {
    case MOD_ERR_INVALID: conPrintf("%s is not a valid module file\n", path); break;
    case MOD_ERR_FILE: conPrintf("File error loading %s\n", path); break;
    case MOD_ERR_NO_MEMORY: conPrintf("Not enough memory to load %s\n", path); break;
    default: conPrintf("Couldn't load module %s\n", path); break;
    }
}

int16_t plyLoadModule(const char* path) {
    player.currentModule = modLoad(path, MOD_LOAD_OPTIMIZE);
    if (player.currentModule) return modLastError;

    int16_t error = modLastError;
    // Only a file that is none of the own formats goes to the library.
    if (error == MOD_ERR_INVALID && modLastType == MODULE_NONE) {
        error = plyForeignLoad(path);
        if (error == 0) return 0;
    }
    plyReportLoadError(error, path);
    conPuts("Press <ENTER> to continue, <ESC> to quit\n");
    // getch answers ESC once no key can come any more, so this never waits for ever.
    for (;;) {
        uint8_t key = getch();
        if (key == KEY_ESC) plyFatal("");
        // The caller goes on with the next module only when this is non-zero.
        if (key == KEY_ENTER) return error != 0 ? error : MOD_ERR_INVALID;
    }
}
