// Programming the emulated sound and timer hardware through ports only, as a driver would.
#include "pchwtest.h"

namespace pchwtest {

namespace {

// Holds the state shared by irqInstall, which clears it and hooks the vector, and irqHandler,
// which acknowledges the DSP, counts, runs the callback and ends the interrupt.
IrqCounter counter;

void irqHandler() {
    inp(uint16_t(counter.port + 0x0E));
    counter.count += 1;
    counter.lastMicros = hwNowMicros();
    if (counter.onIrq) counter.onIrq();
    if (counter.irq > 7) outp(0xA0, 0x20);
    outp(0x20, 0x20);
}

} // namespace

IrqCounter& irqCounter() {
    return counter;
}

void irqInstall(uint16_t port, uint8_t irq, void (*onIrq)()) {
    counter = IrqCounter{};
    counter.port = port;
    counter.irq = irq;
    counter.onIrq = onIrq;
    if (irq < 8) {
        setVector(uint8_t(irq + 8), irqHandler);
        outp(0x21, uint8_t(inp(0x21) & ~(1 << irq)));
    } else {
        setVector(uint8_t(irq + 0x68), irqHandler);
        outp(0xA1, uint8_t(inp(0xA1) & ~(1 << (irq & 7))));
        outp(0x21, uint8_t(inp(0x21) & ~0x04));
    }
    enable();
}

void fillPattern(uint32_t physical, uint32_t bytes, uint8_t seed) {
    // i >> 8 keeps 256-byte stretches apart: with seed 0, byte 0 is 0 and byte 256 is 1.
    for (uint32_t i = 0; i < bytes; ++i)
        *physicalPtr(physical + i) = uint8_t(i * 7 + seed + (i >> 8));
}

} // namespace pchwtest
