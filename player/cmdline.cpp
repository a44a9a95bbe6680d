// The player's command line: options into PlayerSettings, names and patterns into the module list.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"
#include "player/state.h"

namespace {

constexpr uint16_t VALID_PORTS[] = {0, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr uint16_t VALID_IRQS[] = {0, 2, 3, 5, 7};
// Ctrl-Z ends a file read in text mode, as DOS editors leave it there.
constexpr uint8_t TEXT_END = 0x1A;

// A value no card has: a port or IRQ whose whole number does not fit in 16 bits, or is below 0,
// becomes this, which the checks refuse, rather than its low 16 bits, which they might take.
constexpr uint16_t PLY_NO_SUCH_VALUE = 0xFFFF;
// Far beyond every range a value is compared with, and far from overflowing as digits add up.
constexpr int64_t PLY_NUMBER_CAP = int64_t(1) << 40;

// Reads a number as the C library's %x or %u would: leading blanks, an optional sign, for
// hexadecimal an optional 0x. The whole number counts, however many digits it has (beyond the
// cap it stays at the cap). False when no digit.
bool plyScanNumber(const char* text, unsigned base, int64_t& value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        auto isHex = [](char c) { return std::strchr("0123456789abcdefABCDEF", c) && c; };
        if (isHex(text[2])) text += 2;
    }
    int64_t result = 0;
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
        result = std::min(result * int64_t(base) + int64_t(digit), PLY_NUMBER_CAP);
        any = true;
    }
    if (!any) return false;
    value = negative ? -result : result;
    return true;
}

// A port or an IRQ: a value that parses replaces the setting, as its whole number.
void plySetCardValue(const char* text, uint16_t& setting) {
    int64_t n;
    if (!plyScanNumber(text, 16, n)) return;
    setting = n >= 0 && n <= 0xFFFF ? uint16_t(n) : PLY_NO_SUCH_VALUE;
}

void plySetRate(const char* text) {
    PlayerState& player = plyState();
    int64_t n;
    if (!plyScanNumber(text, 10, n)) return;
    if (n >= 4000 && n <= 22050)
        player.settings.rate = uint16_t(n);
    else if (n >= 4 && n <= 22)
        player.settings.rate = uint16_t(n * 1000);
}

void plyOption(const char* argument) {
    PlayerState& player = plyState();
    if (std::strcmp(argument, "--help") == 0) {
        player.settings.showHelp = true;
        return;
    }
    // Read before the banner.
    for (const char* name : {"--start=", "--subsong=", "--engine=", "--mute=", "--solo="})
        if (std::strncmp(argument, name, std::strlen(name)) == 0) return;
    if (std::strcmp(argument, "--stems") == 0) {
        player.settings.stems = true;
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
    case 'P': plySetCardValue(value, settings.port); break;
    case 'I': plySetCardValue(value, settings.irq); break;
    case 'S': plySetRate(value); break;
    default: conErrorPrintf("klvtsk: %s: unknown option", argument); break;
    }
}

// A NUL byte, which no name holds, parts words as a blank does.
bool plyIsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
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

// Digits into a number, at most the cap: false when there are none or anything else is there.
bool plyDigits(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = std::min(value * 10 + (c - '0'), PLY_NUMBER_CAP);
    }
    return true;
}

// A time from a song's start: seconds, or minutes and seconds (M:SS, the seconds below 60), with
// decimals; in microseconds (decimals past the sixth do not count).
bool plyParseTime(const std::string& text, int64_t& micros) {
    std::string minutes, seconds = text, fraction;
    if (size_t colon = text.find(':'); colon != std::string::npos) {
        minutes = text.substr(0, colon);
        seconds = text.substr(colon + 1);
    }
    if (size_t dot = seconds.find('.'); dot != std::string::npos) {
        fraction = seconds.substr(dot + 1);
        seconds = seconds.substr(0, dot);
        if (fraction.empty()) return false;
    }
    int64_t m = 0, s = 0, f = 0;
    if (!plyDigits(seconds, s) || (!fraction.empty() && !plyDigits(fraction, f))) return false;
    if (text.find(':') != std::string::npos && (!plyDigits(minutes, m) || seconds.size() > 2 || s >= 60))
        return false;
    int64_t fractionMicros = 0;
    for (size_t i = 0; i < 6; ++i)
        fractionMicros = fractionMicros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    micros = std::min((m * 60 + s) * 1000000 + fractionMicros, PLY_NUMBER_CAP * 1000000);
    return true;
}

// A list of voices: numbers from 1, commas between, ranges as N-M (--mute=2,4-6). False when
// anything is out of place, empty or beyond the voices there can be.
bool plyParseVoices(const std::string& text, VoiceSet& voices) {
    VoiceSet parsed;
    size_t at = 0;
    for (;;) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        int64_t first = 0, last = 0;
        if (!plyDigits(item.substr(0, dash), first)) return false;
        last = first;
        if (dash != std::string::npos && !plyDigits(item.substr(dash + 1), last)) return false;
        if (first < 1 || last < first || last > PLY_MAX_VOICES) return false;
        for (int64_t v = first; v <= last; ++v)
            parsed.set(size_t(v - 1));
        if (comma == text.size()) break;
        at = comma + 1;
    }
    voices = parsed;
    return true;
}

// The long options (where songs start, which subsong, which engine, which voices are left out), read
// before anything is printed: a malformed value ends the player as a machine setting that does not
// parse does.
void plyReadLongOptions(int argc, const char* const* argv, PlayerSettings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto is = [&](const char* name) { return argument.rfind(name, 0) == 0; };
        if (is("--start=")) {
            const std::string value = argument.substr(8);
            if (!plyParseTime(value, settings.startMicros)) {
                conErrorPrintf("klvtsk: --start=%s is not valid (a time from the song's start: seconds, or "
                               "M:SS, decimals allowed, such as 90, 2.5 or 1:30)",
                               value.c_str());
                pcExit(PC_EXIT_BAD_SETTING);
            }
        } else if (is("--subsong=")) {
            const std::string value = argument.substr(10);
            int64_t n = 0;
            if (!plyDigits(value, n) || n < 1 || n > INT32_MAX) {
                conErrorPrintf("klvtsk: --subsong=%s is not valid (a subsong's number, from 1)",
                               value.c_str());
                pcExit(PC_EXIT_BAD_SETTING);
            }
            settings.subsong = int32_t(n);
        } else if (is("--engine=")) {
            const std::string value = argument.substr(9);
            if (value != "own" && value != "library") {
                conErrorPrintf("klvtsk: --engine=%s is not valid (own, the player's engine, or library)",
                               value.c_str());
                pcExit(PC_EXIT_BAD_SETTING);
            }
            settings.libraryEngine = value == "library";
        } else if (is("--mute=") || is("--solo=")) {
            const bool solo = is("--solo=");
            const std::string value = argument.substr(7);
            if (!plyParseVoices(value, solo ? settings.soloVoices : settings.muteVoices)) {
                conErrorPrintf(
                    "klvtsk: %s=%s is not valid (voice numbers from 1 to %u, with commas and ranges, "
                    "such as 2,4-6)",
                    solo ? "--solo" : "--mute", value.c_str(), unsigned(PLY_MAX_VOICES));
                pcExit(PC_EXIT_BAD_SETTING);
            }
            if (solo) settings.solo = true;
        }
    }
}

// The library's engine asked for where there is no library: nothing could play as asked.
void plyLongOptions(int argc, const char* const* argv) {
    PlayerSettings& settings = plyState().settings;
    plyReadLongOptions(argc, argv, settings);
    std::string why;
    if (settings.libraryEngine && !decoderAvailable(why)) {
        conErrorPrintf("klvtsk: --engine=library needs libopenmpt (Debian package libopenmpt0): %s",
                       why.c_str());
        pcExit(PC_EXIT_BAD_SETTING);
    }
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
    plyLongOptions(argc, argv);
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
