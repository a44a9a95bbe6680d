// What the status line shows: the file, where the song is, its time and total, the volume, the
// stereo switch, the pause, the last added key's effect and a level meter per voice.
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/fade.h"
#include "player/loop.h"
#include "player/songsource.h"
#include "player/state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// About two seconds of the BIOS clock (18.2 ticks a second).
constexpr uint32_t NOTE_BIOS_TICKS = 36;
// A level falls to half over a second of ticks after its note started.
constexpr uint32_t METER_DECAY_TICKS = 50;

} // namespace

uint32_t plyBiosClock() {
    const uint8_t* p = farPtr(BIOS_SEGMENT, BIOS_TICK_COUNT);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The loaders number a pattern's tracks from pattern × channels + 1, channel 0 first.
int plyPatternNumber(const Module* module, int16_t order) {
    if (order < 0 || order >= module->orderCount || module->channelCount == 0) return -1;
    const OrderEntry& entry = module->orders[order];
    unsigned lowest = 0;
    for (int slot = 0; slot < module->channelCount && slot < MAX_VOICES; ++slot) {
        unsigned n = entry.trackNumbers[slot];
        if (n != 0 && (lowest == 0 || n < lowest)) lowest = n;
    }
    return lowest == 0 ? -1 : int((lowest - 1) / module->channelCount);
}

uint8_t plyMeterLevel(uint16_t ch, uint16_t master) {
    const ChannelInfo* info = engGetChannelInfo(ch);
    int16_t flags = mixGetChannelFlags(ch);
    if (!info || flags < 0 || !(flags & CH_PLAYING) || (flags & CH_PAUSED)) return 0;
    uint32_t age = info->noteAge < METER_DECAY_TICKS ? info->noteAge : METER_DECAY_TICKS;
    uint32_t level = uint32_t(info->volume) * (2 * METER_DECAY_TICKS - age) / (2 * METER_DECAY_TICKS);
    return uint8_t(level * master / 64);
}

namespace {

// Apart from the test in plyShowStatus: the play loop asks at every pass, and this one's room for
// its strings would otherwise be made and unmade on each of them.
[[gnu::noinline]] void plyDrawStatus(bool now) {
    PlayerState& player = plyState();
    SongSnapshot song;
    plySong().snapshot(song);
    std::string name = player.playingIndex >= 0 ? player.modules.paths[player.playingIndex] : "";
    DosPathParts parts = dosSplitPath(name);

    std::string fields[13];
    uint8_t ranks[13];
    size_t n = 0;
    char text[48];
    // What gives way first on a narrow terminal: the pattern, then speed, tempo and stereo, then an
    // added key's note; the name is shortened before the meter goes; time, order, row and volume stay.
    auto add = [&](std::string field, uint8_t rank) {
        fields[n] = std::move(field);
        ranks[n++] = rank;
    };
    add(parts.name + parts.extension, 1);
    if (song.paused) add("paused", 0);
    add(plyTimeText(song.elapsedHundredths) + "/" +
            (song.totalKnown ? plyTimeText(song.totalHundredths) : "?"),
        0);
    // Which engine plays, once the listener has chosen one (E or --engine=library).
    if (song.engine && (player.engineChosen || player.settings.libraryEngine)) add(song.engine, 4);
    if (song.subsongs > 1) {
        std::snprintf(text, sizeof text, "sub %d/%d", int(song.subsong), int(song.subsongs));
        add(text, 2);
    }
    std::snprintf(text, sizeof text, "ord %d/%d", int(song.order), int(song.orders));
    add(text, 0);
    if (song.pattern >= 0) {
        std::snprintf(text, sizeof text, "pat %d", int(song.pattern));
        add(text, 4);
    }
    std::snprintf(text, sizeof text, "row %d", int(song.row));
    add(text, 0);
    std::snprintf(text, sizeof text, "spd %d", int(song.speed));
    add(text, 3);
    if (song.tempo > 0) {
        std::snprintf(text, sizeof text, "bpm %d", int(song.tempo));
        add(text, 3);
    }
    std::snprintf(text, sizeof text, "vol %u", unsigned(song.volume));
    add(text, 0);
    if (player.cardInfo.stereo) add(player.stereoOn ? "stereo on" : "stereo off", 3);
    if (plyNoteShowing()) add(player.note, 2);

    const char* pointers[13];
    for (size_t i = 0; i < n; ++i)
        pointers[i] = fields[i].c_str();
    conStatus(pointers, n, song.meters, song.voices, now, ranks, 1, song.meterMuted);
}

} // namespace

std::string plyTimeText(uint64_t hundredths) {
    char text[24];
    std::snprintf(text, sizeof text, "%lu:%02lu.%02lu", static_cast<unsigned long>(hundredths / 6000),
                  static_cast<unsigned long>(hundredths / 100 % 60),
                  static_cast<unsigned long>(hundredths % 100));
    return text;
}

bool plyNoteShowing() {
    PlayerState& player = plyState();
    return player.note[0] && int32_t(player.noteUntil - plyBiosClock()) > 0;
}

void plyNote(const char* text) {
    PlayerState& player = plyState();
    std::snprintf(player.note, sizeof player.note, "%s", text);
    player.noteUntil = plyBiosClock() + NOTE_BIOS_TICKS;
    plyShowStatus(true);
}

void plyShowStatus(bool now) {
    PlayerState& player = plyState();
    if (conStatusActive() && player.song) plyDrawStatus(now);
}
