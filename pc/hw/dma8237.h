// The 8237 DMA controller's four 8-bit channels, programmed through ports 0x00-0x0F and the
// page registers, and read by the device on a channel (the DSP) in blocks of bytes.
#pragma once

#include <cstdint>

constexpr uint8_t DMA_CHANNELS = 4;

// Mode register (port 0x0B) fields.
constexpr uint8_t DMA_MODE_TRANSFER_MASK = 0x0C;
constexpr uint8_t DMA_MODE_READ = 0x08; // memory to device
constexpr uint8_t DMA_MODE_AUTOINIT = 0x10;
constexpr uint8_t DMA_MODE_DECREMENT = 0x20;
constexpr uint8_t DMA_MODE_SELECT_MASK = 0xC0;
constexpr uint8_t DMA_MODE_CASCADE = 0xC0;
// Command register (written at port 0x08).
constexpr uint8_t DMA_COMMAND_DISABLE = 0x04;

// The controller's own registers, after the channels' address (even) and count (odd) ports 0-7.
constexpr uint16_t DMA_PORT_STATUS_COMMAND = 0x08; // read: status; write: command
constexpr uint16_t DMA_PORT_REQUEST = 0x09;
constexpr uint16_t DMA_PORT_SINGLE_MASK = 0x0A; // channel in bits 0-1, bit 2 set: masked
constexpr uint16_t DMA_PORT_MODE = 0x0B;        // channel in bits 0-1
constexpr uint16_t DMA_PORT_CLEAR_FLIPFLOP = 0x0C;
constexpr uint16_t DMA_PORT_TEMPORARY_MASTER_CLEAR = 0x0D; // read: temporary; write: master clear
constexpr uint16_t DMA_PORT_CLEAR_MASKS = 0x0E;
constexpr uint16_t DMA_PORT_ALL_MASK = 0x0F;
constexpr uint8_t DMA_SINGLE_MASK_SET = 0x04;

struct DmaChannel {
    uint16_t baseAddress = 0;
    uint16_t baseCount = 0;
    uint16_t currentAddress = 0;
    uint16_t currentCount = 0;
    uint8_t mode = 0; // as written to port 0x0B
    uint8_t page = 0;
    bool masked = true;
};

struct DmaState {
    DmaChannel channels[DMA_CHANNELS];
    bool flipFlopHigh = false; // the next address or count byte is the high one
    uint8_t command = 0;
    uint8_t status = 0; // bits 0-3: terminal count reached since the last status read
    uint8_t request = 0;
    uint8_t temporary = 0;
    uint8_t ready = 0; // one bit per channel: what dmaReady answers, kept up as the registers change
};

// The device that serves DMA requests (the DSP), told after a write that changed whether a
// channel is ready, so that its schedule follows. It needs no sync before an access to the
// controller: the machine brings every clock to the present before any port access, and the
// DSP is one.
struct DmaClient {
    void (*changed)() = nullptr;
};

// Power-on state and the port claims (0x00-0x0F, 0x81-0x83, 0x87).
void dmaInstall();
void dmaSetClient(DmaClient client);

// True when the channel would serve a memory-to-device request now.
bool dmaReady(uint8_t channel);
// Serves up to `bytes` requests on the channel into dest; returns how many it served (fewer
// when the channel reaches terminal count in single-cycle mode, or is not ready).
uint32_t dmaRead(uint8_t channel, uint8_t* dest, uint32_t bytes);
// The same for one run of memory that needs no copy: serves up to `bytes` requests, at most up to
// terminal count or the end of the 64 KiB page, and points *data at them, in place in memory while
// the address counts up; a channel counting down has them copied into scratch (room for `bytes`),
// in the order served. Returns how many it served; *data is valid until memory is next written.
uint32_t dmaReadRun(uint8_t channel, uint32_t bytes, const uint8_t** data, uint8_t* scratch);

const DmaState& dmaState();
void dmaResetForTest();
