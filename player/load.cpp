// Loading the next module, and what the user is told and asked when it does not load.
#include "engine/engine.h"
#include "module/module.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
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

namespace {

// MOD and STM files play through either engine; ZTR files only through the own one.
bool plyBothEnginesPlay(const Module* module) {
    return module && (module->type == MODULE_MOD || module->type == MODULE_STM);
}

// The library's song from a file the own loaders read too; false (the module kept) when the library
// cannot play it.
bool plyTakeToLibrary(const char* hostPath, const char* path) {
    PlayerState& player = plyState();
    if (plyForeignLoad(path, hostPath) != 0) return false;
    // The engine lets go of the module's tracks and samples before they are freed.
    engStop();
    modFree(player.currentModule);
    player.currentModule = nullptr;
    player.song = &plyLibrarySong();
    return true;
}

} // namespace

bool plySwitchEngine() {
    PlayerState& player = plyState();
    if (!player.bothEngines || player.playingIndex < 0 || !(plySong().status() & ENG_PLAYING)) return false;
    const char* path = player.modules.paths[player.playingIndex];
    const char* hostPath = player.modules.hostPaths[player.playingIndex];
    SongSnapshot now;
    plySong().snapshot(now);
    const bool paused = now.paused;
    const bool toLibrary = player.song == &plyEngineSong();
    if (toLibrary) {
        std::string why;
        if (!decoderAvailable(why)) return false;
        if (!plyTakeToLibrary(hostPath, path)) return false;
    } else {
        Module* module = modLoad(hostPath, MOD_LOAD_OPTIMIZE);
        if (!module) return false;
        plyForeignFree();
        player.currentModule = module;
        player.song = &plyEngineSong();
    }
    // The other engine from its start, then at the time the song stood: the status line's clock.
    const SongSource& song = plySong();
    song.prepare();
    plyStartSong(true);
    song.applyMutes();
    song.seek(int64_t(now.elapsedHundredths) * 10000, false);
    if (paused) song.pause(true);
    return true;
}

bool plyForTheLibrary(int16_t error) {
    return error == MOD_ERR_INVALID && modLastType == MODULE_NONE;
}

int16_t plyLoadModuleAt(const char* hostPath, const char* path) {
    PlayerState& player = plyState();
    player.bothEngines = false;
    player.currentModule = modLoad(hostPath, MOD_LOAD_OPTIMIZE);
    if (player.currentModule) {
        player.song = &plyEngineSong();
        player.bothEngines = plyBothEnginesPlay(player.currentModule);
        if (player.bothEngines && player.settings.libraryEngine) plyTakeToLibrary(hostPath, path);
        return 0;
    }

    int16_t error = modLastError;
    if (plyForTheLibrary(error)) {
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
