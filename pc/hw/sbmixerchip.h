// The Sound Blaster Pro's mixer chip: an index port (base+4) and a data port (base+5) over 256
// registers. Register 0x0E bit 1 switches the card's output to stereo.
#pragma once

#include <cstdint>

struct SbMixerChipState {
    bool installed = false;
    uint16_t port = 0; // the card's base port
    uint8_t index = 0;
    uint8_t registers[256] = {};
};

constexpr uint8_t SBMIXCHIP_STEREO_BIT = 0x02; // in register 0x0E

// Power-on values and the port claims.
void sbMixerChipInstall(uint16_t basePort);
bool sbMixerChipStereo();
uint8_t sbMixerChipPortRead(uint16_t port);
void sbMixerChipPortWrite(uint16_t port, uint8_t value);
const SbMixerChipState& sbMixerChipState();
void sbMixerChipResetForTest();
