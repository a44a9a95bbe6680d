// The converter's main program: one source module in, its ZTR file out.
#include "converter/converter.h"
#include "module/loaders.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"

#include <cstring>
#include <new>
#include <string>

// Takes the path in argv[1] through opening, detection, loading and writing, and turns the outcome
// into an exit status of 0 or 1. cvtRun carries the open handle and the Module from step to step;
// once the source is open, failures leave through cvtFail, which prints the message, closes the
// handle, frees the module and returns 1. The handle is closed as soon as loading is done, so the
// writer gets only the module in memory and the source's path.
static int cvtFail(Module* module, int file, const char* message) {
    if (message) conPuts(message);
    if (file >= 0) dosClose(file);
    modFree(module);
    return 1;
}

static Module* cvtNewModule() {
    // pcAlloc supplies the raw block, and placement new then runs Module's own initialisers, so
    // that detection and modFree find the fields set.
    void* block = pcAlloc(sizeof(Module));
    return block ? new (block) Module{} : nullptr;
}

static void cvtShowHelp(const char* program) {
    conPrintf("%s <modulename>\n\n", program);
    conPuts("Converts a MOD or STM module into a ZTR file beside it.\n");
    conPuts("A bare name is tried as it is, then with .MOD, .STM and .NST.\n\n");
    conPuts("  --help       this text\n");
    conPuts("  --version    the version line only\n");
}

// A bare name that names no file is tried with the source extensions, as the player tries them.
static int cvtOpenSource(std::string& source) {
    int file = dosOpen(source.c_str());
    // A name that has an extension is not retried: its negative handle goes straight back, while a
    // bare "song" goes on to song.MOD, song.STM and song.NST.
    if (file >= 0 || !dosSplitPath(source).extension.empty()) return file;
    for (const char* extension : {".MOD", ".STM", ".NST"}) {
        DosPathParts parts = dosSplitPath(source);
        parts.extension = extension;
        std::string candidate = dosMergePath(parts);
        file = dosOpen(candidate.c_str());
        if (file >= 0) {
            // The caller's name changes only once a candidate has opened, because cvtRun derives
            // the ZTR path and its later messages from it.
            source = candidate;
            return file;
        }
    }
    return -1;
}

// The banner's first line, also all that --version prints.
static void cvtPrintVersion() {
    conPuts("Module converter version 1.02\n");
}

int cvtRun(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "modconv";
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        cvtPrintVersion();
        return 0;
    }
    cvtPrintVersion();
    conPuts("Written by the KLV developers; free to copy and share.\n\n");
    if (argc < 2) {
        conPrintf("%s <modulename>\n", program);
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        cvtShowHelp(program);
        return 0;
    }
    std::string sourceName = argv[1];
    int file = cvtOpenSource(sourceName);
    if (file < 0) {
        conPuts("Couldn't open file ");
        conPutsShown(argv[1]);
        conPuts("\n");
        return 1;
    }
    const char* source = sourceName.c_str();
    Module* module = cvtNewModule();
    if (!module) return cvtFail(nullptr, file, "Out of memory\n");

    module->type = modDetectConverter(file, module);
    if (module->type != MODULE_MOD && module->type != MODULE_STM) {
        // Probed while the file is still open, since cvtFail closes it; the result is printed
        // afterwards, so that it follows the general message.
        const std::string format = cvtForeignFormat(file, source);
        int status = cvtFail(module, file, "Invalid module type\nUse only STM or MOD formats\n");
        if (!format.empty())
            conErrorPrintf("modconv: %s: its format is %s, and a ZTR file holds only MOD and STM songs",
                           source, format.c_str());
        return status;
    }

    conPuts("Loading ");
    conPutsShown(source);
    conPuts(" . . .");
    int16_t result =
        module->type == MODULE_STM ? modLoadStmConverter(file, module) : modLoadModConverter(file, module);
    conPuts("\n");
    if (result != 0) return cvtFail(module, file, "Error in module file or out of memory\n");
    dosClose(file);

    conPuts("Converting to ZTR . . .");
    // The handle was closed after loading, so -1 keeps cvtFail from closing it a second time.
    if (cvtWriteZtr(module, source) != 0) return cvtFail(module, -1, "\nUnable to create ZTR file\n");
    modFree(module);
    conPuts("\nFile conversion successful\n");
    return 0;
}
