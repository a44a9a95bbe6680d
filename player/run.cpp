#include "pc/pc.h"
#include "player/state.h"

// The play loop comes with the sound subsystems; until then the command-line stage is all.
void plyRun() {
    pcExit(0);
}
