// Programming the 8237's 8-bit channels for the card: mask, mode, page, address and count ports.
#include "sblaster/dma.h"

#include "pc/pc.h"
#include "sblaster/sbstate.h"

namespace {

constexpr uint16_t DMA_MASK_PORT = 0x0A;
constexpr uint16_t DMA_MODE_PORT = 0x0B;
constexpr uint16_t DMA_FLIPFLOP_PORT = 0x0C;
constexpr uint8_t DMA_MASK_SET = 0x04;

// Address and count ports alternate from port 0: channel 1 has its address at 2 and its count at
// 3.
uint16_t sbDmaAddressPort(uint8_t channel) {
    return uint16_t(channel * 2);
}
uint16_t sbDmaCountPort(uint8_t channel) {
    return uint16_t(channel * 2 + 1);
}

// The controller's flip-flop decides which half an access reaches, so both bytes must go out, low
// first, or the next access starts on the wrong half.
void sbDmaWriteWord(uint16_t port, uint16_t value) {
    outp(port, uint8_t(value));
    outp(port, uint8_t(value >> 8));
}

uint16_t sbDmaReadWord(uint16_t port) {
    const uint8_t low = inp(port);
    const uint8_t high = inp(port);
    return uint16_t(low | (high << 8));
}

} // namespace

uint16_t sbDmaPagePort(uint8_t channel) {
    static const uint16_t pagePorts[4] = {0x87, 0x83, 0x81, 0x82};
    return pagePorts[channel & 3];
}

void sbDmaMask(uint8_t channel) {
    outp(DMA_MASK_PORT, uint8_t(channel | DMA_MASK_SET));
}

void sbDmaUnmask(uint8_t channel) {
    outp(DMA_MASK_PORT, channel);
}

void sbDmaClearFlipFlop() {
    outp(DMA_FLIPFLOP_PORT, 0);
}

void sbDmaSetMode(uint8_t channel, uint8_t mode) {
    // The low two bits select the channel, and both mode constants leave them zero: 0x58 for
    // channel 1 gives 0x59.
    outp(DMA_MODE_PORT, uint8_t(mode + channel));
}

void sbDmaProgram(uint8_t channel, const SbDmaTransfer& transfer, bool clearFlipFlop) {
    // Masked first, so that no request is served from a half-written address or count.
    sbDmaMask(channel);
    if (clearFlipFlop) sbDmaClearFlipFlop();
    sbDmaSetMode(channel, transfer.mode);
    outp(sbDmaPagePort(channel), transfer.page);
    sbDmaWriteWord(sbDmaAddressPort(channel), transfer.address);
    sbDmaWriteWord(sbDmaCountPort(channel), transfer.countMinusOne);
    sbDmaUnmask(channel);
}

void sbDmaRelease(uint8_t channel) {
    sbDmaMask(channel);
    sbDmaClearFlipFlop();
    sbDmaUnmask(channel);
}

uint16_t sbDmaReadCount(uint8_t channel) {
    const uint16_t countPort = sbDmaCountPort(channel);
    uint16_t c2 = 0;
    // Only a controller that is broken keeps tearing; give up on it rather than hang.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        sbDmaClearFlipFlop();
        const uint16_t c1 = sbDmaReadWord(countPort);
        c2 = sbDmaReadWord(countPort);
        // A count that borrows between its two byte reads comes out torn: 0x1200 read as 0x1100,
        // then 0x11FF, differs by -255 and is tried again.
        const int16_t diff = int16_t(uint16_t(c1 - c2));
        if (diff <= 64 && diff >= -64) break;
    }
    // After 1000 failed attempts this is simply the last reading.
    return c2;
}
