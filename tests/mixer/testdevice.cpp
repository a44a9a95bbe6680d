// The mixer tests' output device: records the calls the mixer makes, reports a set position.
#include "testdevice.h"

#include "mixer/devicelink.h"
#include "mixer/kernels.h"
#include "pc/config.h"
#include "pc/pc.h"

namespace mixtest {

namespace {

// This one object is both the script and the log of the fake driver: tests set its fields, and the
// functions that testDeviceEntry hands to the mixer read them and append their names to its call
// list. freshMixer resets it together with the machine and the mixer, so fields must be set after
// that call. setUpMixer goes on through open, init and channel count for tests that need a ready
// mixer.
TestDevice device;

void note(const char* call) {
    device.calls.emplace_back(call);
}

// The argument is ignored and the record comes from the shared device. Open itself sets the
// device-open bit; a refusal is logged but changes neither record nor state.
int16_t deviceOpen(const CardInfo*) {
    note("open");
    if (device.openResult != 0) return device.openResult;
    *mixDeviceRecord() = device.record;
    mixSetStateBits(MIX_DEVICE_OPEN);
    return 0;
}

int16_t deviceSetBuffer(SegOff, uint16_t, uint16_t limitBytes) {
    note("setBuffer");
    uint16_t size = device.usableSize;
    // A limit of 0 means no limit: size 1001 stays 1001 with limit 0 and becomes 700 with limit
    // 700.
    if (limitBytes != 0 && size > limitBytes) size = limitBytes;
    mixSetUsableBuffer(device.usableStart, size);
    return 0;
}

uint16_t deviceSetRate(uint16_t rateHz) {
    note("setRate");
    return device.actualRate != 0 ? device.actualRate : rateHz;
}

} // namespace

TestDevice& testDevice() {
    return device;
}

int16_t testDeviceEntry(DeviceOps* ops) {
    note("entry");
    // On refusal the ops table is left untouched.
    if (device.entryResult != 0) return device.entryResult;
    ops->open = deviceOpen;
    ops->setBuffer = deviceSetBuffer;
    ops->setRate = deviceSetRate;
    ops->reserved = [] { note("reserved"); };
    ops->restoreIrq = [] { note("restoreIrq"); };
    ops->start = [] { note("start"); };
    ops->stop = [] { note("stop"); };
    ops->pause = [] { note("pause"); };
    ops->resume = [] { note("resume"); };
    // Logs nothing, so position reads do not show up in the call lists that tests compare.
    ops->getPosition = []() -> uint16_t { return device.playPosition; };
    ops->speakerOn = [] { note("speakerOn"); };
    ops->speakerOff = [] { note("speakerOff"); };
    return 0;
}

CardInfo monoCard() {
    CardInfo card;
    card.cardType = 1;
    card.minRate = 4000;
    card.maxRate = 22050;
    card.stereo = 0;
    card.channels = 1;
    return card;
}

CardInfo stereoCard() {
    CardInfo card = monoCard();
    card.cardType = 2;
    card.stereo = 1;
    card.proFlag = 1;
    card.channels = 2;
    return card;
}

void freshMixer(SimdPath path) {
    MachineConfig config;
    config.output = OutputKind::Null;
    config.card = CardKind::None;
    config.simd = path;
    pcBootForTest(config);
    mixResetForTest();
    // Discards everything a test set earlier, including the card record and the logged calls.
    device = TestDevice{};
}

void setUpMixer(bool stereo, bool bits32, uint16_t channels, uint16_t rateHz, SimdPath path) {
    freshMixer(path);
    device.record = stereo ? stereoCard() : monoCard();
    mixOpenDevice(testDeviceEntry, &device.record);
    mixInit(rateHz, bits32 ? MIX_OPTION_32BIT : 0, 0);
    if (channels != 0) mixSetChannels(channels);
    // Removes the set-up calls, so a test's list starts with its own actions.
    device.calls.clear();
}

uint8_t* ring() {
    // With usableStart at 100 this points to byte 100 of the segment, so fetch it after mixInit
    // has set the buffer.
    return farPtr(MIX_BUFFER_SEGMENT, mixBufferStart());
}

VoiceRecord voiceOf(const std::vector<uint8_t>& sample, uint16_t frequency, uint8_t volume,
                    uint16_t loopStart, uint16_t loopEnd) {
    VoiceRecord voice;
    // The voice borrows the vector's memory, so the vector must outlive it and must not
    // reallocate. The length is 16 bits: 65536 bytes would wrap to 0.
    voice.sample = sample.data();
    voice.length = uint16_t(sample.size());
    voice.loopStart = loopStart;
    voice.loopEnd = loopEnd;
    voice.frequency = frequency;
    voice.volume = volume;
    return voice;
}

std::vector<SimdPath> vectorPathsHere() {
    std::vector<SimdPath> paths;
    for (SimdPath path :
         {SimdPath::Sse2, SimdPath::Avx2, SimdPath::Avx512, SimdPath::Neon, SimdPath::Simd128})
        if (configSimdRuns(path) && mixVectorKernels(path)) paths.push_back(path);
    return paths;
}

std::vector<MixPath> mixPathsHere() {
    // Two scalar entries come first, then two for each vector path: with two vector paths the list
    // has 2 + 2 x 2 = 6 entries.
    std::vector<MixPath> paths = {{SimdPath::Scalar, false}, {SimdPath::Scalar, true}};
    for (SimdPath p : vectorPathsHere())
        for (bool bits32 : {false, true})
            paths.push_back({p, bits32});
    return paths;
}

} // namespace mixtest
