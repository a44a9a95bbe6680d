// The keyboard's line at the master interrupt controller, held off while a client works.
#include "pc/chips.h"
#include "pc/pc.h"
#include "timer/timer.h"

void tmrMaskKeyboard() {
    outp(PIC_MASTER_MASK, uint8_t(inp(PIC_MASTER_MASK) | picMaskBit(IRQ_KEYBOARD)));
}

void tmrUnmaskKeyboard() {
    outp(PIC_MASTER_MASK, uint8_t(inp(PIC_MASTER_MASK) & ~picMaskBit(IRQ_KEYBOARD)));
}
