// A view of the sound and timer devices for tests: the state of each chip as a program would
// find it, and the card's output as the host output received it.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/host/audio.h"
#include "pc/hw/dma8237.h"
#include "pc/hw/pit8254.h"
#include "pc/hw/sbdsp.h"
#include "pc/hw/sbmixerchip.h"
#include "pc/hw/soundout.h"

struct HwDevicesState {
    bool installed = false;
    bool cardPending = false;  // the host output opens when a program first touches the card
    bool cardPresent = false;  // false with KLV_CARD=none or when the host output failed
    bool audioMissing = false; // the card is missing because the host's audio device did not open
};
const HwDevicesState& hwDevicesState();
// Opens the host output now if it is still pending; whether the machine has its card.
bool hwCardPresent();

// Keeps a copy of every output frame from now on (also for null output); off clears it.
void hwCaptureOutput(bool on);
// The frames kept, 8-bit unsigned, interleaved; with the format the output began with.
const std::vector<uint8_t>& hwCapturedOutput();
// A stem's frames kept as the output's are (from 0; the stem must be there).
const std::vector<uint8_t>& hwCapturedStem(uint16_t stem);
bool hwOutputBegun();
uint32_t hwOutputRateHz();
uint8_t hwOutputChannels();
// Live output: times the host device found its queue dry while the output was playing.
uint64_t hwOutputUnderruns();
AudioLiveStats hwOutputLiveStats();
