// The mixer's one state record and the accessors the output driver, the engine and tests use.
#include "mixer/devicelink.h"
#include "mixer/mixloops.h"

namespace {
MixerState mixer;
}

MixerState& mixState() {
    return mixer;
}

uint8_t* mixRing() {
    return farPtr(MIX_BUFFER_SEGMENT, 0);
}

void mixResetForTest() {
    mixer = MixerState{};
}

uint8_t mixGetState() {
    return mixer.state;
}

void mixSetStateBits(uint8_t bits) {
    mixer.state = uint8_t(mixer.state | bits);
}

CardInfo* mixDeviceRecord() {
    return &mixer.device;
}

void mixSetUsableBuffer(uint16_t startOffset, uint16_t sizeBytes) {
    // A driver may not hand out more than the static buffer: nothing is ever written past it.
    if (startOffset > MIX_BUFFER_BYTES) startOffset = MIX_BUFFER_BYTES;
    if (sizeBytes > MIX_BUFFER_BYTES - startOffset) sizeBytes = uint16_t(MIX_BUFFER_BYTES - startOffset);
    mixer.bufferStart = startOffset;
    mixer.bufferSize = sizeBytes;
}

uint16_t mixBufferStart() {
    return mixer.bufferStart;
}

uint16_t mixBufferSize() {
    return mixer.bufferSize;
}

uint16_t mixGetChannelCount() {
    return mixer.channelCount;
}

const MixChannel* mixChannel(uint16_t ch) {
    return ch < MIX_MAX_CHANNELS ? &mixer.channels[ch] : nullptr;
}

uint16_t mixWritePosition() {
    return mixer.writePosition;
}

void mixSaveVoices(MixVoices& out) {
    for (int ch = 0; ch < MIX_MAX_CHANNELS; ++ch)
        out.channels[ch] = mixer.channels[ch];
    out.writePosition = mixer.writePosition;
}

void mixRestoreVoices(const MixVoices& voices) {
    for (int ch = 0; ch < MIX_MAX_CHANNELS; ++ch)
        mixer.channels[ch] = voices.channels[ch];
    mixer.writePosition = voices.writePosition;
}

SegOff mixWriteAddress() {
    // A write position at the usable end is the ring's first byte: the card never reads past the end.
    const uint16_t position = mixer.writePosition < mixer.bufferSize ? mixer.writePosition : 0;
    return SegOff{MIX_BUFFER_SEGMENT, uint16_t(mixer.bufferStart + position)};
}
