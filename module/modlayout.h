// Where a MOD file keeps its parts: how many channels its patterns hold and how they are laid
// out, found from the signature at 1080 or, without one, from the look of a 15-instrument file.
#pragma once

#include <cstdint>

struct ModLayout {
    uint8_t fileChannels = 0; // 1..16; 0 = not a MOD file (of the form asked for)
    bool twoBlocks = false;   // "FLT8": a pattern is two 4-channel blocks, else row-interleaved
    bool fifteen = false;     // 15 instruments, no signature; the patterns start at 600
    uint32_t patternOffset = 1084;
    uint8_t instrumentHeaders = 31;
};

// The layout of the open file; the converter's form takes only 4-channel files.
ModLayout modFindLayout(int file, bool converter);
// The voice count for a file's channels: rounded up to an even number.
uint8_t modVoiceCount(uint8_t fileChannels);
