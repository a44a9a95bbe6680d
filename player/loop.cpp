#include "player/loop.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

namespace {

constexpr uint8_t KEY_ESC = 27;
constexpr uint16_t FULL_VOLUME = 64;

// The volume falls over the last pattern, so that one song fades into the next.
void plyFade() {
    const Module* module = player.currentModule;
    if (player.modules.count < 2 || !module) return;
    if (engGetOrder() == int(module->orderCount) - 1) mixSetMasterVolume(uint16_t(FULL_VOLUME - engGetRow()));
}

void plyNextModule() {
    const ModuleList& list = player.modules;
    const PlayerSettings& settings = player.settings;
    for (;;) {
        mixClearBuffer();
        modFree(player.currentModule);
        player.currentModule = nullptr;
        player.currentIndex = int16_t(player.currentIndex + 1);
        if (player.currentIndex >= list.count) {
            if (!settings.looping) plyQuit();
            player.currentIndex = 0;
        }
        const char* path = list.paths[player.currentIndex];
        DosPathParts parts = dosSplitPath(path);
        conPrintf("Loading %s%s . . .", parts.name.c_str(), parts.extension.c_str());
        conFlush();
        if (plyLoadModule(path) != 0) continue;

        const Module* module = player.currentModule;
        conPrintf("(%luk)\n", static_cast<unsigned long>(module->fileSize / 1024));
        mixSetMasterVolume(FULL_VOLUME);
        // One module with looping on is repeated by the engine and never ends.
        engPlay(module, (list.count == 1 && settings.looping) ? 1 : 0);
        conPrintf("Playing %.*s (%luk)\n", int(sizeof module->name), module->name,
                  static_cast<unsigned long>(module->memorySize / 1024));
        return;
    }
}

// Only whole ticks that fit into the free part of the ring, so the tick rate follows the output.
void plyRender() {
    const uint16_t chunk = player.chunkSamples;
    mtBeginCritical();
    int16_t chunks = chunk ? int16_t(int16_t(mixGetFree()) / int16_t(chunk)) : 0;
    for (int16_t i = 0; i < chunks; ++i) {
        engTick();
        mixRender(chunk);
    }
    mtEndCritical();
}

void plyKey() {
    if (!kbhit()) return;
    uint8_t key = getch();
    if (key >= 'a' && key <= 'z') key = uint8_t(key - 'a' + 'A');
    player.lastKey = key;
    switch (key) {
    case 'B': engBreakPattern(1); break;
    case 'H': plyShowHelp(); break;
    case 'N':
        if (player.modules.count >= 2) engStop();
        break;
    case 'S':
        if (player.cardInfo.stereo) {
            player.stereoOn = !player.stereoOn;
            conPrintf("Stereo %s\n", player.stereoOn ? "ON" : "OFF");
            sbMixerSet(SBMIX_STEREO, player.stereoOn ? 1 : 0);
        }
        break;
    default: break;
    }
}

// Pausing follows the Scroll Lock light.
void plyFollowScrollLock() {
    bool scrollLock = (*farPtr(BIOS_SEGMENT, BIOS_KEYBOARD_FLAGS) & BIOS_SCROLL_LOCK) != 0;
    bool paused = (engGetStatus() & ENG_PAUSED) != 0;
    if (!scrollLock && paused) {
        conPuts("Module resumed\n");
        engResume();
        mixResumeOutput();
    } else if (scrollLock && !paused) {
        conPuts("Module paused\n");
        engPause();
        mixPauseOutput();
    }
}

} // namespace

void plyRun() {
    plyStartUp();
    for (;;) {
        plyFade();
        if (!(engGetStatus() & ENG_PLAYING)) plyNextModule();
        plyRender();
        plyKey();
        plyFollowScrollLock();
        // A pause that no key can ever end ends as ESC does.
        if ((engGetStatus() & ENG_PAUSED) && dosKeysEnded()) player.lastKey = KEY_ESC;
        mtReleaseSlice();
        if (player.lastKey == KEY_ESC) plyQuit();
    }
}
