// The keyboard's line at the master interrupt controller, held off while a client works.
#include "pc/pc.h"
#include "timer/timer.h"

namespace {

constexpr uint16_t PIC_MASTER_MASK = 0x21;
constexpr uint8_t KEYBOARD_IRQ_BIT = 0x02;

} // namespace

void tmrMaskKeyboard() {
    outp(PIC_MASTER_MASK, uint8_t(inp(PIC_MASTER_MASK) | KEYBOARD_IRQ_BIT));
}

void tmrUnmaskKeyboard() {
    outp(PIC_MASTER_MASK, uint8_t(inp(PIC_MASTER_MASK) & ~KEYBOARD_IRQ_BIT));
}
