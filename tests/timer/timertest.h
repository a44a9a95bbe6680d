// A fresh emulated machine per case, a recording output device for the mixer, and a small song.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/module.h"

namespace tmrtest {

// Boots a machine without a card (null output) and resets the timer service, mixer and engine.
void freshMachine();

// Counter 0's divisor as last written to the interval timer.
uint16_t pitDivisor();
uint32_t biosTicks();
// Emulated seconds to microseconds.
uint64_t seconds(double s);

// The mixer bound to a device that plays nothing and reports a fixed position; each call of
// its getPosition records whether the keyboard's IRQ was masked at the master controller.
struct RecordingDevice {
    uint16_t playPosition = 8000;
    std::vector<bool> keyboardMasked; // one per getPosition call
    void (*onGetPosition)() = nullptr;
};
RecordingDevice& recordingDevice();
// freshMachine, then the mixer opened on the recording device (mono) and initialised at 16000 Hz.
void freshMixer();

// An empty one-pattern "M.K." song: 64 rows at speed 6, so it ends on its 390th tick.
constexpr int EMPTY_SONG_TICKS = 390;
std::vector<uint8_t> emptySongBytes();
// Loads bytes through a temporary file; null when the loader refuses them.
Module* loadSong(const std::vector<uint8_t>& bytes);

} // namespace tmrtest
