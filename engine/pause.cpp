// Pausing and resuming the whole song or single channels.
#include "engine/state.h"

// The return value shares one range with the error code: flags come back as a non-negative number
// as long as bit 15 is clear, and -1 means no engine or no such channel.
int16_t engGetChannelFlags(uint16_t ch) {
    EngineState& engine = engState();
    if (!engine.initialised || ch >= ENG_MAX_CHANNELS) return -1;
    return int16_t(engine.channels[ch].flags);
}

// Returns -2 when the channel or the whole song is already paused, leaving engine and mixer
// untouched.
int16_t engPauseChannel(uint16_t ch) {
    EngineState& engine = engState();
    if (!engine.initialised || ch >= ENG_MAX_CHANNELS) return -1;
    ChannelState& channel = engine.channels[ch];
    if ((channel.flags & CHAN_PAUSED) || (engine.status & ENG_PAUSED)) return -2;
    channel.flags = uint16_t(channel.flags | CHAN_PAUSED);
    engMixPauseChannel(ch);
    return 0;
}

int16_t engResumeChannel(uint16_t ch) {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    if (engine.status & ENG_PAUSED) return -2;
    // The voice is resumed whatever the engine's record says, so no voice stays held.
    int16_t mixResult = engMixResumeChannel(ch);
    // A number past the engine's records can still name a mixer voice, so the mixer's answer is
    // the result.
    if (ch >= ENG_MAX_CHANNELS) return mixResult;
    ChannelState& channel = engine.channels[ch];
    if ((channel.flags & CHAN_PAUSED) == 0) return -2;
    channel.flags = uint16_t(channel.flags & ~CHAN_PAUSED);
    return 0;
}

int16_t engPause() {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    if (engine.status & ENG_PAUSED) return -2;
    for (uint16_t ch = 0; ch < engine.channelCount; ++ch)
        engPauseChannel(ch);
    // Set after the loop: engPauseChannel refuses with -2 once this bit is set, and no channel
    // would be held.
    engine.status = uint8_t(engine.status | ENG_PAUSED);
    return 0;
}

int16_t engResume() {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    if ((engine.status & ENG_PAUSED) == 0) return -2;
    // Cleared before the loop, since engResumeChannel refuses while it is set. Channels paused
    // singly before engPause resume here too.
    engine.status = uint8_t(engine.status & ~ENG_PAUSED);
    for (uint16_t ch = 0; ch < engine.channelCount; ++ch)
        engResumeChannel(ch);
    return 0;
}
