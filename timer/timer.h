// The timer service: up to 15 periodic callbacks, each at its own rate, on the system timer
// interrupt; the routine found there before becomes slot 0.
#pragma once

#include <cstdint>

// A client routine is called as an interrupt handler is: interrupts disabled, end of interrupt
// already sent; it may enable interrupts.
using TimerCallback = void (*)();

constexpr uint16_t TMR_SLOTS = 16;

struct TimerSlot {
    TimerCallback callback = nullptr;
    uint16_t period = 0;      // wanted interval in timer input clocks
    uint16_t step = 0;        // what the accumulator gains per timer interrupt
    uint16_t accumulator = 0; // the routine is due when adding step carries out of 16 bits
    uint8_t active = 0;
    uint8_t busy = 0; // set while the routine runs, so that a nested interrupt skips it
};

struct TimerState {
    uint8_t installed = 0;
    uint16_t divisor = 0; // programmed into counter 0: the shortest period asked for
    uint8_t count = 0;    // active slots, slot 0 included
    uint16_t highest = 0; // the handler looks at slots 0 to highest only
    TimerSlot slots[TMR_SLOTS];
};

int16_t tmrInstall();
void tmrUninstall();
int16_t tmrAddCallback(TimerCallback routine, uint16_t period);
int16_t tmrRemoveCallback(uint16_t slot);
int16_t tmrSetRate(uint16_t slot, uint16_t period);
bool tmrIsInstalled();
// For a client whose work is long and runs with interrupts enabled: IRQ 1 masked at the master
// interrupt controller keeps the keyboard's handler out of it until unmasked again.
void tmrMaskKeyboard();
void tmrUnmaskKeyboard();

// Tests look inside.
const TimerState& tmrState();
void tmrResetForTest();
