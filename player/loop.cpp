// The play loop: fade-out, next module, render passes in the critical section, keys and pause.
#include "player/loop.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/fade.h"
#include "player/foreign.h"
#include "player/song.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

#include <cstring>

namespace {

// The library's song: its size as the file's, its memory the file's bytes it was handed.
void plyStartForeign() {
    PlayerState& player = plyState();
    unsigned long kilobytes = static_cast<unsigned long>(plyForeignFileBytes() / 1024);
    conPrintf("(%luk)\n", kilobytes);
    player.playingIndex = player.currentIndex;
    plyStartSong();
    conPuts("Playing ");
    conPutsShown(plyForeignTitle());
    conPrintf(" (%luk)\n", kilobytes);
    plyShowStatus(true);
}

void plyNextModule() {
    PlayerState& player = plyState();
    const ModuleList& list = player.modules;
    const PlayerSettings& settings = player.settings;
    // The song's last moment stays on the status line (elapsed and total agree there) until the
    // next message; a module that fails to load must not bring it back.
    if (player.currentModule) plyShowStatus(true);
    conStatusClear();
    for (;;) {
        mixClearBuffer();
        modFree(player.currentModule);
        player.currentModule = nullptr;
        plyForeignFree();
        player.currentIndex = int16_t(player.currentIndex + 1);
        if (player.currentIndex >= list.count) {
            if (!settings.looping) plyQuit();
            player.currentIndex = 0;
        }
        const char* path = list.paths[player.currentIndex];
        const char* hostPath = list.hostPaths[player.currentIndex];
        DosPathParts parts = dosSplitPath(path);
        conPuts("Loading ");
        conPutsShown(parts.name + parts.extension);
        conPuts(" . . .");
        conFlush();
        if (plyLoadModuleAt(hostPath, path) != 0) {
            // A whole pass that loaded nothing, with no key to end it, would cycle for ever.
            if (++player.failedInARow >= list.count && !dosKeyMayCome()) plyFatal("");
            continue;
        }
        player.failedInARow = 0;

        if (plyForeignActive()) {
            plyStartForeign();
            return;
        }
        const Module* module = player.currentModule;
        // fileSize stops at what a 32-bit position holds: the host tells the length of a larger file.
        const int64_t bytes = dosFileBytes(hostPath);
        const uint64_t size = bytes > int64_t(INT32_MAX) ? uint64_t(bytes) : module->fileSize;
        conPrintf("(%luk)\n", static_cast<unsigned long>(size / 1024));
        player.playingIndex = player.currentIndex;
        plyMeasureSong();
        plyStartSong();
        conPuts("Playing ");
        conWriteShown(module->name, strnlen(module->name, sizeof module->name));
        conPrintf(" (%luk)\n", static_cast<unsigned long>(module->memorySize / 1024));
        plyShowStatus(true);
        return;
    }
}

// Only whole ticks that fit into the free part of the ring, so the tick rate follows the output.
void plyRender() {
    PlayerState& player = plyState();
    if (plyForeignActive()) {
        plyForeignRender();
        return;
    }
    const uint16_t chunk = player.chunkSamples;
    mtBeginCritical();
    int16_t chunks = 0;
    if (chunk) {
        // A pass has room for one tick or none, so the ticks are counted off rather than divided
        // out. The free room is never negative; a chunk too long for 16 bits signed fits no time.
        const int16_t each = int16_t(chunk);
        for (int16_t free = int16_t(mixGetFree()); each > 0 && free >= each; free = int16_t(free - each))
            ++chunks;
    }
    for (int16_t i = 0; i < chunks; ++i) {
        if ((engGetStatus() & (ENG_PLAYING | ENG_PAUSED)) == ENG_PLAYING) ++player.elapsedTicks;
        engTick();
        mixRender(chunk);
    }
    mtEndCritical();
}

// Pausing follows the Scroll Lock light.
void plyFollowScrollLock() {
    bool scrollLock = (*farPtr(BIOS_SEGMENT, BIOS_KEYBOARD_FLAGS) & BIOS_SCROLL_LOCK) != 0;
    bool paused = (plySongStatus() & ENG_PAUSED) != 0;
    if (!scrollLock && paused) {
        conPuts("Module resumed\n");
        plySongPause(false);
        mixResumeOutput();
        plyShowStatus(true);
    } else if (scrollLock && !paused) {
        conPuts("Module paused\n");
        plySongPause(true);
        mixPauseOutput();
        plyShowStatus(true);
    }
}

} // namespace

void plyStartSong() {
    PlayerState& player = plyState();
    player.elapsedTicks = 0;
    mixSetMasterVolume(player.userVolume);
    if (plyForeignActive())
        plyForeignStart();
    else
        engPlay(player.currentModule, plyLoopFlag());
}

void plyRun() {
    PlayerState& player = plyState();
    plyStartUp();
    for (;;) {
        plyFade();
        if (!(plySongStatus() & ENG_PLAYING)) plyNextModule();
        plyRender();
        plyWatchInterrupt();
        plyKey();
        plyFollowScrollLock();
        // A pause that no key can ever end ends as ESC does.
        if ((plySongStatus() & ENG_PAUSED) && dosKeysEnded()) player.lastKey = KEY_ESC;
        plyShowStatus(false);
        mtReleaseSlice();
        if (player.lastKey == KEY_ESC || player.quitRequested) plyQuit();
    }
}
