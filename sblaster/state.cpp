#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

static SblasterState sb;

SblasterState& sbState() {
    return sb;
}

void sbResetForTest() {
    sb.driver = SblasterDriver{};
    sb.detect.plain = sbBuiltInRecord(1);
    sb.detect.pro = sbBuiltInRecord(2);
    sb.detect.irqFired = 0;
    sb.chip = SblasterChip{};
}
