// The subsystem's one state record, and its reset for tests.
#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

static SblasterState sb;

SblasterState& sbState() {
    return sb;
}

void sbResetForTest() {
    sb.driver = SblasterDriver{};
    sb.detect.plain = sbBuiltInRecord(SB_CARD_SB);
    sb.detect.pro = sbBuiltInRecord(SB_CARD_PRO);
    sb.detect.irqFired = 0;
    sb.chip = SblasterChip{};
}
