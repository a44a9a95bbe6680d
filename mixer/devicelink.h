// The mixer's side of its binding to an output driver: all that a driver may call back into the
// mixer, and why. The mixer calls the driver only through the DeviceOps slots (mixer.h); a driver
// reaches the mixer only through this header, for what the driver's contract makes shared:
// - open writes the device record (mixDeviceRecord) and, on success, sets MIX_DEVICE_OPEN
//   (mixSetStateBits); the mixer reads the record's channels, stereo and rate limits;
// - setBuffer fixes the usable part of the ring (mixSetUsableBuffer); start and getPosition read
//   its size back (mixBufferSize) for the DMA count and the play position;
// - the interrupt handler reads the state byte (mixGetState, mixer.h) and restarts the DSP's block
//   only while the mixer is exactly open, initialised and running.
// Everything else is each side's own: the driver keeps its DMA page and address, saved vector and
// last rate; the mixer learns the rate and the play position only as setRate and getPosition answer.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

CardInfo* mixDeviceRecord();
void mixSetStateBits(uint8_t bits);
// Clamped to the static ring: a driver can never hand out more than MIX_BUFFER_BYTES.
void mixSetUsableBuffer(uint16_t startOffset, uint16_t sizeBytes);
uint16_t mixBufferSize();
