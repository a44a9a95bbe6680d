// One tick's step of each channel's running effect.
#include "engine/state.h"

namespace {

// Moves each channel's effect on by one tick, with engTickEffects choosing the step from the
// channel's effect number. Slides write their result back to the channel, through engSendPeriod
// for pitch and engVolumeSlideStep for volume, so the next tick continues from there. Vibrato,
// tremolo and arpeggio send the mixer a passing value and leave the stored period and volume
// alone, so the sound swings around a fixed centre.
void engSendPeriod(uint8_t ch, uint16_t period) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    EngineVoice& voice = engine.voices[ch];
    channel.period = period;
    voice.record.frequency = engPeriodFrequency(period, voice.baseRate);
    engMixSetFrequency(ch, voice.record.frequency);
}

void engPortamentoStep(uint8_t ch) {
    EngineState& engine = engState();
    const ChannelState& channel = engine.channels[ch];
    if (channel.effectParam == 0) return;
    // The parameter is a signed byte: 0xFE is -2, so period 428 becomes 426 and the pitch rises.
    uint16_t period = uint16_t(channel.period + int8_t(channel.effectParam));
    // This limit alone is a signed compare, so a period driven below zero also stops at 56.
    if (int16_t(period) <= int16_t(MIN_PERIOD)) period = MIN_PERIOD;
    engSendPeriod(ch, period);
}

void engTonePortamentoStep(uint8_t ch) {
    EngineState& engine = engState();
    const ChannelState& channel = engine.channels[ch];
    int8_t step = channel.portaStep;
    if (step == 0) return;
    uint16_t period = uint16_t(channel.period + step);
    int16_t target = int16_t(channel.portaTarget);
    // A step that passes the target lands on it: 430 with step -4 gives 426, which is below a
    // target of 428, so 428 is sent. The step is not cleared, and later ticks are held at the
    // target the same way.
    if (step > 0 && int16_t(period) > target) period = channel.portaTarget;
    if (step < 0 && int16_t(period) < target) period = channel.portaTarget;
    if (period <= MIN_PERIOD) period = MIN_PERIOD;
    engSendPeriod(ch, period);
}

void engVibratoStep(uint8_t ch) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    // Bits 2 to 6 of the position pick one of 32 table entries and bit 7 picks the half of the
    // wave: first the depth is subtracted, then added.
    unsigned index = (channel.vibratoPos >> 2) & 31;
    uint16_t depth = uint16_t(((channel.vibratoParam & 15) * vibratoSine[index]) >> 7);
    uint16_t period = (channel.vibratoPos & 0x80) == 0 ? uint16_t(channel.period - depth)
                                                       : uint16_t(channel.period + depth);
    if (period <= MIN_PERIOD) period = MIN_PERIOD;
    engMixSetFrequency(ch, engPeriodFrequency(period, engine.voices[ch].baseRate));
    // The parameter's high four bits are the speed, times 4: 0x48 adds 16, or four table entries,
    // and the byte wraps after 16 ticks for a full wave.
    channel.vibratoPos = uint8_t(channel.vibratoPos + ((channel.vibratoParam >> 2) & 0x3C));
}

void engTremoloStep(uint8_t ch) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    unsigned index = (channel.tremoloPos >> 2) & 31;
    // Shifted by 6 where vibrato shifts by 7, so the same parameter and table entry swing twice as
    // far.
    int depth = ((channel.tremoloParam & 15) * vibratoSine[index]) >> 6;
    int volume = (channel.tremoloPos & 0x80) == 0 ? channel.volume - depth : channel.volume + depth;
    if (volume < 0) volume = 0;
    if (volume > 64) volume = 64;
    engMixSetVolume(ch, uint16_t(volume));
    channel.tremoloPos = uint8_t(channel.tremoloPos + ((channel.tremoloParam >> 2) & 0x3C));
}

void engRetriggerStep(uint8_t ch) {
    EngineState& engine = engState();
    uint8_t every = engine.channels[ch].effectParam;
    // The zero test also guards the remainder against division by zero. With 3, the sample
    // restarts on ticks 3, 6 and so on.
    if (every != 0 && engine.tick % every == 0) engMixSetPosition(ch, 0);
}

} // namespace

void engVolumeSlideStep(uint8_t ch, int8_t delta) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    uint8_t volume = uint8_t(channel.volume + delta);
    // A result below zero shows up as bit 7 of the byte: volume 2 with delta -5 gives 253 and is
    // set to 0, while 62 with +4 gives 66 and is cut to 64.
    if (volume & 0x80) {
        volume = 0;
    } else if (volume > 64) {
        volume = 64;
    }
    channel.volume = volume;
    engMixSetVolume(ch, volume);
}

void engTickEffects(uint8_t ch) {
    EngineState& engine = engState();
    engine.currentChannel = ch;
    const ChannelState& channel = engine.channels[ch];
    switch (channel.effect) {
    case engEffect(CMD_VOLUME_SLIDE): engVolumeSlideStep(ch, int8_t(channel.effectParam)); break;
    case engEffect(CMD_PORTAMENTO): engPortamentoStep(ch); break;
    case engEffect(CMD_TONE_PORTAMENTO): engTonePortamentoStep(ch); break;
    case engEffect(CMD_TREMOLO): engTremoloStep(ch); break;
    // The three frequencies are already worked out in arpFreq; the tick only selects one, in turn.
    case engEffect(CMD_ARPEGGIO): engMixSetFrequency(ch, channel.arpFreq[engine.tick % 3]); break;
    case engEffect(CMD_VIBRATO): engVibratoStep(ch); break;
    case engEffect(CMD_TONE_PORTA_VOLSLIDE):
        // In the two combined effects effectParam is the volume slide's delta, so the pitch part
        // runs on the channel's own portaStep or vibratoParam.
        engTonePortamentoStep(ch);
        engVolumeSlideStep(ch, int8_t(channel.effectParam));
        break;
    case engEffect(CMD_VIBRATO_VOLSLIDE):
        engVibratoStep(ch);
        engVolumeSlideStep(ch, int8_t(channel.effectParam));
        break;
    case engEffect(CMD_RETRIGGER): engRetriggerStep(ch); break;
    default: break;
    }
}
