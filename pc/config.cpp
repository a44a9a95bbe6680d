// The machine settings: one parser per KLV_* variable, each with its exact grammar, and one table
// that names them and says what each expects.
#include "pc/config.h"
#include "pc/configset.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// Turns setting text into a MachineConfig and holds the one in force. Both configFromEnvironment
// and configParse go through configApply, which runs the parser of a row in the settings table
// and, if it returns false, builds a one-line message from the Rejection. A parser writes to the
// caller's config only when the whole value is accepted, so a refused value leaves it unchanged.
// Parsing does not touch the stored config: pcSetConfig replaces it as a separate step and hands
// the memory cap to the heap.
struct ConfigState {
    MachineConfig config;
};
ConfigState configState;

// Plain comparisons work for a negative char too, which std::isdigit does not accept.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number of 1 to maxDigits digits, at most maxValue.
bool parseDecimal(std::string_view text, size_t maxDigits, uint64_t maxValue, uint64_t& value) {
    // The digit limit also keeps the sum below from overflowing: callers allow at most 12 digits,
    // and 64 bits hold any number of 19. Leading zeros count, so 007 is too long where two digits
    // are allowed.
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + uint64_t(c - '0');
    }
    // The output holds the number even when it is refused as too large, so a caller may use it
    // only after true.
    return value <= maxValue;
}

// Takes bare digits in either case; a 0x prefix is refused here, and parseKey strips its own
// first. Up to 8 digits fit the result.
bool parseHex(std::string_view text, size_t maxDigits, uint32_t& value) {
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        int digit = hexValue(c);
        if (digit < 0) return false;
        value = value * 16 + uint32_t(digit);
    }
    return true;
}

// MAJOR.MINOR with MAJOR 0..255 and MINOR a decimal 0..99.
bool parseVersion(std::string_view text, uint8_t& major, uint8_t& minor) {
    // Splits at the first dot, so in 3.1.0 the minor part would be "1.0" and is refused. The minor
    // part is a whole number, not a fraction: 3.1 gives 1 and 3.10 gives 10.
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    uint64_t ma, mi;
    if (!parseDecimal(text.substr(0, dot), 3, 255, ma) || !parseDecimal(text.substr(dot + 1), 2, 99, mi))
        return false;
    major = uint8_t(ma);
    minor = uint8_t(mi);
    return true;
}

// The value as it may appear in the one-line message: control characters become '?'.
std::string printable(std::string_view value) {
    std::string text(value);
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from counting as negative
    // and so as control characters.
    for (char& c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// What a parser that turns a value down tells the message: the part it quotes (the whole value
// unless the parser narrows it) and what a value must be (the setting's words unless it words
// them itself).
struct Rejection {
    // A view into the value being parsed, valid only as long as that text is.
    std::string_view part;
    std::string expected;
};

// A setting that is one of a few words, each giving its field one value.
template <typename T, size_t N>
bool parseWord(std::string_view value, const std::pair<const char*, T> (&words)[N], T& field) {
    // The match is exact, including case, and the field keeps its old value when no word fits.
    for (const auto& [word, meaning] : words) {
        if (value == word) {
            field = meaning;
            return true;
        }
    }
    return false;
}

std::string supportedExtensions() {
    std::string list;
    for (const char* const* e = AUDIO_FILE_EXTENSIONS; *e; ++e)
        list += std::string(list.empty() ? "" : " ") + "." + *e;
    return list;
}

bool parseOutput(std::string_view value, MachineConfig& config, Rejection& rejection) {
    if (value.empty()) {
        config.output = OutputKind::Live;
        config.outputPath.clear();
    } else if (value == "null") {
        config.output = OutputKind::Null;
        config.outputPath.clear();
    } else {
        // The extension is looked for after the last slash only, so a dot in a directory does not
        // count: out.d/take has no extension and becomes WAV.
        size_t slash = value.rfind('/');
        std::string_view file = slash == std::string_view::npos ? value : value.substr(slash + 1);
        // The last dot decides, so take.1.flac is FLAC. A path ending in a slash, a name whose
        // last dot is its first character (.wav) and a name ending in a dot are refused.
        size_t dot = file.rfind('.');
        // A name without an extension is written as WAV, as a .wav one is.
        if (file.empty() || dot == 0 || (dot != std::string_view::npos && dot + 1 == file.size()))
            return false;
        std::string extension(dot == std::string_view::npos ? "wav" : file.substr(dot + 1));
        if (!configOutputExtensionSupported(extension)) {
            // Only an unknown extension gets this wording; the other refusals keep the words of
            // the table.
            rejection.expected = "null, or a file path ending in one of " + supportedExtensions();
            return false;
        }
        config.output = OutputKind::File;
        // The path is stored as given: no .wav is added to a name without an extension.
        config.outputPath = std::string(value);
    }
    return true;
}

bool parseCard(std::string_view value, MachineConfig& config, Rejection&) {
    // Works on a copy, so that a bad option late in the value does not leave the card half
    // changed.
    MachineConfig parsed = config;
    size_t comma = value.find(',');
    std::string_view kind = value.substr(0, comma);
    if (kind == "sbpro") {
        parsed.card = CardKind::SbPro;
        // Major version in the high byte, minor in the low byte, as the dsp option builds it
        // below: 3.2 is 0x0302 and 4.13 is 0x040D.
        parsed.dspVersion = 0x0302;
    } else if (kind == "sb") {
        parsed.card = CardKind::Sb;
        parsed.dspVersion = 0x0201;
    } else if (kind == "none") {
        parsed.card = CardKind::None;
    } else {
        return false;
    }
    // These defaults apply to each kind and must be set before the options are read, which then
    // override them.
    parsed.cardPort = 0x220;
    parsed.cardIrq = 7;
    parsed.cardDma = 1;
    // comma is the position of the comma before the next option. In sbpro,port=240,irq=5 it is 5
    // and next is 14, so the option is the 8 characters port=240. A trailing comma yields an empty
    // option, which is refused for want of an equals sign; of a repeated key the last one counts.
    while (comma != std::string_view::npos) {
        size_t next = value.find(',', comma + 1);
        std::string_view option =
            value.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
        comma = next;
        size_t eq = option.find('=');
        if (eq == std::string_view::npos) return false;
        std::string_view key = option.substr(0, eq), arg = option.substr(eq + 1);
        uint64_t number;
        uint32_t hex;
        uint8_t major, minor;
        // A known key with a bad argument fails its own test, matches no other key and ends in the
        // refusing branch, just as an unknown key does.
        if (key == "port" && parseHex(arg, 4, hex)) {
            parsed.cardPort = uint16_t(hex);
        } else if (key == "irq" && parseDecimal(arg, 2, 15, number)) {
            parsed.cardIrq = uint8_t(number);
        } else if (key == "dma" && parseDecimal(arg, 1, 3, number)) {
            parsed.cardDma = uint8_t(number);
        } else if (key == "dsp" && parseVersion(arg, major, minor)) {
            parsed.dspVersion = uint16_t(major << 8 | minor);
        } else {
            return false;
        }
    }
    config = parsed;
    return true;
}

// More seconds than this do not fit in the microseconds of the machine's clock.
constexpr uint64_t SECONDS_MOST = UINT64_MAX / 1000000;

// SECONDS as decimal digits with an optional fraction, exactly in microseconds (finer digits dropped).
// Any number of digits: a time beyond the clock's reach is one that never comes.
bool parseSeconds(std::string_view text, uint64_t& micros) {
    size_t dot = text.find('.');
    std::string_view digits = text.substr(0, dot);
    if (digits.empty()) return false;
    uint64_t whole = 0;
    for (char c : digits) {
        if (!isDigit(c)) return false;
        // Capping at each digit keeps the product small enough for 64 bits however long the number
        // is, and once the cap is reached further digits leave it there.
        whole = std::min(whole * 10 + uint64_t(c - '0'), SECONDS_MOST);
    }
    uint64_t fractionMicros = 0;
    if (dot != std::string_view::npos) {
        std::string_view fraction = text.substr(dot + 1);
        if (fraction.empty()) return false;
        // The first fraction digit is worth 100000 microseconds, so 2.5 gives 2000000 + 5 × 100000
        // = 2500000. After the sixth digit the scale is 0: later digits add nothing but must still
        // be digits.
        uint64_t scale = 100000;
        for (char c : fraction) {
            if (!isDigit(c)) return false;
            fractionMicros += uint64_t(c - '0') * scale;
            scale /= 10;
        }
    }
    // A capped time becomes the largest clock value. Below the cap, the seconds and at most 999999
    // microseconds still fit.
    micros = whole >= SECONDS_MOST ? UINT64_MAX : whole * 1000000 + fractionMicros;
    return true;
}

// Fills in what the key delivers; parseKeys has already set its time. Names must be in capitals
// and are tried before the single character.
bool parseKey(std::string_view text, ScriptedKey& key) {
    struct Named {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The arrow keys and DEL give two bytes, a 0 and then the scan code, the way DOS reports keys
    // that have no character.
    static const Named named[] = {{"ESC", {KEY_ESC}},  {"ENTER", {KEY_ENTER}}, {"UP", {0, 0x48}},
                                  {"DOWN", {0, 0x50}}, {"LEFT", {0, 0x4B}},    {"RIGHT", {0, 0x4D}},
                                  {"DEL", {0, 0x53}}};
    // Scroll Lock is passed on as a flag and puts no bytes in the key.
    if (text == "SCROLL") {
        key.scrollLock = true;
        return true;
    }
    for (const Named& n : named) {
        if (text == n.name) {
            key.bytes = n.bytes;
            return true;
        }
    }
    uint32_t raw;
    // Exactly two hex digits are needed: 0x1B is byte 27, while 0x9 is refused. A space can be
    // given this way, as 0x20.
    if (text.size() == 4 && text.substr(0, 2) == "0x" && parseHex(text.substr(2), 2, raw)) {
        key.bytes = {uint8_t(raw)};
        return true;
    }
    // Printable ASCII except the space. Bytes from 0x80 up fail one of the two comparisons whether
    // char is signed or not.
    if (text.size() == 1 && text[0] > ' ' && text[0] < 0x7F) {
        key.bytes = {uint8_t(text[0])};
        return true;
    }
    return false;
}

// Events are separated by blanks; an empty or blank value is accepted and gives an empty list.
bool parseKeys(std::string_view value, MachineConfig& config, Rejection& rejection) {
    std::vector<ScriptedKey> keys;
    size_t pos = 0;
    const char* blanks = " \t\n\r\f\v";
    while ((pos = value.find_first_not_of(blanks, pos)) != std::string_view::npos) {
        size_t end = value.find_first_of(blanks, pos);
        std::string_view event = value.substr(pos, end == std::string_view::npos ? end : end - pos);
        // After the last event this is npos, from which the next search finds nothing, and the
        // loop ends.
        pos = end;
        // Splitting at the first colon lets the colon itself be a key: 1.5:: presses it at 1.5
        // seconds.
        size_t colon = event.find(':');
        ScriptedKey key;
        if (colon == std::string_view::npos || !parseSeconds(event.substr(0, colon), key.atMicros) ||
            !parseKey(event.substr(colon + 1), key)) {
            // Narrows the message to the one event that failed instead of quoting the whole list.
            rejection.part = event;
            return false;
        }
        keys.push_back(std::move(key));
    }
    // Events may be written in any order. The sort is stable, so keys given for the same time keep
    // the order in which they were written.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.atMicros < b.atMicros; });
    config.keys = std::move(keys);
    return true;
}

bool parseCpu(std::string_view value, MachineConfig& config, Rejection&) {
    static const std::pair<const char*, CpuClass> words[] = {
        {"8086", CpuClass::I8086}, {"286", CpuClass::I286}, {"386", CpuClass::I386}, {"486", CpuClass::I486}};
    return parseWord(value, words, config.cpu);
}

bool parseMultitasker(std::string_view value, MachineConfig& config, Rejection&) {
    size_t colon = value.find(':');
    std::string_view kind = value.substr(0, colon);
    // These stay 0 for the kinds that take no version. For the other two the defaults set below
    // (2.60 and 3.10) hold unless a version follows the colon.
    uint8_t major = 0, minor = 0;
    MultitaskerKind mt;
    if (kind == "desqview") {
        mt = MultitaskerKind::DesqView;
        major = 2;
        minor = 60;
    } else if (kind == "windows") {
        mt = MultitaskerKind::WindowsEnhanced;
        major = 3;
        minor = 10;
    } else if (kind == "none" || kind == "windows-standard" || kind == "windows386") {
        // A colon is refused even with nothing after it, so none: is not valid.
        if (colon != std::string_view::npos) return false;
        mt = kind == "none"               ? MultitaskerKind::None
             : kind == "windows-standard" ? MultitaskerKind::WindowsStandard
                                          : MultitaskerKind::Windows386;
    } else {
        return false;
    }
    if (colon != std::string_view::npos && !parseVersion(value.substr(colon + 1), major, minor)) return false;
    config.multitasker = mt;
    config.mtMajor = major;
    config.mtMinor = minor;
    return true;
}

bool parseConsole(std::string_view value, MachineConfig& config, Rejection&) {
    static const std::pair<const char*, bool> words[] = {{"utf8", false}, {"cp437", true}};
    return parseWord(value, words, config.consoleCp437);
}

bool parseMemory(std::string_view value, MachineConfig& config, Rejection&) {
    uint64_t kib;
    // The maximum is the largest 12-digit number, so the length alone sets the limit, and
    // multiplying it by 1024 stays well inside 64 bits.
    if (!parseDecimal(value, 12, 999999999999, kib)) return false;
    config.memoryCapBytes = kib * 1024;
    return true;
}

bool parseStatus(std::string_view value, MachineConfig& config, Rejection&) {
    static const std::pair<const char*, bool> words[] = {{"on", true}, {"off", false}};
    return parseWord(value, words, config.status);
}

bool parseSecondsSetting(std::string_view value, MachineConfig& config, Rejection&) {
    uint64_t micros;
    if (!parseSeconds(value, micros)) return false;
    config.secondsMicros = micros;
    return true;
}

// Any decimal number that fits 32 bits, however many zeros lead it.
bool parseSeed(std::string_view value, MachineConfig& config, Rejection&) {
    // parseDecimal counts leading zeros against its 10 digits, so they go first. The last
    // character stays: 000 becomes 0, and an empty value is still refused.
    while (value.size() > 1 && value.front() == '0')
        value.remove_prefix(1);
    uint64_t seed;
    if (!parseDecimal(value, 10, UINT32_MAX, seed)) return false;
    config.seed = uint32_t(seed);
    return true;
}

// A path this processor cannot run is as bad a value as an unknown word: the message lists those
// it runs.
bool parseSimd(std::string_view value, MachineConfig& config, Rejection& rejection) {
    // The order here is also the order in which the message lists the paths.
    const SimdPath paths[] = {SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2,
                              SimdPath::Avx512, SimdPath::Neon, SimdPath::Simd128};
    for (SimdPath path : paths) {
        if (value == configSimdName(path) && configSimdRuns(path)) {
            config.simd = path;
            return true;
        }
    }
    std::string runs;
    for (SimdPath path : paths)
        if (configSimdRuns(path)) runs += std::string(runs.empty() ? "" : ", ") + configSimdName(path);
    rejection.expected = runs + ": the paths this processor runs";
    return false;
}

struct Setting {
    const char* name;
    const char* expected; // what a value must be, as the message says it; empty: the parser says
    // Returns false for a refused value, after changing the Rejection if the defaults from
    // configApply do not suit.
    bool (*parse)(std::string_view, MachineConfig&, Rejection&);
};
// configFromEnvironment works down the table and stops at the first bad value, so the order
// decides which of several is reported. Parsers set different fields, so it does not affect an
// accepted configuration.
const Setting settings[] = {
    {"KLV_OUTPUT", "null, or a file path whose extension names the format", parseOutput},
    {"KLV_CARD", "sbpro, sb or none, then ,port=HEX ,irq=0..15 ,dma=0..3 ,dsp=MAJOR.MINOR", parseCard},
    {"KLV_KEYS",
     "SECONDS:KEY, KEY a printable character, ESC, ENTER, SCROLL, UP, DOWN, LEFT, RIGHT, DEL or 0xNN",
     parseKeys},
    {"KLV_CPU", "8086, 286, 386 or 486", parseCpu},
    {"KLV_MULTITASKER", "none, desqview[:MAJOR.MINOR], windows[:MAJOR.MINOR], windows-standard or windows386",
     parseMultitasker},
    {"KLV_CONSOLE", "utf8 or cp437", parseConsole},
    {"KLV_MEMORY", "KiB, a decimal number", parseMemory},
    {"KLV_STATUS", "on or off", parseStatus},
    {"KLV_SECONDS", "emulated seconds, a decimal number such as 90 or 2.5", parseSecondsSetting},
    {"KLV_SIMD", "", parseSimd},
    {"KLV_SEED", "a decimal number from 0 to 4294967295", parseSeed}};

bool configApply(const Setting& setting, std::string_view value, MachineConfig& config,
                 std::string& message) {
    // Starts with the whole value and the table's words, which the parser may replace.
    Rejection rejection{value, setting.expected};
    if (setting.parse(value, config, rejection)) return true;
    // KLV_CPU set to 586 gives: KLV_CPU: "586" is not valid (8086, 286, 386 or 486).
    message = std::string(setting.name) + ": \"" + printable(rejection.part) + "\" is not valid (" +
              rejection.expected + ")";
    return false;
}

} // namespace

// What the audio-file writer makes of each: libsndfile's formats that take 8-bit output at the
// card's rates in mono and in stereo.
const char* const AUDIO_FILE_EXTENSIONS[] = {"wav",  "aif", "aiff", "au",  "avr",  "caf", "flac",
#ifdef KLV_AUDIO_MP3
                                             "m1a",  "mp3",
#endif
                                             "mat",  "mpc", "oga",  "ogg", "paf",  "pvf", "raw",
                                             "rf64", "sf",  "voc",  "w64", nullptr};

// Takes the extension without its dot. Only A to Z are lowered, independent of the locale, to
// match the lower-case list.
bool configOutputExtensionSupported(const std::string& extension) {
    std::string lower = extension;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const char* const* e = AUDIO_FILE_EXTENSIONS; *e; ++e)
        if (lower == *e) return true;
    return false;
}

bool configParse(const char* name, const char* value, MachineConfig& config, std::string& message) {
    // A null value is parsed as an empty one, which for KLV_OUTPUT means live output.
    for (const Setting& s : settings)
        if (std::strcmp(s.name, name) == 0) return configApply(s, value ? value : "", config, message);
    message = std::string(name) + ": not a machine setting";
    return false;
}

MachineConfig configFromEnvironment() {
    MachineConfig config;
    for (const Setting& s : settings) {
        const char* value = std::getenv(s.name);
        // An unset variable keeps the default, while one set to nothing still goes to its parser.
        if (!value) continue;
        std::string message;
        if (!configApply(s, value, config, message)) {
            std::fprintf(stderr, "%s: %s\n", pcProgramName(), message.c_str());
            std::fflush(stderr);
            // _Exit runs no exit functions and need not flush streams, hence the flush before it.
            // pcBoot calls this before it installs the exit sequence or starts the terminal, so
            // neither needs undoing here.
            std::_Exit(2);
        }
    }
    return config;
}

// The reference is to the stored config itself, so a later pcSetConfig changes what its holder
// sees.
const MachineConfig& pcConfig() {
    return configState.config;
}

void pcSetConfig(const MachineConfig& config) {
    configState.config = config;
    // The cap has to be passed on with each change, since storing the config alone would not tell
    // the heap.
    pcHeapSetCap(config.memoryCapBytes);
}
