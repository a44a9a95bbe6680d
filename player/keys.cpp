// The keys while a module plays: the old ones, and the added ones the status line shows.
#include "mixer/mixer.h"
#include "pc/dos/dos.h"
#include "player/fade.h"
#include "player/loop.h"
#include "player/songsource.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

#include <cstdio>

namespace {

constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t VOLUME_STEP = 4;
constexpr uint8_t MAX_VOLUME = 64;
constexpr int SEEK_SECONDS = 10;
constexpr int SEEK_LONG_SECONDS = 60;

void plyBreak(int16_t direction) {
    if (!plySong().jump(direction)) return;
    plyNote(direction < 0 ? "<< pattern" : ">> pattern");
}

// The keys of old; a scan code is taken as the character it happens to be (Up as H, Delete as S).
void plyOldKey(uint8_t key) {
    PlayerState& player = plyState();
    switch (key) {
    case 'B': plyBreak(1); break;
    case 'H': plyShowHelp(); break;
    case 'N':
        if (player.modules.count >= 2) plySong().stop();
        break;
    case 'S': plySetStereo(!player.stereoOn); break;
    default: break;
    }
}

void plyRestart() {
    plySong().stop();
    plyStartSong();
    plyNote("restarted");
}

// From the first module, the last; the next pass loads it as N loads the next one.
void plyPrevious() {
    PlayerState& player = plyState();
    const ModuleList& list = player.modules;
    if (list.count < 2) {
        plyRestart();
        return;
    }
    int16_t target = player.currentIndex > 0 ? int16_t(player.currentIndex - 1) : int16_t(list.count - 1);
    player.currentIndex = int16_t(target - 1);
    plySong().stop();
}

// Seconds back or forward on the status line's clock, shown at once.
void plySeek(int seconds) {
    plySong().seek(int64_t(seconds) * 1000000, true);
    char text[16];
    std::snprintf(text, sizeof text, "%s %d s", seconds < 0 ? "<<" : ">>", seconds < 0 ? -seconds : seconds);
    plyNote(text);
}

void plySubsong(int16_t direction) {
    if (!plySong().subsongStep(direction)) return;
    SongSnapshot now;
    plySong().snapshot(now);
    char text[24];
    std::snprintf(text, sizeof text, "sub %d/%d", int(now.subsong), int(now.subsongs));
    plyNote(text);
}

// The other engine for a song both play, at the same time of the song.
void plyEngineKey() {
    if (!plySwitchEngine()) return;
    plyState().engineChosen = true;
    SongSnapshot now;
    plySong().snapshot(now);
    char text[24];
    std::snprintf(text, sizeof text, "engine %s", now.engine ? now.engine : "");
    plyNote(text);
}

} // namespace

void plySetStereo(bool on) {
    PlayerState& player = plyState();
    if (!player.cardInfo.stereo || player.stereoOn == on) return;
    player.stereoOn = on;
    conPrintf("Stereo %s\n", player.stereoOn ? "ON" : "OFF");
    sbMixerSet(SBMIX_STEREO, player.stereoOn ? 1 : 0);
    plyShowStatus(true);
}

void plySetVolume(int volume) {
    PlayerState& player = plyState();
    if (volume < 0) volume = 0;
    if (volume > MAX_VOLUME) volume = MAX_VOLUME;
    player.userVolume = uint8_t(volume);
    mixSetMasterVolume(plyMasterVolume());
    char text[16];
    std::snprintf(text, sizeof text, "volume %d", volume);
    plyNote(text);
}

bool plyVoiceThere(int32_t voice) {
    SongSnapshot now;
    plySong().snapshot(now);
    if (voice >= 0 && voice < now.voices) return true;
    char text[24];
    std::snprintf(text, sizeof text, "no voice %ld", long(voice) + 1);
    plyNote(text);
    return false;
}

void plySetVoiceMuted(int32_t voice, bool muted) {
    if (!plyVoiceThere(voice)) return;
    PlayerState& player = plyState();
    player.muted.set(size_t(voice), muted);
    plySong().applyMutes();
    char text[24];
    std::snprintf(text, sizeof text, "voice %ld %s", long(voice) + 1, muted ? "off" : "on");
    plyNote(text);
}

void plyAllVoicesOn() {
    plyState().muted.reset();
    plySong().applyMutes();
    plyNote("all voices on");
}

void plyKey() {
    PlayerState& player = plyState();
    if (!kbhit()) return;
    uint8_t key = getch();
    if (key >= 'a' && key <= 'z') key = uint8_t(key - 'a' + 'A');
    player.lastKey = key;
    bool scanCode = player.afterZero;
    player.afterZero = key == 0 && !scanCode;
    if (scanCode) {
        if (key == SCAN_LEFT)
            plyBreak(-1);
        else if (key == SCAN_RIGHT)
            plyBreak(1);
        else
            plyOldKey(key);
        return;
    }
    // 1 to 9, then 0 for the tenth, as on the keyboard's row.
    if (key >= '0' && key <= '9') {
        const int32_t voice = key == '0' ? 9 : key - '1';
        plySetVoiceMuted(voice, !player.muted[size_t(voice)]);
        return;
    }
    switch (key) {
    case 'Q': player.quitRequested = true; break;
    case '!': plyAllVoicesOn(); break;
    case 'P': plyPrevious(); break;
    case 'R': plyRestart(); break;
    case '[': plySeek(-SEEK_SECONDS); break;
    case ']': plySeek(SEEK_SECONDS); break;
    case '{': plySeek(-SEEK_LONG_SECONDS); break;
    case '}': plySeek(SEEK_LONG_SECONDS); break;
    case 'E': plyEngineKey(); break;
    case '<': plySubsong(-1); break;
    case '>': plySubsong(1); break;
    case '+': plySetVolume(player.userVolume + VOLUME_STEP); break;
    case '-': plySetVolume(player.userVolume - VOLUME_STEP); break;
    default: plyOldKey(key); break;
    }
}
