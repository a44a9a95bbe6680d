// The song playing, whichever plays it: the engine's own formats or the decoder's.
#include "player/song.h"
#include "engine/engine.h"
#include "player/foreign.h"

int16_t plySongStatus() {
    if (!plyForeignActive()) return engGetStatus();
    int16_t status = 0;
    if (plyForeignPlaying()) status = int16_t(status | ENG_PLAYING);
    if (plyForeignPaused()) status = int16_t(status | ENG_PAUSED);
    return status;
}

void plySongStop() {
    if (plyForeignActive())
        plyForeignStop();
    else
        engStop();
}

void plySongPause(bool on) {
    if (plyForeignActive())
        plyForeignPause(on);
    else if (on)
        engPause();
    else
        engResume();
}
