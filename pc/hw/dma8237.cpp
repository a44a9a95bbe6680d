// The 8237 as the data sheet describes it: base and current registers written together through
// the byte flip-flop, the current count counting down to 0xFFFF at terminal count.
#include "pc/hw/dma8237.h"

#include <cstring>

#include "pc/hw/hw.h"
#include "pc/pc.h"

namespace {

DmaState dma;
DmaClient client;

constexpr uint16_t DMA_PAGE_PORTS[DMA_CHANNELS] = {0x87, 0x83, 0x81, 0x82};

bool dmaChannelReady(uint8_t channel) {
    if (dma.command & DMA_COMMAND_DISABLE) return false;
    const DmaChannel& c = dma.channels[channel];
    return !c.masked && (c.mode & DMA_MODE_TRANSFER_MASK) == DMA_MODE_READ &&
           (c.mode & DMA_MODE_SELECT_MASK) != DMA_MODE_CASCADE;
}

// The DSP asks for readiness several times per byte run; the answer changes only when the
// command, a mask or a mode does, so it is worked out then.
void dmaUpdateReady() {
    uint8_t mask = 0;
    for (uint8_t c = 0; c < DMA_CHANNELS; ++c)
        if (dmaChannelReady(c)) mask = uint8_t(mask | (1 << c));
    dma.ready = mask;
}

void dmaNotifyClient(uint8_t readyBefore) {
    if (client.changed && dma.ready != readyBefore) client.changed();
}

// One byte of a 16-bit register through the flip-flop: low byte first.
uint8_t dmaFlipRead(uint16_t value) {
    uint8_t byte = dma.flipFlopHigh ? uint8_t(value >> 8) : uint8_t(value);
    dma.flipFlopHigh = !dma.flipFlopHigh;
    return byte;
}

void dmaFlipWrite(uint16_t& base, uint16_t& current, uint8_t value) {
    if (dma.flipFlopHigh) {
        base = uint16_t((base & 0x00FF) | (value << 8));
    } else {
        base = uint16_t((base & 0xFF00) | value);
    }
    current = base;
    dma.flipFlopHigh = !dma.flipFlopHigh;
}

void dmaMasterClear() {
    for (DmaChannel& c : dma.channels)
        c.masked = true;
    dma.flipFlopHigh = false;
    dma.command = 0;
    dma.status = 0;
    dma.request = 0;
    dma.temporary = 0;
}

int dmaPageChannel(uint16_t port) {
    for (int c = 0; c < DMA_CHANNELS; ++c) {
        if (DMA_PAGE_PORTS[c] == port) return c;
    }
    return -1;
}

uint8_t dmaPortRead(uint16_t port) {
    // The channels' address (even) and count (odd) ports first: a driver polls the count.
    if (port < DMA_PORT_STATUS_COMMAND) {
        const DmaChannel& c = dma.channels[port >> 1];
        return dmaFlipRead(port & 1 ? c.currentCount : c.currentAddress);
    }
    if (port >= 0x80) {
        int c = dmaPageChannel(port);
        return c < 0 ? 0xFF : dma.channels[c].page;
    }
    switch (port) {
    case DMA_PORT_STATUS_COMMAND: {
        uint8_t status = dma.status;
        dma.status = uint8_t(dma.status & 0xF0); // reading clears the terminal-count bits
        return status;
    }
    case DMA_PORT_TEMPORARY_MASTER_CLEAR: return dma.temporary;
    case DMA_PORT_ALL_MASK: {
        // The all-mask register reads back on the later compatible controllers.
        uint8_t masks = 0xF0;
        for (int c = 0; c < DMA_CHANNELS; ++c) {
            if (dma.channels[c].masked) masks = uint8_t(masks | (1 << c));
        }
        return masks;
    }
    default: return 0xFF;
    }
}

void dmaPortWrite(uint16_t port, uint8_t value) {
    if (port >= 0x80) {
        int c = dmaPageChannel(port);
        if (c >= 0) dma.channels[c].page = value;
        return;
    }
    // Addresses, counts and the flip-flop do not decide readiness: only the other registers are
    // looked at before and after.
    const bool mayChangeReadiness = port >= DMA_PORT_STATUS_COMMAND && port != DMA_PORT_CLEAR_FLIPFLOP;
    const uint8_t readyBefore = dma.ready;
    switch (port) {
    case 0x00:
    case 0x02:
    case 0x04:
    case 0x06: {
        DmaChannel& c = dma.channels[port >> 1];
        dmaFlipWrite(c.baseAddress, c.currentAddress, value);
        break;
    }
    case 0x01:
    case 0x03:
    case 0x05:
    case 0x07: {
        DmaChannel& c = dma.channels[port >> 1];
        dmaFlipWrite(c.baseCount, c.currentCount, value);
        break;
    }
    case DMA_PORT_STATUS_COMMAND: dma.command = value; break;
    case DMA_PORT_REQUEST: dma.request = value; break;
    case DMA_PORT_SINGLE_MASK: dma.channels[value & 3].masked = (value & DMA_SINGLE_MASK_SET) != 0; break;
    case DMA_PORT_MODE: dma.channels[value & 3].mode = value; break;
    case DMA_PORT_CLEAR_FLIPFLOP: dma.flipFlopHigh = false; break;
    case DMA_PORT_TEMPORARY_MASTER_CLEAR: dmaMasterClear(); break;
    case DMA_PORT_CLEAR_MASKS:
        for (DmaChannel& c : dma.channels)
            c.masked = false;
        break;
    case DMA_PORT_ALL_MASK:
        for (int c = 0; c < DMA_CHANNELS; ++c)
            dma.channels[c].masked = (value >> c) & 1;
        break;
    default: break;
    }
    if (mayChangeReadiness) {
        dmaUpdateReady();
        dmaNotifyClient(readyBefore);
    }
}

} // namespace

void dmaResetForTest() {
    dma = DmaState{};
    client = DmaClient{};
}

void dmaInstall() {
    dmaResetForTest();
    hwClaimPorts(0x00, 0x10, dmaPortRead, dmaPortWrite);
    hwClaimPorts(0x81, 3, dmaPortRead, dmaPortWrite);
    hwClaimPorts(0x87, 1, dmaPortRead, dmaPortWrite);
}

void dmaSetClient(DmaClient c) {
    client = c;
}

const DmaState& dmaState() {
    return dma;
}

bool dmaReady(uint8_t channel) {
    return channel < DMA_CHANNELS && (dma.ready >> channel) & 1;
}

uint32_t dmaReadRun(uint8_t channel, uint32_t bytes, const uint8_t** data, uint8_t* scratch) {
    if (bytes == 0 || !dmaReady(channel)) return 0;
    DmaChannel& c = dma.channels[channel];
    const uint32_t toTerminal = uint32_t(c.currentCount) + 1;
    uint32_t run = bytes < toTerminal ? bytes : toTerminal;
    const uint32_t page = uint32_t(c.page) << 16;
    // The address counter has 16 bits: a run never crosses into the next page.
    if (c.mode & DMA_MODE_DECREMENT) {
        if (run > uint32_t(c.currentAddress) + 1) run = uint32_t(c.currentAddress) + 1;
        const uint8_t* src = physicalPtr(page | c.currentAddress);
        for (uint32_t i = 0; i < run; ++i)
            scratch[i] = *(src - i);
        *data = scratch;
        c.currentAddress = uint16_t(c.currentAddress - run);
    } else {
        if (run > 0x10000u - c.currentAddress) run = 0x10000u - c.currentAddress;
        // Read in place: the memory array reaches 64 KiB past its top, so the run stays inside it.
        *data = physicalPtr(page | c.currentAddress);
        c.currentAddress = uint16_t(c.currentAddress + run);
    }
    c.currentCount = uint16_t(c.currentCount - run);
    if (run == toTerminal) {
        dma.status = uint8_t(dma.status | (1 << channel));
        if (c.mode & DMA_MODE_AUTOINIT) {
            c.currentAddress = c.baseAddress;
            c.currentCount = c.baseCount;
        } else {
            c.masked = true; // the channel masks itself at terminal count
            dmaUpdateReady();
        }
    }
    return run;
}

uint32_t dmaRead(uint8_t channel, uint8_t* dest, uint32_t bytes) {
    uint32_t served = 0;
    while (served < bytes) {
        const uint8_t* data = nullptr;
        const uint32_t run = dmaReadRun(channel, bytes - served, &data, dest + served);
        if (run == 0) break;
        if (data != dest + served) std::memcpy(dest + served, data, run);
        served += run;
    }
    return served;
}
