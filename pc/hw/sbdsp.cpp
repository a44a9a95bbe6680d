// The DSP as its programming guide describes it: ports base+6 (reset), base+0xA (read data),
// base+0xC (write command or data; bit 7 = busy), base+0xE (read-buffer status; reading it
// acknowledges the 8-bit interrupt). Output bytes move lazily, in blocks, when time is looked at.
#include "pc/hw/sbdsp.h"

#include <algorithm>
#include <initializer_list>

#include "pc/hw/dma8237.h"
#include "pc/hw/dspcodes.h"
#include "pc/hw/hw.h"
#include "pc/hw/soundout.h"

namespace {

SbDspState dsp;

// A real DSP answers the reset within microseconds and takes a written byte in about as long.
constexpr uint64_t DSP_RESET_ANSWER_MICROS = 10;
constexpr uint64_t DSP_WRITE_BUSY_MICROS = 2;
constexpr uint32_t DSP_MOVE_CHUNK = 4096;

uint32_t dspBytePeriodMicros() {
    return 256u - dsp.timeConstant;
}

void dspPush(uint8_t value) {
    if (dsp.readCount == sizeof dsp.readBuffer) return;
    dsp.readBuffer[(dsp.readHead + dsp.readCount) % sizeof dsp.readBuffer] = value;
    dsp.readCount = uint8_t(dsp.readCount + 1);
}

uint8_t dspPop() {
    if (dsp.readCount == 0) return dsp.lastRead;
    dsp.lastRead = dsp.readBuffer[dsp.readHead];
    dsp.readHead = uint8_t((dsp.readHead + 1) % sizeof dsp.readBuffer);
    dsp.readCount = uint8_t(dsp.readCount - 1);
    return dsp.lastRead;
}

void dspRaiseIrq() {
    // The line stays high until acknowledged: no new edge reaches the controller meanwhile.
    if (dsp.irqPending) return;
    dsp.irqPending = true;
    hwRaiseIrq(dsp.irq);
}

void dspBlockEnd() {
    dsp.blocksDone += 1;
    dspRaiseIrq();
    if (dsp.transfer == DspTransfer::AutoInit) {
        dsp.remaining = dsp.autoBlockBytes;
    } else {
        dsp.transfer = DspTransfer::None;
    }
}

// Only a channel counting down needs room of its own; counting up, the bytes are read in place.
// Kept outside the call: a buffer on the stack costs each call its set-up.
uint8_t moveScratch[DSP_MOVE_CHUNK];

uint32_t dspMoveBytes(uint32_t wanted) {
    uint32_t moved = 0;
    while (moved < wanted) {
        const uint8_t* bytes = nullptr;
        const DmaChannel& channel = dmaState().channels[dsp.dma];
        // The output's marks are addresses in memory: a run counting down has none in order.
        const uint32_t address = (channel.mode & DMA_MODE_DECREMENT)
                                     ? SOUND_OUT_NO_ADDRESS
                                     : (uint32_t(channel.page) << 16) | channel.currentAddress;
        uint32_t got = dmaReadRun(dsp.dma, std::min(wanted - moved, DSP_MOVE_CHUNK), &bytes, moveScratch);
        if (got == 0) break;
        soundOutPlay(bytes, got, dsp.speakerOn, dsp.timeConstant, address);
        moved += got;
    }
    dsp.bytesPlayed += moved;
    return moved;
}

void dspRunUntil(uint64_t now) {
    while (dsp.transfer != DspTransfer::None && !dsp.halted && now >= dsp.nextByteMicros) {
        if (!dmaReady(dsp.dma)) {
            // The request waits for the channel; the byte clock does not run ahead meanwhile.
            dsp.nextByteMicros = now;
            return;
        }
        uint32_t period = dspBytePeriodMicros();
        // A division costs many times a multiplication, and (gap * ceil(2^32 / period)) >> 32 is
        // gap / period exactly while gap < 2^24 (an idle quantum is far less): rounding up adds less
        // than 2^24 * 256 / 2^32 / period = 1 / period, too little to reach the next whole quotient.
        const uint64_t gap = now - dsp.nextByteMicros;
        uint64_t due = (gap < (uint64_t(1) << 24) ? (gap * dsp.periodInverse) >> 32 : gap / period) + 1;
        uint32_t wanted = uint32_t(std::min<uint64_t>(due, dsp.remaining));
        uint32_t moved = dspMoveBytes(wanted);
        dsp.nextByteMicros += uint64_t(moved) * period;
        dsp.remaining -= moved;
        if (dsp.remaining == 0) dspBlockEnd();
    }
}

// The event is the block's end. The next run is the next byte's time; while the channel is not
// ready that is the last run, so it runs every time.
HwClockNext dspNext() {
    if (dsp.transfer == DspTransfer::None || dsp.halted) return {UINT64_MAX, UINT64_MAX};
    if (!dmaReady(dsp.dma)) return {UINT64_MAX, dsp.nextByteMicros};
    return {dsp.nextByteMicros + uint64_t(dsp.remaining - 1) * dspBytePeriodMicros(), dsp.nextByteMicros};
}

void dspStartBlock(DspTransfer kind, uint32_t bytes, uint64_t now) {
    // A block that follows before the next byte was due continues the byte clock without a gap.
    if (dsp.nextByteMicros == 0 || now > dsp.nextByteMicros) {
        dsp.nextByteMicros = now + dspBytePeriodMicros();
    }
    dsp.transfer = kind;
    dsp.remaining = bytes;
    dsp.autoBlockBytes = bytes;
    dsp.halted = false;
}

void dspReset() {
    dsp.readHead = 0;
    dsp.readCount = 0;
    dsp.paramsNeeded = 0;
    dsp.paramCount = 0;
    dsp.transfer = DspTransfer::None;
    dsp.halted = false;
    dsp.remaining = 0;
    dsp.speakerOn = false;
    dsp.irqPending = false;
}

uint8_t dspParamCount(uint8_t command) {
    switch (command) {
    case DSP_CMD_DMA_OUTPUT:
    case DSP_CMD_BLOCK_LENGTH: return 2;
    case DSP_CMD_TIME_CONSTANT: return 1;
    case DSP_CMD_DIRECT_OUTPUT: return 1;
    case DSP_CMD_ADPCM2_OUTPUT:
    case DSP_CMD_ADPCM2_OUTPUT_REF:
    case DSP_CMD_DMA_INPUT: return 2;
    case DSP_CMD_MIDI_OUTPUT: return 1;
    case DSP_CMD_ADPCM4_OUTPUT:
    case DSP_CMD_ADPCM4_OUTPUT_REF:
    case DSP_CMD_ADPCM26_OUTPUT:
    case DSP_CMD_ADPCM26_OUTPUT_REF:
    case DSP_CMD_SILENCE: return 2;
    case DSP_CMD_IDENTIFY:
    case DSP_CMD_WRITE_TEST: return 1;
    default: return 0;
    }
}

void dspExecute(uint64_t now) {
    uint16_t word = uint16_t(dsp.params[0] | (dsp.params[1] << 8));
    switch (dsp.command) {
    case DSP_CMD_DMA_OUTPUT: dspStartBlock(DspTransfer::SingleCycle, uint32_t(word) + 1, now); break;
    case DSP_CMD_BLOCK_LENGTH: dsp.blockLength = word; break;
    case DSP_CMD_HIGH_SPEED_DMA_OUTPUT:
        dspStartBlock(DspTransfer::SingleCycle, uint32_t(dsp.blockLength) + 1, now);
        break;
    case DSP_CMD_TIME_CONSTANT:
        dsp.timeConstant = dsp.params[0];
        dsp.periodInverse = ((uint64_t(1) << 32) + dspBytePeriodMicros() - 1) / dspBytePeriodMicros();
        break;
    case DSP_CMD_HALT_DMA: dsp.halted = true; break;
    case DSP_CMD_CONTINUE_DMA:
        if (dsp.halted) {
            dsp.halted = false;
            dsp.nextByteMicros = std::max(dsp.nextByteMicros, now);
        }
        break;
    case DSP_CMD_SPEAKER_ON: dsp.speakerOn = true; break;
    case DSP_CMD_SPEAKER_OFF: dsp.speakerOn = false; break;
    case DSP_CMD_VERSION:
        dspPush(uint8_t(dsp.version >> 8));
        dspPush(uint8_t(dsp.version));
        break;
    case DSP_CMD_AUTO_DMA_OUTPUT:
    case DSP_CMD_HIGH_SPEED_AUTO_DMA_OUTPUT:
        dspStartBlock(DspTransfer::AutoInit, uint32_t(dsp.blockLength) + 1, now);
        break;
    case DSP_CMD_DIRECT_INPUT: dspPush(0x80); break; // nothing is recorded: the silent sample
    case DSP_CMD_SPEAKER_STATUS: dspPush(dsp.speakerOn ? 0xFF : 0x00); break;
    case DSP_CMD_EXIT_AUTO_DMA:
        if (dsp.transfer == DspTransfer::AutoInit) dsp.transfer = DspTransfer::SingleCycle;
        break;
    case DSP_CMD_IDENTIFY: dspPush(uint8_t(~dsp.params[0])); break;
    case DSP_CMD_WRITE_TEST: dsp.testRegister = dsp.params[0]; break;
    case DSP_CMD_READ_TEST: dspPush(dsp.testRegister); break;
    case DSP_CMD_RAISE_IRQ: dspRaiseIrq(); break;
    default: break; // commands this card does not know are ignored
    }
}

void dspWriteData(uint8_t value, uint64_t now) {
    dsp.busyUntilMicros = now + DSP_WRITE_BUSY_MICROS;
    if (dsp.paramsNeeded == 0) {
        dsp.command = value;
        dsp.paramsNeeded = dspParamCount(value);
        dsp.paramCount = 0;
        if (dsp.paramsNeeded == 0) dspExecute(now);
        return;
    }
    dsp.params[dsp.paramCount++] = value;
    if (dsp.paramCount == dsp.paramsNeeded) {
        dsp.paramsNeeded = 0;
        dspExecute(now);
    }
}

uint8_t dspStatus(bool bit7) {
    return uint8_t(DSP_STATUS_OTHER_BITS | (bit7 ? DSP_STATUS_BIT : 0));
}

uint64_t dspSettle() {
    uint64_t now = hwNowMicros();
    dspRunUntil(now);
    if (dsp.resetAnswerDue && now >= dsp.resetAnswerMicros) {
        dsp.resetAnswerDue = false;
        dspPush(DSP_RESET_ANSWER);
    }
    return now;
}

} // namespace

uint8_t sbDspPortRead(uint16_t port) {
    uint64_t now = dspSettle();
    switch (port - dsp.port) {
    case DSP_PORT_READ_DATA: return dspPop();
    case DSP_PORT_WRITE: return dspStatus(now < dsp.busyUntilMicros || dsp.inReset);
    case DSP_PORT_READ_STATUS: dsp.irqPending = false; return dspStatus(dsp.readCount > 0);
    default: return 0xFF;
    }
}

void sbDspPortWrite(uint16_t port, uint8_t value) {
    uint64_t now = dspSettle();
    switch (port - dsp.port) {
    case DSP_PORT_RESET:
        if (value & 1) {
            dsp.inReset = true;
            dsp.resetAnswerDue = false;
            dspReset();
        } else if (dsp.inReset) {
            dsp.inReset = false;
            dsp.resetAnswerDue = true;
            dsp.resetAnswerMicros = now + DSP_RESET_ANSWER_MICROS;
        }
        break;
    case DSP_PORT_WRITE:
        if (!dsp.inReset) dspWriteData(value, now);
        break;
    default: break;
    }
    hwReschedule();
}

void sbDspResetForTest() {
    dsp = SbDspState{};
}

void sbDspSync() {
    if (dsp.installed) dspRunUntil(hwNowMicros());
}

void sbDspInstall(uint16_t port, uint8_t irq, uint8_t dma, uint16_t version, bool pro) {
    sbDspResetForTest();
    dsp.installed = true;
    dsp.port = port;
    dsp.irq = irq;
    dsp.dma = dma;
    dsp.version = version;
    dsp.pro = pro;
    for (uint16_t offset : {DSP_PORT_RESET, DSP_PORT_READ_DATA, DSP_PORT_WRITE, DSP_PORT_READ_STATUS})
        hwClaimPorts(uint16_t(port + offset), 1, sbDspPortRead, sbDspPortWrite);
    hwAddClock(HwClock{dspRunUntil, dspNext});
    dmaSetClient(DmaClient{hwReschedule});
}

const SbDspState& sbDspState() {
    return dsp;
}
