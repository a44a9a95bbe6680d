// The timer service: up to 15 periodic callbacks, each at its own rate, on the system timer
// interrupt; the routine found there before becomes slot 0.
#pragma once

#include <cstdint>

using TimerCallback = void (*)();

constexpr uint16_t TMR_SLOTS = 16;

int16_t tmrInstall();
void tmrUninstall();
int16_t tmrAddCallback(TimerCallback routine, uint16_t period);
int16_t tmrRemoveCallback(uint16_t slot);
int16_t tmrSetRate(uint16_t slot, uint16_t period);
bool tmrIsInstalled();

void tmrResetForTest();
