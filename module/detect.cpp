// Format detection by signatures at fixed offsets, never by the file name.
#include <cstring>

#include "module/loaders.h"
#include "module/reader.h"

static const uint8_t MOD_ORDER_4[16] = {0, 1, 3, 2};
static const uint8_t MOD_ORDER_8[16] = {0, 1, 3, 2, 4, 5, 7, 6};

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

static uint8_t modRecognised(int file, Module* m, uint8_t type, uint32_t titleOffset, bool eight) {
    modTakeTitle(file, titleOffset, m);
    m->channelCount = eight ? 8 : 4;
    std::memcpy(m->channelOrder, eight ? MOD_ORDER_8 : MOD_ORDER_4, 16);
    m->type = type;
    return type;
}

static bool modIsStm(int file) {
    uint8_t sig[2];
    return modSignatureAt(file, 28, sig, 2) && sig[0] == 0x1A && sig[1] == 0x02;
}

// 4 for "M.K." and "FLT4", 8 for "FLT8" (when allowed), else 0.
static uint8_t modMkChannels(int file, bool allowEight) {
    uint8_t sig[4];
    if (!modSignatureAt(file, 1080, sig, 4)) return 0;
    if (!std::memcmp(sig, "M.K.", 4) || !std::memcmp(sig, "FLT4", 4)) return 4;
    if (allowEight && !std::memcmp(sig, "FLT8", 4)) return 8;
    return 0;
}

uint8_t modDetect(int file, Module* m) {
    m->type = MODULE_NONE;
    uint8_t sig[4];
    if (modSignatureAt(file, 0, sig, 4) && !std::memcmp(sig, "ZTR", 3) && (sig[3] == 8 || sig[3] == 1))
        return modRecognised(file, m, MODULE_ZTR, MOD_HERE, false);
    if (modIsStm(file)) return modRecognised(file, m, MODULE_STM, 0, false);
    if (uint8_t channels = modMkChannels(file, true))
        return modRecognised(file, m, MODULE_MOD, 0, channels == 8);
    return MODULE_NONE;
}

uint8_t modDetectConverter(int file, Module* m) {
    m->type = MODULE_NONE;
    if (modIsStm(file)) return modRecognised(file, m, MODULE_STM, 0, false);
    if (modMkChannels(file, false)) return modRecognised(file, m, MODULE_MOD, 0, false);
    return MODULE_NONE;
}

int16_t modLoadConverterForm(int file, Module* m) {
    switch (modDetectConverter(file, m)) {
    case MODULE_STM: return modLoadStmConverter(file, m);
    case MODULE_MOD: return modLoadModConverter(file, m);
    default: return MOD_ERR_INVALID;
    }
}
