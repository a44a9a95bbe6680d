// The card's output stage: the bytes the DSP plays become the frames of the host output, which
// begins with the first byte played with the speaker on and keeps the rate and channels it had
// then.
#pragma once

#include <cstdint>
#include <vector>

// Where a render's file begins and ends. A program marks ring addresses the card is still to read: the output
// holds (keeps nothing) from a stop mark on and keeps again from a keep mark, each mark taking effect at the
// card's next read of its address after the one before it. Live output keeps everything: only the marks'
// progress is followed.
struct SoundOutMark {
    uint32_t address = 0;
    bool keep = false; // else a stop
};
struct SoundOutMarks {
    bool holding = false;
    std::vector<SoundOutMark> ahead; // in the order the card meets them
};

// One output's own making of frames: the main output's, or a stem's.
struct SoundOutLane {
    bool havePending = false; // the Pro's first byte of a frame, waiting for its partner
    uint8_t pending = 0;
    std::vector<uint8_t> captured; // tests: every frame, when capturing
};

// Stems: outputs that play, in lockstep with the card, the bytes a program puts in shadows of the
// ring rather than the ring's own. Each byte the card plays from offset o of the ring is, in each
// stem, the byte at offset o of its shadow; a byte from anywhere else is silence there.
struct SoundOutStems {
    uint32_t ring = 0; // the ring's physical address
    uint32_t ringBytes = 0;
    std::vector<std::vector<uint8_t>> shadows;
    std::vector<SoundOutLane> lanes;
};

struct SoundOutState {
    bool pro = false;  // two output channels, the mixer chip deciding stereo
    bool cuts = false; // file or null output: what is played while holding is left out
    bool begun = false;
    uint32_t rateHz = 0; // frames per second
    uint8_t channels = 0;
    SoundOutLane main;
    uint64_t frames = 0;    // frames handed to the host output
    uint64_t bytesHeld = 0; // bytes the card played while the output held
    bool kept = true;       // false: the output is to nothing, so the frames are only counted
    bool capture = false;   // tests: keep a copy of every frame
    SoundOutMarks marks;
    SoundOutStems stems;
};

// kept: some sink keeps the frames (a file or a device); output to nothing only counts them.
// cuts: the output is a render (a file or nothing), which the marks cut to what the program marks.
void soundOutReset(bool pro, bool kept = true, bool cuts = true);
// Bytes the DSP took from DMA, in order, with the speaker state and time constant they played at, and
// the physical address of the first (SOUND_OUT_NO_ADDRESS when the bytes do not lie in order in memory).
constexpr uint32_t SOUND_OUT_NO_ADDRESS = UINT32_MAX;
void soundOutPlay(const uint8_t* bytes, uint32_t count, bool speakerOn, uint8_t timeConstant,
                  uint32_t address = SOUND_OUT_NO_ADDRESS);
// The marks: hold from now on; keep from the card's next read of an address (a stop just before at the
// same address is taken back, so that what follows it is kept on); hold from the card's next read of an
// address. Whether a stop mark is still ahead of the card.
void soundOutHold();
void soundOutKeepFrom(uint32_t address);
void soundOutKeepUntil(uint32_t address);
bool soundOutStopAhead();
// From now on the output has `count` stems (only ever more: a smaller count keeps those there are),
// whose shadows mirror the ringBytes at physical address ring (a new one silent); a stem added after
// the output began starts with the silence of every frame the output has had, so that all keep its
// length. Their sinks are the host's (audioOpenStems), opened before.
void soundOutStems(uint32_t ring, uint32_t ringBytes, uint16_t count);
uint8_t* soundOutStemRing(uint16_t stem); // null past the stems
void soundOutCapture(bool on);            // clears what was kept
const SoundOutState& soundOutState();
