// The card's output stage: the bytes the DSP plays become frames of the host output.
#include "pc/hw/soundout.h"

#include <algorithm>
#include <cstring>

#include "pc/host/audio.h"
#include "pc/hw/sbmixerchip.h"

namespace {

SoundOutState out;

constexpr uint8_t SILENCE = 0x80;
constexpr uint32_t STAGE_BYTES = 4096;
// Frames made here (silence, the Pro's mono) before they go out. Kept outside the call: a buffer
// on the stack costs each call its set-up, and most calls need none.
uint8_t stage[STAGE_BYTES];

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

// Output to nothing: the frames are only counted, and a Pro's first byte of a frame kept as it
// would be, so that the count and what follows stay as they are when the bytes are kept.
void soundOutCount(const uint8_t* bytes, uint32_t count, bool speakerOn) {
    if (!out.pro) {
        out.frames += count;
        return;
    }
    const uint32_t total = count + (out.havePending ? 1 : 0);
    out.frames += total / 2;
    out.havePending = (total & 1) != 0;
    if (out.havePending) out.pending = speakerOn ? bytes[count - 1] : SILENCE;
}

// The plain card: its bytes are its mono frames, or silence while the speaker is off.
void soundOutKeepPlain(const uint8_t* bytes, uint32_t count, bool speakerOn) {
    if (speakerOn) {
        soundOutEmit(bytes, count);
        return;
    }
    std::memset(stage, SILENCE, std::min(count, STAGE_BYTES));
    for (uint32_t left = count; left > 0;) {
        const uint32_t n = std::min(left, STAGE_BYTES);
        soundOutEmit(stage, n);
        left -= n;
    }
}

// The Pro heard in stereo: the bytes are the frames themselves, so only a frame split between two
// calls is put together.
void soundOutKeepProStereo(const uint8_t* bytes, uint32_t count) {
    uint32_t i = 0;
    if (out.havePending) {
        const uint8_t split[2] = {out.pending, bytes[0]};
        soundOutEmit(split, 2);
        out.havePending = false;
        i = 1;
    }
    const uint32_t pairs = (count - i) / 2;
    soundOutEmit(bytes + i, pairs * 2);
    i += pairs * 2;
    if (i < count) {
        out.pending = bytes[i];
        out.havePending = true;
    }
}

// The Pro's frames made here: heard as mono with the stereo bit clear, or silence while the
// speaker is off.
void soundOutKeepProMade(const uint8_t* bytes, uint32_t count, bool speakerOn, bool stereo) {
    auto at = [&](uint32_t i) { return speakerOn ? bytes[i] : SILENCE; };
    auto frame = [&](uint8_t* to, uint8_t a, uint8_t b) {
        if (stereo) {
            to[0] = a;
            to[1] = b;
        } else {
            // With the stereo bit clear the card is heard as mono: each pair is one frame.
            const uint8_t mono = uint8_t((a + b) / 2);
            to[0] = mono;
            to[1] = mono;
        }
    };
    uint32_t i = 0;
    while (i < count) {
        uint32_t used = 0;
        if (out.havePending) {
            frame(stage, out.pending, at(i++));
            out.havePending = false;
            used = 2;
        }
        const uint32_t pairs = std::min((count - i) / 2, (STAGE_BYTES - used) / 2);
        for (uint32_t p = 0; p < pairs; ++p)
            frame(stage + used + 2 * p, at(i + 2 * p), at(i + 2 * p + 1));
        used += pairs * 2;
        i += pairs * 2;
        if (count - i == 1) {
            out.pending = at(i++);
            out.havePending = true;
        }
        soundOutEmit(stage, used);
    }
}

// Frames that a sink keeps. Apart from soundOutPlay, which the DSP calls on every run of its byte
// clock, so that output to nothing pays for none of this part's registers and calls there.
[[gnu::noinline]] void soundOutKeep(const uint8_t* bytes, uint32_t count, bool speakerOn) {
    if (!out.pro) {
        soundOutKeepPlain(bytes, count, speakerOn);
        return;
    }
    // The mixer chip does not change while the bytes of one call play.
    const bool stereo = sbMixerChipStereo();
    if (stereo && speakerOn)
        soundOutKeepProStereo(bytes, count);
    else
        soundOutKeepProMade(bytes, count, speakerOn, stereo);
}

} // namespace

void soundOutReset(bool pro, bool kept, bool cuts) {
    bool capture = out.capture;
    out = SoundOutState{};
    out.pro = pro;
    out.kept = kept;
    out.cuts = cuts;
    out.capture = capture;
}

void soundOutCapture(bool on) {
    out.capture = on;
    out.captured.clear();
}

const SoundOutState& soundOutState() {
    return out;
}

void soundOutHold() {
    out.marks.holding = true;
    out.marks.ahead.clear();
}

namespace {

// Whether the output holds once the card has met every mark ahead of it.
bool soundOutHoldsAfterMarks() {
    const SoundOutMarks& marks = out.marks;
    return marks.ahead.empty() ? marks.holding : !marks.ahead.back().keep;
}

} // namespace

void soundOutKeepFrom(uint32_t address) {
    std::vector<SoundOutMark>& ahead = out.marks.ahead;
    if (!ahead.empty() && !ahead.back().keep && ahead.back().address == address) {
        ahead.pop_back();
        return;
    }
    if (soundOutHoldsAfterMarks()) ahead.push_back(SoundOutMark{address, true});
}

void soundOutKeepUntil(uint32_t address) {
    if (!soundOutHoldsAfterMarks()) out.marks.ahead.push_back(SoundOutMark{address, false});
}

bool soundOutStopAhead() {
    for (const SoundOutMark& mark : out.marks.ahead)
        if (!mark.keep) return true;
    return false;
}

void soundOutPlay(const uint8_t* bytes, uint32_t count, bool speakerOn, uint8_t timeConstant,
                  uint32_t address) {
    if (!out.begun) {
        if (!speakerOn) return; // detection's probes are not part of the output
        soundOutBegin(timeConstant);
    }
    SoundOutMarks& marks = out.marks;
    while (count > 0) {
        // The bytes before the next mark this run reaches go as the marks stand; then the mark turns.
        uint32_t n = count;
        const bool reached = !marks.ahead.empty() && address != SOUND_OUT_NO_ADDRESS &&
                             marks.ahead.front().address - address < count;
        if (reached) n = marks.ahead.front().address - address;
        if (n > 0) {
            if (marks.holding && out.cuts) {
                // A frame split at the cut is not put together with a byte from beyond it.
                out.havePending = false;
                out.bytesHeld += n;
            } else if (!out.kept && !out.capture) {
                soundOutCount(bytes, n, speakerOn);
            } else {
                soundOutKeep(bytes, n, speakerOn);
            }
        }
        if (!reached) return;
        marks.holding = !marks.ahead.front().keep;
        marks.ahead.erase(marks.ahead.begin());
        if (out.cuts) out.havePending = false;
        bytes += n;
        count -= n;
        address += n;
    }
}
