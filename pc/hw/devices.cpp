// Builds the sound and timer devices from the machine settings and joins them to the host output.
#include "pc/hw/devices.h"

#include <cstdio>
#include <string>

#include "pc/config.h"
#include "pc/host/audio.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"

namespace {

HwDevicesState devices;

// The card's usual rate (16000 Hz asked, 16129 given): the device opens at it, and an output
// file that never began gets it.
constexpr uint32_t EXPECTED_RATE_HZ = 16129;

uint64_t hwFixedQuantum() {
    return 10000;
}

uint64_t hwLiveQuantum() {
    // Bytes due by now reach the queue first, so that its fill tells how far ahead time is.
    sbDspSync();
    return audioLiveQuantumMicros(hwNowMicros());
}

AudioSinkKind hwSinkKind(OutputKind kind) {
    switch (kind) {
    case OutputKind::Live: return AudioSinkKind::Live;
    case OutputKind::File: return AudioSinkKind::File;
    case OutputKind::Null: break;
    }
    return AudioSinkKind::Null;
}

} // namespace

void hwInstallDevices(const MachineConfig& config) {
    if (devices.installed) audioClose();
    devices = HwDevicesState{};
    devices.installed = true;
    sbDspResetForTest();
    sbMixerChipResetForTest();

    dmaInstall();
    pitInstall();
    setVector(0x08, biosClockInterrupt);

    bool pro = config.card == CardKind::SbPro;
    soundOutReset(pro);
    bool card = config.card != CardKind::None;
    if (card) {
        std::string why;
        AudioFormat expected{EXPECTED_RATE_HZ, uint8_t(pro ? 2 : 1)};
        if (!audioOpen(hwSinkKind(config.output), config.outputPath, expected, why)) {
            // Without its output the card is not there at all, as if KLV_CARD=none.
            card = false;
            std::fprintf(stderr, "klv: no sound card: %s\n", why.c_str());
        }
    }
    devices.cardPresent = card;
    if (card) {
        sbDspInstall(config.cardPort, config.cardIrq, config.cardDma, config.dspVersion, pro);
        if (pro) sbMixerChipInstall(config.cardPort);
    }
    hwSetIdlePacer(card && config.output == OutputKind::Live ? hwLiveQuantum : hwFixedQuantum);
}

void hwShutdownDevices() {
    if (!devices.installed) return;
    sbDspSync();
    audioClose();
    devices.installed = false;
}

void hwEmergencyShutdown() {
    audioEmergencyClose();
}

const HwDevicesState& hwDevicesState() {
    return devices;
}

void hwCaptureOutput(bool on) {
    soundOutCapture(on);
}
const std::vector<uint8_t>& hwCapturedOutput() {
    return soundOutState().captured;
}
bool hwOutputBegun() {
    return soundOutState().begun;
}
uint32_t hwOutputRateHz() {
    return soundOutState().rateHz;
}
uint8_t hwOutputChannels() {
    return soundOutState().channels;
}
uint64_t hwOutputUnderruns() {
    return audioLiveStats().underruns;
}
AudioLiveStats hwOutputLiveStats() {
    return audioLiveStats();
}
