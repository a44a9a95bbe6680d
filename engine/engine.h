// The playback engine: plays a loaded module by ticks (50 per second of music) and drives the
// mixer's channels.
#pragma once

#include <cstdint>

#include "module/module.h"

// Ticks a second of output: a chunk of the ring is the rate over this.
constexpr uint16_t ENG_TICKS_PER_SECOND = 50;
constexpr uint8_t ENG_PLAYING = 0x01;
constexpr uint8_t ENG_PAUSED = 0x02;
// The engine's own pause bit in ChannelState flags (engPauseChannel); the mixer's CH_PAUSED
// (0x04, mixer.h) is a different bit of a different record, the voice's.
constexpr uint16_t CHAN_PAUSED = 0x02;

constexpr uint16_t ENG_MODE_TIMER = 0x01;
// The loop argument of engPlay and engPlayPattern: the song starts again at its end, and position
// jumps are followed; the other bits mean nothing.
constexpr uint16_t ENG_LOOP = 0x01;
constexpr uint16_t MIN_PERIOD = 56;

// What engGetChannelInfo reports (9 bytes in its stored form).
struct ChannelInfo {
    uint16_t flags = 0;
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint16_t noteAge = 0;
    uint8_t effect = 0; // event code: the active effect's command number with bit 7 set
    uint8_t effectParam = 0;
};

int16_t engInit(uint16_t mode);
void engClose();
int16_t engPlay(const Module* module, uint16_t loop);
int16_t engPlayPattern(const Module* module, uint16_t order, uint16_t loop);
int16_t engStop();
int16_t engPause();
int16_t engResume();
int16_t engGetStatus();
int16_t engGetChannelFlags(uint16_t ch);
int16_t engPauseChannel(uint16_t ch);
int16_t engResumeChannel(uint16_t ch);
int16_t engGetOrder();
int16_t engGetRow();
int16_t engGetMarker();
int16_t engGetSpeed();
// −1, or the tick counter within the row (the next row falls due after speed − tick more ticks).
int16_t engGetTick();
int16_t engSetSpeed(uint16_t speed);
const ChannelInfo* engGetChannelInfo(uint16_t ch);
int16_t engBreakPattern(int16_t direction);
void engTick();

// One pass of a song as engPlay(module, loop) would play it, in ticks: from its first order until
// the engine would stop, or, where looping makes it endless, until an (order, row) pair comes round
// again. The ticks counted include the one that ends the pass. orderStarts, when given (256
// entries), receives the tick at which row 0 of each order is first read (0: never). The same
// engine code runs with nothing sent to the mixer, and the playing state is left as it was.
uint32_t engMeasureSong(const Module* module, uint16_t loop, uint32_t* orderStarts = nullptr);

// Timer mode: the routine the timer service calls at 50 Hz, and its on/off switch.
int16_t engSetTimerProcessing(uint16_t on);
void engTimerRoutine();

// Pitch tables and conversions.
extern const uint16_t notePeriod[96];
extern const uint16_t noteMultiplier[120];
extern const uint16_t arpeggioRatio[16];
extern const uint8_t vibratoSine[32];
uint16_t engNoteFrequency(uint8_t note, uint16_t baseRate);
uint16_t engPeriodFrequency(uint16_t period, uint16_t baseRate);
uint16_t engArpeggioFrequency(uint16_t frequency, uint8_t semitones);

void engResetForTest();
