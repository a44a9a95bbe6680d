// The player's one state record, and its reset for tests.
#include "player/state.h"

#include "pc/pc.h"
#include "player/foreign.h"
#include "player/loop.h"

namespace {

PlayerState playerState;

} // namespace

PlayerState& plyState() {
    return playerState;
}

void plyResetForTest() {
    for (char*& path : playerState.modules.paths) {
        pcFree(path);
        path = nullptr;
    }
    for (char*& path : playerState.modules.hostPaths) {
        pcFree(path);
        path = nullptr;
    }
    playerState = PlayerState{};
    plyForeignResetForTest();
    plyStemsResetForTest();
}
