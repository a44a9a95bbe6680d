// Files of the formats the module library plays: their whole bytes, read for the library, and the
// signatures of the three the user is told about when the library is missing.
#include <cstring>

#include "module/module.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"

int16_t modReadWholeFile(const char* path, uint32_t maxBytes, uint8_t*& bytes, uint32_t& size) {
    bytes = nullptr;
    size = 0;
    int file = dosOpen(path);
    if (file < 0) return MOD_ERR_FILE;
    int32_t end = dosSeek(file, 0, DosSeek::End);
    int16_t error = 0;
    if (end == 0) {
        error = MOD_ERR_INVALID;
    } else if (end < 0 || dosSeek(file, 0, DosSeek::Set) != 0) {
        error = MOD_ERR_FILE;
    } else if (uint32_t(end) > maxBytes) {
        error = MOD_ERR_NO_MEMORY;
    } else {
        bytes = static_cast<uint8_t*>(pcAlloc(uint32_t(end)));
        if (!bytes)
            error = MOD_ERR_NO_MEMORY;
        else if (dosRead(file, bytes, uint32_t(end)) != end)
            error = MOD_ERR_FILE;
    }
    dosClose(file);
    if (error != 0) {
        pcFree(bytes);
        bytes = nullptr;
    } else {
        size = uint32_t(end);
    }
    return error;
}

const char* modLaterSignatureName(const uint8_t* bytes, uint32_t size) {
    auto at = [&](uint32_t offset, const char* text) {
        uint32_t n = uint32_t(std::strlen(text));
        return size >= offset + n && std::memcmp(bytes + offset, text, n) == 0;
    };
    if (at(44, "SCRM")) return "S3M";
    if (at(0, "Extended Module: ")) return "XM";
    if (at(0, "IMPM")) return "IT";
    return nullptr;
}

bool modHasLaterSignature(const uint8_t* bytes, uint32_t size) {
    return modLaterSignatureName(bytes, size) != nullptr;
}
