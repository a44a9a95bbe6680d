// The Sound Blaster hardware: the output driver (both cards), card detection and the Pro's
// mixer chip.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

// CardInfo's cardType.
constexpr uint8_t SB_CARD_SB = 1;
constexpr uint8_t SB_CARD_PRO = 2;

// Driver entries handed to mixOpenDevice: each fills the 12 slots of the table.
int16_t sbDriverEntry(DeviceOps* ops);
int16_t sbProDriverEntry(DeviceOps* ops);

// The frames a second the card plays since the driver last set its rate (0 before): the rate it
// answered.
uint32_t sbFrameRateHz();

// The card's interrupt as the driver sees it, so that a caller can tell one that never comes (the
// card on another IRQ than the driver's): how often a block was started or resumed, from each of
// which the card's interrupt is due within one block; the microseconds a block takes at the
// card's rate, 0 while the card is not meant to be playing (not started, stopped, paused, or the
// mixer not running, when the handler would not restart it); and whether the DSP took the last
// block's command at all (no DSP answers at a wrong port).
struct SbBlockWatch {
    uint32_t blockStarts = 0;
    uint32_t blockMicros = 0;
    bool dspAnswered = false;
};
SbBlockWatch sbBlockWatch();

// Card detection: 0 and the record copied to `card` (when not null), or -1.
int16_t sbDetectPro(CardInfo* card);
int16_t sbDetectSb(CardInfo* card);

// The Pro's mixer chip, by items.
constexpr uint8_t SBMIX_RESET = 0;
constexpr uint8_t SBMIX_MASTER = 1;
constexpr uint8_t SBMIX_VOICE = 2;
constexpr uint8_t SBMIX_FM = 3;
constexpr uint8_t SBMIX_CD = 4;
constexpr uint8_t SBMIX_MIC = 5;
constexpr uint8_t SBMIX_LINE = 6;
constexpr uint8_t SBMIX_STEREO = 7;
constexpr uint8_t SBMIX_OUTPUT_FILTER = 8;
constexpr uint8_t SBMIX_INPUT_FILTER = 9;
constexpr uint8_t SBMIX_INPUT_SOURCE = 10;
constexpr uint8_t SBMIX_FM_ROUTING = 11;
constexpr uint8_t SBMIX_LEFT = 0x40;
constexpr uint8_t SBMIX_RIGHT = 0x80;

void sbMixerInit(uint8_t chipType, uint16_t port);
void sbMixerSet(uint8_t item, uint8_t value);
uint8_t sbMixerGet(uint8_t item);

void sbResetForTest();
