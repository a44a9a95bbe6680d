// The fade and loop policy: what the engine is told to repeat and the master volume over the
// last pattern, asked for by the play loop, the keys and the status line alike.
#pragma once

#include <cstdint>

// The loop flag engPlay is given: only a single module with looping on is repeated by the engine.
uint16_t plyLoopFlag();
// The master volume for now: the user's volume, faded over the last pattern when songs follow.
uint16_t plyMasterVolume();
// Sets the mixer's master volume while the engine's song is in its last pattern.
void plyFade();
