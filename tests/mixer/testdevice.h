// A replacement output device for the mixer's tests: it records the calls the mixer makes and
// reports a play position the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "pc/config.h"

namespace mixtest {

struct TestDevice {
    CardInfo record;         // what open writes into the mixer's device record
    int16_t entryResult = 0; // what the driver entry returns
    int16_t openResult = 0;  // what open returns (non-zero: refused, nothing written)
    uint16_t actualRate = 0; // what setRate reports; 0 gives the requested rate back
    uint16_t playPosition = 1;
    uint16_t usableStart = 0; // what setBuffer hands the mixer
    uint16_t usableSize = MIX_BUFFER_BYTES;
    std::vector<std::string> calls;
};
TestDevice& testDevice();
int16_t testDeviceEntry(DeviceOps* ops);

CardInfo monoCard();
CardInfo stereoCard();

// A fresh machine and mixer: open, mixInit at rateHz, mixSetChannels(channels) when non-zero;
// the 32-bit loops when bits32, with the vector path given.
void freshMixer(SimdPath path = SimdPath::Best);
void setUpMixer(bool stereo, bool bits32, uint16_t channels, uint16_t rateHz = 16000,
                SimdPath path = SimdPath::Best);

// The vector paths this processor runs and this build has kernels for.
std::vector<SimdPath> vectorPathsHere();
// Every mixing path here: both scalar loops, and each vector path with either loop's options.
struct MixPath {
    SimdPath simd;
    bool bits32;
};
std::vector<MixPath> mixPathsHere();

// The usable ring as the card sees it.
uint8_t* ring();

// A voice on a sample of the test's own.
VoiceRecord voiceOf(const std::vector<uint8_t>& sample, uint16_t frequency, uint8_t volume = 64,
                    uint16_t loopStart = 0, uint16_t loopEnd = 0xFFFF);

} // namespace mixtest
