// modLoad: open, detect, hand the file to its format's loader, and clean up after a failure.
#include "module/alloc.h"
#include "module/loaders.h"
#include "pc/dos/dos.h"

// Every modLoad call overwrites this, with 0 on success, so a failure's code has to be read before
// the next load.
int16_t modLastError = 0;
uint16_t modLoadFlags = 0;
// Still tells the detected format after a loader has failed and its module is freed; stays
// MODULE_NONE when the file cannot be opened.
uint8_t modLastType = MODULE_NONE;

Module* modLoad(const char* path, uint16_t flags) {
    modLoadFlags = flags;
    modLastType = MODULE_NONE;
    Module* m = modAllocArray<Module>(1);
    if (!m) {
        modLastError = MOD_ERR_NO_MEMORY;
        return nullptr;
    }
    int file = dosOpen(path);
    if (file < 0) {
        // Detection has not run yet, so the record owns no blocks and is freed alone.
        pcFree(m);
        modLastError = MOD_ERR_FILE;
        return nullptr;
    }
    int16_t result;
    m->type = modDetect(file, m);
    modLastType = m->type;
    switch (m->type) {
    case MODULE_STM: result = modLoadStm(file, m); break;
    case MODULE_MOD: result = modLoadMod(file, m); break;
    case MODULE_ZTR: result = modLoadZtr(file, m); break;
    default: result = MOD_ERR_INVALID; break;
    }
    modLastError = result;
    if (result == 0) {
        int32_t end = dosSeek(file, 0, DosSeek::End);
        // A failed seek does not fail the load; the size is then 0.
        m->fileSize = end < 0 ? 0 : uint32_t(end);
    } else {
        // Frees what the loader had allocated before failing; for MODULE_NONE, only the record.
        modFree(m);
        m = nullptr;
    }
    dosClose(file);
    return m;
}
