// The play loop: fade-out, next module, render passes in the critical section, keys and pause.
#include "player/loop.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/fade.h"
#include "player/songsource.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

#include <cstring>

namespace {

void plyNextModule() {
    PlayerState& player = plyState();
    const ModuleList& list = player.modules;
    const PlayerSettings& settings = player.settings;
    // The song's last moment stays on the status line (elapsed and total agree there) until the
    // next message; a module that fails to load must not bring it back.
    plyShowStatus(true);
    conStatusClear();
    for (;;) {
        // A song that ended by itself is heard to its last frame: the next one follows it in the ring.
        if (player.songTailPending)
            mixClearPlayed();
        else
            mixClearBuffer();
        if (player.song) plySong().release();
        player.song = nullptr;
        player.currentIndex = int16_t(player.currentIndex + 1);
        if (player.currentIndex >= list.count) {
            if (!settings.looping) {
                plyPlayOut(true);
                plyQuit();
            }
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

        const SongSource& song = plySong();
        conPrintf("(%luk)\n", static_cast<unsigned long>(song.fileBytes(hostPath) / 1024));
        player.playingIndex = player.currentIndex;
        song.prepare();
        plyStartSong();
        SongSnapshot shown;
        song.snapshot(shown);
        conPuts("Playing ");
        conPutsShown(shown.title);
        conPrintf(" (%luk)\n", static_cast<unsigned long>(song.memoryBytes() / 1024));
        plyShowStatus(true);
        return;
    }
}

// Pausing follows the Scroll Lock light.
void plyFollowScrollLock() {
    bool scrollLock = (*farPtr(BIOS_SEGMENT, BIOS_KEYBOARD_FLAGS) & BIOS_SCROLL_LOCK) != 0;
    bool paused = (plySong().status() & ENG_PAUSED) != 0;
    if (!scrollLock && paused) {
        conPuts("Module resumed\n");
        plySong().pause(false);
        mixResumeOutput();
        plyShowStatus(true);
    } else if (scrollLock && !paused) {
        conPuts("Module paused\n");
        plySong().pause(true);
        mixPauseOutput();
        plyShowStatus(true);
    }
}

} // namespace

void plyStartSong(bool sameStart) {
    PlayerState& player = plyState();
    if (!sameStart) player.songStartWrite = mixWritePosition();
    // The same song in the other engine goes on where it was, not at --start.
    player.startMicros = sameStart ? 0 : player.settings.startMicros;
    player.elapsedTicks = 0;
    mixSetMasterVolume(player.userVolume);
    plySong().start();
}

void plyRun() {
    PlayerState& player = plyState();
    plyStartUp();
    for (;;) {
        plyFade();
        if (!(plySong().status() & ENG_PLAYING)) plyNextModule();
        plySong().render();
        plyWatchInterrupt();
        plyKey();
        if (player.hostRequests) player.hostRequests();
        plyFollowScrollLock();
        // A pause that no key can ever end ends as ESC does.
        if ((plySong().status() & ENG_PAUSED) && dosKeysEnded()) player.lastKey = KEY_ESC;
        plyShowStatus(false);
        mtReleaseSlice();
        if (player.lastKey == KEY_ESC || player.quitRequested) plyQuit();
    }
}
