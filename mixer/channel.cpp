// The channel operations the engine calls each tick or on events.
#include "mixer/mixloops.h"

namespace {

MixChannel* mixValidChannel(uint16_t ch) {
    MixerState& m = mixState();
    return ch < m.channelCount ? &m.channels[ch] : nullptr;
}

uint8_t mixChannelVolume(uint16_t volume) {
    const uint8_t halved = uint8_t(uint8_t(uint8_t(volume) + 1) / 2);
    return halved > 32 ? 32 : halved;
}

// A loop whose end is not above its start (the loaders' clamping can leave one) plays as no loop.
bool mixVoiceLoops(const VoiceRecord& voice) {
    return voice.loopEnd != 0xFFFF && voice.loopEnd > voice.loopStart;
}

} // namespace

void mixComputeSteps(MixChannel& channel) {
    MixerState& m = mixState();
    const uint32_t rate = m.rateHz;
    if (rate == 0) {
        channel.step412 = channel.stepInt = channel.stepFrac = 0;
        return;
    }
    // The 4.12 step holds less than 16 times the rate: faster frequencies play at the fastest.
    uint32_t frequency = channel.frequency;
    if (frequency >= 16 * rate) frequency = 16 * rate - 1;
    // One quotient gives all three: floor(f x 65536 / rate) holds f / rate in its high bits and
    // (f mod rate) x 65536 / rate in its low 16, and a sixteenth of it is f x 4096 / rate.
    // Effects change frequencies every tick, so the division is a multiply by the rate's
    // reciprocal: with f below 2^16 the product is short of the quotient by at most one, which
    // the remainder corrects.
    if (m.stepRate != rate) {
        m.stepRate = uint16_t(rate);
        m.stepReciprocal = (uint64_t(1) << 44) / rate;
    }
    const uint64_t scaled = uint64_t(frequency) << 16;
    uint32_t step = uint32_t((frequency * m.stepReciprocal) >> 28);
    if (scaled - uint64_t(step) * rate >= rate) ++step;
    channel.step412 = uint16_t(step >> 4);
    channel.stepInt = uint16_t(step >> 16);
    channel.stepFrac = uint16_t(step);
}

int16_t mixSetVoice(uint16_t ch, const VoiceRecord* voice) {
    MixChannel* c = mixValidChannel(ch);
    if (!(mixState().state & MIX_INITIALISED) || !c) return -1;
    c->flags = uint16_t(c->flags & ~(CH_PLAYING | CH_LOOPED));
    if (!voice || !voice->sample) return 0;
    c->sample = voice->sample;
    if (voice->length == 0) return 0;
    c->length = voice->length;
    if (!(voice->flags & VOICE_KEEP_POSITION)) {
        c->position = 0;
    } else if (mixVoiceLoops(*voice)) {
        if (c->position >= voice->loopEnd) c->position = voice->loopStart;
    } else if (c->position >= voice->length) {
        return int16_t(c->position);
    }
    c->loopStart = voice->loopStart;
    c->loopEnd = voice->loopEnd;
    c->volume = mixChannelVolume(voice->volume);
    c->frequency = voice->frequency;
    mixComputeSteps(*c);
    c->flags = uint16_t(c->flags | CH_PLAYING);
    return 0;
}

int16_t mixSetVolume(uint16_t ch, uint16_t volume) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    c->volume = mixChannelVolume(volume);
    return 0;
}

int16_t mixSetFrequency(uint16_t ch, uint16_t frequencyHz) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    c->frequency = frequencyHz;
    mixComputeSteps(*c);
    return 0;
}

int16_t mixSetPosition(uint16_t ch, uint16_t position) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    if (!(c->flags & CH_PLAYING)) return -3;
    if (position >= c->length) {
        c->position = c->length;
        return -4;
    }
    c->position = position;
    return 0;
}

int16_t mixStopChannel(uint16_t ch) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    if (!(c->flags & CH_PLAYING)) return -2;
    c->flags = uint16_t(c->flags & ~CH_PLAYING);
    return 0;
}

int16_t mixPauseChannel(uint16_t ch) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    if (c->flags & CH_PAUSED) return -2;
    c->flags = uint16_t(c->flags | CH_PAUSED);
    return 0;
}

int16_t mixResumeChannel(uint16_t ch) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    if (!(c->flags & CH_PAUSED)) return -2;
    c->flags = uint16_t(c->flags & ~CH_PAUSED);
    return 0;
}

int16_t mixPauseAll() {
    MixerState& m = mixState();
    if (!(m.state & MIX_INITIALISED) || m.channelCount == 0) return -1;
    for (uint16_t ch = 0; ch < m.channelCount; ++ch)
        mixPauseChannel(ch);
    return 0;
}

int16_t mixResumeAll() {
    MixerState& m = mixState();
    if (!(m.state & MIX_INITIALISED) || m.channelCount == 0) return -1;
    for (uint16_t ch = 0; ch < m.channelCount; ++ch)
        mixResumeChannel(ch);
    return 0;
}

int16_t mixGetChannelFlags(uint16_t ch) {
    MixChannel* c = mixValidChannel(ch);
    return c ? int16_t(c->flags) : int16_t(-1);
}

int16_t mixSetChannelUser(uint16_t ch, uint32_t value) {
    MixChannel* c = mixValidChannel(ch);
    if (!c) return -1;
    c->user = value;
    return 0;
}

int16_t mixSetChannelMuted(uint16_t ch, bool muted) {
    if (ch >= MIX_MAX_CHANNELS) return -1;
    MixerState& m = mixState();
    const uint32_t bit = uint32_t(1) << ch;
    m.mutedChannels = muted ? (m.mutedChannels | bit) : (m.mutedChannels & ~bit);
    return 0;
}

bool mixChannelMuted(uint16_t ch) {
    return ch < MIX_MAX_CHANNELS && (mixState().mutedChannels >> ch & 1) != 0;
}
