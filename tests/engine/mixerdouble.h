// A recording stand-in for the mixer: every channel request the engine makes is kept, in order,
// with its arguments, so that tests can compare the whole sequence.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "mixer/mixer.h"

enum class MixOp {
    SetChannels,
    Start,
    StopChannel,
    PauseChannel,
    ResumeChannel,
    SetVoice,
    SetVolume,
    SetFrequency,
    SetPosition
};

struct MixCall {
    MixOp op;
    uint16_t ch = 0;
    uint16_t value = 0; // count, volume, frequency or position
    VoiceRecord voice;  // SetVoice only

    bool operator==(const MixCall& other) const;
};
std::ostream& operator<<(std::ostream& out, const MixCall& call);

MixCall callSetVolume(uint16_t ch, uint16_t volume);
MixCall callSetFrequency(uint16_t ch, uint16_t hz);
MixCall callSetPosition(uint16_t ch, uint16_t position);
MixCall callStopChannel(uint16_t ch);
MixCall callPauseChannel(uint16_t ch);
MixCall callResumeChannel(uint16_t ch);
MixCall callSetChannels(uint16_t count);
MixCall callStart();
MixCall callSetVoice(uint16_t ch, const VoiceRecord& voice);

struct MixerDouble {
    uint8_t state = MIX_DEVICE_OPEN | MIX_INITIALISED;
    uint16_t channelCount = 8;
    int16_t resumeResult = 0; // what mixResumeChannel answers
    bool recording = true;    // off: requests are only counted (benchmarks)
    uint64_t requestCount = 0;
    std::vector<MixCall> calls;
};

extern MixerDouble mixerDouble;
void mixerDoubleReset();
// The calls of one kind only, and all calls made since `from`.
std::vector<MixCall> mixCallsOf(MixOp op);
std::vector<MixCall> mixCallsSince(size_t from);
