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
    std::string name = player.playingIndex >= 0 ? player.modules.paths[player.playingIndex] : "";
    DosPathParts parts = dosSplitPath(name);
    DecoderPosition at = decoderPosition();
    DecoderInfo info = decoderInfo();
    uint16_t master = plyForeignVolume();

    std::string fields[11];
    size_t n = 0;
    char text[48];
    fields[n++] = parts.name + parts.extension;
    if (plyForeignPaused()) fields[n++] = "paused";
    fields[n++] = plyForeignTime(decoderPositionSeconds()) + "/" + plyForeignTime(info.durationSeconds);
    std::snprintf(text, sizeof text, "ord %d/%d", int(at.order), int(info.orders));
    fields[n++] = text;
    if (at.pattern >= 0) {
        std::snprintf(text, sizeof text, "pat %d", int(at.pattern));
        fields[n++] = text;
    }
    std::snprintf(text, sizeof text, "row %d", int(at.row));
    fields[n++] = text;
    std::snprintf(text, sizeof text, "spd %d", int(at.speed));
    fields[n++] = text;
    if (at.tempo > 0) {
        std::snprintf(text, sizeof text, "bpm %d", int(at.tempo));
        fields[n++] = text;
    }
    std::snprintf(text, sizeof text, "vol %u", unsigned(master));
    fields[n++] = text;
    if (player.cardInfo.stereo) fields[n++] = player.stereoOn ? "stereo on" : "stereo off";
    if (plyNoteShowing()) fields[n++] = player.note;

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
    conStatus(pointers, n, meters, count < MAX_METERS ? count : MAX_METERS, now);
}
