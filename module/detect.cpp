// Format detection by signatures at fixed offsets, never by the file name.
#include <cstring>

#include "module/loaders.h"
#include "module/modlayout.h"
#include "module/reader.h"

// In stereo every group of four voices plays left, right, right, left.
static const uint8_t MOD_VOICE_ORDER[16] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12, 13, 15, 14};

static bool modSignatureAt(int file, uint32_t offset, uint8_t* bytes, uint32_t count) {
    return modReadAt(file, offset, bytes, count);
}

// The 20 title bytes at `offset` (unread bytes of a file that ends first stay 0), then a NUL.
static void modTakeTitle(int file, uint32_t offset, Module* m) {
    std::memset(m->name, 0, sizeof m->name);
    uint8_t title[20] = {};
    if (offset != MOD_HERE) modSeekTo(file, offset);
    modReadSome(file, title, 20);
    std::memcpy(m->name, title, 20);
}

static uint8_t modRecognised(int file, Module* m, uint8_t type, uint32_t titleOffset, uint8_t voices) {
    modTakeTitle(file, titleOffset, m);
    m->channelCount = voices;
    std::memset(m->channelOrder, 0, sizeof m->channelOrder);
    std::memcpy(m->channelOrder, MOD_VOICE_ORDER, voices);
    m->type = type;
    return type;
}

static bool modIsStm(int file) {
    uint8_t sig[2];
    return modSignatureAt(file, 28, sig, 2) && sig[0] == 0x1A && sig[1] == 0x02;
}

// The voices of a MOD file of the form asked for, else 0.
static uint8_t modMkVoices(int file, bool converter) {
    return modVoiceCount(modFindLayout(file, converter).fileChannels);
}

uint8_t modVoiceSlot(const Module* m, uint8_t voice) {
    voice = uint8_t(voice & 15);
    return m->type == MODULE_MOD ? uint8_t(m->channelOrder[voice] & 15) : voice;
}

uint8_t modDetect(int file, Module* m) {
    m->type = MODULE_NONE;
    uint8_t sig[4];
    if (modSignatureAt(file, 0, sig, 4) && !std::memcmp(sig, "ZTR", 3) && (sig[3] == 8 || sig[3] == 1))
        return modRecognised(file, m, MODULE_ZTR, MOD_HERE, 4);
    if (modIsStm(file)) return modRecognised(file, m, MODULE_STM, 0, 4);
    if (uint8_t voices = modMkVoices(file, false)) return modRecognised(file, m, MODULE_MOD, 0, voices);
    return MODULE_NONE;
}

uint8_t modDetectConverter(int file, Module* m) {
    m->type = MODULE_NONE;
    if (modIsStm(file)) return modRecognised(file, m, MODULE_STM, 0, 4);
    if (uint8_t voices = modMkVoices(file, true)) return modRecognised(file, m, MODULE_MOD, 0, voices);
    return MODULE_NONE;
}

int16_t modLoadConverterForm(int file, Module* m) {
    switch (modDetectConverter(file, m)) {
    case MODULE_STM: return modLoadStmConverter(file, m);
    case MODULE_MOD: return modLoadModConverter(file, m);
    default: return MOD_ERR_INVALID;
    }
}
