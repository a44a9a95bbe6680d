// Live output in a web page: the frames go to the page's audio worklet, which resamples them to
// the browser's rate and says how many it has played. As with a device, the output is the
// clock: emulated time moves only as far as a target ahead of what is heard, and the machine
// waits (yielding to the page) until the worklet has played its way down to the low mark.
#include "pc/host/audiobackends.h"
#include "pc/host/terminal.h"

#include <emscripten.h>

#include <algorithm>

namespace {

constexpr int64_t LEAD_TARGET_MICROS = 120000;
constexpr int64_t MIN_QUANTUM_MICROS = 20000;

struct WebLiveState {
    bool open = false;
    bool anchored = false;
    int64_t anchorEmuMicros = 0;
    int64_t anchorRealMicros = 0;
};
WebLiveState live;

EM_JS(void, webAudioBegin, (uint32_t rateHz, uint32_t channels),
      { Module.klvHost.audioBegin(rateHz, channels); });
EM_JS(void, webAudioWrite, (const uint8_t* frames, uint32_t bytes),
      { Module.klvHost.audioWrite(HEAPU8.subarray(frames, frames + bytes)); });
// Microseconds of output handed over and not yet heard.
EM_JS(double, webAudioQueuedMicros, (), { return Module.klvHost.audioQueuedMicros(); });

int64_t webRealMicros() {
    return int64_t(emscripten_get_now() * 1000);
}

} // namespace

bool audioDeviceOpen(AudioFormat, std::string& why) {
    live = WebLiveState{};
    live.open = EM_ASM_INT({ return Module.klvHost && Module.klvHost.audioBegin ? 1 : 0; }) != 0;
    if (!live.open) why = "cannot open the audio device (the page has no audio output)";
    return live.open;
}

void audioDeviceBegin(AudioFormat format) {
    if (live.open) webAudioBegin(format.rateHz, format.channels);
}

void audioDeviceWrite(const uint8_t* frames, uint32_t bytes) {
    if (live.open && bytes > 0) webAudioWrite(frames, bytes);
}

void audioDeviceClose() {
    live.open = false;
}

uint64_t audioDeviceQuantumMicros(uint64_t emulatedNowMicros) {
    const int64_t emu = int64_t(emulatedNowMicros);
    for (;;) {
        const int64_t real = webRealMicros();
        if (!live.anchored) {
            live.anchored = true;
            live.anchorEmuMicros = emu;
            live.anchorRealMicros = real;
        }
        const int64_t queued = live.open ? int64_t(webAudioQueuedMicros()) : 0;
        // While sound flows, what is queued says how far ahead emulated time is; before that (and
        // while the card is silent) the real clock paces alone.
        if (queued > 0) {
            live.anchorEmuMicros = emu - queued;
            live.anchorRealMicros = real;
        }
        int64_t lead = emu - live.anchorEmuMicros - (real - live.anchorRealMicros);
        if (lead < 0) {
            // Time lost while the page was busy is not made up for.
            live.anchorEmuMicros = emu;
            live.anchorRealMicros = real;
            lead = 0;
        }
        const int64_t room = LEAD_TARGET_MICROS - lead;
        if (room >= MIN_QUANTUM_MICROS) return uint64_t(room);
        // A key is acted on at once: time moves only as far as the output has room for.
        if (termSleep(-1, MIN_QUANTUM_MICROS - room)) return uint64_t(std::max<int64_t>(room, 0));
    }
}

AudioLiveStats audioDeviceStats() {
    return AudioLiveStats{};
}
