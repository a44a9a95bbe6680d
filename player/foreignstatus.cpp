// The status line of a song the library plays: the same fields as the engine's songs, the tempo,
// and a meter per channel (more than 32 channels folded into 32).
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "player/foreign.h"
#include "player/loop.h"
#include "player/state.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t MAX_METERS = 32;

std::string plyForeignTime(double seconds) {
    return plyTimeText(seconds > 0 ? uint64_t(seconds * 100) : 0);
}

} // namespace

void plyForeignDrawStatus(bool now) {
    PlayerState& player = plyState();
    std::string name = player.playingIndex >= 0 ? player.modules.paths[player.playingIndex] : "";
    DosPathParts parts = dosSplitPath(name);
    DecoderPosition at = decoderPosition();
    DecoderInfo info = decoderInfo();
    uint16_t master = plyForeignVolume();

    std::string fields[11];
    uint8_t ranks[11];
    size_t n = 0;
    char text[48];
    // What gives way on a narrow terminal, as for the engine's songs; the tempo with the speed.
    auto add = [&](std::string field, uint8_t rank) {
        fields[n] = std::move(field);
        ranks[n++] = rank;
    };
    add(parts.name + parts.extension, 1);
    if (plyForeignPaused()) add("paused", 0);
    add(plyForeignTime(decoderPositionSeconds()) + "/" + plyForeignTime(info.durationSeconds), 0);
    std::snprintf(text, sizeof text, "ord %d/%d", int(at.order), int(info.orders));
    add(text, 0);
    if (at.pattern >= 0) {
        std::snprintf(text, sizeof text, "pat %d", int(at.pattern));
        add(text, 4);
    }
    std::snprintf(text, sizeof text, "row %d", int(at.row));
    add(text, 0);
    std::snprintf(text, sizeof text, "spd %d", int(at.speed));
    add(text, 3);
    if (at.tempo > 0) {
        std::snprintf(text, sizeof text, "bpm %d", int(at.tempo));
        add(text, 3);
    }
    std::snprintf(text, sizeof text, "vol %u", unsigned(master));
    add(text, 0);
    if (player.cardInfo.stereo) add(player.stereoOn ? "stereo on" : "stereo off", 3);
    if (plyNoteShowing()) add(player.note, 2);

    const char* pointers[11];
    for (size_t i = 0; i < n; ++i)
        pointers[i] = fields[i].c_str();
    uint8_t meters[MAX_METERS] = {};
    size_t count = info.channels > 0 ? size_t(info.channels) : 0;
    for (size_t ch = 0; ch < count; ++ch) {
        uint8_t level = uint8_t(decoderChannelLevel(int32_t(ch)) * master / 64);
        uint8_t& slot = meters[ch % MAX_METERS];
        if (level > slot) slot = level;
    }
    conStatus(pointers, n, meters, count < MAX_METERS ? count : MAX_METERS, now, ranks, 1);
}
