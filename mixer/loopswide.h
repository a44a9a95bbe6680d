// The 32-bit loops' results computed 64 output bytes at a time with the host's byte-permute
// instructions, where it has them: the sample bytes of a block are picked out of a window of
// 128 bytes and looked up in the volume row held in four registers.
#pragma once

#include <cstdint>

#include "mixer/mixloops.h"

constexpr uint16_t MIX_WIDE_MIN_FRAMES = 16;

bool mixWideAvailable();
// Tests switch the wide path off to check the plain 32-bit loops on hosts that have it.
void mixWideEnableForTest(bool on);
// Same contract as mixLoopMono32 / mixLoopStereo32 (stride 1 or 2); stepInt must be 0 or 1.
MixLoopResult mixLoopWide(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                          uint16_t stepFrac, const uint8_t* row, bool first, uint16_t stride);
// The 32-bit loops as the mixer calls them on a host with the wide path: the same results as
// mixLoopMono32 / mixLoopStereo32, one call fewer per pass.
MixLoopResult mixLoopMono32Wide(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                uint16_t stepInt, uint16_t stepFrac, const uint8_t* row, bool first);
MixLoopResult mixLoopStereo32Wide(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                  uint16_t stepInt, uint16_t stepFrac, const uint8_t* row, bool first);
// Writes the 64 bytes after a pattern of period bytes (1 or more): its bytes again, in order.
// The 64 bytes from the pattern's start must be readable.
void mixWideRepeatTail(uint8_t* pattern, uint32_t period);
// Copies or adds frames values into the ring at the stride, repeating a pattern of period bytes
// (one per frame) that is followed by a copy of its first 64 bytes.
void mixWideApplyPeriodic(uint8_t* out, const uint8_t* pattern, uint32_t period, uint32_t frames,
                          uint16_t stride, bool first);
