// The mixer chip keeps what is written to every register; writing register 0x00 puts the named
// registers back to their power-on values.
#include "pc/hw/sbmixerchip.h"

#include "pc/hw/hw.h"

namespace {

SbMixerChipState chip;

struct PowerOnValue {
    uint8_t index;
    uint8_t value;
};

// Volumes at level 4 of 7 on both channels for master, voice and FM; CD, line and microphone
// off; microphone input with the low filter; mono output with the output filter in use.
constexpr PowerOnValue MIXER_POWER_ON[] = {
    {0x04, 0x99}, // voice
    {0x06, 0x00}, // FM output control
    {0x0A, 0x00}, // microphone
    {0x0C, 0x00}, // input source and filter
    {0x0E, 0x00}, // output: mono, filter in use
    {0x22, 0x99}, // master
    {0x26, 0x99}, // FM
    {0x28, 0x00}, // CD
    {0x2E, 0x00}, // line
};

void sbMixerChipPowerOn() {
    for (const PowerOnValue& r : MIXER_POWER_ON)
        chip.registers[r.index] = r.value;
}

} // namespace

uint8_t sbMixerChipPortRead(uint16_t port) {
    switch (port - chip.port) {
    case 4: return chip.index;
    case 5: return chip.index == 0x00 ? 0x00 : chip.registers[chip.index];
    default: return 0xFF;
    }
}

void sbMixerChipPortWrite(uint16_t port, uint8_t value) {
    switch (port - chip.port) {
    case 4: chip.index = value; break;
    case 5:
        if (chip.index == 0x00) {
            sbMixerChipPowerOn();
        } else {
            chip.registers[chip.index] = value;
        }
        break;
    default: break;
    }
}

void sbMixerChipResetForTest() {
    chip = SbMixerChipState{};
}

void sbMixerChipInstall(uint16_t basePort) {
    sbMixerChipResetForTest();
    chip.installed = true;
    chip.port = basePort;
    sbMixerChipPowerOn();
    hwClaimPorts(uint16_t(basePort + 4), 2, sbMixerChipPortRead, sbMixerChipPortWrite);
}

bool sbMixerChipStereo() {
    return chip.installed && (chip.registers[0x0E] & SBMIXCHIP_STEREO_BIT);
}

const SbMixerChipState& sbMixerChipState() {
    return chip;
}
