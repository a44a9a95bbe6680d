// The working state of the load in progress, shared by the MOD and STM loaders (one load at a
// time).
#pragma once

#include <cstdint>

#include "module/module.h"

constexpr uint32_t MOD_MAX_ROW_EVENTS = 4; // STM's most; MOD rows give at most 3
constexpr uint32_t MOD_EVENT_BUFFER_BYTES = (MOD_MAX_ROW_EVENTS * 64 + 1) * 3;
constexpr uint32_t MOD_BLOCK_BYTES = 1024;
constexpr uint32_t MOD_MAX_PATTERN_BYTES = 256 * 16; // 64 rows of 16 channels
constexpr int16_t MOD_NO_INSTRUMENT = -1;

struct ModLoadState {
    bool optimize = false;  // MOD_LOAD_OPTIMIZE in effect for this load
    bool converter = false; // the converter's form of track conversion, no linking
    uint8_t patternUsed[256] = {};
    uint16_t nextTrack = 1;
    uint8_t events[MOD_EVENT_BUFFER_BYTES] = {};
    uint16_t eventCount = 0;                   // events written into the buffer for the current track
    uint8_t block[MOD_MAX_PATTERN_BYTES] = {}; // one pattern, or one 4-channel block of it
    // Per instrument: bytes its sample takes in a MOD file (32 bits: length words of 32768 and
    // more do not fit `length`), or an STM sample's paragraph number.
    uint32_t sampleFileBytes[31] = {};
    uint16_t paragraph[31] = {};
};

extern ModLoadState modState;

// Starts a load: clears the state and fixes its form.
void modBeginLoad(bool optimize, bool converter);
// Starts a new track: no events yet.
void modBeginTrack();
// Appends one event to the buffer, keeping room for the end event modStoreTrack adds.
void modEmit(uint8_t row, uint8_t code, uint8_t value);
// The player's forms of the MOD and STM loaders end here, once every track is stored: each order
// entry's track numbers become pointers into the trackTable (the converter keeps the numbers).
void modLinkOrders(Module* m);

// Effect parameters both formats translate alike: a volume slide x-or-y byte as the signed step
// (up by x when x is not 0, else down by y), and a portamento speed at most 127.
uint8_t modSlide(uint8_t param);
uint8_t modClamp127(uint8_t v);
