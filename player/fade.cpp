// When songs follow one another, each fades out over its last pattern into the next.
#include "player/fade.h"
#include "engine/engine.h"
#include "player/songsource.h"
#include "player/state.h"

uint16_t plyLoopFlag() {
    PlayerState& player = plyState();
    // One module with looping on is repeated by the engine and never ends.
    return (player.modules.count == 1 && player.settings.looping) ? ENG_LOOP : 0;
}

uint16_t plyMasterVolume() {
    return plySong().volume();
}

void plyFade() {
    plySong().fade();
}
