// The converter's main program: one source module in, its ZTR file out.
#include "converter/converter.h"
#include "module/loaders.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"

#include <new>

static int cvtFail(Module* module, int file, const char* message) {
    if (message) conPuts(message);
    if (file >= 0) dosClose(file);
    modFree(module);
    return 1;
}

static Module* cvtNewModule() {
    void* block = pcAlloc(sizeof(Module));
    return block ? new (block) Module{} : nullptr;
}

int cvtRun(int argc, char** argv) {
    conPuts("Module converter version 1.02\n");
    conPuts("Written by the KLV developers; free to copy and share.\n\n");
    if (argc < 2) {
        conPrintf("%s <modulename>\n", argc > 0 ? argv[0] : "modconv");
        return 1;
    }
    const char* source = argv[1];

    int file = dosOpen(source);
    if (file < 0) {
        conPrintf("Couldn't open file %s\n", source);
        return 1;
    }
    Module* module = cvtNewModule();
    if (!module) return cvtFail(nullptr, file, "Out of memory\n");

    module->type = modDetectConverter(file, module);
    if (module->type != MODULE_MOD && module->type != MODULE_STM)
        return cvtFail(module, file, "Invalid module type\nUse only STM or MOD formats\n");

    conPrintf("Loading %s . . .", source);
    int16_t result =
        module->type == MODULE_STM ? modLoadStmConverter(file, module) : modLoadModConverter(file, module);
    conPuts("\n");
    if (result != 0) return cvtFail(module, file, "Error in module file or out of memory\n");
    dosClose(file);

    conPuts("Converting to ZTR . . .");
    if (cvtWriteZtr(module, source) != 0) return cvtFail(module, -1, "\nUnable to create ZTR file\n");
    modFree(module);
    conPuts("\nFile conversion successful\n");
    return 0;
}
