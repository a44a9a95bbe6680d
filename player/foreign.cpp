// Songs the library plays: the file's bytes handed to the decoder, its frames turned into the
// card's bytes at the master volume and written into the ring behind the card.
#include "player/foreign.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/module.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"
#include "player/fade.h"
#include "player/loop.h"
#include "player/player.h"
#include "player/songsource.h"
#include "player/state.h"
#include "sblaster/sblaster.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The most frames one chunk holds: the rate the card plays over 50.
constexpr uint32_t MAX_CHUNK_FRAMES = 1024;

struct ForeignState {
    bool active = false;
    bool playing = false;
    bool paused = false;
    bool repeats = false;
    uint32_t fileBytes = 0;
    char title[128] = {};
    int32_t orderCount = 0;
    int32_t subsongs = 1;
    // -1 while the library plays the file's subsongs in order itself, as the file opens; otherwise
    // the subsong selected (from 0), after which the later ones follow unless only one plays.
    int32_t subsong = -1;
    bool onlyOne = false;
    // The song plays nothing (a subsong or a start it does not have): its first chunk ends it.
    bool endsAtOnce = false;
    // The pattern that holds the song's end, over which the volume fades when songs follow.
    bool endKnown = false;
    int32_t endOrder = -1, endPattern = -1, endRows = 0;
    int16_t samples[2 * MAX_CHUNK_FRAMES] = {};
    uint8_t bytes[2 * MAX_CHUNK_FRAMES] = {};
    uint8_t stemBytes[2 * MAX_CHUNK_FRAMES] = {};
    // The stems' frames of a chunk, stem after stem, read in step with the song's own.
    int32_t stemCount = 0;
    std::vector<int16_t> stemSamples;
};

ForeignState foreign;

// The library gives the title in UTF-8; the console writes code page 437.
void plyForeignKeepTitle(const std::string& utf8) {
    const std::string title = conUtf8ToCp437(utf8);
    size_t n = 0;
    for (char c : title) {
        if (n + 1 >= sizeof foreign.title) break;
        foreign.title[n++] = (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
    foreign.title[n] = 0;
}

// Asked once, at load, of a second copy of the module: the end is found by where its duration ends,
// in the subsong that plays last (the library's own seek over all subsongs in order does not find
// its way between them).
void plyForeignFindEnd(const uint8_t* bytes, size_t size, double durationSeconds) {
    PlayerState& player = plyState();
    foreign.endKnown = false;
    int32_t subsong = -1;
    if (player.settings.subsong > 0)
        subsong = player.settings.subsong - 1;
    else if (foreign.subsongs > 1)
        subsong = foreign.subsongs - 1;
    if (subsong >= foreign.subsongs) return;
    if (subsong >= 0) durationSeconds = decoderSubsong(subsong).durationSeconds;
    if (player.modules.count < 2 || durationSeconds <= 0) return;
    constexpr double BEFORE_END_SECONDS = 0.001;
    double at = durationSeconds > BEFORE_END_SECONDS ? durationSeconds - BEFORE_END_SECONDS : 0;
    int32_t order = 0, pattern = 0;
    if (!decoderPositionAt(bytes, size, subsong, at, order, pattern)) return;
    int32_t rows = decoderPatternRows(pattern);
    if (rows <= 0) return;
    foreign.endKnown = true;
    foreign.endOrder = order;
    foreign.endPattern = pattern;
    foreign.endRows = rows;
}

// The song's voices, a stem each: the library's channels, as many as the mixer has.
int32_t libraryVoices(const DecoderInfo& info) {
    return std::clamp<int32_t>(info.channels, 0, MIX_MAX_CHANNELS);
}

// The card's byte for a 16-bit sample at master volume v (0 to 64).
uint8_t plyForeignCardByte(int16_t s, uint16_t v) {
    return uint8_t(128 + ((int32_t(s) * int32_t(v)) >> 14));
}

} // namespace

int16_t plyForeignLoad(const char* path, const char* hostPath) {
    plyForeignFree();
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // Read into the machine's memory, so that its limit holds for these files too.
    if (int16_t error = modReadWholeFile(hostPath ? hostPath : path, DECODER_MAX_FILE_BYTES, bytes, size);
        error != 0)
        return error;
    foreign.repeats = plyLoopFlag() != 0;
    DecoderResult result = decoderOpen(bytes, size, foreign.repeats ? -1 : 0);
    int16_t error = 0;
    if (result == DecoderResult::Ok) {
        DecoderInfo info = decoderInfo();
        plyForeignKeepTitle(info.title);
        foreign.orderCount = info.orders;
        foreign.subsongs = info.subsongs > 1 ? info.subsongs : 1;
        foreign.subsong = -1;
        plyForeignFindEnd(bytes, size, info.durationSeconds);
        foreign.fileBytes = size;
        foreign.active = true;
        // A stem for each channel, up to the mixer's: copies of the module made while its bytes are here.
        foreign.stemCount = 0;
        foreign.stemSamples.clear();
        const int32_t stems = libraryVoices(info);
        if (plyState().settings.stems && decoderOpenStems(bytes, size, foreign.repeats ? -1 : 0, stems)) {
            foreign.stemCount = stems;
            foreign.stemSamples.assign(size_t(stems) * 2 * MAX_CHUNK_FRAMES, 0);
        }
    } else {
        if (result == DecoderResult::Missing && modHasLaterSignature(bytes, size))
            conErrorPrintf("klvtsk: %s: S3M, XM and IT files need libopenmpt (Debian package libopenmpt0)",
                           path);
        error = MOD_ERR_INVALID;
    }
    pcFree(bytes);
    return error;
}

bool plyForeignActive() {
    return foreign.active;
}

void plyForeignFree() {
    decoderClose();
    foreign.active = false;
    foreign.playing = false;
    foreign.paused = false;
    foreign.stemCount = 0;
}

namespace {

// Where the song is on the status line's clock: from the start of the one subsong that plays, or
// of the first when all play, however the library counts it.
double libraryClock() {
    double before = 0;
    if (!foreign.onlyOne)
        for (int32_t i = 0; i < foreign.subsong; ++i)
            before += decoderSubsong(i).durationSeconds;
    return before + decoderPositionSeconds();
}

double libraryTotal() {
    return foreign.onlyOne ? decoderSubsong(foreign.subsong).durationSeconds : decoderInfo().durationSeconds;
}

// The subsong that plays (from 0); while the library plays them all, the one whose orders it is in.
int32_t libraryPlayingSubsong() {
    if (foreign.subsong >= 0) return foreign.subsong;
    const int32_t order = decoderPosition().order;
    int32_t found = 0, foundOrder = -1;
    for (int32_t i = 0; i < foreign.subsongs; ++i) {
        const int32_t first = decoderSubsong(i).firstOrder;
        if (first <= order && first > foundOrder) {
            found = i;
            foundOrder = first;
        }
    }
    return found;
}

void librarySelect(int32_t subsong) {
    foreign.subsong = decoderSelectSubsong(subsong) ? subsong : -1;
}

// To a time on the clock. The library's own seek over all subsongs in order lands in the wrong
// one, so the subsong that holds the time is selected and plays from there, the rest after it.
// False past the end.
bool libraryMoveTo(double seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds >= libraryTotal()) {
        if (!foreign.repeats) return false;
        // A song that repeats starts again at its end.
        seconds = 0;
    }
    if (foreign.onlyOne || foreign.subsongs <= 1) {
        decoderSeekSeconds(seconds);
        return true;
    }
    int32_t subsong = 0;
    while (subsong + 1 < foreign.subsongs && seconds >= decoderSubsong(subsong).durationSeconds) {
        seconds -= decoderSubsong(subsong).durationSeconds;
        ++subsong;
    }
    librarySelect(subsong);
    decoderSeekSeconds(seconds);
    return true;
}

// As at the song's natural end: what it rendered is its whole output.
void libraryEndHere() {
    foreign.playing = false;
    plySongEndedHere();
}

int16_t libraryStatus() {
    int16_t status = 0;
    if (foreign.active && foreign.playing) status = int16_t(status | ENG_PLAYING);
    if (foreign.paused) status = int16_t(status | ENG_PAUSED);
    return status;
}

void libraryApplyMutes();

void libraryStart() {
    PlayerState& player = plyState();
    const PlayerSettings& settings = player.settings;
    foreign.endsAtOnce = false;
    foreign.onlyOne = settings.subsong > 0;
    if (foreign.onlyOne) {
        if (settings.subsong <= foreign.subsongs) {
            librarySelect(settings.subsong - 1);
        } else {
            const char* name = player.playingIndex >= 0 ? player.modules.paths[player.playingIndex] : "";
            conErrorPrintf("klvtsk: %s: no subsong %ld (the file has %ld)", name, long(settings.subsong),
                           long(foreign.subsongs));
            foreign.endsAtOnce = true;
        }
    } else if (foreign.subsong >= 0) {
        librarySelect(-1);
    } else {
        decoderRestart();
    }
    if (player.startMicros > 0 && !foreign.endsAtOnce && !libraryMoveTo(double(player.startMicros) / 1e6))
        foreign.endsAtOnce = true;
    libraryApplyMutes();
    plyStemsForSong(uint16_t(libraryVoices(decoderInfo())), nullptr);
    foreign.playing = true;
    // The card runs from the first song on; a foreign song may be that one.
    if (!(mixGetState() & MIX_RUNNING)) mixStart();
}

void libraryStop() {
    foreign.playing = false;
}

void libraryPause(bool on) {
    foreign.paused = on;
}

uint16_t libraryVolume() {
    PlayerState& player = plyState();
    uint16_t volume = player.userVolume;
    if (!foreign.endKnown || player.modules.count < 2) return volume;
    DecoderPosition at = decoderPosition();
    if (at.order != foreign.endOrder || at.pattern != foreign.endPattern) return volume;
    int32_t left = foreign.endRows - at.row;
    if (left < 0) left = 0;
    return uint16_t(volume * left / foreign.endRows);
}

// The volume is applied to each chunk as it is decoded.
void libraryFade() {}

// The song's frames from offset on, and each stem's at the same place: the stems' copies move as the
// song's, so that they are read in step, read for read.
uint32_t libraryReadAll(uint32_t offset, uint32_t frames, uint8_t channels, uint32_t rate) {
    const uint32_t got = decoderRead(foreign.samples + offset * channels, frames, channels, rate);
    for (int32_t s = 0; s < foreign.stemCount; ++s) {
        int16_t* at = foreign.stemSamples.data() + size_t(s) * 2 * MAX_CHUNK_FRAMES + offset * channels;
        const uint32_t stemGot = decoderReadStem(s, at, frames, channels, rate);
        std::fill(at + stemGot * channels, at + frames * channels, int16_t(0));
    }
    return got;
}

// The card's bytes of a chunk's 16-bit frames at a volume: on the Pro with its stereo off, the
// library's mono mix goes to both sides.
void libraryCardBytes(const int16_t* samples, uint8_t* bytes, uint32_t frames, uint8_t channels, uint16_t v) {
    if (plyState().cardInfo.stereo != 0 && channels == 1) {
        for (uint32_t i = 0; i < frames; ++i)
            bytes[2 * i] = bytes[2 * i + 1] = plyForeignCardByte(samples[i], v);
    } else {
        for (uint32_t i = 0; i < frames * channels; ++i)
            bytes[i] = plyForeignCardByte(samples[i], v);
    }
}

// Each stem's frames for the chunk at the write position, before the ring's own move it on; a stem
// past the song's channels is silent.
void libraryWriteStems(uint16_t frames, uint8_t channels, uint16_t volume) {
    const uint16_t count = plyStemCount();
    for (uint16_t s = 0; s < count; ++s) {
        if (s < foreign.stemCount) {
            libraryCardBytes(foreign.stemSamples.data() + size_t(s) * 2 * MAX_CHUNK_FRAMES, foreign.stemBytes,
                             frames, channels, volume);
        } else {
            std::memset(foreign.stemBytes, 0x80, sizeof foreign.stemBytes);
        }
        mixWriteStemFrames(s, foreign.stemBytes, frames);
    }
}

void libraryRender() {
    PlayerState& player = plyState();
    if (!(libraryStatus() & ENG_PLAYING) || foreign.paused) return;
    // The library is asked for the rate the card plays, for the pitch and the tempo; a chunk is
    // a fiftieth of a second of it.
    const uint32_t rate = sbFrameRateHz() ? sbFrameRateHz() : mixGetRate();
    const uint32_t chunk = std::min<uint32_t>(rate / ENG_TICKS_PER_SECOND, MAX_CHUNK_FRAMES);
    if (chunk == 0) return;
    const uint8_t channels = player.cardInfo.stereo != 0 && player.stereoOn ? 2 : 1;
    mtBeginCritical();
    // Strictly more room than a chunk: a ring filled up to the card's position would read as empty.
    while (foreign.playing && mixGetFree() > chunk) {
        plySongRenders();
        // As the engine's fade: the volume of the row that stands when the chunk begins.
        const uint16_t v = libraryVolume();
        uint32_t got = foreign.endsAtOnce ? 0 : libraryReadAll(0, chunk, channels, rate);
        // All subsongs in order after a move among them: the next one goes on in the same chunk.
        while (got < chunk && !foreign.onlyOne && foreign.subsong >= 0 &&
               foreign.subsong + 1 < foreign.subsongs && !foreign.endsAtOnce) {
            librarySelect(foreign.subsong + 1);
            if (foreign.subsong < 0) break;
            got += libraryReadAll(got, chunk - got, channels, rate);
        }
        libraryCardBytes(foreign.samples, foreign.bytes, got, channels, v);
        libraryWriteStems(uint16_t(got), channels, v);
        mixWriteFrames(foreign.bytes, uint16_t(got));
        if (got < chunk) libraryEndHere();
    }
    mtEndCritical();
}

bool libraryJump(int16_t direction) {
    DecoderPosition at = decoderPosition();
    int32_t order = at.order + direction;
    if (order < 0) order = 0;
    if (order >= foreign.orderCount) {
        if (!foreign.repeats) {
            foreign.playing = false;
            return true;
        }
        order = 0;
    }
    decoderJumpToOrder(order);
    return true;
}

uint64_t libraryHundredths(double seconds) {
    return seconds > 0 ? uint64_t(seconds * 100) : 0;
}

// Voice N is the library's channel N - 1.
bool libraryChannelMuted(size_t channel) {
    return channel < PLY_MAX_VOICES && plyState().muted.test(channel);
}

// A meter per channel, more than the meters' channels folded into them; a meter is muted when
// every channel in it is.
void librarySnapshot(SongSnapshot& out) {
    out = SongSnapshot{};
    out.title = foreign.title;
    if (plyState().bothEngines) out.engine = "lib";
    DecoderPosition at = decoderPosition();
    DecoderInfo info = decoderInfo();
    out.paused = foreign.paused;
    out.elapsedHundredths = libraryHundredths(libraryClock());
    out.totalKnown = true;
    out.totalHundredths = libraryHundredths(libraryTotal());
    out.subsong = libraryPlayingSubsong() + 1;
    out.subsongs = foreign.subsongs;
    out.order = at.order;
    out.orders = info.orders;
    out.pattern = at.pattern;
    out.row = at.row;
    out.speed = at.speed;
    out.tempo = at.tempo > 0 ? at.tempo : 0;
    out.volume = libraryVolume();
    const size_t count = info.channels > 0 ? size_t(info.channels) : 0;
    for (size_t ch = 0; ch < count; ++ch) {
        uint8_t level = uint8_t(decoderChannelLevel(int32_t(ch)) * out.volume / 64);
        const size_t meter = ch % SongSnapshot::MAX_METERS;
        uint8_t& slot = out.meters[meter];
        if (level > slot) slot = level;
        const bool muted = libraryChannelMuted(ch);
        out.meterMuted[meter] = ch < SongSnapshot::MAX_METERS ? muted : out.meterMuted[meter] && muted;
    }
    out.voices = uint16_t(count < SongSnapshot::MAX_METERS ? count : SongSnapshot::MAX_METERS);
}

// The file's bytes the library was handed.
uint32_t libraryMemoryBytes() {
    return foreign.fileBytes;
}

void librarySeek(int64_t micros, bool relative) {
    if (!foreign.active || !foreign.playing) return;
    double target = double(micros) / 1e6 + (relative ? libraryClock() : 0);
    foreign.endsAtOnce = false;
    if (!libraryMoveTo(target)) libraryEndHere();
}

// The subsong before or after the one that plays, from its start; when all play, the later ones
// follow it.
bool librarySubsongStep(int16_t direction) {
    if (!foreign.active || foreign.subsongs <= 1) return false;
    const int32_t next = libraryPlayingSubsong() + direction;
    if (next < 0 || next >= foreign.subsongs) return false;
    librarySelect(next);
    foreign.endsAtOnce = false;
    return foreign.subsong == next;
}

// The library keeps a channel's mute through its seeks and subsong selection, so setting every
// channel once is enough until the set changes.
void libraryApplyMutes() {
    if (!foreign.active) return;
    const int32_t channels = decoderInfo().channels;
    for (int32_t ch = 0; ch < channels; ++ch)
        decoderSetChannelMute(ch, libraryChannelMuted(size_t(ch)));
}

uint64_t libraryFileBytes(const char*) {
    return foreign.fileBytes;
}

// The library knows the song's duration as soon as it opens.
void libraryPrepare() {}

constexpr SongSource LIBRARY_SONG = {.status = libraryStatus,
                                     .start = libraryStart,
                                     .stop = libraryStop,
                                     .pause = libraryPause,
                                     .render = libraryRender,
                                     .jump = libraryJump,
                                     .seek = librarySeek,
                                     .subsongStep = librarySubsongStep,
                                     .volume = libraryVolume,
                                     .fade = libraryFade,
                                     .snapshot = librarySnapshot,
                                     .memoryBytes = libraryMemoryBytes,
                                     .fileBytes = libraryFileBytes,
                                     .prepare = libraryPrepare,
                                     .release = plyForeignFree,
                                     .applyMutes = libraryApplyMutes};

} // namespace

const SongSource& plyLibrarySong() {
    return LIBRARY_SONG;
}

void plyForeignResetForTest() {
    plyForeignFree();
    foreign = ForeignState{};
}
