// moddump [--converter] FILE: loads FILE as the player (or, with --converter, as the converter)
// does and prints the module as JSON on standard output; exit status 1 when the load fails.
// The player's form takes MODs of 1 to 16 channels and 15-instrument MODs, STM and ZTR files;
// the converter's form 4-channel MODs and STM files only.
#include <cstdio>
#include <cstring>
#include <string>

#include "module/loaders.h"
#include "pc/dos/dos.h"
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

static int dumpPlayerForm(const char* path) {
    Module* m = modLoad(path, MOD_LOAD_OPTIMIZE);
    if (!m) return dumpPrint(dumpError(modLastError), 1);
    int status = dumpPrint(dumpModule(*m, false), 0);
    modFree(m);
    return status;
}

int main(int argc, char** argv) {
    pcBootBase();
    bool converter = argc >= 2 && std::strcmp(argv[1], "--converter") == 0;
    if (converter ? argc != 3 : argc != 2) {
        std::fprintf(stderr, "usage: moddump [--converter] FILE\n"
                             "FILE: a MOD (1 to 16 channels, or 15 instruments), STM or ZTR module;\n"
                             "--converter: loaded as modconv does (4-channel MODs and STM files only)\n");
        return 2;
    }
    return converter ? dumpConverterForm(argv[2]) : dumpPlayerForm(argv[1]);
}
