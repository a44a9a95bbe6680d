#include "pc/hw/soundout.h"

#include "pc/host/audio.h"
#include "pc/hw/sbmixerchip.h"

namespace {

SoundOutState out;

constexpr uint8_t SILENCE = 0x80;
constexpr uint32_t STAGE_BYTES = 4096;

void soundOutBegin(uint8_t timeConstant) {
    out.begun = true;
    out.channels = out.pro ? 2 : 1;
    out.rateHz = 1000000u / ((256u - timeConstant) * out.channels);
    audioBegin(AudioFormat{out.rateHz, out.channels});
}

void soundOutEmit(const uint8_t* frames, uint32_t bytes) {
    if (bytes == 0) return;
    out.frames += bytes / out.channels;
    if (out.capture) out.captured.insert(out.captured.end(), frames, frames + bytes);
    audioWrite(frames, bytes);
}

} // namespace

void soundOutReset(bool pro) {
    bool capture = out.capture;
    out = SoundOutState{};
    out.pro = pro;
    out.capture = capture;
}

void soundOutCapture(bool on) {
    out.capture = on;
    out.captured.clear();
}

const SoundOutState& soundOutState() {
    return out;
}

void soundOutPlay(const uint8_t* bytes, uint32_t count, bool speakerOn, uint8_t timeConstant) {
    if (!out.begun) {
        if (!speakerOn) return; // detection's probes are not part of the output
        soundOutBegin(timeConstant);
    }
    uint8_t stage[STAGE_BYTES];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = speakerOn ? bytes[i] : SILENCE;
        if (!out.pro) {
            stage[used++] = b;
        } else if (!out.havePending) {
            out.pending = b;
            out.havePending = true;
            continue;
        } else {
            out.havePending = false;
            if (sbMixerChipStereo()) {
                stage[used++] = out.pending;
                stage[used++] = b;
            } else {
                // With the stereo bit clear the card is heard as mono: each pair is one frame.
                uint8_t mono = uint8_t((out.pending + b) / 2);
                stage[used++] = mono;
                stage[used++] = mono;
            }
        }
        if (used + 2 > STAGE_BYTES) {
            soundOutEmit(stage, used);
            used = 0;
        }
    }
    soundOutEmit(stage, used);
}
