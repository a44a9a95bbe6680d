// The card's output stage: the bytes the DSP plays become the frames of the host output, which
// begins with the first byte played with the speaker on and keeps the rate and channels it had
// then.
#pragma once

#include <cstdint>
#include <vector>

struct SoundOutState {
    bool pro = false; // two output channels, the mixer chip deciding stereo
    bool begun = false;
    uint32_t rateHz = 0; // frames per second
    uint8_t channels = 0;
    bool havePending = false; // the Pro's first byte of a frame, waiting for its partner
    uint8_t pending = 0;
    uint64_t frames = 0;  // frames handed to the host output
    bool kept = true;     // false: the output is to nothing, so the frames are only counted
    bool capture = false; // tests: keep a copy of every frame
    std::vector<uint8_t> captured;
};

// kept: some sink keeps the frames (a file or a device); output to nothing only counts them.
void soundOutReset(bool pro, bool kept = true);
// Bytes the DSP took from DMA, in order, with the speaker state and time constant they played at.
void soundOutPlay(const uint8_t* bytes, uint32_t count, bool speakerOn, uint8_t timeConstant);
void soundOutCapture(bool on); // clears what was kept
const SoundOutState& soundOutState();
