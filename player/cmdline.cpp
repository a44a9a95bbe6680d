// The player's command line: options into PlayerSettings, names and patterns into the module list.
#include <cstring>
#include <optional>
#include <string>

#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "player/state.h"

namespace {

constexpr uint16_t VALID_PORTS[] = {0, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr uint16_t VALID_IRQS[] = {0, 2, 3, 5, 7};
// Ctrl-Z ends a file read in text mode, as DOS editors leave it there.
constexpr uint8_t TEXT_END = 0x1A;

// Reads a number as the C library's %x or %u would into a 16-bit integer: leading blanks, an
// optional sign, for hexadecimal an optional 0x; digits wrap at 16 bits. False when no digit.
bool plyScanNumber(const char* text, unsigned base, uint16_t& value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        auto isHex = [](char c) { return std::strchr("0123456789abcdefABCDEF", c) && c; };
        if (isHex(text[2])) text += 2;
    }
    uint16_t result = 0;
    bool any = false;
    for (;; ++text) {
        unsigned digit;
        char c = *text;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        result = uint16_t(result * base + digit);
        any = true;
    }
    if (!any) return false;
    value = negative ? uint16_t(0 - result) : result;
    return true;
}

void plySetRate(const char* text) {
    PlayerState& player = plyState();
    uint16_t n;
    if (!plyScanNumber(text, 10, n)) return;
    int16_t asSigned = int16_t(n);
    if (asSigned >= 4000 && asSigned <= 22050)
        player.settings.rate = n;
    else if (asSigned >= 4 && asSigned <= 22)
        player.settings.rate = uint16_t(n * 1000);
}

void plyOption(const char* argument) {
    PlayerState& player = plyState();
    if (std::strcmp(argument, "--help") == 0) {
        player.settings.showHelp = true;
        return;
    }
    char letter = argument[1];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    const char* value = argument + 2;
    PlayerSettings& settings = player.settings;
    switch (letter) {
    case '?':
    case 'H': settings.showHelp = true; break;
    case 'L': settings.looping = false; break;
    case 'O': settings.scramble = true; break;
    case 'P': plyScanNumber(value, 16, settings.port); break;
    case 'I': plyScanNumber(value, 16, settings.irq); break;
    case 'S': plySetRate(value); break;
    default: conErrorPrintf("klvtsk: %s: unknown option", argument); break;
    }
}

// A NUL byte is no blank: it stays in the word, which then ends there as a C string.
bool plyIsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Every blank-separated word of the file is a module name or pattern, whatever it starts with.
void plyReadListFile(const char* path) {
    int handle = dosOpen(path);
    if (handle < 0) {
        conErrorPrintf("klvtsk: %s: cannot read the list file", path);
        return;
    }
    std::string word;
    bool tooLong = false;
    auto finishWord = [&] {
        // A word too long for any name is told as one on the command line is.
        if (tooLong)
            conErrorLine("klvtsk: a module name is too long");
        else if (!word.empty())
            plyAddModule(word.c_str());
        word.clear();
        tooLong = false;
    };
    uint8_t chunk[4096];
    int32_t got;
    bool ended = false;
    while (!ended && (got = dosRead(handle, chunk, sizeof chunk)) != 0) {
        if (got < 0) {
            conErrorPrintf("klvtsk: %s: cannot read the list file", path);
            break;
        }
        for (int32_t i = 0; i < got && !ended; ++i) {
            if (chunk[i] == TEXT_END) {
                ended = true;
            } else if (plyIsBlank(chunk[i])) {
                finishWord();
            } else if (word.size() + 1 < PLY_PATH_BYTES) {
                word.push_back(char(chunk[i]));
            } else {
                tooLong = true;
            }
        }
    }
    finishWord();
    dosClose(handle);
}

void plyScramble() {
    PlayerState& player = plyState();
    ModuleList& list = player.modules;
    for (int16_t i = 0; i < list.count; ++i) {
        uint32_t r1 = plyRandom();
        uint32_t r2 = plyRandom();
        uint32_t a = uint32_t(list.count) * r1 / 32768;
        uint32_t b = uint32_t(list.count) * r2 / 32768;
        if (a != b) {
            std::swap(list.paths[a], list.paths[b]);
            std::swap(list.hostPaths[a], list.hostPaths[b]);
        }
    }
}

// Host paths start with '/', the DOS option character; no option value holds a '/', so an
// argument with a second '/' is an absolute path.
bool plyIsOption(const char* argument) {
    if (argument[0] == '-') return true;
    return argument[0] == '/' && !std::strchr(argument + 1, '/');
}

template <size_t N>
bool plyOneOf(uint16_t value, const uint16_t (&table)[N]) {
    for (uint16_t v : table)
        if (v == value) return true;
    return false;
}

// The banner's first line, also all that --version prints.
void plyPrintVersion() {
    conPuts("KLV for Multitaskers version 1.00\n");
}

} // namespace

void plyParseCommandLine(int argc, const char* const* argv) {
    PlayerState& player = plyState();
    // KLV_SEED fixes the scrambled order; otherwise each run takes its own.
    const std::optional<uint32_t>& seed = pcConfig().seed;
    plySeedRandom(seed ? *seed : plyHostSeed());
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            plyPrintVersion();
            pcExit(0);
        }
    }
    plyPrintVersion();
    conPuts("A free module player for today's machines, by the KLV for Multitaskers team.\n");
    conPuts("\n");
    if (argc < 2) {
        conPuts("Syntax :    KLVTSK modulename [modulename] [@listfile] [options]\n");
        conPuts("\n");
        conPuts("Use /h for more information\n");
        pcExit(0);
    }

    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (plyIsOption(argument)) {
            if (argument[1] != '\0')
                plyOption(argument);
            else
                conErrorPrintf("klvtsk: %s: unknown option", argument);
        } else if (argument[0] == '@') {
            plyReadListFile(argument + 1);
        } else {
            plyAddModule(argument);
        }
    }

    const PlayerSettings& settings = player.settings;
    if (settings.scramble && player.modules.count >= 2) plyScramble();
    if (settings.showHelp) {
        plyShowHelp();
        pcExit(0);
    }
    if (!plyOneOf(settings.port, VALID_PORTS)) plyFatal("Invalid port number. Use values 210-260");
    if (!plyOneOf(settings.irq, VALID_IRQS))
        plyFatal("Invalid interrupt number. Valid numbers are 2,3,5 and 7");
    if (player.modules.count == 0) {
        // A newcomer's '*' finds no song.mod: the DOS pattern for every name is '*.*'.
        if (const std::string& p = player.patternWithoutExtension; !p.empty())
            conErrorPrintf("klvtsk: '%s' matches names without an extension; use '%s.*'", p.c_str(),
                           p.c_str());
        conPuts("Syntax :    KLV [options] modulename [modulename] [@listfile] [options]\n");
        pcExit(0);
    }
}
