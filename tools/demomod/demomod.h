// The demo module: four channels, six instruments, four patterns of 64 rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

constexpr int CHANNELS = 4;
constexpr int ROWS = 64;

struct Cell {
    uint8_t instrument = 0; // 1..31, 0 = none
    uint16_t period = 0;    // Amiga period, 0 = no note
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    Cell cells[ROWS][CHANNELS];
};

struct Sample {
    std::string name;
    std::vector<int8_t> data; // signed, even length
    uint8_t volume = 64;
    bool looped = false; // the whole sample loops
};

std::vector<Sample> makeSamples();
std::vector<Pattern> makePatterns();
std::vector<uint8_t> makeOrders();
// "A-2" to its Amiga period (octaves 1 to 3).
uint16_t notePeriod(const char* name);

} // namespace demo
