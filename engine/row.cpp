// Reading a channel's events for the row that falls due: note events and the commands.
#include "engine/state.h"

namespace {

// The events the channel is reading: the track and the end of its events as its header counts
// them, so that a track without its end event is never read past its last event.
struct TrackView {
    // Start of the track, header included. Channel positions and limit are byte offsets from here,
    // so the first event lies at MOD_TRACK_HEADER_BYTES.
    const uint8_t* track;
    uint32_t limit;

    // Gives null unless the whole event fits below limit. The 32-bit position keeps the sum from
    // wrapping when a channel stands near 0xFFFF.
    const uint8_t* eventAt(uint32_t position) const {
        return position + MOD_EVENT_BYTES <= limit ? track + position : nullptr;
    }
};

TrackView engTrackView(const uint8_t* track) {
    // The count is stored low byte first: bytes 5 and 1 give 5 + 256 = 261 events.
    uint32_t eventCount = uint32_t(track[0]) | (uint32_t(track[1]) << 8);
    uint32_t limit = MOD_TRACK_HEADER_BYTES + MOD_EVENT_BYTES * eventCount;
    // Positions are 16 bits and 0xFFFF marks the end: no event may lie beyond that.
    if (limit > ENG_POSITION_END) limit = ENG_POSITION_END;
    return TrackView{track, limit};
}

// The note event right after the current one on the same row, if there is one.
const uint8_t* engFollowingNote(const TrackView& view, const ChannelState& channel) {
    const uint8_t* current = view.track + channel.position;
    const uint8_t* next = view.eventAt(uint32_t(channel.position) + MOD_EVENT_BYTES);
    // The next event counts when it has the same row byte and a code below 0x80, which makes it a
    // note and not a command.
    if (next == nullptr || next[0] != current[0] || (next[1] & 0x80) != 0) return nullptr;
    return next;
}

// Starts a note from the channel's current instrument. The frequency uses voice.baseRate, so a
// set-instrument event must come before its note on the row. NOTE_RETRIGGER repeats the channel's
// last note, and VOLUME_NONE keeps the volume already set, for instance the instrument's default.
void engNoteEvent(uint8_t ch, uint8_t code, uint8_t value) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    EngineVoice& voice = engine.voices[ch];
    if (code != NOTE_RETRIGGER) channel.note = code;
    if (value != VOLUME_NONE) channel.volume = value;
    engine.noteAges[ch] = 0;
    channel.vibratoPos = 0;
    channel.period = engNotePeriod(channel.note);
    // Target and period start equal, so an earlier slide's target does not carry over to the new
    // note.
    channel.portaTarget = channel.period;
    voice.record.frequency = engNoteFrequency(channel.note, voice.baseRate);
    voice.record.volume = channel.volume;
    // On a paused channel the record is still brought up to date, but the mixer is not given the
    // voice. Otherwise the cleared flag makes mixSetVoice start the sample at position 0.
    if ((channel.flags & CHAN_PAUSED) == 0) {
        voice.record.flags = uint8_t(voice.record.flags & ~VOICE_KEEP_POSITION);
        engMixSetVoice(ch, &voice.record);
    }
}

// Loads the instrument into the voice record. With a note following on the same row, that note
// hands the record to the mixer; without one, the new sample takes over at once from the position
// being played.
void engSetInstrument(uint8_t ch, uint8_t p, const TrackView& view) {
    EngineState& engine = engState();
    static const Instrument emptyInstrument{};
    ChannelState& channel = engine.channels[ch];
    EngineVoice& voice = engine.voices[ch];
    channel.instrument = p;
    // Must be asked while channel.position is still on this command, because the search looks at
    // the event right behind it.
    bool startNow = engFollowingNote(view, channel) == nullptr;
    // An index the module does not hold (only a damaged file has one) selects no sample at all.
    const Instrument& instrument =
        engine.instruments != nullptr && p < engine.instrumentCount ? engine.instruments[p] : emptyInstrument;
    voice.record.sample = instrument.sample;
    voice.record.length = instrument.length;
    voice.record.loopStart = instrument.loopStart;
    voice.record.loopEnd = instrument.loopEnd;
    voice.baseRate = instrument.baseRate;
    voice.record.volume = instrument.volume;
    channel.volume = instrument.volume;
    voice.record.flags = 0;
    if (startNow) {
        voice.record.flags = VOICE_KEEP_POSITION;
        engMixSetVoice(ch, &voice.record);
        // The flag serves this one request; left set, it would stay in the record for later ones.
        voice.record.flags = 0;
    }
}

// Takes the note that follows on the row as the slide's target instead of starting it. With no
// such note the old target stays, and a parameter of 0 reuses the last speed.
void engTonePortamento(uint8_t ch, uint8_t p, const TrackView& view) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    uint8_t speed = p != 0 ? p : channel.portaSpeed;
    channel.portaSpeed = speed;
    if (const uint8_t* note = engFollowingNote(view, channel)) {
        channel.note = note[1];
        // A consumed note 127 has no period of its own and takes the minimum.
        channel.portaTarget = engNotePeriod(channel.note);
        // Moves onto the note; engReadRow's own advance then steps past it, so it is never played
        // as a note event.
        channel.position = uint16_t(channel.position + MOD_EVENT_BYTES);
        if (note[2] != VOLUME_NONE) channel.volume = note[2];
    }
    // A smaller period is a higher pitch, so the step turns negative. From 856 to 428 at speed 5,
    // the byte becomes 251, stored as -5.
    if (int16_t(channel.portaTarget) < int16_t(channel.period)) speed = uint8_t(-speed);
    channel.effect = engEffect(CMD_TONE_PORTAMENTO);
    channel.portaStep = int8_t(speed);
}

// Replaces the non-zero nibbles of a remembered speed-and-depth byte.
uint8_t engMergeNibbles(uint8_t remembered, uint8_t p) {
    // With 0x48 remembered, 0x03 gives 0x43 and 0x50 gives 0x58; a zero nibble keeps its old half.
    if (p & 0x0F) remembered = uint8_t((remembered & 0xF0) | (p & 0x0F));
    if (p & 0xF0) remembered = uint8_t((remembered & 0x0F) | (p & 0xF0));
    return remembered;
}

void engSampleOffset(uint8_t ch, uint8_t p) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    const VoiceRecord& record = engine.voices[ch].record;
    channel.effect = engEffect(CMD_SAMPLE_OFFSET);
    uint8_t q = p != 0 ? p : channel.offsetParam;
    channel.offsetParam = q;
    // The parameter counts blocks of 256: 0x12 gives position 0x1200, or 4608. An offset past the
    // sample's length falls back to the loop start.
    uint16_t offset = uint16_t(q << 8);
    if (offset > record.length) offset = record.loopStart;
    engMixSetPosition(ch, offset);
}

void engFinePortamento(uint8_t ch, uint8_t p) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    EngineVoice& voice = engine.voices[ch];
    channel.effect = engEffect(CMD_FINE_PORTAMENTO);
    channel.effectParam = p;
    // The parameter is signed: 0xFE is -2 and takes period 428 to 426, slightly higher in pitch.
    uint16_t period = uint16_t(channel.period + int8_t(p));
    if (period <= MIN_PERIOD) period = MIN_PERIOD;
    channel.period = period;
    // Kept in the record as well, so that when engReadRow sends the record's frequency again, the
    // shift survives.
    voice.record.frequency = engPeriodFrequency(period, voice.baseRate);
    engMixSetFrequency(ch, voice.record.frequency);
}

// The effect holds for this row, as engReadRow clears both fields before reading the next.
void engSetEffect(ChannelState& channel, uint8_t command, uint8_t p) {
    channel.effect = engEffect(command);
    channel.effectParam = p;
}

// Some commands act at once; others store an effect that engTickEffects carries out on the row's
// later ticks. Both happen in event order, so a command sees what earlier events on the row have
// set.
void engCommand(uint8_t ch, uint8_t code, uint8_t p, const TrackView& view) {
    EngineState& engine = engState();
    ChannelState& channel = engine.channels[ch];
    switch (code) {
    case CMD_SET_INSTRUMENT: engSetInstrument(ch, p, view); break;
    case CMD_SET_SPEED:
        // Already sets the length of the row being read, since engTick next compares its counter
        // with it on the following tick. Zero keeps the old speed.
        if (p != 0) engine.speed = p;
        break;
    case CMD_VOLUME_SLIDE: engSetEffect(channel, CMD_VOLUME_SLIDE, p); break;
    case CMD_SET_VOLUME:
        channel.volume = p;
        engMixSetVolume(ch, p);
        break;
    case CMD_PORTAMENTO:
        if (p != 0) engSetEffect(channel, CMD_PORTAMENTO, p);
        break;
    case CMD_TONE_PORTAMENTO: engTonePortamento(ch, p, view); break;
    case CMD_TREMOLO:
        channel.effectParam = p;
        if (p != 0) channel.tremoloParam = engMergeNibbles(channel.tremoloParam, p);
        channel.effect = engEffect(CMD_TREMOLO);
        break;
    case CMD_ARPEGGIO:
        if (p != 0) {
            engSetEffect(channel, CMD_ARPEGGIO, p);
            // Starts from the record's frequency, so a note earlier on the row counts. For 8000 Hz
            // and p = 0x47 the three are 8000, 10078 (4 semitones up) and 11984 (7 up).
            uint16_t frequency = engine.voices[ch].record.frequency;
            channel.arpFreq[0] = frequency;
            channel.arpFreq[1] = engArpeggioFrequency(frequency, uint8_t(p >> 4));
            channel.arpFreq[2] = engArpeggioFrequency(frequency, uint8_t(p & 15));
        }
        break;
    case CMD_VIBRATO:
        channel.effect = engEffect(CMD_VIBRATO);
        if (p != 0) channel.vibratoParam = engMergeNibbles(channel.vibratoParam, p);
        // The merged value is used, so a parameter of 0 continues with the remembered speed and
        // depth.
        channel.effectParam = channel.vibratoParam;
        break;
    case CMD_TONE_PORTA_VOLSLIDE: engSetEffect(channel, CMD_TONE_PORTA_VOLSLIDE, p); break;
    case CMD_VIBRATO_VOLSLIDE: engSetEffect(channel, CMD_VIBRATO_VOLSLIDE, p); break;
    // Only a request: engTick acts on it when this row's ticks are over, so the remaining channels
    // still read this row.
    case CMD_PATTERN_BREAK: engine.breakPending = 1; break;
    case CMD_POSITION_JUMP:
        if (engLooping()) {
            // The order stored is one below the parameter, as engNextPattern still makes its
            // advance from it: p = 5 stores 4. A p of 0 wraps to 255, which passes only if
            // endOrder is 255.
            uint8_t target = uint8_t(p - 1);
            if (target <= engine.endOrder) {
                engine.order = target;
                engine.breakPending = 1;
            }
        }
        break;
    case CMD_MARKER: engine.marker = p; break;
    case CMD_RETRIGGER:
        if (p != 0) engSetEffect(channel, CMD_RETRIGGER, p);
        break;
    case CMD_SAMPLE_OFFSET: engSampleOffset(ch, p); break;
    case CMD_FINE_VOLUME_SLIDE:
        engSetEffect(channel, CMD_FINE_VOLUME_SLIDE, p);
        engVolumeSlideStep(ch, int8_t(p));
        break;
    case CMD_FINE_PORTAMENTO: engFinePortamento(ch, p); break;
    default: break; // 0x85 and the codes above the last command do nothing
    }
}

} // namespace

// Handles all of the channel's events due by engine.row, then brings the mixer's pitch and volume
// into line. The caller must keep ch below ENG_MAX_CHANNELS, as engTick does.
void engReadRow(uint8_t ch) {
    EngineState& engine = engState();
    engine.currentChannel = ch;
    ChannelState& channel = engine.channels[ch];
    uint8_t oldEffect = channel.effect;
    channel.effect = ENG_EFFECT_NONE;
    channel.effectParam = 0;
    if (channel.position != ENG_POSITION_END && channel.track != nullptr) {
        TrackView view = engTrackView(channel.track);
        for (;;) {
            const uint8_t* event = view.eventAt(channel.position);
            if (event == nullptr || event[0] == END_ROW) {
                // Parks the channel, so later calls skip the reading while the position stays
                // here.
                channel.position = ENG_POSITION_END;
                break;
            }
            // An event for a later row stays unread with the position on it: one for row 12 met on
            // row 8 waits through the rows between.
            if (int16_t(event[0]) > int16_t(engine.row)) break;
            uint8_t code = event[1];
            if (code >= CMD_SET_INSTRUMENT) {
                engCommand(ch, code, event[2], view);
            } else {
                engNoteEvent(ch, code, event[2]);
            }
            channel.position = uint16_t(channel.position + MOD_EVENT_BYTES);
        }
    }
    // A vibrato or arpeggio of the previous row leaves its pitch in the mixer; take it back.
    if (channel.effect != oldEffect) engMixSetFrequency(ch, engine.voices[ch].record.frequency);
    // Sent on every row, even without events. A note consumed by a tone portamento changes
    // channel.volume alone, and this is where the mixer hears of it.
    engMixSetVolume(ch, channel.volume);
}
