// The player's random numbers, for the scrambled order of the module list.
#include "player/state.h"

// A 32-bit linear congruential generator; its high bits are the well-mixed ones.
void plySeedRandom(uint32_t seed) {
    PlayerState& player = plyState();
    player.randomState = seed;
}

uint16_t plyRandom() {
    PlayerState& player = plyState();
    player.randomState = player.randomState * 1103515245u + 12345u;
    return uint16_t((player.randomState >> 16) & 0x7FFF);
}
