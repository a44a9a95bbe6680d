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

// Bytes a stem takes from outside its shadow: silence, made once.
uint8_t silence[STAGE_BYTES];

void soundOutBegin(uint8_t timeConstant) {
    out.begun = true;
    out.channels = out.pro ? 2 : 1;
    out.rateHz = 1000000u / ((256u - timeConstant) * out.channels);
    audioBegin(AudioFormat{out.rateHz, out.channels});
}

// Frames of one output: the main one (stem < 0), or a stem.
void soundOutEmit(SoundOutLane& lane, int stem, const uint8_t* frames, uint32_t bytes) {
    if (bytes == 0) return;
    if (out.capture) lane.captured.insert(lane.captured.end(), frames, frames + bytes);
    if (stem < 0) {
        out.frames += bytes / out.channels;
        audioWrite(frames, bytes);
    } else {
        audioWriteStem(uint16_t(stem), frames, bytes);
    }
}

// Output to nothing: the frames are only counted, and a Pro's first byte of a frame kept as it
// would be, so that the count and what follows stay as they are when the bytes are kept.
void soundOutCount(const uint8_t* bytes, uint32_t count, bool speakerOn) {
    if (!out.pro) {
        out.frames += count;
        return;
    }
    SoundOutLane& lane = out.main;
    const uint32_t total = count + (lane.havePending ? 1 : 0);
    out.frames += total / 2;
    lane.havePending = (total & 1) != 0;
    if (lane.havePending) lane.pending = speakerOn ? bytes[count - 1] : SILENCE;
}

// The plain card: its bytes are its mono frames, or silence while the speaker is off.
void soundOutKeepPlain(SoundOutLane& lane, int stem, const uint8_t* bytes, uint32_t count, bool speakerOn) {
    if (speakerOn) {
        soundOutEmit(lane, stem, bytes, count);
        return;
    }
    std::memset(stage, SILENCE, std::min(count, STAGE_BYTES));
    for (uint32_t left = count; left > 0;) {
        const uint32_t n = std::min(left, STAGE_BYTES);
        soundOutEmit(lane, stem, stage, n);
        left -= n;
    }
}

// The Pro heard in stereo: the bytes are the frames themselves, so only a frame split between two
// calls is put together.
void soundOutKeepProStereo(SoundOutLane& lane, int stem, const uint8_t* bytes, uint32_t count) {
    uint32_t i = 0;
    if (lane.havePending) {
        const uint8_t split[2] = {lane.pending, bytes[0]};
        soundOutEmit(lane, stem, split, 2);
        lane.havePending = false;
        i = 1;
    }
    const uint32_t pairs = (count - i) / 2;
    soundOutEmit(lane, stem, bytes + i, pairs * 2);
    i += pairs * 2;
    if (i < count) {
        lane.pending = bytes[i];
        lane.havePending = true;
    }
}

// The Pro's frames made here: heard as mono with the stereo bit clear, or silence while the
// speaker is off.
void soundOutKeepProMade(SoundOutLane& lane, int stem, const uint8_t* bytes, uint32_t count, bool speakerOn,
                         bool stereo) {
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
        if (lane.havePending) {
            frame(stage, lane.pending, at(i++));
            lane.havePending = false;
            used = 2;
        }
        const uint32_t pairs = std::min((count - i) / 2, (STAGE_BYTES - used) / 2);
        for (uint32_t p = 0; p < pairs; ++p)
            frame(stage + used + 2 * p, at(i + 2 * p), at(i + 2 * p + 1));
        used += pairs * 2;
        i += pairs * 2;
        if (count - i == 1) {
            lane.pending = at(i++);
            lane.havePending = true;
        }
        soundOutEmit(lane, stem, stage, used);
    }
}

// One output's frames from bytes the card plays. The mixer chip does not change while the bytes of
// one call play.
void soundOutKeepLane(SoundOutLane& lane, int stem, const uint8_t* bytes, uint32_t count, bool speakerOn,
                      bool stereo) {
    if (!out.pro) {
        soundOutKeepPlain(lane, stem, bytes, count, speakerOn);
    } else if (stereo && speakerOn) {
        soundOutKeepProStereo(lane, stem, bytes, count);
    } else {
        soundOutKeepProMade(lane, stem, bytes, count, speakerOn, stereo);
    }
}

// A stem's bytes outside its shadow: silence, through the same making of frames.
void soundOutKeepSilence(SoundOutLane& lane, int stem, uint32_t count, bool speakerOn, bool stereo) {
    for (uint32_t left = count; left > 0;) {
        const uint32_t n = std::min(left, STAGE_BYTES);
        soundOutKeepLane(lane, stem, silence, n, speakerOn, stereo);
        left -= n;
    }
}

// Each stem's bytes where the card played `count` bytes from `address`: its shadow's where they
// lie in the ring, silence before and after (or throughout, for bytes with no address).
void soundOutKeepStems(uint32_t address, uint32_t count, bool speakerOn, bool stereo) {
    SoundOutStems& stems = out.stems;
    uint32_t before = count, inside = 0;
    if (address != SOUND_OUT_NO_ADDRESS) {
        const uint64_t from = std::max<uint64_t>(address, stems.ring);
        const uint64_t to =
            std::min<uint64_t>(uint64_t(address) + count, uint64_t(stems.ring) + stems.ringBytes);
        before = uint32_t(std::min<uint64_t>(count, from - address));
        inside = to > from ? uint32_t(to - from) : 0;
    }
    const uint32_t after = count - before - inside;
    const uint32_t offset = address + before - stems.ring;
    for (size_t k = 0; k < stems.lanes.size(); ++k) {
        SoundOutLane& lane = stems.lanes[k];
        const int stem = int(k);
        if (before) soundOutKeepSilence(lane, stem, before, speakerOn, stereo);
        if (inside) soundOutKeepLane(lane, stem, stems.shadows[k].data() + offset, inside, speakerOn, stereo);
        if (after) soundOutKeepSilence(lane, stem, after, speakerOn, stereo);
    }
}

// Frames that a sink keeps. Apart from soundOutPlay, which the DSP calls on every run of its byte
// clock, so that output to nothing pays for none of this part's registers and calls there.
[[gnu::noinline]] void soundOutKeep(const uint8_t* bytes, uint32_t count, bool speakerOn, uint32_t address) {
    const bool stereo = out.pro && sbMixerChipStereo();
    soundOutKeepLane(out.main, -1, bytes, count, speakerOn, stereo);
    if (!out.stems.lanes.empty()) soundOutKeepStems(address, count, speakerOn, stereo);
}

// At a cut a frame split there is not put together with a byte from beyond it, in any output.
void soundOutDropSplitFrames() {
    out.main.havePending = false;
    for (SoundOutLane& lane : out.stems.lanes)
        lane.havePending = false;
}

} // namespace

void soundOutReset(bool pro, bool kept, bool cuts) {
    bool capture = out.capture;
    out = SoundOutState{};
    out.pro = pro;
    out.kept = kept;
    out.cuts = cuts;
    out.capture = capture;
    std::memset(silence, SILENCE, sizeof silence);
}

void soundOutStems(uint32_t ring, uint32_t ringBytes, uint16_t count) {
    SoundOutStems& stems = out.stems;
    stems.ring = ring;
    stems.ringBytes = ringBytes;
    for (std::vector<uint8_t>& shadow : stems.shadows)
        shadow.resize(ringBytes, SILENCE);
    const size_t had = stems.lanes.size();
    if (count <= had) return;
    stems.shadows.resize(count, std::vector<uint8_t>(ringBytes, SILENCE));
    stems.lanes.resize(count);
    if (!out.begun) return;
    // As long as the output so far, and split where it is split, as the stem would have been.
    const bool stereo = out.pro && sbMixerChipStereo();
    for (size_t k = had; k < count; ++k) {
        SoundOutLane& lane = stems.lanes[k];
        for (uint64_t left = out.frames * out.channels; left > 0;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(left, STAGE_BYTES));
            soundOutKeepLane(lane, int(k), silence, n, true, stereo);
            left -= n;
        }
        lane.havePending = out.main.havePending;
        lane.pending = SILENCE;
    }
}

uint8_t* soundOutStemRing(uint16_t stem) {
    return stem < out.stems.shadows.size() ? out.stems.shadows[stem].data() : nullptr;
}

void soundOutCapture(bool on) {
    out.capture = on;
    out.main.captured.clear();
    for (SoundOutLane& lane : out.stems.lanes)
        lane.captured.clear();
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
                soundOutDropSplitFrames();
                out.bytesHeld += n;
            } else if (!out.kept && !out.capture) {
                soundOutCount(bytes, n, speakerOn);
            } else {
                soundOutKeep(bytes, n, speakerOn, address);
            }
        }
        if (!reached) return;
        marks.holding = !marks.ahead.front().keep;
        marks.ahead.erase(marks.ahead.begin());
        if (out.cuts) soundOutDropSplitFrames();
        bytes += n;
        count -= n;
        address += n;
    }
}
