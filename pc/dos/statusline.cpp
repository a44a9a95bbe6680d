// The status line: composed from the program's fields to the terminal's width and kept below the
// scrolling messages, erased before each of them and drawn again after.
#include "pc/dos/statusline.h"
#include "pc/config.h"
#include "pc/dos/consolehooks.h"
#include "pc/dos/dos.h"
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

std::string statusJoin(const std::vector<std::string>& parts, const char* separator) {
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : separator) + part;
    return line;
}

// Fields in order, then the meter, two blanks apart, or one when that is too wide; what still does
// not fit is left out from the end, and a first field wider than the line is cut.
std::string statusCompose(const char* const* fields, size_t fieldCount, const uint8_t* meters,
                          size_t meterCount, size_t width) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < fieldCount; ++i) {
        std::string field = fields[i] ? fields[i] : "";
        for (char& c : field)
            if (uint8_t(c) < 0x20) c = ' ';
        if (!field.empty()) parts.push_back(field);
    }
    std::string meter;
    for (size_t i = 0; i < meterCount; ++i)
        meter += meterGlyph(meters[i]);
    if (!meter.empty()) parts.push_back(meter);
    if (parts.empty()) return "";
    if (statusJoin(parts, "  ").size() <= width) return statusJoin(parts, "  ");
    while (parts.size() > 1 && statusJoin(parts, " ").size() > width)
        parts.pop_back();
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
}

void statusShutdown() {
    statusBeforeOutput();
    status.enabled = false;
    status.line.clear();
    conSetStatusHooks(nullptr, nullptr);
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
               bool now) {
    if (!status.enabled) return;
    auto current = std::chrono::steady_clock::now();
    if (!now && status.updated && current - status.lastUpdate < MIN_INTERVAL) return;
    status.updated = true;
    status.lastUpdate = current;
    int columns = termOutputColumns();
    size_t width = size_t((columns > 1 ? columns : DEFAULT_COLUMNS) - 1);
    status.line = statusCompose(fields, fieldCount, meters, meterCount, width);
    conFlush();
}

void conStatusClear() {
    // What the screen shows stays until the next output erases it; it is not drawn again.
    status.line.clear();
}
