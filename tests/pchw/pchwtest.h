// Programs the emulated sound and timer hardware through ports only, as a driver would.
#pragma once

#include <cstdint>
#include <string>

#include "pc/config.h"
#include "pc/hw/devices.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"

namespace pchwtest {

inline MachineConfig card(CardKind kind, uint16_t port = 0x220, uint8_t irq = 7, uint8_t dma = 1) {
    MachineConfig c;
    c.output = OutputKind::Null;
    c.card = kind;
    c.cardPort = port;
    c.cardIrq = irq;
    c.cardDma = dma;
    c.dspVersion = kind == CardKind::Sb ? 0x0201 : 0x0302;
    return c;
}

inline bool dspReset(uint16_t port) {
    outp(uint16_t(port + 6), 1);
    for (int i = 0; i < 5; ++i)
        inp(uint16_t(port + 6));
    outp(uint16_t(port + 6), 0);
    for (int i = 0; i < 1000; ++i) {
        if (inp(uint16_t(port + 0x0E)) & 0x80) return inp(uint16_t(port + 0x0A)) == 0xAA;
    }
    return false;
}

inline void dspWrite(uint16_t port, uint8_t value) {
    while (inp(uint16_t(port + 0x0C)) & 0x80) {
    }
    outp(uint16_t(port + 0x0C), value);
}

// -1 when nothing comes within 1000 polls.
inline int dspRead(uint16_t port) {
    for (int i = 0; i < 1000; ++i) {
        if (inp(uint16_t(port + 0x0E)) & 0x80) return inp(uint16_t(port + 0x0A));
    }
    return -1;
}

inline uint16_t dmaPagePort(uint8_t channel) {
    constexpr uint16_t pages[4] = {0x87, 0x83, 0x81, 0x82};
    return pages[channel & 3];
}

// Mode 0x48 + channel: single-cycle memory to device; 0x58 + channel: auto-initialise.
inline void dmaProgram(uint8_t channel, uint32_t physical, uint32_t bytes, uint8_t mode) {
    outp(0x0A, uint8_t(channel | 4));
    outp(0x0C, 0);
    outp(0x0B, uint8_t(mode | channel));
    outp(dmaPagePort(channel), uint8_t(physical >> 16));
    outp(uint16_t(channel * 2), uint8_t(physical));
    outp(uint16_t(channel * 2), uint8_t(physical >> 8));
    outp(uint16_t(channel * 2 + 1), uint8_t(bytes - 1));
    outp(uint16_t(channel * 2 + 1), uint8_t((bytes - 1) >> 8));
    outp(0x0A, channel);
}

inline uint16_t dmaCount(uint8_t channel) {
    outp(0x0C, 0);
    uint8_t low = inp(uint16_t(channel * 2 + 1));
    uint8_t high = inp(uint16_t(channel * 2 + 1));
    return uint16_t(low | (high << 8));
}

// The mixer's way: two readings that agree to within 64 bytes.
inline uint16_t dmaCountSteady(uint8_t channel) {
    for (;;) {
        uint16_t c1 = dmaCount(channel);
        uint16_t c2 = dmaCount(channel);
        int16_t d = int16_t(c1 - c2);
        if (d <= 64 && d >= -64) return c2;
    }
}

// Counts the card's interrupts, acknowledging the DSP and the controllers.
struct IrqCounter {
    uint16_t port = 0x220;
    uint8_t irq = 7;
    int count = 0;
    uint64_t lastMicros = 0;
    void (*onIrq)() = nullptr; // runs before the end of interrupt (to restart a block)
};
IrqCounter& irqCounter();
void irqInstall(uint16_t port, uint8_t irq, void (*onIrq)() = nullptr);

inline void mixerWrite(uint16_t port, uint8_t index, uint8_t value) {
    outp(uint16_t(port + 4), index);
    outp(uint16_t(port + 5), value);
}

inline uint8_t mixerRead(uint16_t port, uint8_t index) {
    outp(uint16_t(port + 4), index);
    return inp(uint16_t(port + 5));
}

// Fills conventional memory at a physical address with a recognisable pattern.
void fillPattern(uint32_t physical, uint32_t bytes, uint8_t seed = 0);

} // namespace pchwtest
