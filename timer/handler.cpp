// The handler on interrupt 8: decides by each slot's accumulator whether its routine is due.
#include "pc/chips.h"
#include "pc/pc.h"
#include "timer/state.h"

namespace {

// Called as an interrupt: entered with interrupts disabled, and its return from interrupt puts
// back the flag it was entered with, even if the routine enabled them.
void tmrCallAsInterrupt(TimerCallback routine) {
    disable();
    routine();
    disable();
}

} // namespace

void tmrInterrupt() {
    // The end of interrupt goes first, so that a client that enables interrupts lets the timer nest.
    outp(PIC_MASTER_COMMAND, PIC_EOI);
    if (timer.count == 0) return;
    for (uint16_t i = 0; i <= timer.highest && i < TMR_SLOTS; ++i) {
        TimerSlot& slot = timer.slots[i];
        if (!slot.active || slot.busy) continue;
        uint32_t sum = uint32_t(slot.accumulator) + slot.step;
        slot.accumulator = uint16_t(sum);
        if (sum <= 0xFFFF) continue;
        slot.busy = 1;
        if (slot.callback) tmrCallAsInterrupt(slot.callback);
        slot.busy = 0;
    }
}
