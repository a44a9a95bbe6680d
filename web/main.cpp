// The web page's program: klvtsk and modconv in one WebAssembly module, told apart by the name
// they are started by, as each of them starts natively; the player also reports to the page.
// Started as klvprobe it only tells the page which files the player would hand to the module
// library, so that the page fetches the programs with the library in only when a file needs it.
#include <cstdio>
#include <cstring>

#include "converter/converter.h"
#include "module/module.h"
#include "pc/pc.h"
#include "player/player.h"
#include "web/report.h"
#include "web/requests.h"

namespace {

// klvprobe FILE...: a line for each file, "library" where the own loaders refuse it as none of
// their formats (as the player's loading decides), else "own".
[[noreturn]] void webProbe(int argc, char** argv) {
    pcBootBase();
    for (int i = 1; i < argc; ++i) {
        Module* module = modLoad(argv[i], MOD_LOAD_OPTIMIZE);
        const bool library = !module && plyForTheLibrary(modLastError);
        if (module) modFree(module);
        std::printf("%s\n", library ? "library" : "own");
    }
    std::fflush(stdout);
    pcExit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && std::strcmp(argv[0], "klvprobe") == 0) webProbe(argc, argv);
    if (argc > 0 && std::strcmp(argv[0], "modconv") == 0) {
        pcBootBase();
        pcExit(cvtRun(argc, argv));
    }
    pcBoot();
    plyParseCommandLine(argc, argv);
    webStartReports();
    webStartRequests();
    plyRun();
}
