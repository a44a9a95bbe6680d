// Cost of one engTick with every channel running an effect on every row, for 4 and 8 channels;
// and of measuring a ten-minute song's length before it plays (the target: at most 50 ms).
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "mixerdouble.h"
#include "songbuilder.h"

namespace {

// Row 0 is a placeholder: benchSong copies an entry and writes the real row into the copy.
const TrackEvent effects[] = {
    {0, CMD_VIBRATO, 0x46},      {0, CMD_ARPEGGIO, 0x37},         {0, CMD_TONE_PORTAMENTO, 3},
    {0, CMD_VOLUME_SLIDE, 0x01}, {0, CMD_TREMOLO, 0x58},          {0, CMD_PORTAMENTO, 0xFE},
    {0, CMD_RETRIGGER, 2},       {0, CMD_VIBRATO_VOLSLIDE, 0xFF},
};

SongBuilder benchSong(uint8_t channels) {
    SongBuilder song(channels, 4);
    for (uint8_t i = 0; i < 8; ++i)
        song.instrument(i, 4000, uint16_t(8000 + 100 * i), 48, 1000, 4000);
    for (uint8_t order = 0; order < 4; ++order) {
        for (uint8_t ch = 0; ch < channels; ++ch) {
            std::vector<TrackEvent> events;
            for (uint8_t row = 0; row < 64; ++row) {
                // A new note every eighth row, placed before the row's effect; the highest is 48 +
                // 7 + 7 = 62.
                if (row % 8 == 0) {
                    events.push_back({row, CMD_SET_INSTRUMENT, ch});
                    events.push_back({row, uint8_t(48 + (row / 8) + ch), VOLUME_NONE});
                }
                // Each order shifts the choice by one: channel 0 has vibrato in order 0 and
                // arpeggio in order 1. Eight channels use all eight effects in every order.
                TrackEvent effect = effects[(ch + order) % 8];
                effect.row = row;
                events.push_back(effect);
            }
            song.track(order, ch, events);
        }
    }
    return song;
}

void engineTick(benchmark::State& state) {
    SongBuilder song = benchSong(uint8_t(state.range(0)));
    mixerDoubleReset();
    // The counter below reads requestCount, so the list of calls is not needed.
    mixerDouble.recording = false;
    engResetForTest();
    engInit(0);
    // Looping keeps the song playing for as many iterations as the library picks; a single pass
    // would end and leave a stopped engine to be timed.
    engPlay(&song.module(), 1);
    for (auto _ : state)
        engTick();
    state.counters["requests/tick"] =
        benchmark::Counter(double(mixerDouble.requestCount) / double(state.iterations()));
    engResetForTest();
}

void measureSong(benchmark::State& state) {
    SongBuilder song = tenMinuteSong();
    mixerDoubleReset();
    mixerDouble.recording = false;
    engResetForTest();
    // Measuring needs an initialised engine, or it returns 0 at once, but no playing song.
    engInit(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(engMeasureSong(&song.module(), 0));
    engResetForTest();
}

} // namespace

// The argument is the channel count that engineTick reads as range(0).
BENCHMARK(engineTick)->Arg(4)->Arg(8);
BENCHMARK(measureSong)->Unit(benchmark::kMillisecond);
