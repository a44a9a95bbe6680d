// The Sound Blaster DSP (2.xx on the plain card, 3.xx on the Pro) at its base port: reset,
// read buffer and write status, the command set the drivers use, and 8-bit DMA output at
// 1000000 / (256 - time constant) bytes per second of emulated time.
#pragma once

#include <cstdint>

enum class DspTransfer : uint8_t { None, SingleCycle, AutoInit };

struct SbDspState {
    bool installed = false;
    bool pro = false;
    uint16_t port = 0x220;
    uint8_t irq = 7;
    uint8_t dma = 1;
    uint16_t version = 0x0302; // major << 8 | minor

    bool inReset = false;        // 1 written to base+6
    bool resetAnswerDue = false; // 0xAA appears at resetAnswerMicros
    uint64_t resetAnswerMicros = 0;

    uint8_t readBuffer[16] = {};
    uint8_t readHead = 0;
    uint8_t readCount = 0;
    uint8_t lastRead = 0xFF;

    uint8_t command = 0; // waiting for its parameters when paramsNeeded > 0
    uint8_t paramsNeeded = 0;
    uint8_t paramCount = 0;
    uint8_t params[2] = {};
    uint64_t busyUntilMicros = 0;

    uint8_t timeConstant = 0;
    // ceil(2^32 / (256 - timeConstant)), set with it: the byte clock's division as a multiplication.
    uint64_t periodInverse = (uint64_t(1) << 32) / 256;
    uint16_t blockLength = 0x07FF; // 0x48: length - 1
    uint8_t testRegister = 0;
    bool speakerOn = false;

    DspTransfer transfer = DspTransfer::None;
    bool halted = false;
    uint32_t remaining = 0; // bytes left in the block
    uint32_t autoBlockBytes = 0;
    uint64_t nextByteMicros = 0; // when the next byte is requested
    bool irqPending = false;     // raised and not yet acknowledged at base+0xE

    uint64_t bytesPlayed = 0; // taken from DMA since install
    uint32_t blocksDone = 0;  // block ends (each one an interrupt request unless one is pending)
};

struct MachineConfig;
// Claims the DSP's ports and registers its clock; pro: the Sound Blaster Pro.
void sbDspInstall(uint16_t port, uint8_t irq, uint8_t dma, uint16_t version, bool pro);
// The port handlers, for a caller that claimed the ports first.
uint8_t sbDspPortRead(uint16_t port);
void sbDspPortWrite(uint16_t port, uint8_t value);
// Moves the bytes due by now (cheap when none are).
void sbDspSync();
const SbDspState& sbDspState();
void sbDspResetForTest();
