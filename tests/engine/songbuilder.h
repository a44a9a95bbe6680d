// Modules built in memory for the engine tests: tracks as byte strings, instruments and orders.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "module/module.h"

struct TrackEvent {
    uint8_t row;
    uint8_t code;
    uint8_t value;
};

class SongBuilder {
  public:
    // `orderCount` orders of `channels` channels, each with empty tracks until set.
    SongBuilder(uint8_t channels, uint8_t orderCount);
    // The module points into the builder's own storage, which a move keeps but a copy would not.
    SongBuilder(const SongBuilder&) = delete;
    SongBuilder(SongBuilder&&) = default;

    // Stores the track (the end event is appended) in channel slot `ch` of `order`.
    SongBuilder& track(uint8_t order, uint8_t ch, const std::vector<TrackEvent>& events);
    // Stores a track's bytes exactly as given (for damaged tracks).
    SongBuilder& rawTrack(uint8_t order, uint8_t ch, const std::vector<uint8_t>& bytes);
    // Instrument `index` (0-based) with a sample of `length` bytes.
    SongBuilder& instrument(uint8_t index, uint16_t length, uint16_t baseRate, uint8_t volume,
                            uint16_t loopStart = 0, uint16_t loopEnd = NO_LOOP);

    Module& module() { return module_; }
    const Instrument& instrumentAt(uint8_t index) const { return instruments_[index]; }

  private:
    Module module_;
    std::vector<Instrument> instruments_;
    std::vector<OrderEntry> orders_;
    std::deque<std::vector<uint8_t>> storage_;
};

// Eight instruments, every pattern empty, channel order 0, 1, 3, 2 (4 channels).
SongBuilder fourChannelSong(uint8_t orderCount);
// fourChannelSong of 80 orders with a note and a vibrato on every row of every channel:
// 80 x 64 rows x 6 ticks, 10.24 minutes.
SongBuilder tenMinuteSong();
