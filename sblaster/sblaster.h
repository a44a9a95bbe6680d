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
