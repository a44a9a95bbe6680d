// The hooks by which engInit and engClose hand the timer mode (engInit with ENG_MODE_TIMER) to its
// own file: the foreground engine knows nothing of the timer service.
#pragma once

#include <cstdint>

// Registers the engine's timer routine; the slot number, or the timer service's negative code.
int16_t engTimerAttach();
// Removes the routine registered under `slot`.
void engTimerDetach(uint16_t slot);
// Returns the timer routine's own state to program start.
void engTimerResetForTest();
