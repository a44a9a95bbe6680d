// The host side of the card's output: one of the sinks (nothing, a file, the audio device).
#include "pc/host/audio.h"

#include "pc/host/audiobackends.h"

namespace {

// Passes each call on to the one sink chosen at open: the file writer, the audio device or nothing
// at all. A single shared record holds that choice and whether it is open, and begin and write do
// nothing unless an open has succeeded. The order is open, begin with the actual format, writes,
// close; stems can join only while a file output is open.
struct AudioState {
    AudioSinkKind kind = AudioSinkKind::Null;
    bool open = false;
    AudioFormat expected;
};

AudioState audio;

} // namespace

bool audioOpen(AudioSinkKind kind, const std::string& path, AudioFormat expected, std::string& why) {
    // An output still open is closed as one to keep, and its result is dropped.
    if (audio.open) audioClose();
    audio.kind = kind;
    audio.expected = expected;
    bool ok = true;
    switch (kind) {
    case AudioSinkKind::Null: break;
    case AudioSinkKind::File: ok = audioFileOpen(0, path, expected, why); break;
    case AudioSinkKind::Live: ok = audioDeviceOpen(expected, why); break;
    }
    audio.open = ok;
    return ok;
}

void audioBegin(AudioFormat format) {
    if (!audio.open) return;
    switch (audio.kind) {
    case AudioSinkKind::Null: break;
    case AudioSinkKind::File: audioFileBegin(format); break;
    case AudioSinkKind::Live: audioDeviceBegin(format); break;
    }
}

void audioWrite(const uint8_t* frames, uint32_t bytes) {
    if (!audio.open) return;
    switch (audio.kind) {
    case AudioSinkKind::Null: break;
    case AudioSinkKind::File: audioFileWrite(0, frames, bytes); break;
    case AudioSinkKind::Live: audioDeviceWrite(frames, bytes); break;
    }
}

bool audioClose(bool keep) {
    if (!audio.open) return !audioFailed();
    // Only this flag is cleared: the kind stays, so a second close or audioFailed() can still
    // report a file's failure.
    audio.open = false;
    switch (audio.kind) {
    case AudioSinkKind::Null: break;
    case AudioSinkKind::File: return audioFileClose(keep);
    case AudioSinkKind::Live: audioDeviceClose(); break;
    }
    return true;
}

bool audioFailed() {
    return audio.kind == AudioSinkKind::File && audioFileFailed();
}

bool audioOpenStems(const std::vector<std::string>& paths, std::string& why) {
    if (!audio.open || audio.kind != AudioSinkKind::File) {
        why = "stems are written beside an output file only";
        return false;
    }
    // With two stems open and five paths, i runs from 2 to 4 and opens sinks 3 to 5, since sink 0
    // is the main output. A failure stops here and leaves the earlier stems open.
    for (size_t i = audioFileStems(); i < paths.size(); ++i)
        if (!audioFileOpen(uint16_t(i + 1), paths[i], audio.expected, why)) return false;
    return true;
}

uint16_t audioStems() {
    return audio.open && audio.kind == AudioSinkKind::File ? audioFileStems() : 0;
}

void audioWriteStem(uint16_t stem, const uint8_t* frames, uint32_t bytes) {
    audioFileWrite(uint16_t(stem + 1), frames, bytes);
}

void audioEmergencyClose() {
    if (audio.open && audio.kind == AudioSinkKind::File) audioFileEmergencyClose();
}

uint64_t audioLiveQuantumMicros(uint64_t emulatedNowMicros) {
    // Before the device opens (and after), the real clock paces alone.
    return audioDeviceQuantumMicros(emulatedNowMicros);
}

AudioLiveStats audioLiveStats() {
    // Goes by the kind, not the open flag, so the device is still asked after a close.
    return audio.kind == AudioSinkKind::Live ? audioDeviceStats() : AudioLiveStats{};
}
