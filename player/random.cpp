// The player's random numbers, for the scrambled order of the module list.
#include "player/state.h"

#include <chrono>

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

// The time of day to the nanosecond, its bits spread: runs a moment apart (in one second, or
// seconds apart, which the generator keeps close) scramble their lists unlike each other.
uint32_t plyHostSeed() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    uint64_t x = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return uint32_t(x ^ (x >> 31) ^ (x >> 32));
}
