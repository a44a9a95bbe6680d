// moddump [--converter] FILE: loads FILE as the player (or, with --converter, as the converter)
// does and prints the module as JSON on standard output; exit status 1 when the load fails.
// The player's form takes MODs of 1 to 16 channels and 15-instrument MODs, STM and ZTR files,
// and what the module library plays; the converter's form 4-channel MODs and STM files only.
#include <cstdio>
#include <cstring>
#include <string>

#include "module/loaders.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"
#include "tools/moddump/dump.h"

static int dumpPrint(const std::string& text, int status) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return status;
}

static int dumpConverterForm(const char* path) {
    int file = dosOpen(path);
    if (file < 0) return dumpPrint(dumpError(MOD_ERR_FILE), 1);
    Module m{};
    int16_t result = modLoadConverterForm(file, &m);
    dosClose(file);
    int status = result == 0 ? dumpPrint(dumpModule(m, true), 0) : dumpPrint(dumpError(result), 1);
    modFreeContents(&m);
    return status;
}

// A file none of the own loaders recognise, as the library reads it.
static int dumpForeignForm(const char* path) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (int16_t error = modReadWholeFile(path, DECODER_MAX_FILE_BYTES, bytes, size); error != 0)
        return dumpPrint(dumpError(error), 1);
    DecoderResult result = decoderOpen(bytes, size, 0);
    if (result == DecoderResult::Missing && modHasLaterSignature(bytes, size))
        std::fprintf(
            stderr, "moddump: %s: S3M, XM and IT files need libopenmpt (Debian package libopenmpt0)\n", path);
    pcFree(bytes);
    if (result != DecoderResult::Ok) return dumpPrint(dumpError(MOD_ERR_INVALID), 1);
    int status = dumpPrint(dumpForeign(decoderInfo()), 0);
    decoderClose();
    return status;
}

static int dumpPlayerForm(const char* path) {
    Module* m = modLoad(path, MOD_LOAD_OPTIMIZE);
    if (!m) {
        if (modLastError == MOD_ERR_INVALID && modLastType == MODULE_NONE) return dumpForeignForm(path);
        return dumpPrint(dumpError(modLastError), 1);
    }
    int status = dumpPrint(dumpModule(*m, false), 0);
    modFree(m);
    return status;
}

static void dumpUsage(FILE* to) {
    std::fprintf(to, "usage: moddump [--converter] FILE\n"
                     "FILE: a MOD (1 to 16 channels, or 15 instruments), STM or ZTR module, or a file the\n"
                     "module library plays (S3M, XM, IT and others);\n"
                     "--converter: loaded as modconv does (4-channel MODs and STM files only)\n");
}

int main(int argc, char** argv) {
    pcBootBase();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Module dump version 1.00\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        dumpUsage(stdout);
        return 0;
    }
    bool converter = argc >= 2 && std::strcmp(argv[1], "--converter") == 0;
    if (converter ? argc != 3 : argc != 2) {
        dumpUsage(stderr);
        return 2;
    }
    return converter ? dumpConverterForm(argv[2]) : dumpPlayerForm(argv[1]);
}
