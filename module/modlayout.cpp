// A MOD file's layout: its signature, its channel count, whether it is a 15-instrument file.
#include "module/modlayout.h"

#include <cstring>

#include "module/reader.h"
#include "pc/dos/dos.h"

namespace {

struct ModSignature {
    char text[5];
    uint8_t channels;
    bool bothForms; // the converter takes it too
};

// "FLT8" keeps its two-block patterns; every other signature has row-interleaved ones.
const ModSignature MOD_SIGNATURES[] = {
    {"M.K.", 4, true},  {"M!K!", 4, true},  {"FLT4", 4, true},  {"4CHN", 4, true},
    {"FLT8", 8, false}, {"CD81", 8, false}, {"OKTA", 8, false}, {"OCTA", 8, false},
    {"TDZ1", 1, false}, {"TDZ2", 2, false}, {"TDZ3", 3, false},
};

bool modIsDigit(uint8_t c, char low, char high) {
    return c >= uint8_t(low) && c <= uint8_t(high);
}

// Channels named by a signature (0 = none); `bothForms` tells whether the converter takes it.
uint8_t modSignatureChannels(const uint8_t* sig, bool& bothForms) {
    bothForms = false;
    for (const ModSignature& s : MOD_SIGNATURES)
        if (!std::memcmp(sig, s.text, 4)) {
            bothForms = s.bothForms;
            return s.channels;
        }
    if (modIsDigit(sig[0], '1', '9') && !std::memcmp(sig + 1, "CHN", 3)) {
        bothForms = sig[0] == '4';
        return uint8_t(sig[0] - '0');
    }
    if (sig[0] == '1' && modIsDigit(sig[1], '0', '6') && sig[2] == 'C' && sig[3] == 'H')
        return uint8_t(10 + sig[1] - '0');
    return 0;
}

bool modIsTextByte(uint8_t c) {
    return c == 0 || (c >= 32 && c <= 126);
}

// A file without a signature is taken as a 15-instrument MOD only when its header looks like
// one throughout, so that text and other formats stay invalid.
bool modLooksFifteen(int file) {
    constexpr uint32_t HEADER = 600;
    uint8_t h[HEADER];
    int32_t size = dosSeek(file, 0, DosSeek::End);
    if (size < 1624 || !modReadAt(file, 0, h, HEADER)) return false;
    if (h[470] < 1 || h[470] > 128) return false;
    uint8_t highest = 0;
    for (uint32_t i = 472; i < 600; ++i) {
        if (h[i] >= 64) return false;
        if (h[i] > highest) highest = h[i];
    }
    for (uint32_t i = 0; i < 20; ++i)
        if (!modIsTextByte(h[i])) return false;
    for (uint32_t s = 0; s < 15; ++s) {
        const uint8_t* sh = h + 20 + 30 * s;
        for (uint32_t i = 0; i < 22; ++i)
            if (!modIsTextByte(sh[i])) return false;
        if (sh[24] != 0 || sh[25] > 64 || ((sh[22] << 8) | sh[23]) > 0x8000) return false;
    }
    return uint32_t(size) >= HEADER + 1024u * (highest + 1u);
}

} // namespace

uint8_t modVoiceCount(uint8_t fileChannels) {
    return uint8_t((fileChannels + 1) & ~1);
}

ModLayout modFindLayout(int file, bool converter) {
    ModLayout layout;
    uint8_t sig[4];
    if (modReadAt(file, 1080, sig, 4)) {
        bool bothForms = false;
        if (uint8_t channels = modSignatureChannels(sig, bothForms)) {
            // A signature the converter does not take still decides: the file is no 15-instrument one.
            if (converter && !bothForms) return layout;
            layout.fileChannels = channels;
            layout.twoBlocks = !std::memcmp(sig, "FLT8", 4);
            return layout;
        }
    }
    if (modLooksFifteen(file)) {
        layout.fileChannels = 4;
        layout.fifteen = true;
        layout.patternOffset = 600;
        layout.instrumentHeaders = 15;
    }
    return layout;
}
