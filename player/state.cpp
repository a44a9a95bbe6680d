// The player's one state record, and its reset for tests.
#include "player/state.h"

#include "pc/pc.h"
#include "player/foreign.h"

PlayerState player;
uint8_t mtMode = MT_NONE;

PlayerSettings& plySettings() {
    return player.settings;
}
ModuleList& plyModules() {
    return player.modules;
}

void plyResetForTest() {
    for (char*& path : player.modules.paths) {
        pcFree(path);
        path = nullptr;
    }
    for (char*& path : player.modules.hostPaths) {
        pcFree(path);
        path = nullptr;
    }
    player = PlayerState{};
    plyForeignResetForTest();
    mtMode = MT_NONE;
}
