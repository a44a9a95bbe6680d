// A fresh machine per timer test case, a recording output device for the mixer, a small song.
#include "timertest.h"

#include "engine/engine.h"
#include "fixtures/fixtures.h"
#include "mixer/devicelink.h"
#include "mixer/mixer.h"
#include "pc/config.h"
#include "pc/hw/pit8254.h"
#include "pc/pc.h"
#include "support/testsupport.h"
#include "timer/timer.h"

namespace tmrtest {

namespace {

// Gives a timer test a rebooted machine and, if it asks for one, a mixer running on a fake output
// device. The mixer reaches the device routines through the table that deviceEntry fills, and
// deviceGetPosition shares this object with the test, which gets at it through recordingDevice.
// freshMixer replaces the whole object, so a test has to set its hook or position after that call.
RecordingDevice device;

int16_t deviceOpen(const CardInfo*) {
    CardInfo card;
    card.cardType = 1;
    card.minRate = 4000;
    card.maxRate = 22050;
    card.channels = 1;
    *mixDeviceRecord() = card;
    mixSetStateBits(MIX_DEVICE_OPEN);
    return 0;
}

int16_t deviceSetBuffer(SegOff, uint16_t, uint16_t) {
    mixSetUsableBuffer(0, MIX_BUFFER_BYTES);
    return 0;
}

uint16_t deviceGetPosition() {
    // Bit 1 of port 0x21 masks IRQ 1. It is sampled before the hook runs, so the hook can't alter
    // this call's record, but it can still change playPosition, which is read last.
    device.keyboardMasked.push_back((inp(0x21) & 0x02) != 0);
    if (device.onGetPosition) device.onGetPosition();
    return device.playPosition;
}

int16_t deviceEntry(DeviceOps* ops) {
    *ops = DeviceOps{};
    ops->open = deviceOpen;
    ops->setBuffer = deviceSetBuffer;
    ops->setRate = [](uint16_t rateHz) { return rateHz; };
    ops->getPosition = deviceGetPosition;
    return 0;
}

} // namespace

void freshMachine() {
    MachineConfig config;
    config.output = OutputKind::Null;
    config.card = CardKind::None;
    pcBootForTest(config);
    tmrResetForTest();
    mixResetForTest();
    engResetForTest();
}

uint16_t pitDivisor() {
    return pitState().counters[0].count;
}

uint32_t biosTicks() {
    const uint8_t* p = farPtr(BIOS_SEGMENT, BIOS_TICK_COUNT);
    // Stored low byte first: bytes 01 02 00 00 give 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t seconds(double s) {
    // Adding 0.5 rounds to the nearest microsecond: a product of 289999.9999 gives 290000, where
    // truncation alone would lose one.
    return uint64_t(s * 1e6 + 0.5);
}

RecordingDevice& recordingDevice() {
    return device;
}

void freshMixer() {
    freshMachine();
    device = RecordingDevice{};
    mixOpenDevice(deviceEntry, nullptr);
    mixInit(16000, 0, 0);
}

std::vector<uint8_t> emptySongBytes() {
    klvfix::ModFile mod;
    mod.title = "empty";
    mod.samples[0] = klvfix::modSample("silence", std::vector<uint8_t>(64, 0));
    mod.songLength = 1;
    mod.patterns.emplace_back(4);
    return mod.bytes();
}

Module* loadSong(const std::vector<uint8_t>& bytes) {
    klvtest::TempDir dir;
    dir.write("song.mod", bytes);
    return modLoad(dir.file("song.mod").c_str(), MOD_LOAD_OPTIMIZE);
}

} // namespace tmrtest
