// The player's state as the page shows it, read from the same records the status line reads.
#include "web/report.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/module.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "pc/host/web/webhost.h"
#include "player/loop.h"
#include "player/songsource.h"
#include "player/state.h"

namespace {

struct ReportState {
    // The pattern last sent: a module loaded later may take the same address, not the same entry.
    const Module* shownModule = nullptr;
    int16_t shownIndex = -1;
    int16_t shownOrder = -1;
};
ReportState reports;

EM_JS(void, webPostReport, (const char* json), { Module.klvHost.report(UTF8ToString(json)); });

void webJsonString(std::string& out, const char* text, size_t maxBytes) {
    out += '"';
    for (size_t i = 0; i < maxBytes && text[i]; ++i) {
        const auto c = uint8_t(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x80) {
            // Module text is code page 437 and may hold anything: shown as a blank, never as JSON.
            out += c >= 0x80 ? '?' : ' ';
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void webJsonField(std::string& out, const char* name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%s\":%.10g,", name, value);
    out += text;
}

const char* webCommandName(uint8_t code) {
    switch (code) {
    case CMD_SET_SPEED: return "SPD";
    case CMD_VOLUME_SLIDE: return "VSL";
    case CMD_SET_VOLUME: return "VOL";
    case CMD_PORTAMENTO: return "POR";
    case CMD_TONE_PORTAMENTO: return "TPO";
    case CMD_TREMOLO: return "TRM";
    case CMD_ARPEGGIO: return "ARP";
    case CMD_VIBRATO: return "VIB";
    case CMD_TONE_PORTA_VOLSLIDE: return "TPV";
    case CMD_VIBRATO_VOLSLIDE: return "VBV";
    case CMD_PATTERN_BREAK: return "BRK";
    case CMD_POSITION_JUMP: return "JMP";
    case CMD_MARKER: return "MRK";
    case CMD_RETRIGGER: return "RTG";
    case CMD_SAMPLE_OFFSET: return "OFS";
    case CMD_FINE_VOLUME_SLIDE: return "FVS";
    case CMD_FINE_PORTAMENTO: return "FPO";
    default: return "???";
    }
}

struct Cell {
    std::string note = "...", instrument = "..", command = "...";
};

// A track's events into the cells of its rows: the note, the instrument, the first command.
void webDecodeTrack(const uint8_t* track, std::vector<Cell>& cells) {
    static const char* const NAMES[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    if (!track) return;
    const uint16_t count = uint16_t(track[0] | track[1] << 8);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = track + MOD_TRACK_HEADER_BYTES + MOD_EVENT_BYTES * i;
        if (e[0] == END_ROW) break;
        if (e[0] >= cells.size()) continue;
        Cell& cell = cells[e[0]];
        char text[8];
        if (e[1] == NOTE_RETRIGGER) {
            cell.note = "^^^";
        } else if (e[1] < 0x80) {
            std::snprintf(text, sizeof text, "%s%d", NAMES[e[1] % 12], e[1] / 12);
            cell.note = text;
        } else if (e[1] == CMD_SET_INSTRUMENT) {
            std::snprintf(text, sizeof text, "%02u", unsigned(e[2]) + 1);
            cell.instrument = text;
        } else if (cell.command == "...") {
            std::snprintf(text, sizeof text, "%s", webCommandName(e[1]));
            char value[4];
            std::snprintf(value, sizeof value, "%02X", e[2]);
            cell.command = std::string(text) + value;
        }
    }
}

void webAppendPattern(std::string& out, const Module* module, int16_t order) {
    out += "\"rows\":[";
    if (order >= 0 && order < module->orderCount) {
        const OrderEntry& entry = module->orders[order];
        const uint16_t voices = module->channelCount < MAX_VOICES ? module->channelCount : MAX_VOICES;
        const uint16_t rows = entry.rows < 256 ? entry.rows : 256;
        std::vector<std::vector<Cell>> channels(voices, std::vector<Cell>(rows));
        for (uint16_t ch = 0; ch < voices; ++ch)
            webDecodeTrack(entry.tracks[ch], channels[ch]);
        for (uint16_t r = 0; r < rows; ++r) {
            out += r ? ",[" : "[";
            for (uint16_t ch = 0; ch < voices; ++ch) {
                const Cell& c = channels[ch][r];
                out += (ch ? ",\"" : "\"") + c.note + " " + c.instrument + " " + c.command + "\"";
            }
            out += "]";
        }
    }
    out += "],";
}

void webReportNow() {
    webPostReport(webReport(false).c_str());
}

} // namespace

void webStartReports() {
    reports = ReportState{};
    webSetReporter(webReportNow);
}

std::string webReport(bool withPattern) {
    PlayerState& player = plyState();
    std::string out = "{";
    if (!player.song) return out + "\"file\":null}";
    SongSnapshot song;
    plySong().snapshot(song);
    const std::string path = player.playingIndex >= 0 ? player.modules.paths[player.playingIndex] : "";
    const DosPathParts parts = dosSplitPath(path);
    const std::string file = parts.name + parts.extension;
    out += "\"file\":";
    webJsonString(out, file.c_str(), file.size());
    // The entry of the list given (from 0): names the page's file whatever the name's characters.
    out += ",\"index\":" + std::to_string(player.playingIndex);
    out += ",\"title\":";
    webJsonString(out, song.title.c_str(), song.title.size());
    out += ",\"paused\":";
    out += song.paused ? "true," : "false,";
    webJsonField(out, "elapsedSeconds", double(song.elapsedHundredths) / 100);
    if (song.totalKnown)
        webJsonField(out, "totalSeconds", double(song.totalHundredths) / 100);
    else
        out += "\"totalSeconds\":null,";
    webJsonField(out, "order", song.order);
    webJsonField(out, "orders", song.orders);
    if (song.pattern >= 0)
        webJsonField(out, "pattern", song.pattern);
    else
        out += "\"pattern\":null,";
    webJsonField(out, "row", song.row);
    webJsonField(out, "speed", song.speed);
    webJsonField(out, "subsong", song.subsong);
    webJsonField(out, "subsongs", song.subsongs);
    // The snapshot names the engine only for a file both play; E switches it where the library is
    // there. The other files play through the one that loaded them.
    const bool library =
        song.engine ? std::strcmp(song.engine, "lib") == 0 : player.song == &plyLibrarySong();
    std::string why;
    const bool both = song.engine && decoderAvailable(why);
    out += library ? "\"engine\":\"library\"," : "\"engine\":\"own\",";
    out += both      ? "\"engines\":[\"own\",\"library\"],"
           : library ? "\"engines\":[\"library\"],"
                     : "\"engines\":[\"own\"],";
    webJsonField(out, "volume", song.volume);
    if (player.cardInfo.stereo)
        out += player.stereoOn ? "\"stereo\":true," : "\"stereo\":false,";
    else
        out += "\"stereo\":null,";
    // The pattern view shows the own formats' tracks; a song the library plays (no module of the
    // own ones) has none to show, and its rows are empty, not the last song's.
    const Module* module = player.currentModule;
    const int16_t order = int16_t(song.order);
    if (withPattern || module != reports.shownModule || player.playingIndex != reports.shownIndex ||
        order != reports.shownOrder) {
        reports.shownModule = module;
        reports.shownIndex = player.playingIndex;
        reports.shownOrder = order;
        if (module)
            webAppendPattern(out, module, order);
        else
            out += "\"rows\":[],";
    }
    out += "\"meters\":[";
    for (uint16_t ch = 0; ch < song.voices; ++ch) {
        out += ch ? "," : "";
        out += std::to_string(song.meters[ch]);
    }
    // The muted voices, numbered from 1 as the keys and options number them.
    out += "],\"muted\":[";
    bool any = false;
    for (uint16_t voice = 0; voice < song.voices; ++voice) {
        if (!player.muted[voice]) continue;
        out += any ? "," : "";
        out += std::to_string(voice + 1);
        any = true;
    }
    return out + "]}";
}
