// When songs follow one another, each fades out over its last pattern into the next.
#include "player/fade.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "player/foreign.h"
#include "player/state.h"

namespace {

// The engine's patterns all hold 64 rows; the library's songs fade over their own pattern's rows.
constexpr int16_t ROWS_PER_PATTERN = 64;

bool plyFading() {
    PlayerState& player = plyState();
    const Module* module = player.currentModule;
    return player.modules.count >= 2 && module && engGetOrder() == int(module->orderCount) - 1;
}

} // namespace

uint16_t plyLoopFlag() {
    PlayerState& player = plyState();
    // One module with looping on is repeated by the engine and never ends.
    return (player.modules.count == 1 && player.settings.looping) ? ENG_LOOP : 0;
}

uint16_t plyMasterVolume() {
    PlayerState& player = plyState();
    if (plyForeignActive()) return plyForeignVolume();
    if (!plyFading()) return player.userVolume;
    return uint16_t(player.userVolume * (ROWS_PER_PATTERN - engGetRow()) / ROWS_PER_PATTERN);
}

void plyFade() {
    if (!plyForeignActive() && plyFading()) mixSetMasterVolume(plyMasterVolume());
}
