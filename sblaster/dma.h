// The program's side of the 8237 DMA controller: the one way detection and the driver program an
// 8-bit channel. Every routine is a fixed sequence of port writes, in the order the card needs.
#pragma once

#include <cstdint>

// Mode register values (port 0x0B) for a channel's transfer to the card: single transfer,
// address increment, memory to device; with auto-initialise the channel cycles for ever.
constexpr uint8_t SB_DMA_MODE_SINGLE_READ = 0x48;
constexpr uint8_t SB_DMA_MODE_AUTO_READ = 0x58;

// One transfer as the controller holds it: 20-bit address (page and low 16 bits) and the byte
// count less one.
struct SbDmaTransfer {
    uint8_t mode = SB_DMA_MODE_SINGLE_READ;
    uint8_t page = 0;
    uint16_t address = 0;
    uint16_t countMinusOne = 0;
};

// The page register of an 8-bit channel.
uint16_t sbDmaPagePort(uint8_t channel);

void sbDmaMask(uint8_t channel);
void sbDmaUnmask(uint8_t channel);
// Next access to an address or count port is its low byte.
void sbDmaClearFlipFlop();
void sbDmaSetMode(uint8_t channel, uint8_t mode);

// Masks the channel, clears the flip-flop when asked (a caller that knows it clear need not),
// sets mode, page, address and count, and unmasks it: the channel then serves the card's requests.
void sbDmaProgram(uint8_t channel, const SbDmaTransfer& transfer, bool clearFlipFlop);
// Masks the channel, clears the flip-flop and unmasks it again: what ends a transfer.
void sbDmaRelease(uint8_t channel);
// The channel's current count, read twice over until two readings agree within 64 bytes.
uint16_t sbDmaReadCount(uint8_t channel);
