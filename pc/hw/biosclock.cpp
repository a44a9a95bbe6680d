// The BIOS clock: the routine a BIOS leaves on vector 8, counting the timer's interrupts.
#include "pc/chips.h"
#include "pc/hw/pit8254.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t BIOS_MIDNIGHT_FLAG = 0x0070;

} // namespace

void biosClockInterrupt() {
    uint8_t* count = farPtr(BIOS_SEGMENT, BIOS_TICK_COUNT);
    uint32_t ticks =
        uint32_t(count[0]) | uint32_t(count[1]) << 8 | uint32_t(count[2]) << 16 | uint32_t(count[3]) << 24;
    ticks += 1;
    // As a BIOS does, the count starts again at midnight and says so in the flag byte.
    if (ticks >= BIOS_TICKS_PER_DAY) {
        ticks = 0;
        *farPtr(BIOS_SEGMENT, BIOS_MIDNIGHT_FLAG) = 1;
    }
    for (int i = 0; i < 4; ++i)
        count[i] = uint8_t(ticks >> (8 * i));
    getVector(0x1C)(); // the user timer tick, as a BIOS calls it before the end of interrupt
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}
