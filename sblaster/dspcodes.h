// The DSP's ports and the commands the driver and the detection send, in the order the card's
// guide lists them. The emulated card names the same codes on its own side; a test holds the two
// together.
#pragma once

#include <cstdint>

// Ports, as offsets from the card's base port.
constexpr uint16_t SB_DSP_PORT_RESET = 0x06;
constexpr uint16_t SB_DSP_PORT_READ_DATA = 0x0A;
constexpr uint16_t SB_DSP_PORT_WRITE = 0x0C;       // command or data; read: bit 7 set while busy
constexpr uint16_t SB_DSP_PORT_READ_STATUS = 0x0E; // bit 7 set: a byte waits; reading acknowledges

constexpr uint8_t SB_DSP_STATUS_BIT = 0x80;
constexpr uint8_t SB_DSP_RESET_ANSWER = 0xAA;

enum SbDspCommand : uint8_t {
    SB_DSP_CMD_DMA_OUTPUT = 0x14,            // 8-bit single-cycle DMA output: length - 1, low then high
    SB_DSP_CMD_BLOCK_LENGTH = 0x48,          // for the high-speed output: length - 1, low then high
    SB_DSP_CMD_HIGH_SPEED_DMA_OUTPUT = 0x91, // 8-bit high-speed single-cycle DMA output
    SB_DSP_CMD_TIME_CONSTANT = 0x40,         // one byte: 256 - 1000000 / rate
    SB_DSP_CMD_HALT_DMA = 0xD0,
    SB_DSP_CMD_CONTINUE_DMA = 0xD4,
    SB_DSP_CMD_SPEAKER_ON = 0xD1,
    SB_DSP_CMD_SPEAKER_OFF = 0xD3,
    SB_DSP_CMD_VERSION = 0xE1, // answers two bytes, major then minor
};
