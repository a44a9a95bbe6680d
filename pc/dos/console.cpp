// The console: code page 437 bytes on standard output, shown as UTF-8 unless raw bytes are asked for.
#include "pc/config.h"
#include "pc/dos/consolehooks.h"
#include "pc/dos/dos.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Unicode for 0x80..0xFF of code page 437.
constexpr uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Unicode for the glyphs a DOS screen shows for 0x00..0x1F (0x00 is a blank cell).
constexpr uint16_t CP437_LOW[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr uint16_t CP437_HOUSE = 0x2302; // 0x7F

// A result equal to b tells conCp437ToUtf8 that the byte can be copied as it stands; a high byte
// is looked up by its distance from 0x80, so 0x82 takes entry 2, U+00E9.
uint16_t conCp437Code(uint8_t b) {
    if (b >= 0x80) return CP437_HIGH[b - 0x80];
    if (b == 0x7F) return CP437_HOUSE;
    // Tab, newline and carriage return keep their effect; any other control byte is shown as its
    // glyph, so that an escape sequence in a module's text never reaches the terminal.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return CP437_LOW[b];
    return b;
}

// The two capture pointers are borrowed, not owned: each sink must outlive its use, and null means
// the real stream. Either status hook may be null and is checked before each call.
struct ConsoleState {
    // -1 means not asked yet; conWriteShown stores 0 or 1 and keeps that answer from then on.
    int outputIsTerminal = -1; // standard output, asked once
    std::string* capture = nullptr;
    std::string* errorCapture = nullptr;
    std::string buffer;
    bool unflushed = false;  // bytes went to stdout since the last flush: idle points flush only then
    bool atLineStart = true; // the last byte sent to stdout ended a line
    void (*statusBeforeOutput)() = nullptr;
    void (*statusRedraw)() = nullptr;
};
ConsoleState console;

// Three bytes are enough because code has only 16 bits. U+00E9 becomes C3 A9, and U+2190 becomes
// E2 86 90.
void conAppendUtf8(std::string& out, uint16_t code) {
    // One append of the whole sequence: a call per byte was most of the conversion.
    char bytes[3];
    size_t count;
    if (code < 0x80) {
        bytes[0] = char(code);
        count = 1;
    } else if (code < 0x800) {
        bytes[0] = char(0xC0 | (code >> 6));
        bytes[1] = char(0x80 | (code & 0x3F));
        count = 2;
    } else {
        bytes[0] = char(0xE0 | (code >> 12));
        bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = char(0x80 | (code & 0x3F));
        count = 3;
    }
    out.append(bytes, count);
}

// count must be at least 1, since the last byte is read to set atLineStart; the callers return
// early on empty input. Captured output leaves unflushed, atLineStart and the status line
// untouched.
void conEmit(const char* bytes, size_t count) {
    if (console.capture) {
        console.capture->append(bytes, count);
    } else {
        if (console.statusBeforeOutput) console.statusBeforeOutput();
        std::fwrite(bytes, 1, count, stdout);
        console.unflushed = true;
        console.atLineStart = bytes[count - 1] == '\n';
    }
}

} // namespace

// Alternates between copying a run of plain bytes and converting the single byte that ended it: 61
// 82 62 gives "a", then C3 A9, then "b".
std::string conCp437ToUtf8(const char* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        // Printable ASCII, tab and line ends stand for themselves: a run of them is copied at once.
        size_t plain = i;
        // The 0x80 test keeps high bytes out of the run, as each of them needs two or three bytes
        // in UTF-8.
        while (plain < count && uint8_t(bytes[plain]) < 0x80 &&
               conCp437Code(uint8_t(bytes[plain])) == uint8_t(bytes[plain]))
            ++plain;
        out.append(bytes + i, plain - i);
        // The increment steps past the converted byte, so every pass consumes at least one byte
        // and the loop ends.
        if (plain < count) conAppendUtf8(out, conCp437Code(uint8_t(bytes[plain++])));
        i = plain;
    }
    return out;
}

// The caller must pass at below size, because the lead byte is read unchecked. at moves by at
// least one byte even on bad input, so a loop over the text ends.
uint32_t conNextUtf8(const char* text, size_t size, size_t& at) {
    constexpr uint32_t REPLACEMENT = 0xFFFD;
    const uint8_t lead = uint8_t(text[at++]);
    if (lead < 0x80) return lead;
    size_t more;
    uint32_t code, least;
    // C0 and C1 are left out because they could only start overlong forms; likewise nothing above
    // F4 can start a code point within U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, code = lead & 0x07u, least = 0x10000;
    } else {
        return REPLACEMENT;
    }
    // A sequence cut short stands for one replacement, and what follows it is read afresh.
    size_t next = at;
    for (size_t k = 0; k < more; ++k, ++next) {
        // at still stands just past the lead byte here, so E2 41 gives U+FFFD and the next call
        // returns the 41 as "A".
        if (next >= size || (uint8_t(text[next]) & 0xC0) != 0x80) return REPLACEMENT;
        code = code << 6 | (uint8_t(text[next]) & 0x3Fu);
    }
    // least catches overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 gives the
    // surrogate D800 and is refused too. The continuation bytes are then read again, each giving a
    // replacement of its own.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return REPLACEMENT;
    at = next;
    return code;
}

// Each code point gives exactly one byte. Only the high half is searched, so the glyphs
// conCp437ToUtf8 makes from control bytes do not come back: U+263A turns into '?'.
std::string conUtf8ToCp437(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const uint32_t code = conNextUtf8(text.data(), text.size(), at);
        if (code < 0x80) {
            out += char(code);
            continue;
        }
        char byte = '?';
        for (size_t i = 0; i < 128; ++i) {
            if (CP437_HIGH[i] != code) continue;
            byte = char(0x80 + i);
            break;
        }
        out += byte;
    }
    return out;
}

// The empty check also upholds what conEmit requires, as a non-empty input never converts to empty
// text.
void conWrite(const char* bytes, size_t count) {
    if (!bytes || count == 0) return;
    if (pcConfig().consoleCp437) {
        conEmit(bytes, count);
        return;
    }
    console.buffer = conCp437ToUtf8(bytes, count);
    conEmit(console.buffer.data(), console.buffer.size());
}

void conWriteShown(const char* bytes, size_t count) {
    if (!bytes || count == 0) return;
    if (console.outputIsTerminal < 0) console.outputIsTerminal = ::isatty(STDOUT_FILENO) ? 1 : 0;
    // Captured or redirected output keeps its tabs and line ends; only a terminal gets them as
    // glyphs.
    if (console.capture || !console.outputIsTerminal) {
        conWrite(bytes, count);
        return;
    }
    const bool raw = pcConfig().consoleCp437;
    std::string shown;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b >= 0x20 && b != 0x7F) {
            if (raw)
                shown += char(b);
            else
                conAppendUtf8(shown, conCp437Code(b));
        } else if (raw) {
            shown += '?';
        } else {
            // The table is read directly because conCp437Code would let tab, newline and return
            // through. A newline becomes U+25D9, so text shown this way never sets atLineStart,
            // and the status line waits for a real line end.
            conAppendUtf8(shown, b == 0x7F ? CP437_HOUSE : CP437_LOW[b]);
        }
    }
    conEmit(shown.data(), shown.size());
}

void conPutsShown(const std::string& text) {
    conWriteShown(text.data(), text.size());
}

void conPuts(const char* text) {
    if (text) conWrite(text, std::char_traits<char>::length(text));
}

void conPrintf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the full length without the terminator, even when it cut the text: 511
    // characters fit in small, 512 need the second pass.
    if (size_t(length) < sizeof small) {
        conWrite(small, size_t(length));
        return;
    }
    std::string large(size_t(length) + 1, '\0');
    // The first vsnprintf used up args, so the list has to be started again before formatting a
    // second time.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    conWrite(large.data(), size_t(length));
}

// The redraw hook is called even when there was nothing to flush, so it must put up with repeated
// calls.
void conFlush() {
    if (console.capture) return;
    if (console.unflushed) {
        std::fflush(stdout);
        console.unflushed = false;
    }
    // The status line comes back below the messages once they end a line.
    if (console.atLineStart && console.statusRedraw) console.statusRedraw();
}

void conCaptureForTest(std::string* sink) {
    console.capture = sink;
}

// Null gives an empty line. Bytes from 0x80 up go out unconverted, unlike in conWrite.
void conErrorLine(const char* text) {
    std::string line = text ? text : "";
    for (char& c : line)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    // Added after the loop, which would otherwise turn it into '?'.
    line += '\n';
    if (console.errorCapture) {
        console.errorCapture->append(line);
        return;
    }
    // Pending standard output goes first, so that on a shared terminal the diagnostic appears
    // after the messages written before it.
    if (console.unflushed) {
        std::fflush(stdout);
        console.unflushed = false;
    }
    if (console.statusBeforeOutput) console.statusBeforeOutput();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void conErrorPrintf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 bytes is cut here, where conPrintf would format again into a larger buffer.
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length >= 0) conErrorLine(text);
}

bool conOutputCaptured() {
    return console.capture != nullptr;
}

// Both hooks are replaced together; passing null turns that one off.
void conSetStatusHooks(void (*beforeOutput)(), void (*redraw)()) {
    console.statusBeforeOutput = beforeOutput;
    console.statusRedraw = redraw;
}

void conCaptureErrorsForTest(std::string* sink) {
    console.errorCapture = sink;
}
