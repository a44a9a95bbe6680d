// The web page's program: klvtsk and modconv in one WebAssembly module, told apart by the name
// they are started by, as each of them starts natively; the player also reports to the page.
#include <cstring>

#include "converter/converter.h"
#include "pc/pc.h"
#include "player/player.h"
#include "web/report.h"
#include "web/requests.h"

int main(int argc, char** argv) {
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
