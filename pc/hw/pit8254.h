// The 8254 interval timer: counters 0-2 at ports 0x40-0x42, control at 0x43. Counter 0 raises
// IRQ 0 at 1193182 / divisor per second of emulated time; counters 1 and 2 only keep what is
// written (nothing here refreshes memory or drives the speaker).
#pragma once

#include <cstdint>

#include "pc/chips.h"

struct PitCounter {
    uint8_t access = 3; // 1 low byte, 2 high byte, 3 low then high
    uint8_t mode = 3;
    uint16_t count = 0; // as written; 0 means 65536
    bool writeHighNext = false;
    uint8_t lowWritten = 0;
    bool readHighNext = false;
    bool latched = false;
    uint16_t latch = 0;
};

struct PitState {
    PitCounter counters[3];
    // Counter 0's timing: IRQ k falls at tick k * divisor after startMicros.
    bool running = false;
    bool oneShot = false; // modes 0 and 4: one interrupt at the end of the count
    uint64_t startMicros = 0;
    uint32_t divisor = 65536;
    uint64_t nextPeriod = 1;
    uint64_t nextIrqMicros = UINT64_MAX;
    bool reloadPending = false; // a new count in modes 2 and 3 starts at the end of the period
    uint32_t pendingDivisor = 65536;
    uint64_t irqs = 0;
};

// Claims the ports and starts counter 0 as the BIOS leaves it: mode 3, divisor 65536.
void pitInstall();
const PitState& pitState();
void pitResetForTest();

// The BIOS clock routine installed on vector 8: counts 0040:006C and sends the end of interrupt.
void biosClockInterrupt();
