// The engine's song (MOD, STM, ZTR): played by ticks, one chunk of the ring each.
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/dos/dos.h"
#include "player/fade.h"
#include "player/loop.h"
#include "player/player.h"
#include "player/songsource.h"
#include "player/state.h"

#include <algorithm>
#include <cstring>

namespace {

// Far beyond any song, and far from overflowing when a time is multiplied by the rate.
constexpr int64_t MAX_SEEK_MICROS = int64_t(100000000) * 1000000;
constexpr int64_t MICROS_PER_SECOND = 1000000;

// The voices and the write position as the song started: a seek runs it again from there.
MixVoices songOrigin;

bool engineFading() {
    PlayerState& player = plyState();
    const Module* module = player.currentModule;
    return player.modules.count >= 2 && module && engGetOrder() == int(module->orderCount) - 1;
}

uint16_t engineVolume() {
    PlayerState& player = plyState();
    if (!engineFading()) return player.userVolume;
    return uint16_t(player.userVolume * (MOD_PATTERN_ROWS - engGetRow()) / MOD_PATTERN_ROWS);
}

void engineFade() {
    if (engineFading()) mixSetMasterVolume(engineVolume());
}

// The song's voices: the module's channels, as many as the engine plays.
uint8_t engineVoices(const Module* module) {
    return uint8_t(std::min<int>(module->channelCount, MAX_VOICES));
}

int16_t engineStatus() {
    return engGetStatus();
}

// The first tick that starts at or after a time (microseconds on the status line's clock, where a
// tick is a chunk of the rate used), from the song's start or from the tick now.
uint32_t engineTickAt(int64_t micros, bool relative) {
    const PlayerState& player = plyState();
    const int64_t rate = mixGetRate(), chunk = player.chunkSamples;
    if (rate == 0 || chunk == 0) return 0;
    micros = std::clamp(micros, -MAX_SEEK_MICROS, MAX_SEEK_MICROS);
    // In units of a microsecond times the rate, so that the division is the last step.
    const int64_t at =
        (relative ? int64_t(player.elapsedTicks) * chunk * MICROS_PER_SECOND : 0) + micros * rate;
    if (at <= 0) return 0;
    const int64_t unit = chunk * MICROS_PER_SECOND;
    return uint32_t(std::min<int64_t>((at + unit - 1) / unit, UINT32_MAX));
}

// Each mixer channel takes the mute of the voice it plays; one that plays none of the song's voices
// is heard.
void engineApplyMutes() {
    const PlayerState& player = plyState();
    for (uint16_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch)
        mixSetChannelMuted(ch, false);
    const Module* module = player.currentModule;
    if (!module || player.muted.none()) return;
    const uint8_t voices = engineVoices(module);
    for (uint8_t voice = 0; voice < voices; ++voice)
        mixSetChannelMuted(modVoiceSlot(module, voice), player.muted[voice]);
}

// Each voice's stem mixed from the channel that plays it.
void engineStems() {
    const Module* module = plyState().currentModule;
    if (!module) return;
    const uint8_t voices = engineVoices(module);
    uint16_t channels[MAX_VOICES];
    for (uint8_t voice = 0; voice < voices; ++voice)
        channels[voice] = modVoiceSlot(module, voice);
    plyStemsForSong(voices, channels);
}

// Plays the song again from its start to a tick, silently: the engine's ticks with the mixer's
// chunks advanced as a render at the same ring positions would advance them, into nothing, so that
// every voice stands where playing would have left it. keepRing: the write position goes back to
// where it stands (a seek while playing); else the song renders on from where the run left it.
void engineRunTo(uint32_t target, bool keepRing) {
    PlayerState& player = plyState();
    const bool paused = (engGetStatus() & ENG_PAUSED) != 0;
    MixVoices now;
    mixSaveVoices(now);
    mixRestoreVoices(songOrigin);
    engPlay(player.currentModule, plyLoopFlag());
    player.elapsedTicks = 0;
    bool ended = false;
    while (player.elapsedTicks < target && !ended) {
        ++player.elapsedTicks;
        engTick();
        mixAdvance(player.chunkSamples);
        ended = !(engGetStatus() & ENG_PLAYING);
    }
    if (keepRing) {
        MixVoices after;
        mixSaveVoices(after);
        after.writePosition = now.writePosition;
        mixRestoreVoices(after);
    }
    mixSetMasterVolume(engineVolume());
    engineApplyMutes();
    if (paused && !ended) engPause();
    // Past its end the song is over, as at its end: what the ring holds of it still plays.
    if (ended) plySongEndedHere();
}

void engineStart() {
    PlayerState& player = plyState();
    // An own-format file has one subsong: a later one asked for plays nothing.
    if (player.settings.subsong > 1) {
        const char* name = player.playingIndex >= 0 ? player.modules.paths[player.playingIndex] : "";
        conErrorPrintf("klvtsk: %s: no subsong %ld (the file has 1)", name, long(player.settings.subsong));
        engStop();
        return;
    }
    engPlay(player.currentModule, plyLoopFlag());
    engineApplyMutes();
    engineStems();
    mixSaveVoices(songOrigin);
    // A song the other engine began began where the ring stood then.
    songOrigin.writePosition = player.songStartWrite;
    if (player.startMicros == 0) return;
    // The run moves the write position on through the ring, where the last song's frames may still
    // wait for the card: they are played first.
    plyPlayOut(false);
    engineRunTo(engineTickAt(player.startMicros, false), false);
}

void engineStop() {
    engStop();
}

void enginePause(bool on) {
    if (on)
        engPause();
    else
        engResume();
}

// Only whole ticks that fit into the free part of the ring, so the tick rate follows the output.
void engineRender() {
    PlayerState& player = plyState();
    // A song that its start took past its end renders nothing.
    if (!(engGetStatus() & ENG_PLAYING)) return;
    const uint16_t chunk = player.chunkSamples;
    mtBeginCritical();
    int16_t chunks = 0;
    if (chunk) {
        // A pass has room for one tick or none, so the ticks are counted off rather than divided
        // out. The free room is never negative; a chunk too long for 16 bits signed fits no time.
        const int16_t each = int16_t(chunk);
        for (int16_t free = int16_t(mixGetFree()); each > 0 && free >= each; free = int16_t(free - each))
            ++chunks;
    }
    for (int16_t i = 0; i < chunks; ++i) {
        const int16_t status = engGetStatus();
        if ((status & (ENG_PLAYING | ENG_PAUSED)) == ENG_PLAYING) ++player.elapsedTicks;
        plySongRenders();
        engTick();
        mixRender(chunk);
        // The chunk of the tick that ended the song is its last: nothing after it belongs to it.
        if ((status & ENG_PLAYING) && !(engGetStatus() & ENG_PLAYING)) {
            plySongEndedHere();
            break;
        }
    }
    mtEndCritical();
}

// The time follows the jump: the new order's first row, due after the rest of this row's ticks, is
// read when it is first read in one pass of the song.
bool engineJump(int16_t direction) {
    PlayerState& player = plyState();
    if (engBreakPattern(direction) != 0) return false;
    int16_t order = engGetOrder();
    uint32_t start = order >= 0 ? player.orderStarts[order] : 0;
    int16_t speed = engGetSpeed(), tick = engGetTick();
    uint32_t due = speed > tick ? uint32_t(speed - tick) : 1;
    if (start != 0) player.elapsedTicks = start > due ? start - due : 0;
    return true;
}

void engineSeek(int64_t micros, bool relative) {
    if (!(engGetStatus() & ENG_PLAYING) || !plyState().currentModule) return;
    engineRunTo(engineTickAt(micros, relative), true);
}

// An own-format file has one subsong.
bool engineSubsongStep(int16_t) {
    return false;
}

// Ticks as hundredths of a second at the rate actually used: each tick is one chunk.
uint64_t engineHundredths(uint32_t ticks) {
    const uint16_t rate = mixGetRate();
    return rate ? uint64_t(ticks) * plyState().chunkSamples * 100 / rate : 0;
}

void engineSnapshot(SongSnapshot& out) {
    PlayerState& player = plyState();
    const Module* module = player.currentModule;
    out = SongSnapshot{};
    if (!module) return;
    out.title.assign(module->name, strnlen(module->name, sizeof module->name));
    if (player.bothEngines) out.engine = "own";
    out.paused = (engGetStatus() & ENG_PAUSED) != 0;
    out.elapsedHundredths = engineHundredths(player.elapsedTicks);
    out.totalKnown = player.songTicks != 0;
    out.totalHundredths = engineHundredths(player.songTicks);
    out.order = engGetOrder();
    out.orders = module->orderCount;
    out.pattern = plyPatternNumber(module, int16_t(out.order));
    out.row = engGetRow();
    out.speed = engGetSpeed();
    out.volume = engineVolume();
    out.voices = engineVoices(module);
    // In the voices' order, whichever channel plays each.
    for (uint16_t voice = 0; voice < out.voices; ++voice) {
        out.meters[voice] = plyMeterLevel(modVoiceSlot(module, uint8_t(voice)), out.volume);
        out.meterMuted[voice] = player.muted[voice];
    }
}

uint32_t engineMemoryBytes() {
    const Module* module = plyState().currentModule;
    return module ? module->memorySize : 0;
}

// The song's length and where each order starts, for the status line.
void engineMeasure() {
    PlayerState& player = plyState();
    player.songTicks = 0;
    std::memset(player.orderStarts, 0, sizeof player.orderStarts);
    // Measuring costs a run of the song, worth it only when someone sees the result.
    if (!conStatusActive() || !player.currentModule) return;
    player.songTicks = engMeasureSong(player.currentModule, plyLoopFlag(), player.orderStarts);
}

void engineRelease() {
    PlayerState& player = plyState();
    modFree(player.currentModule);
    player.currentModule = nullptr;
}

// fileSize stops at what a 32-bit position holds: the host tells the length of a larger file.
uint64_t engineFileBytes(const char* hostPath) {
    const Module* module = plyState().currentModule;
    if (!module) return 0;
    const int64_t bytes = dosFileBytes(hostPath);
    return bytes > int64_t(INT32_MAX) ? uint64_t(bytes) : module->fileSize;
}

constexpr SongSource ENGINE_SONG = {.status = engineStatus,
                                    .start = engineStart,
                                    .stop = engineStop,
                                    .pause = enginePause,
                                    .render = engineRender,
                                    .jump = engineJump,
                                    .seek = engineSeek,
                                    .subsongStep = engineSubsongStep,
                                    .volume = engineVolume,
                                    .fade = engineFade,
                                    .snapshot = engineSnapshot,
                                    .memoryBytes = engineMemoryBytes,
                                    .fileBytes = engineFileBytes,
                                    .prepare = engineMeasure,
                                    .release = engineRelease,
                                    .applyMutes = engineApplyMutes};

} // namespace

const SongSource& plyEngineSong() {
    return ENGINE_SONG;
}

const SongSource& plySong() {
    const SongSource* song = plyState().song;
    return song ? *song : ENGINE_SONG;
}
