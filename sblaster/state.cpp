#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

static SbState sb;

SbState& sbState() {
    return sb;
}

void sbResetForTest() {
    sb.driver = SbDriverState{};
    sb.detect.plain = sbBuiltInRecord(1);
    sb.detect.pro = sbBuiltInRecord(2);
    sb.detect.irqFired = 0;
    sb.chip = SbMixerChipState{};
}
