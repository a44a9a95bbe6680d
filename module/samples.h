// Sample steps shared by the MOD and STM loaders.
#pragma once

#include <cstdint>

#include "module/module.h"

// A loop of at most 63 bytes that can be lengthened (start before end); a loop whose start
// equals its end is taken off first (loopEnd = NO_LOOP), so that nothing divides by it.
bool modIsShortLoop(Instrument& in);
// How long the sample becomes once its short loop is repeated: loopStart + k × loop with
// k = 64 / loop, fewer copies when that would pass 65534 (65535 means no loop).
uint16_t modLengthenedEnd(const Instrument& in);
// Repeats the loop at loopStart up to newEnd in the buffer and makes it the sample's loop.
void modRepeatLoop(Instrument& in, uint16_t newEnd);
// Converts the sample to unsigned and, with optimisation, shares the data of the first earlier
// instrument with the same length and bytes (this buffer then goes back to the heap).
void modFinishSample(Module* m, uint8_t index);
