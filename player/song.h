// The song playing, whichever plays it: the engine (MOD, STM, ZTR) or the decoder.
#pragma once

#include <cstdint>

// ENG_PLAYING and ENG_PAUSED as the engine reports them.
int16_t plySongStatus();
void plySongStop();
void plySongPause(bool on);
