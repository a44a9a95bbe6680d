// The mixer's internals shared by its files and looked at by its tests: the state record, the
// volume tables, the chunk mixer and the four mixing loops.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

// What a mixing loop hands back: how far the sample index moved (the fraction left over is
// dropped) and the destination offset after the last frame.
struct MixLoopResult {
    uint32_t srcAdvance = 0;
    uint16_t dst = 0;
};

// Every mixing loop is unrolled by four: a single frame if the count is odd, then a pair if
// count div 2 is odd, then groups of four.
template <typename Frame>
inline void mixUnrolledByFour(uint16_t count, Frame&& frame) {
    if (count & 1) frame();
    if (count & 2) {
        frame();
        frame();
    }
    for (uint16_t groups = uint16_t(count >> 2); groups != 0; --groups) {
        frame();
        frame();
        frame();
        frame();
    }
}

// ring: the output buffer; dst: offset of the first destination byte in it; src: the sample byte
// at the channel's position; row: the SET row when first-on-side (stored), else the ADD row (added).
using MixLoop = MixLoopResult (*)(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                  uint16_t stepInt, uint16_t stepFrac, const uint8_t* row, bool first);

// 16-bit registers: fraction accumulator and step in separate words.
MixLoopResult mixLoopMono(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                          uint16_t stepFrac, const uint8_t* row, bool first);
MixLoopResult mixLoopStereo(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                            uint16_t stepFrac, const uint8_t* row, bool first);
// 32-bit registers: destination offset and fraction packed into one word.
MixLoopResult mixLoopMono32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                            uint16_t stepFrac, const uint8_t* row, bool first);
MixLoopResult mixLoopStereo32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                              uint16_t stepInt, uint16_t stepFrac, const uint8_t* row, bool first);

constexpr unsigned MIX_VOLUME_ROWS = 33;
extern const uint16_t mixVolumeMultiplier[MIX_VOLUME_ROWS];

struct MixerState {
    uint8_t state = 0;
    uint16_t channelCount = 0;
    uint16_t bufferStart = 0;
    uint16_t bufferSize = 0;
    uint16_t writePosition = 0;
    CardInfo device;
    uint16_t frameBytes = 0;
    uint16_t rateHz = 0;
    uint16_t options = 0;
    MixLoop loop = nullptr;
    bool stereo = false; // the stereo loop was chosen: odd channels go to the second byte
    uint8_t masterVolume = 64;
    DeviceOps ops;
    // floor(2^44 / stepRate), for the steps of every frequency change; made when the rate differs.
    uint16_t stepRate = 0;
    uint64_t stepReciprocal = 0;
    MixChannel channels[MIX_MAX_CHANNELS];
    uint8_t addTable[MIX_VOLUME_ROWS][256] = {}; // signed contributions, kept as bytes
    uint8_t setTable[MIX_VOLUME_ROWS][256] = {};
};
MixerState& mixState();
// The static 16384-byte output buffer in conventional memory.
uint8_t* mixRing();

void mixBuildVolumeTables(uint16_t channelCount);
const uint8_t* mixAddRow(uint8_t row);
const uint8_t* mixSetRow(uint8_t row);

// Mixes every channel into frames frames at the write position, without wrapping.
void mixChunk(uint16_t frames);
// Recomputes a channel's steps from its frequency and the output rate.
void mixComputeSteps(MixChannel& channel);
