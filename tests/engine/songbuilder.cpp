// Modules built in memory for the engine tests: tracks as byte strings, instruments, orders.
#include "songbuilder.h"

// Assembles a playable module in memory and keeps its bytes alive. The constructor sizes the
// instrument and order vectors once and hands their addresses to the module, so neither vector may
// grow afterwards. The track and instrument methods add byte blocks to storage_ and point the
// entries at them. The module is therefore valid only while its builder lives, and order, channel
// and instrument indices are not range-checked.
SongBuilder::SongBuilder(uint8_t channels, uint8_t orderCount) : instruments_(31), orders_(orderCount) {
    module_.type = MODULE_MOD;
    module_.channelCount = channels;
    static const uint8_t standardOrder[16] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i)
        module_.channelOrder[i] = i < channels ? standardOrder[i] : 0;
    module_.instrumentCount = uint8_t(instruments_.size());
    module_.instruments = instruments_.data();
    module_.orderCount = orderCount;
    module_.orders = orders_.empty() ? nullptr : orders_.data();
}

SongBuilder& SongBuilder::track(uint8_t order, uint8_t ch, const std::vector<TrackEvent>& events) {
    // The count includes the end event: two events give a count of 3, stored low byte first.
    uint16_t count = uint16_t(events.size() + 1);
    std::vector<uint8_t> bytes{uint8_t(count), uint8_t(count >> 8), 0};
    for (const TrackEvent& event : events)
        bytes.insert(bytes.end(), {event.row, event.code, event.value});
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
    return rawTrack(order, ch, bytes);
}

SongBuilder& SongBuilder::rawTrack(uint8_t order, uint8_t ch, const std::vector<uint8_t>& bytes) {
    // A deque does not move its elements when one is added at the end, so track and sample
    // pointers handed out earlier stay valid.
    storage_.push_back(bytes);
    orders_[order].tracks[ch] = storage_.back().data();
    return *this;
}

SongBuilder& SongBuilder::instrument(uint8_t index, uint16_t length, uint16_t baseRate, uint8_t volume,
                                     uint16_t loopStart, uint16_t loopEnd) {
    // Creates length bytes of value 0x80. Redefining an instrument leaves its former sample in
    // storage_.
    storage_.emplace_back(length, 0x80);
    Instrument& instrument = instruments_[index];
    instrument.sample = storage_.back().data();
    instrument.length = length;
    instrument.baseRate = baseRate;
    instrument.volume = volume;
    instrument.loopStart = loopStart;
    instrument.loopEnd = loopEnd;
    return *this;
}

SongBuilder fourChannelSong(uint8_t orderCount) {
    SongBuilder song(4, orderCount);
    for (uint8_t i = 0; i < 8; ++i)
        song.instrument(i, uint16_t(1000 + 100 * i), uint16_t(8000 + 100 * i), uint8_t(40 + i));
    return song;
}

SongBuilder tenMinuteSong() {
    SongBuilder song = fourChannelSong(80);
    std::vector<TrackEvent> busy;
    for (uint8_t row = 0; row < 64; ++row) {
        // Notes run from 40 to 63 and repeat after 24 rows. The vibrato follows on the same row,
        // which keeps the events in ascending row order.
        busy.push_back({row, uint8_t(40 + row % 24), 50});
        busy.push_back({row, CMD_VIBRATO, 0x44});
    }
    for (uint8_t o = 0; o < 80; ++o)
        for (uint8_t ch = 0; ch < 4; ++ch)
            song.track(o, ch, busy);
    return song;
}
