// The timer service's state, shared by the operations and the interrupt handler.
#pragma once

#include "timer/timer.h"

extern TimerState timer;

// The handler the service puts on interrupt 8.
void tmrInterrupt();
// Programs counter 0 of the interval timer with divisor d (0xFFFF rather than 0 for the slowest).
void tmrSetTimer(uint16_t divisor);
