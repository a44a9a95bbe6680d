// modconv FILE: converts one MOD or STM file into a ZTR file beside it.
#include "converter/converter.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
    pcSetProgramName("modconv");
    pcBootBase();
    pcExit(cvtRun(argc, argv));
}
