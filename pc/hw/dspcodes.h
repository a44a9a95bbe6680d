// The DSP's ports and commands as the device answers them. The driver names the same codes on its
// own side (sblaster/dspcodes.h); a test holds the two together.
#pragma once

#include <cstdint>

// Ports, as offsets from the card's base port.
constexpr uint16_t DSP_PORT_RESET = 0x06;
constexpr uint16_t DSP_PORT_READ_DATA = 0x0A;
constexpr uint16_t DSP_PORT_WRITE = 0x0C;       // command or data; read: bit 7 set while busy
constexpr uint16_t DSP_PORT_READ_STATUS = 0x0E; // bit 7 set: a byte waits; reading acknowledges

constexpr uint8_t DSP_STATUS_BIT = 0x80;
constexpr uint8_t DSP_STATUS_OTHER_BITS = 0x7F; // read as 1 on these cards
constexpr uint8_t DSP_RESET_ANSWER = 0xAA;

// The commands the drivers send, first as their guide lists them, then the rest of the set this
// card knows.
enum DspCommand : uint8_t {
    DSP_CMD_DMA_OUTPUT = 0x14,            // 8-bit single-cycle DMA output: length - 1, low then high
    DSP_CMD_BLOCK_LENGTH = 0x48,          // for 0x1C and the high-speed ones: length - 1
    DSP_CMD_HIGH_SPEED_DMA_OUTPUT = 0x91, // 8-bit high-speed single-cycle DMA output
    DSP_CMD_TIME_CONSTANT = 0x40,         // one byte: 256 - 1000000 / rate
    DSP_CMD_HALT_DMA = 0xD0,
    DSP_CMD_CONTINUE_DMA = 0xD4,
    DSP_CMD_SPEAKER_ON = 0xD1,
    DSP_CMD_SPEAKER_OFF = 0xD3,
    DSP_CMD_VERSION = 0xE1, // answers two bytes, major then minor

    DSP_CMD_DIRECT_OUTPUT = 0x10,     // one sample byte
    DSP_CMD_ADPCM2_OUTPUT = 0x16,     // 2-bit ADPCM DMA output: length - 1
    DSP_CMD_ADPCM2_OUTPUT_REF = 0x17, // the same, starting with a reference byte
    DSP_CMD_AUTO_DMA_OUTPUT = 0x1C,   // 8-bit auto-initialised DMA output of the block length
    DSP_CMD_DIRECT_INPUT = 0x20,      // answers one sample byte
    DSP_CMD_DMA_INPUT = 0x24,         // 8-bit single-cycle DMA input: length - 1
    DSP_CMD_MIDI_OUTPUT = 0x38,       // one byte
    DSP_CMD_ADPCM4_OUTPUT = 0x74,     // 4-bit ADPCM DMA output: length - 1
    DSP_CMD_ADPCM4_OUTPUT_REF = 0x75,
    DSP_CMD_ADPCM26_OUTPUT = 0x76, // 2.6-bit ADPCM DMA output: length - 1
    DSP_CMD_ADPCM26_OUTPUT_REF = 0x77,
    DSP_CMD_SILENCE = 0x80, // length - 1
    DSP_CMD_HIGH_SPEED_AUTO_DMA_OUTPUT = 0x90,
    DSP_CMD_SPEAKER_STATUS = 0xD8, // answers 0xFF when the speaker is on, else 0
    DSP_CMD_EXIT_AUTO_DMA = 0xDA,  // the running auto-initialised block becomes the last
    DSP_CMD_IDENTIFY = 0xE0,       // one byte, answered inverted
    DSP_CMD_WRITE_TEST = 0xE4,     // one byte into the test register
    DSP_CMD_READ_TEST = 0xE8,      // answers the test register
    DSP_CMD_RAISE_IRQ = 0xF2,
};
