// Card detection: the DSP at the candidate ports, its version, the IRQ and DMA channel it uses.
#include "pc/chips.h"
#include "sblaster/dma.h"
#include "sblaster/dspcodes.h"
#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

namespace {

SblasterDetect& det() {
    return sbState().detect;
}

// The lines the probes listen on: 2, 3, 5 and 7 at the master, and 10 (line 2 of the slave).
constexpr uint8_t PROBE_MASTER_OPEN =
    uint8_t(~(picMaskBit(2) | picMaskBit(3) | picMaskBit(5) | picMaskBit(7)));
constexpr uint8_t PROBE_SLAVE_OPEN = uint8_t(~picMaskBit(10));
// The vectors of IRQ 2 to 7, all saved and put back though only four of them are pointed at probes.
constexpr uint8_t PROBE_FIRST_VECTOR = picVector(2);
constexpr uint8_t PROBE_MASTER_VECTORS = 6;

// The probe's transfers from physical address 0: about 22 kHz, two bytes on the plain card and
// eleven on the Pro, each a single-cycle block whose end raises the interrupt.
constexpr uint8_t PROBE_TIME_CONSTANT = 0xD3;
constexpr uint8_t PROBE_PLAIN_BYTES = 2;
constexpr uint8_t PROBE_PRO_BYTES = 11;

void probeIrq2() {
    det().irqFired = 2;
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}
void probeIrq3() {
    det().irqFired = 3;
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}
void probeIrq5() {
    det().irqFired = 5;
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}
void probeIrq7() {
    det().irqFired = 7;
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}
void probeIrq10() {
    det().irqFired = 10;
    outp(PIC_SLAVE_COMMAND, PIC_EOI);
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}

// Each poll is a port access, so the wait takes emulated time and interrupts get through.
void waitForIrq() {
    det().irqFired = 0;
    for (uint32_t poll = 0; poll < SB_PROBE_POLLS && det().irqFired == 0; ++poll)
        ioDelay();
}

void copyOut(const CardInfo& found, CardInfo* card) {
    if (card != nullptr) *card = found;
}

} // namespace

uint8_t sbProbeIrq(uint16_t port) {
    InterruptHandler saved[PROBE_MASTER_VECTORS];
    for (uint8_t i = 0; i < PROBE_MASTER_VECTORS; ++i)
        saved[i] = getVector(uint8_t(PROBE_FIRST_VECTOR + i));
    const uint8_t mask = inp(PIC_MASTER_MASK);
    outp(PIC_MASTER_MASK, PIC_MASK_ALL);
    disable();
    setVector(picVector(2), probeIrq2);
    setVector(picVector(3), probeIrq3);
    setVector(picVector(5), probeIrq5);
    setVector(picVector(7), probeIrq7);
    outp(PIC_MASTER_MASK, uint8_t(mask & PROBE_MASTER_OPEN));
    enable();

    // Channel 1, single cycle.
    SbDmaTransfer probe;
    probe.countMinusOne = PROBE_PLAIN_BYTES - 1;
    sbDmaProgram(1, probe, true);

    det().irqFired = 0;
    if (sbDspWriteAll(port, {SB_DSP_CMD_TIME_CONSTANT, PROBE_TIME_CONSTANT, SB_DSP_CMD_DMA_OUTPUT,
                             PROBE_PLAIN_BYTES - 1, 0}))
        waitForIrq();
    sbDspAcknowledge(port);

    disable();
    for (uint8_t i = 0; i < PROBE_MASTER_VECTORS; ++i)
        setVector(uint8_t(PROBE_FIRST_VECTOR + i), saved[i]);
    outp(PIC_MASTER_MASK, mask);
    enable();
    return det().irqFired;
}

bool sbProbeDmaChannel(uint8_t channel) {
    // Single cycle, the length the DSP was given.
    SbDmaTransfer probe;
    probe.countMinusOne = PROBE_PRO_BYTES - 1;
    sbDmaProgram(channel, probe, true);
    waitForIrq();
    sbDmaRelease(channel);
    return det().irqFired != 0;
}

uint8_t sbProbeIrqDma(uint16_t port, uint8_t* dma) {
    static const uint8_t vectors[7] = {picVector(2), picVector(3), picVector(4), picVector(5),
                                       picVector(6), picVector(7), picVector(10)};
    InterruptHandler saved[7];
    for (int i = 0; i < 7; ++i)
        saved[i] = getVector(vectors[i]);
    const uint8_t masterMask = inp(PIC_MASTER_MASK);
    const uint8_t slaveMask = inp(PIC_SLAVE_MASK);
    outp(PIC_MASTER_MASK, PIC_MASK_ALL);
    outp(PIC_SLAVE_MASK, PIC_MASK_ALL);
    disable();
    setVector(picVector(2), probeIrq2);
    setVector(picVector(5), probeIrq5);
    setVector(picVector(7), probeIrq7);
    setVector(picVector(10), probeIrq10);
    outp(PIC_MASTER_MASK, uint8_t(masterMask & PROBE_MASTER_OPEN));
    outp(PIC_SLAVE_MASK, uint8_t(slaveMask & PROBE_SLAVE_OPEN));
    enable();
    for (int i = 0; i < 1000; ++i)
        inp(PIC_MASTER_MASK); // a settling delay

    sbDmaMask(0);
    sbDmaMask(1);
    sbDmaMask(3);

    // The DSP waits for its own channel's requests, so only that channel lets the interrupt come.
    uint8_t found = 0;
    det().irqFired = 0;
    if (sbDspWriteAll(port, {SB_DSP_CMD_TIME_CONSTANT, PROBE_TIME_CONSTANT, SB_DSP_CMD_DMA_OUTPUT,
                             PROBE_PRO_BYTES - 1, 0})) {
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
    sbDspAcknowledge(port);

    disable();
    for (int i = 0; i < 7; ++i)
        setVector(vectors[i], saved[i]);
    outp(PIC_MASTER_MASK, masterMask);
    outp(PIC_SLAVE_MASK, slaveMask);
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
    if (r.dspVersion <= SB_PRO_DSP_VERSION) return -1; // stricter than the open: 3.00 is refused
    uint8_t dma = 0;
    const uint8_t irq = sbProbeIrqDma(port, &dma);
    r.dma = dma;
    if (irq == 0) return -1;
    r.irq = irq;
    copyOut(r, card);
    return 0;
}
