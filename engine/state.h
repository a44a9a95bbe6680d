// The engine's static state, shared by its source files: one engine record holding the song
// position, the per-channel records and the voice records handed to the mixer.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/module.h"

constexpr int ENG_MAX_CHANNELS = 16;
constexpr uint16_t ENG_POSITION_END = 0xFFFF;
constexpr uint16_t ENG_ROWS_PER_PATTERN = MOD_PATTERN_ROWS;

// A channel's active effect is the number of the command that started it (its event code less
// CMD_SET_INSTRUMENT); 0 is no effect, and the set-instrument command never starts one.
constexpr uint8_t engEffect(uint8_t command) {
    return uint8_t(command - CMD_SET_INSTRUMENT);
}
constexpr uint8_t ENG_EFFECT_NONE = 0;

struct ChannelState {
    const uint8_t* track = nullptr;
    uint16_t position = 0;
    uint16_t flags = 0;
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t effectParam = 0;
    uint16_t portaTarget = 0;
    int8_t portaStep = 0;
    uint8_t portaSpeed = 0;
    uint16_t arpFreq[3] = {};
    uint8_t vibratoPos = 0;
    uint8_t vibratoParam = 0;
    uint8_t tremoloParam = 0;
    uint8_t tremoloPos = 0;
    uint8_t offsetParam = 0;
};

// The record the mixer reads, followed by the base rate every pitch conversion needs.
struct EngineVoice {
    VoiceRecord record;
    uint16_t baseRate = 0;
};

struct EngineState {
    bool initialised = false;
    bool silent = false; // measuring a song: nothing goes to the mixer
    bool timerProcessingOff = false;
    uint16_t initMode = 0;
    uint16_t timerSlot = 0;
    uint8_t status = 0;
    uint16_t loopMode = 0;
    uint8_t startOrder = 0;
    uint8_t endOrder = 0;
    uint8_t order = 0;
    uint8_t currentChannel = 0;
    uint16_t row = 0;
    uint16_t lastRow = 0;
    uint8_t readOrder = 0; // the order of the row last read
    uint8_t tick = 0;
    const OrderEntry* orders = nullptr;
    uint8_t orderCount = 0;
    const Instrument* instruments = nullptr;
    uint8_t instrumentCount = 0;
    uint8_t speed = 0;
    uint8_t marker = 0;
    uint8_t breakPending = 0;
    uint16_t channelCount = 0;
    uint8_t channelOrder[ENG_MAX_CHANNELS] = {};
    ChannelState channels[ENG_MAX_CHANNELS];
    // Every channel's age in ticks since its last note, kept apart from the channel records so that
    // the whole row of them ages in a few vector operations each tick.
    uint16_t noteAges[ENG_MAX_CHANNELS] = {};
    EngineVoice voices[ENG_MAX_CHANNELS];
    ChannelInfo info;
};

// The engine's one state record.
EngineState& engState();

inline bool engLooping() {
    return (engState().loopMode & ENG_LOOP) != 0;
}

// The requests the engine sends the mixer; none go out while it only measures a song.
inline void engMixSetVoice(uint16_t ch, const VoiceRecord* voice) {
    if (!engState().silent) mixSetVoice(ch, voice);
}
inline void engMixSetVolume(uint16_t ch, uint16_t volume) {
    if (!engState().silent) mixSetVolume(ch, volume);
}
inline void engMixSetFrequency(uint16_t ch, uint16_t frequencyHz) {
    if (!engState().silent) mixSetFrequency(ch, frequencyHz);
}
inline void engMixSetPosition(uint16_t ch, uint16_t position) {
    if (!engState().silent) mixSetPosition(ch, position);
}
inline void engMixStopChannel(uint16_t ch) {
    if (!engState().silent) mixStopChannel(ch);
}
inline void engMixPauseChannel(uint16_t ch) {
    if (!engState().silent) mixPauseChannel(ch);
}
inline int16_t engMixResumeChannel(uint16_t ch) {
    return engState().silent ? int16_t(0) : mixResumeChannel(ch);
}

// The common start behind engPlay and engPlayPattern.
int16_t engStart(const Module* module, uint8_t first, uint8_t end, uint16_t loop);

// Row and effect processing (row.cpp, effects.cpp) and the order advance (control.cpp).
void engReadRow(uint8_t ch);
void engTickEffects(uint8_t ch);
int16_t engNextPattern();
void engVolumeSlideStep(uint8_t ch, int8_t delta);
// The period a note starts with; notes beyond the table take the minimum period.
uint16_t engNotePeriod(uint8_t note);
