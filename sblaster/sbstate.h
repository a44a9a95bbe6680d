// The subsystem's state, one record, and the steps shared by the driver and the detection.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "mixer/mixer.h"
#include "pc/pc.h"
#include "sblaster/sblaster.h"

struct SblasterDriver {
    uint8_t dmaPage = 0;
    uint16_t dmaAddress = 0; // low 16 bits of the usable buffer's physical start
    uint8_t vector = 0;      // where setBuffer installed the handler
    bool vectorSaved = false;
    InterruptHandler savedVector = nullptr;
    uint16_t lastRate = 0;
    uint32_t frameRateHz = 0; // what the card plays: lastRate, in 32 bits
    uint8_t timeConstant = 0; // the last one written; the DSP takes a byte every 256 - it us
    bool started = false;     // start called, stop not since
    bool paused = false;      // its DMA halted by pause, not continued since
    uint32_t blockStarts = 0; // blocks started (by start and the handler) and resumes
    bool blockTaken = false;  // the DSP took the last block's command (none at a wrong port)
};

// The built-in records of both cards (SB_CARD_SB or SB_CARD_PRO).
CardInfo sbBuiltInRecord(uint8_t cardType);

struct SblasterDetect {
    CardInfo plain = sbBuiltInRecord(SB_CARD_SB);
    CardInfo pro = sbBuiltInRecord(SB_CARD_PRO);
    volatile uint8_t irqFired = 0; // written by the probe handlers, read afresh by every poll
};

struct SblasterChip {
    bool present = false;
    uint16_t indexPort = 0;
};

struct SblasterState {
    SblasterDriver driver;
    SblasterDetect detect;
    SblasterChip chip;
};

SblasterState& sbState();

// DSP access on base port p. Waits are bounded by poll counts, each poll one port read
// (about 1 us on the ISA bus), so a missing card can never hang the caller.
constexpr uint16_t SB_WRITE_POLLS = 65535; // about 65 ms: far beyond any real DSP's busy time
constexpr uint16_t SB_DATA_POLLS = 1000;
constexpr uint16_t SB_PROBE_POLLS = 65535;
// The Pro's DSP answers 3.00 or later (major << 8 | minor).
constexpr uint16_t SB_PRO_DSP_VERSION = 0x300;

bool sbDspWrite(uint16_t port, uint8_t value); // false: the DSP never became ready
// The bytes in order, up to the first the DSP never takes; false then.
bool sbDspWriteAll(uint16_t port, std::initializer_list<uint8_t> bytes);
bool sbDspWaitData(uint16_t port); // bit 7 of p+0x0E within 1000 polls
// Reads p+0x0E once, which acknowledges the DSP's 8-bit interrupt.
void sbDspAcknowledge(uint16_t port);
void sbDspResetNoCheck(uint16_t port);
bool sbResetDsp(uint16_t port);           // reset with check: true when the DSP answers 0xAA
uint16_t sbReadDspVersion(uint16_t port); // major << 8 | minor, 0 when no attempt of 9 succeeds

// Detection's internal steps, exposed for tests.
uint8_t sbProbeIrq(uint16_t port);
uint8_t sbProbeIrqDma(uint16_t port, uint8_t* dma);
bool sbProbeDmaChannel(uint8_t channel);

// The driver's interrupt handler, exposed for tests.
void sbDriverInterrupt();
