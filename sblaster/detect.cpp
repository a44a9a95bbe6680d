// Card detection: the DSP at the candidate ports, its version, the IRQ and DMA channel it uses.
#include <initializer_list>

#include "sblaster/dma.h"
#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

namespace {

SblasterDetect& det() {
    return sbState().detect;
}

void probeIrq2() {
    det().irqFired = 2;
    outp(0x20, 0x20);
}
void probeIrq3() {
    det().irqFired = 3;
    outp(0x20, 0x20);
}
void probeIrq5() {
    det().irqFired = 5;
    outp(0x20, 0x20);
}
void probeIrq7() {
    det().irqFired = 7;
    outp(0x20, 0x20);
}
void probeIrq10() {
    det().irqFired = 10;
    outp(0xA0, 0x20);
    outp(0x20, 0x20);
}

// Each poll is a port access, so the wait takes emulated time and interrupts get through.
void waitForIrq() {
    det().irqFired = 0;
    for (uint32_t poll = 0; poll < SB_PROBE_POLLS && det().irqFired == 0; ++poll)
        ioDelay();
}

bool writeAll(uint16_t port, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        if (!sbDspWrite(port, b)) return false;
    return true;
}

void copyOut(const CardInfo& found, CardInfo* card) {
    if (card != nullptr) *card = found;
}

} // namespace

uint8_t sbProbeIrq(uint16_t port) {
    InterruptHandler saved[6];
    for (uint8_t i = 0; i < 6; ++i)
        saved[i] = getVector(uint8_t(0x0A + i));
    const uint8_t mask = inp(0x21);
    outp(0x21, 0xFF);
    disable();
    setVector(0x0A, probeIrq2);
    setVector(0x0B, probeIrq3);
    setVector(0x0D, probeIrq5);
    setVector(0x0F, probeIrq7);
    outp(0x21, uint8_t(mask & 0x53));
    enable();

    // Two bytes from physical address 0 on channel 1, single cycle.
    SbDmaTransfer probe;
    probe.countMinusOne = 1;
    sbDmaProgram(1, probe, true);

    det().irqFired = 0;
    if (writeAll(port, {0x40, 0xD3, 0x14, 0x01, 0x00})) waitForIrq();
    inp(uint16_t(port + 0x0E));

    disable();
    for (uint8_t i = 0; i < 6; ++i)
        setVector(uint8_t(0x0A + i), saved[i]);
    outp(0x21, mask);
    enable();
    return det().irqFired;
}

bool sbProbeDmaChannel(uint8_t channel) {
    // Eleven bytes from physical address 0, single cycle: the length the DSP was given.
    SbDmaTransfer probe;
    probe.countMinusOne = 10;
    sbDmaProgram(channel, probe, true);
    waitForIrq();
    sbDmaRelease(channel);
    return det().irqFired != 0;
}

uint8_t sbProbeIrqDma(uint16_t port, uint8_t* dma) {
    static const uint8_t vectors[7] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x72};
    InterruptHandler saved[7];
    for (int i = 0; i < 7; ++i)
        saved[i] = getVector(vectors[i]);
    const uint8_t masterMask = inp(0x21);
    const uint8_t slaveMask = inp(0xA1);
    outp(0x21, 0xFF);
    outp(0xA1, 0xFF);
    disable();
    setVector(0x0A, probeIrq2);
    setVector(0x0D, probeIrq5);
    setVector(0x0F, probeIrq7);
    setVector(0x72, probeIrq10);
    outp(0x21, uint8_t(masterMask & 0x53));
    outp(0xA1, uint8_t(slaveMask & 0xFB));
    enable();
    for (int i = 0; i < 1000; ++i)
        inp(0x21);

    sbDmaMask(0);
    sbDmaMask(1);
    sbDmaMask(3);

    // The DSP waits for its own channel's requests, so only that channel lets the interrupt come.
    uint8_t found = 0;
    det().irqFired = 0;
    if (writeAll(port, {0x40, 0xD3, 0x14, 0x0A, 0x00})) {
        static const uint8_t channels[3] = {1, 0, 3};
        bool fired = false;
        for (uint8_t c : channels) {
            if (sbProbeDmaChannel(c)) {
                found = c;
                fired = true;
                break;
            }
        }
        if (!fired) det().irqFired = 0;
    }
    if (dma != nullptr) *dma = found;

    sbDspResetNoCheck(port);
    inp(uint16_t(port + 0x0E));

    disable();
    for (int i = 0; i < 7; ++i)
        setVector(vectors[i], saved[i]);
    outp(0x21, masterMask);
    outp(0xA1, slaveMask);
    enable();
    return det().irqFired;
}

int16_t sbDetectSb(CardInfo* card) {
    static const uint16_t ports[6] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
    CardInfo& r = det().plain;
    uint16_t port = 0;
    for (uint16_t p : ports) {
        if (sbResetDsp(p)) {
            port = p;
            break;
        }
    }
    if (port == 0) return -1;
    r.port = port;
    const uint8_t irq = sbProbeIrq(port);
    if (irq == 0) return -1;
    r.irq = irq;
    r.dma = 1;
    // The plain card is taken whatever version it reports, 0 when it reports none.
    r.dspVersion = sbReadDspVersion(port);
    copyOut(r, card);
    return 0;
}

int16_t sbDetectPro(CardInfo* card) {
    CardInfo& r = det().pro;
    uint16_t port = 0;
    if (sbResetDsp(0x220))
        port = 0x220;
    else if (sbResetDsp(0x240))
        port = 0x240;
    if (port == 0) return -1;
    r.port = port;
    r.dspVersion = sbReadDspVersion(port);
    if (r.dspVersion <= 0x300) return -1;
    uint8_t dma = 0;
    const uint8_t irq = sbProbeIrqDma(port, &dma);
    r.dma = dma;
    if (irq == 0) return -1;
    r.irq = irq;
    copyOut(r, card);
    return 0;
}
