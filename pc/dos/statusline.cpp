// The status line: composed from the program's fields to the terminal's width and kept below the
// scrolling messages, erased before each of them and drawn again after.
#include "pc/dos/statusline.h"
#include "pc/config.h"
#include "pc/dos/consolehooks.h"
#include "pc/dos/dos.h"
#include "pc/host/startstreams.h"
#include "pc/host/terminal.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr auto MIN_INTERVAL = std::chrono::milliseconds(100);
constexpr const char* ERASE = "\r\x1b[K";
// Meter bars in code page 437: empty, light, medium, dark shade, full block.
constexpr char METER_GLYPHS[] = {'.', char(0xB0), char(0xB1), char(0xB2), char(0xDB)};
// A muted voice's bar, whatever its level: apart from every level's.
constexpr char METER_MUTED = 'x';

struct StatusLineState {
    bool enabled = false;
    bool shown = false;    // on the screen now
    std::string line;      // the composed line, in code page 437
    std::string shownLine; // what the screen holds
    std::chrono::steady_clock::time_point lastUpdate{};
    bool updated = false; // lastUpdate is valid
};
StatusLineState status;

void statusWrite(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

char meterGlyph(uint8_t level) {
    if (level == 0) return METER_GLYPHS[0];
    if (level > 64) level = 64;
    return METER_GLYPHS[1 + (level - 1) / 16];
}

// A name is shortened to no less than this before a field of rank 1 or more is given up for it.
constexpr size_t NAME_KEPT_COLUMNS = 12;
// Marks where a shortened name lost its start.
constexpr char NAME_CUT_MARK = '<';

struct StatusPart {
    std::string text;
    uint8_t rank = 0; // 0: kept while anything is; higher: given up earlier
    bool name = false;
};

std::string statusJoin(const std::vector<StatusPart>& parts, const char* separator) {
    std::string line;
    for (const StatusPart& part : parts)
        line += (line.empty() ? "" : separator) + part.text;
    return line;
}

// The name keeps its end, where a file name differs from its neighbours.
void statusShortenName(std::vector<StatusPart>& parts, size_t over, size_t floor) {
    for (StatusPart& part : parts) {
        if (!part.name || part.text.size() <= floor) continue;
        size_t keep = part.text.size() > over + 1 ? part.text.size() - over - 1 : 0;
        if (keep + 1 < floor) keep = floor > 0 ? floor - 1 : 0;
        part.text = NAME_CUT_MARK + part.text.substr(part.text.size() - keep);
    }
}

// Drops the part of the highest rank above `above` (the last of them on a tie), the name only
// when `name` allows; false if there is none.
bool statusDropOne(std::vector<StatusPart>& parts, uint8_t above, bool name) {
    size_t worst = parts.size();
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].rank > above && (name || !parts[i].name) &&
            (worst == parts.size() || parts[i].rank >= parts[worst].rank))
            worst = i;
    if (worst == parts.size()) return false;
    parts.erase(parts.begin() + long(worst));
    return true;
}

// Fields in order, then the meter, two blanks apart, or one when that is too wide. What still
// does not fit is given up by rank: the fields of the highest rank first, then the name is
// shortened (it keeps its end), then the rest; the fields of rank 0 stay, cut at the end only
// when they alone are wider than the line. Without ranks, the first field is the name and the
// others go from the end.
std::string statusCompose(const char* const* fields, const uint8_t* ranks, size_t fieldCount,
                          const uint8_t* meters, const bool* meterMuted, size_t meterCount, uint8_t meterRank,
                          size_t width) {
    std::vector<StatusPart> parts;
    for (size_t i = 0; i < fieldCount; ++i) {
        std::string field = fields[i] ? fields[i] : "";
        // A name's control bytes never drive the terminal.
        for (char& c : field)
            if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
        const uint8_t rank = ranks ? ranks[i] : i == 0 ? 1 : uint8_t(i < 250 ? i + 2 : 252);
        if (!field.empty()) parts.push_back({field, rank, i == 0});
    }
    std::string meter;
    for (size_t i = 0; i < meterCount; ++i)
        meter += meterMuted && meterMuted[i] ? METER_MUTED : meterGlyph(meters[i]);
    if (!meter.empty()) parts.push_back({meter, ranks ? meterRank : uint8_t(253), false});
    if (parts.empty() || width == 0) return "";
    if (statusJoin(parts, "  ").size() <= width) return statusJoin(parts, "  ");
    auto over = [&] {
        size_t size = statusJoin(parts, " ").size();
        return size > width ? size - width : 0;
    };
    while (over() > 0 && statusDropOne(parts, 1, false))
        ;
    if (over() > 0) statusShortenName(parts, over(), NAME_KEPT_COLUMNS);
    while (over() > 0 && statusDropOne(parts, 0, false))
        ;
    if (over() > 0) statusShortenName(parts, over(), 2);
    while (over() > 0 && statusDropOne(parts, 0, true))
        ;
    std::string line = statusJoin(parts, " ");
    return line.size() > width ? line.substr(0, width) : line;
}

void statusDraw() {
    std::string text =
        pcConfig().consoleCp437 ? status.line : conCp437ToUtf8(status.line.data(), status.line.size());
    statusWrite("\r" + text + "\x1b[K");
    status.shown = true;
    status.shownLine = status.line;
    termSetEraseOnStop(true);
}

} // namespace

void statusStart(bool enabled) {
    status = StatusLineState{};
    status.enabled = enabled;
    conSetStatusHooks(enabled ? statusBeforeOutput : nullptr, enabled ? statusRedraw : nullptr);
    hostSetBeforeMessage(enabled ? statusBeforeOutput : nullptr);
}

void statusShutdown() {
    statusBeforeOutput();
    status.enabled = false;
    status.line.clear();
    conSetStatusHooks(nullptr, nullptr);
    hostSetBeforeMessage(nullptr);
}

void statusLost() {
    status.shown = false;
}

void statusBeforeOutput() {
    if (!status.shown) return;
    status.shown = false;
    termSetEraseOnStop(false);
    statusWrite(ERASE);
}

void statusRedraw() {
    if (!status.enabled || status.line.empty()) return;
    if (status.shown && status.shownLine == status.line) return;
    statusDraw();
}

bool conIsTerminal() {
    return !conOutputCaptured() && termOutputIsTerminal();
}

bool conStatusActive() {
    return status.enabled && !conOutputCaptured();
}

void conStatus(const char* const* fields, size_t fieldCount, const uint8_t* meters, size_t meterCount,
               bool now, const uint8_t* ranks, uint8_t meterRank, const bool* meterMuted) {
    if (!status.enabled) return;
    auto current = std::chrono::steady_clock::now();
    if (!now && status.updated && current - status.lastUpdate < MIN_INTERVAL) return;
    status.updated = true;
    status.lastUpdate = current;
    // A width of 0 is unknown; the line keeps off the last column, where a terminal may wrap.
    int columns = termOutputColumns();
    size_t width = size_t((columns > 0 ? columns : DEFAULT_COLUMNS) - 1);
    status.line = statusCompose(fields, ranks, fieldCount, meters, meterMuted, meterCount, meterRank, width);
    conFlush();
}

void conStatusClear() {
    // What the screen shows stays until the next output erases it; it is not drawn again.
    status.line.clear();
}
