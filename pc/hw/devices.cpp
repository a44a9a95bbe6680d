// Builds the sound and timer devices from the machine settings and joins them to the host output.
#include "pc/hw/devices.h"

#include <cstdio>
#include <string>

#include "pc/chips.h"
#include "pc/config.h"
#include "pc/host/audio.h"
#include "pc/host/startstreams.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"

namespace {

HwDevicesState devices;

// The card's usual rate (16000 Hz asked, 16129 given): the device opens at it, and an output
// file that never began gets it.
constexpr uint32_t EXPECTED_RATE_HZ = 16129;

struct CardPlan {
    CardKind kind = CardKind::None;
    uint16_t port = 0x220;
    uint8_t irq = 7;
    uint8_t dma = 1;
    uint16_t version = 0x0302;
    OutputKind output = OutputKind::Null;
    std::string path;
};
CardPlan plan;

void hwClaimCardPorts(PortRead read, PortWrite write) {
    for (uint16_t offset : {0x06, 0x0A, 0x0C, 0x0E})
        hwClaimPorts(uint16_t(plan.port + offset), 1, read, write);
    if (plan.kind == CardKind::SbPro) hwClaimPorts(uint16_t(plan.port + 4), 2, read, write);
}

bool hwIsMixerChipPort(uint16_t port) {
    uint16_t offset = uint16_t(port - plan.port);
    return offset == 4 || offset == 5;
}

// The host output is opened (its library loaded) only when a program first looks at the card,
// so that one that never does (a help screen) pays nothing for it.
uint8_t hwCardGateRead(uint16_t port) {
    if (!hwCardPresent()) return 0xFF;
    return hwIsMixerChipPort(port) ? sbMixerChipPortRead(port) : sbDspPortRead(port);
}

void hwCardGateWrite(uint16_t port, uint8_t value) {
    if (!hwCardPresent()) return;
    if (hwIsMixerChipPort(port)) {
        sbMixerChipPortWrite(port, value);
    } else {
        sbDspPortWrite(port, value);
    }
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
    setVector(picVector(IRQ_TIMER), biosClockInterrupt);

    plan.kind = config.card;
    plan.port = config.cardPort;
    plan.irq = config.cardIrq;
    plan.dma = config.cardDma;
    plan.version = config.dspVersion;
    plan.output = config.output;
    plan.path = config.outputPath;
    soundOutReset(plan.kind == CardKind::SbPro, config.output != OutputKind::Null,
                  config.output != OutputKind::Live);
    bool live = config.output == OutputKind::Live;
    // No pacer is the fixed quantum, taken without a call.
    hwSetIdlePacer(config.card != CardKind::None && live ? hwLiveQuantum : nullptr);
    if (config.card == CardKind::None) return;
    devices.cardPending = true;
    if (config.output == OutputKind::Null) {
        hwCardPresent();
    } else {
        hwClaimCardPorts(hwCardGateRead, hwCardGateWrite);
    }
}

bool hwCardPresent() {
    if (!devices.cardPending) return devices.cardPresent;
    devices.cardPending = false;
    bool pro = plan.kind == CardKind::SbPro;
    std::string why;
    AudioFormat expected{EXPECTED_RATE_HZ, uint8_t(pro ? 2 : 1)};
    if (!audioOpen(hwSinkKind(plan.output), plan.path, expected, why)) {
        if (plan.output == OutputKind::File) {
            // Not a missing card: the render cannot be kept, so there is no point in playing it.
            hostMessage("%s", why.c_str());
            pcExit(PC_EXIT_OUTPUT_FAILED);
        }
        // Without its output the card is not there at all, as if KLV_CARD=none.
        hostMessage("no sound card: %s", why.c_str());
        devices.audioMissing = true;
        hwClaimCardPorts(nullptr, nullptr);
        hwSetIdlePacer(nullptr);
        return false;
    }
    devices.cardPresent = true;
    sbDspInstall(plan.port, plan.irq, plan.dma, plan.version, pro);
    if (pro) sbMixerChipInstall(plan.port);
    return true;
}

bool hwShutdownDevices(bool keep) {
    if (!devices.installed) return !audioFailed();
    devices.installed = false;
    sbDspSync();
    return audioClose(keep);
}

bool hwOutputFailed() {
    return audioFailed();
}

void hwEmergencyShutdown() {
    audioEmergencyClose();
}

const HwDevicesState& hwDevicesState() {
    return devices;
}

// Every byte due by now has played before a mark is set, so that the mark meets the card where it is.
void pcOutputHold() {
    sbDspSync();
    soundOutHold();
}
void pcOutputKeepFrom(SegOff at) {
    sbDspSync();
    soundOutKeepFrom(physicalAddress(at));
}
void pcOutputKeepUntil(SegOff at) {
    sbDspSync();
    soundOutKeepUntil(physicalAddress(at));
}
bool pcOutputStopPending() {
    sbDspSync();
    return soundOutStopAhead();
}

bool hwOutputStems(uint32_t ring, uint16_t ringBytes, const std::vector<std::string>& paths,
                   std::string& why) {
    // What the card has played by now the stems were not part of: they begin behind it, in silence.
    sbDspSync();
    if (hwCardPresent() && !audioOpenStems(paths, why)) return false;
    soundOutStems(ring, ringBytes, uint16_t(paths.size()));
    return true;
}

uint8_t* hwOutputStemRing(uint16_t stem) {
    return soundOutStemRing(stem);
}

uint16_t hwOutputStemCount() {
    return uint16_t(soundOutState().stems.lanes.size());
}

bool pcAudioDeviceMissing() {
    return devices.audioMissing;
}

void hwCaptureOutput(bool on) {
    soundOutCapture(on);
}
const std::vector<uint8_t>& hwCapturedOutput() {
    return soundOutState().main.captured;
}
const std::vector<uint8_t>& hwCapturedStem(uint16_t stem) {
    return soundOutState().stems.lanes.at(stem).captured;
}
uint64_t hwFramesPlayed() {
    const SoundOutState& out = soundOutState();
    return out.frames + (out.channels ? out.bytesHeld / out.channels : 0);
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
