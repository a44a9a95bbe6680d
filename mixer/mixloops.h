// The mixer's internals shared by its files and looked at by its tests: the state record, the
// volume tables, the chunk mixer, the four mixing loops and the kernel table.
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

// A volume row and what its bytes are made of, so that a kernel may compute them instead of
// looking them up: for the sample byte b, with s = b - 128, row[b] = offset + sign(s) x q(|s|),
// q(a) = (a x multiplier + divisor / 2) / divisor rounded down; offset is 0x80 in a SET row, 0 in
// an ADD row. scale15 is a factor with which (a x scale15 + 2^14) >> 15 is q(a) for every a up to
// 128, found when the tables are made.
struct MixVolume {
    const uint8_t* row = nullptr;
    uint16_t scale15 = 0;
    uint8_t offset = 0;
};

// ring: the output buffer; dst: offset of the first destination byte in it; src: the sample byte
// at the channel's position; volume.row: the SET row when first-on-side (stored), else the ADD row
// (added). A loop changes only the frames' bytes, dst + k x stride for k below count (a vector
// kernel writes back the bytes between them, and up to MIX_VECTOR_SLACK after them, as they were),
// and reads only the sample bytes fetched.
using MixLoop = MixLoopResult (*)(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                  uint16_t stepInt, uint16_t stepFrac, const MixVolume& volume, bool first);

// 16-bit registers: fraction accumulator and step in separate words.
MixLoopResult mixLoopMono(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                          uint16_t stepFrac, const MixVolume& volume, bool first);
MixLoopResult mixLoopStereo(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                            uint16_t stepFrac, const MixVolume& volume, bool first);
// 32-bit registers: destination offset and fraction packed into one word.
MixLoopResult mixLoopMono32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                            uint16_t stepFrac, const MixVolume& volume, bool first);
MixLoopResult mixLoopStereo32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                              uint16_t stepInt, uint16_t stepFrac, const MixVolume& volume, bool first);

// Copies or adds frames values into out at the stride, repeating a pattern of period bytes (one
// per frame) that is followed by a copy of its first 64 bytes. Like a loop, it may write back the
// MIX_VECTOR_SLACK bytes after the frames' as they were.
using MixPeriodic = void (*)(uint8_t* out, const uint8_t* pattern, uint32_t period, uint32_t frames,
                             uint16_t stride, bool first);
void mixApplyPeriodicScalar(uint8_t* out, const uint8_t* pattern, uint32_t period, uint32_t frames,
                            uint16_t stride, bool first);

// The bytes after a call's frames a vector kernel may write back unchanged: its last vector is
// whole (at most 64 frames, two bytes each) whatever the frames left. The ring and the pattern
// buffer are followed by at least as many bytes of their own memory.
constexpr uint32_t MIX_VECTOR_SLACK = 128;

// What the mixer calls to mix, chosen once at set-up: the loops for a stride of one and of two,
// and the pattern repeat.
struct MixKernels {
    MixLoop mono = nullptr;
    MixLoop stereo = nullptr;
    MixPeriodic periodic = nullptr;
};

constexpr unsigned MIX_VOLUME_ROWS = 33;
extern const uint16_t mixVolumeMultiplier[MIX_VOLUME_ROWS];

static_assert(MIX_MAX_CHANNELS <= 32, "a channel's mute is a bit of a 32-bit mask");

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
    MixKernels kernels;
    MixLoop loop = nullptr; // the kernel for the card's stride
    bool stereo = false;    // the stereo loop was chosen: odd channels go to the second byte
    uint8_t masterVolume = 64;
    DeviceOps ops;
    // floor(2^44 / stepRate), for the steps of every frequency change; made when the rate differs.
    uint16_t stepRate = 0;
    uint64_t stepReciprocal = 0;
    MixChannel channels[MIX_MAX_CHANNELS];
    // Each row's factor, as MixVolume has it.
    uint16_t volumeScale15[MIX_VOLUME_ROWS] = {};
    uint8_t addTable[MIX_VOLUME_ROWS][256] = {}; // signed contributions, kept as bytes
    uint8_t setTable[MIX_VOLUME_ROWS][256] = {};
    // Bit ch: channel ch is muted. Last, so that the tables keep their places in the record.
    uint32_t mutedChannels = 0;
    // The stems: each shadow of the ring gets what its channel alone mixes there.
    uint16_t stemCount = 0;
    uint8_t* stemShadows[MIX_MAX_CHANNELS] = {};
    uint16_t stemChannels[MIX_MAX_CHANNELS] = {};
};
MixerState& mixState();
// The static 16384-byte output buffer in conventional memory.
uint8_t* mixRing();
// The ring's bytes from the write position up to the card's play position (the whole ring when they
// meet); the last of them is the byte the card reads next. Asks the driver where the card is.
uint16_t mixFreeBytes();

void mixBuildVolumeTables(uint16_t channelCount);
const uint8_t* mixAddRow(uint8_t row);
const uint8_t* mixSetRow(uint8_t row);
// A row of the tables as the loops take it: the SET row or the ADD row.
MixVolume mixVolumeRow(uint8_t row, bool setRow);

// Mixes every channel into frames frames at the write position, without wrapping.
void mixChunk(uint16_t frames);
// Recomputes a channel's steps from its frequency and the output rate.
void mixComputeSteps(MixChannel& channel);
