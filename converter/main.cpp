#include "converter/converter.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
    pcBootBase();
    pcExit(cvtRun(argc, argv));
}
