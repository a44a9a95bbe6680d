// klvtsk: the module player's program.
#include "pc/pc.h"
#include "player/player.h"

int main(int argc, char** argv) {
    pcSetProgramName("klvtsk");
    pcBoot();
    plyParseCommandLine(argc, argv);
    plyRun();
}
