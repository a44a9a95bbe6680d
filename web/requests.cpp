// The page's requests, taken where the play loop reads its keys: the page only queues them on the
// instance's host object, so it never calls into a program paused in a wait, and each takes effect
// as the key that comes closest to it would (the same notes on the status line).
#include "web/requests.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>

#include "pc/dos/dos.h"
#include "player/loop.h"
#include "player/songsource.h"
#include "player/state.h"

namespace {

// The codes of klv-api.js's requests, each [code, value, on].
enum WebRequestCode : int {
    WEB_NONE = 0,
    WEB_SEEK = 1,    // value: seconds from the song's start
    WEB_SUBSONG = 2, // value: the subsong, from 1
    WEB_MUTE = 3,    // value: the voice, from 1; on: muted
    WEB_SOLO = 4,    // value: the voice, from 1, alone; 0: every voice on
    WEB_VOLUME = 5,  // value: 0 to 64
    WEB_STEREO = 6,  // on: stereo on
};

constexpr int MAX_VOLUME = 64;

// The oldest request waiting: its code (WEB_NONE for none) and values.
EM_JS(int, webTakeRequest, (double* value, int* on), {
    const host = Module.klvHost;
    if (!host || !host.requests || host.requests.length == 0) return 0;
    const r = host.requests.shift();
    HEAPF64[value >> 3] = Number(r[1]) || 0;
    HEAP32[on >> 2] = r[2] ? 1 : 0;
    return r[0] | 0;
});

void webSeek(double seconds) {
    const double at = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    plySong().seek(int64_t(std::llround(at * 1e6)), false);
    SongSnapshot now;
    plySong().snapshot(now);
    plyNote(("at " + plyTimeText(now.elapsedHundredths)).c_str());
}

// Step by step, as < and > go: a file's subsongs are only ever entered from their start.
void webSubsong(int32_t wanted) {
    SongSnapshot now;
    plySong().snapshot(now);
    char text[32];
    if (wanted < 1 || wanted > now.subsongs) {
        std::snprintf(text, sizeof text, "no subsong %d", int(wanted));
        plyNote(text);
        return;
    }
    while (now.subsong != wanted && plySong().subsongStep(now.subsong < wanted ? 1 : -1))
        plySong().snapshot(now);
    std::snprintf(text, sizeof text, "sub %d/%d", int(now.subsong), int(now.subsongs));
    plyNote(text);
}

// Every other voice muted, as --solo mutes them, also those of songs with more voices to come.
void webSolo(int32_t voice) {
    if (voice == 0) {
        plyAllVoicesOn();
        return;
    }
    if (!plyVoiceThere(voice - 1)) return;
    PlayerState& player = plyState();
    player.muted.set();
    player.muted.reset(size_t(voice - 1));
    plySong().applyMutes();
    char text[24];
    std::snprintf(text, sizeof text, "voice %d alone", int(voice));
    plyNote(text);
}

void webVolume(double level) {
    plySetVolume(std::isfinite(level) ? int(std::lround(std::fmin(std::fmax(level, 0), MAX_VOLUME)))
                                      : MAX_VOLUME);
}

void webTakeRequests() {
    double value = 0;
    int on = 0;
    for (int code; (code = webTakeRequest(&value, &on)) != WEB_NONE;) {
        const auto voice = int32_t(std::fmin(std::fmax(value, -1), 1e6));
        switch (code) {
        case WEB_SEEK: webSeek(value); break;
        case WEB_SUBSONG: webSubsong(voice); break;
        case WEB_MUTE: plySetVoiceMuted(voice - 1, on != 0); break;
        case WEB_SOLO: webSolo(voice); break;
        case WEB_VOLUME: webVolume(value); break;
        case WEB_STEREO: plySetStereo(on != 0); break;
        default: break;
        }
    }
}

} // namespace

void webStartRequests() {
    plyState().hostRequests = webTakeRequests;
}
