// Engine set-up, song start, the advance from order to order, stopping and the position queries.
#include "engine/state.h"
#include "engine/timerseam.h"

namespace {

// Keeps the one engine record that the code here reaches through engState, and moves a song
// through it. engInit has to succeed first, as the calls that play, stop or query answer -1 or
// null without it. engPlay and engPlayPattern share engStart, which clears the last song, takes
// over the module's pointers and counts, and sets the playing status at the end. From there
// engNextPattern advances, loops or stops, and engBreakPattern reuses it for jumps. Orders and
// instruments are not copied, so the module has to outlive its playback.
EngineState engineState;

// Points every channel at its track of `order`; an order the module does not hold has no tracks.
void engLoadTracks(uint8_t order) {
    EngineState& engine = engState();
    const OrderEntry* entry =
        engine.orders != nullptr && order < engine.orderCount ? &engine.orders[order] : nullptr;
    for (uint16_t ch = 0; ch < engine.channelCount; ++ch) {
        engine.channels[ch].track = entry != nullptr ? entry->tracks[ch] : nullptr;
        // Reading starts just past the track's header, not at byte 0.
        engine.channels[ch].position = MOD_TRACK_HEADER_BYTES;
    }
}

// What a song leaves behind, cleared before the next one and at set-up: no song, no channels.
// The status goes first, so that a timer tick in between finds nothing playing.
void engResetSong() {
    EngineState& engine = engState();
    engine.status = 0;
    engine.loopMode = 0;
    engine.startOrder = 0;
    engine.endOrder = 0;
    engine.order = 0;
    engine.currentChannel = 0;
    engine.row = 0;
    engine.lastRow = 0;
    engine.tick = 0;
    engine.orders = nullptr;
    engine.orderCount = 0;
    engine.instruments = nullptr;
    engine.instrumentCount = 0;
    engine.speed = 0;
    engine.marker = 0;
    engine.breakPending = 0;
    engine.channelCount = 0;
    for (uint8_t& entry : engine.channelOrder)
        entry = 0;
    // The whole array is wiped, not just the channels in use, so a later song with more channels
    // finds no old tracks or effects.
    for (ChannelState& channel : engine.channels)
        channel = ChannelState{};
    for (uint16_t& age : engine.noteAges)
        age = 0;
    for (EngineVoice& voice : engine.voices)
        voice = EngineVoice{};
}

} // namespace

int16_t engStart(const Module* module, uint8_t first, uint8_t end, uint16_t loop) {
    EngineState& engine = engState();
    // Checked before engResetSong, so a refused start leaves the current song as it was. With 10
    // orders, first may be 0 to 9 and end 0 to 10.
    if (first >= module->orderCount || end > module->orderCount) return -2;
    engResetSong();
    engine.speed = 6;
    engine.startOrder = first;
    engine.order = first;
    engine.endOrder = end;
    engine.loopMode = loop;
    engine.orders = module->orders;
    engine.orderCount = module->orderCount;
    engine.instruments = module->instruments;
    engine.instrumentCount = module->instrumentCount;
    // The channel records hold 16 channels; a larger count from a damaged file is cut to that.
    engine.channelCount = module->channelCount < ENG_MAX_CHANNELS ? module->channelCount : ENG_MAX_CHANNELS;
    for (int i = 0; i < ENG_MAX_CHANNELS; ++i)
        engine.channelOrder[i] = module->channelOrder[i];
    // The mixer's channel count is raised here but not lowered: a song with 4 channels leaves a
    // mixer of 8 at 8.
    if (!engine.silent && engine.channelCount > mixGetChannelCount()) mixSetChannels(engine.channelCount);
    // Relies on orders, orderCount and channelCount being set above; without them no channel would
    // get a track.
    engLoadTracks(first);
    // No voice may stay paused from an earlier song.
    for (uint16_t ch = 0; ch < engine.channelCount; ++ch)
        engResumeChannel(ch);
    if (!engine.silent) mixStart();
    // Set only when the rest is in place, so a timer tick during set-up does not play a
    // half-filled song.
    engine.status = ENG_PLAYING;
    return 0;
}

int16_t engInit(uint16_t mode) {
    EngineState& engine = engState();
    if ((mixGetState() & MIX_INITIALISED) == 0) return -1;
    if (mixGetChannelCount() < 4) mixSetChannels(4);
    engine.initMode = mode;
    engResetSong();
    if (mode & ENG_MODE_TIMER) {
        int16_t slot = engTimerAttach();
        // A failed attach hands its negative code on before timerSlot and initialised are set.
        if (slot < 0) return slot;
        engine.timerSlot = uint16_t(slot);
    }
    engine.initialised = true;
    return 0;
}

void engClose() {
    EngineState& engine = engState();
    if (!engine.initialised) return;
    // Cleared before the detach, so a second engClose returns early and does not detach the slot
    // again.
    engine.initialised = false;
    engine.status = 0;
    if (engine.initMode & ENG_MODE_TIMER) engTimerDetach(engine.timerSlot);
}

int16_t engPlay(const Module* module, uint16_t loop) {
    EngineState& engine = engState();
    if (!engine.initialised || module == nullptr || module->type == MODULE_NONE) return -1;
    return engStart(module, 0, module->orderCount, loop);
}

int16_t engPlayPattern(const Module* module, uint16_t order, uint16_t loop) {
    EngineState& engine = engState();
    if (!engine.initialised || module == nullptr || module->type == MODULE_NONE) return -1;
    uint8_t first = uint8_t(order);
    // An order beyond the song starts nothing; the argument comes back as it was given.
    if (first >= module->orderCount) return int16_t(order);
    // With end equal to first, the next advance is already past the end: order 5 becomes 6, 6 >=
    // 5, and the song stops or, when looping, returns to order 5.
    return engStart(module, first, first, loop);
}

int16_t engNextPattern() {
    EngineState& engine = engState();
    engine.row = 0;
    engine.order = uint8_t(engine.order + 1);
    // endOrder is exclusive when a whole song plays: of 10 orders, order 9 becomes 10 and the song
    // ends. Without looping the order stays at 10 after the stop, and engGetOrder reports that.
    if (engine.order >= engine.endOrder) {
        if (!engLooping()) {
            engStop();
            return -1;
        }
        engine.order = engine.startOrder;
    }
    engLoadTracks(engine.order);
    return 0;
}

int16_t engBreakPattern(int16_t direction) {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    if (direction < 0) {
        if (engine.order == 0) return -1;
        // engNextPattern adds one, so going back one order takes off two: 5 becomes 3, then 4.
        // From order 1 the byte wraps to 255 and the advance brings it to 0.
        engine.order = uint8_t(engine.order - 2);
    }
    return engNextPattern();
}

int16_t engStop() {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    // Clears the playing bit alone; the other status bits stay as they were.
    engine.status = uint8_t(engine.status & ~ENG_PLAYING);
    for (uint16_t ch = 0; ch < engine.channelCount; ++ch)
        engMixStopChannel(ch);
    return 0;
}

int16_t engGetStatus() {
    EngineState& engine = engState();
    return engine.initialised ? int16_t(engine.status) : -1;
}
int16_t engGetOrder() {
    EngineState& engine = engState();
    return engine.initialised ? int16_t(engine.order) : -1;
}
int16_t engGetRow() {
    EngineState& engine = engState();
    // Reports lastRow and not row, which engNextPattern has already put back to 0 when an order
    // changes.
    return engine.initialised ? int16_t(engine.lastRow) : -1;
}
int16_t engGetSpeed() {
    EngineState& engine = engState();
    return engine.initialised ? int16_t(engine.speed) : -1;
}
int16_t engGetTick() {
    EngineState& engine = engState();
    return engine.initialised ? int16_t(engine.tick) : -1;
}

int16_t engGetMarker() {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    uint8_t marker = engine.marker;
    // Reading clears the marker, so each one is reported once and 0 means nothing new.
    engine.marker = 0;
    return marker;
}

int16_t engSetSpeed(uint16_t speed) {
    EngineState& engine = engState();
    if (!engine.initialised) return -1;
    engine.speed = uint8_t(speed);
    return int16_t(speed);
}

const ChannelInfo* engGetChannelInfo(uint16_t ch) {
    EngineState& engine = engState();
    if (!engine.initialised || ch >= engine.channelCount) return nullptr;
    // The answer is built in one record shared by all channels; the next successful call
    // overwrites it, so callers copy what they want to keep.
    const ChannelState& channel = engine.channels[ch];
    engine.info.flags = channel.flags;
    engine.info.note = channel.note;
    engine.info.instrument = channel.instrument;
    engine.info.volume = channel.volume;
    engine.info.noteAge = engine.noteAges[ch];
    // The effect is held relative to CMD_SET_INSTRUMENT; adding that back gives the event code.
    engine.info.effect = uint8_t(channel.effect + CMD_SET_INSTRUMENT);
    engine.info.effectParam = channel.effectParam;
    return &engine.info;
}

EngineState& engState() {
    return engineState;
}

void engResetForTest() {
    engineState = EngineState{};
    engTimerResetForTest();
}
