// The output driver of both cards: the 12 DeviceOps slots that play the mixer's ring by DMA.
#include <initializer_list>

#include "mixer/devicelink.h"
#include "pc/chips.h"
#include "sblaster/dma.h"
#include "sblaster/dspcodes.h"
#include "sblaster/sblaster.h"
#include "sblaster/sbstate.h"

namespace {

constexpr uint8_t MIX_PLAYING_STATE = MIX_DEVICE_OPEN | MIX_INITIALISED | MIX_RUNNING;

const CardInfo& current() {
    return *mixDeviceRecord();
}

bool isPro() {
    return current().cardType == SB_CARD_PRO;
}

uint16_t dspPort() {
    return current().port;
}

bool listed(uint16_t value, std::initializer_list<uint16_t> allowed) {
    for (uint16_t a : allowed)
        if (a == value) return true;
    return false;
}

// 60001 bytes per block, so that the interrupt comes rarely; the Pro runs in high-speed mode.
constexpr uint16_t BLOCK_LENGTH_MINUS_ONE = 60000;
constexpr uint32_t BLOCK_BYTES = uint32_t(BLOCK_LENGTH_MINUS_ONE) + 1;
constexpr uint8_t BLOCK_LOW = uint8_t(BLOCK_LENGTH_MINUS_ONE);
constexpr uint8_t BLOCK_HIGH = uint8_t(BLOCK_LENGTH_MINUS_ONE >> 8);

void startBlock() {
    SblasterDriver& d = sbState().driver;
    ++d.blockStarts;
    const uint16_t p = dspPort();
    if (isPro())
        d.blockTaken = sbDspWriteAll(
            p, {SB_DSP_CMD_BLOCK_LENGTH, BLOCK_LOW, BLOCK_HIGH, SB_DSP_CMD_HIGH_SPEED_DMA_OUTPUT});
    else
        d.blockTaken = sbDspWriteAll(p, {SB_DSP_CMD_DMA_OUTPUT, BLOCK_LOW, BLOCK_HIGH});
}

void unmaskIrq() {
    const uint8_t irq = current().irq;
    const uint16_t mp = picMaskPort(irq);
    outp(mp, uint8_t(inp(mp) & ~picMaskBit(irq)));
}

void maskIrq() {
    const uint8_t irq = current().irq;
    const uint16_t mp = picMaskPort(irq);
    outp(mp, uint8_t(inp(mp) | picMaskBit(irq)));
}

int16_t sbOpen(const CardInfo* r) {
    if (r == nullptr) return -1;
    if (!listed(r->port, {0x210, 0x220, 0x230, 0x240, 0x250, 0x260})) return -1;
    if (!listed(r->irq, {2, 3, 5, 7})) return -1;
    CardInfo& cur = *mixDeviceRecord();
    cur = sbBuiltInRecord(SB_CARD_SB);
    cur.port = r->port;
    cur.irq = r->irq;
    cur.dma = 1; // the plain card is always wired to channel 1
    sbDspResetNoCheck(cur.port);
    mixSetStateBits(MIX_DEVICE_OPEN);
    return 0;
}

int16_t sbProOpen(const CardInfo* r) {
    if (r == nullptr) return -1;
    if (!listed(r->port, {0x220, 0x240})) return -1;
    if (!listed(r->irq, {2, 5, 7, 10})) return -1;
    if (!listed(r->dma, {0, 1, 3})) return -1;
    CardInfo& cur = *mixDeviceRecord();
    cur = sbBuiltInRecord(SB_CARD_PRO);
    cur.port = r->port;
    cur.irq = r->irq;
    cur.dma = r->dma;
    sbResetDsp(cur.port); // only brings the DSP to a known state; the version read decides
    if (sbReadDspVersion(cur.port) < SB_PRO_DSP_VERSION) return -1;
    sbDspResetNoCheck(cur.port);
    mixSetStateBits(MIX_DEVICE_OPEN);
    return 0;
}

int16_t sbSetBuffer(SegOff buffer, uint16_t lengthBytes, uint16_t limitBytes) {
    uint16_t start = buffer.offset;
    uint16_t size = lengthBytes;
    const uint32_t toBoundary = 65536u - (physicalAddress(buffer) & 0xFFFFu);
    if (toBoundary <= lengthBytes) {
        // DMA cannot cross a 64 KiB page: keep the larger part on one side of the boundary.
        const uint16_t f = uint16_t((toBoundary - 1) & ~1u);
        if (f > lengthBytes / 2) {
            size = f;
        } else {
            start = uint16_t((buffer.offset + f + 16) & ~1u);
            // A buffer too short for the margins gets no usable part rather than a wrapped size.
            const int32_t rest = int32_t(lengthBytes) - f - 32;
            size = rest > 0 ? uint16_t(rest & ~1) : 0;
        }
    }
    if (limitBytes != 0 && size > limitBytes) size = limitBytes;
    mixSetUsableBuffer(start, size);

    SblasterDriver& d = sbState().driver;
    const uint32_t physical = (uint32_t(buffer.segment) << 4) + start;
    d.dmaPage = uint8_t((physical >> 16) & 0x0F);
    d.dmaAddress = uint16_t(physical);

    const CardInfo& cur = current();
    disable();
    sbDmaMask(cur.dma);
    sbDmaClearFlipFlop();
    sbDmaSetMode(cur.dma, SB_DMA_MODE_AUTO_READ);
    const uint8_t v = picVector(cur.irq);
    const InterruptHandler old = getVector(v);
    // A second call must not save our own handler as the one to restore.
    if (!(d.vectorSaved && d.vector == v && old == sbDriverInterrupt)) {
        d.savedVector = old;
        d.vector = v;
        d.vectorSaved = true;
    }
    setVector(v, sbDriverInterrupt);
    unmaskIrq();
    enable();
    return 0;
}

uint16_t sbSetRate(uint16_t rateHz) {
    const CardInfo& cur = current();
    uint16_t rate = rateHz;
    if (rate < cur.minRate)
        rate = cur.minRate;
    else if (rate > cur.maxRate)
        rate = cur.maxRate;
    if (rate == 0) return 0; // no card record: nothing sensible to program
    const uint32_t q = 1000000u / rate;
    // The Pro's stereo output runs the DSP at twice the frame rate.
    const uint8_t t = uint8_t(256 - (isPro() ? q / 2 : q));
    sbDspWriteAll(cur.port, {SB_DSP_CMD_TIME_CONSTANT, t});
    SblasterDriver& d = sbState().driver;
    d.timeConstant = t;
    // The answer is the rate the card plays: on the Pro an odd period loses its half to the time
    // constant (22050 asked: 22727 frames a second, not 1000000 / 45 = 22222).
    d.frameRateHz = 1000000u / (256u - t) / (isPro() ? 2u : 1u);
    d.lastRate = uint16_t(isPro() ? 1000000u / (2 * (q / 2)) : 1000000u / q);
    return d.lastRate;
}

void sbReserved() {}

void sbRestoreIrq() {
    SblasterDriver& d = sbState().driver;
    if (d.vectorSaved) setVector(d.vector, d.savedVector);
}

void sbStart() {
    const CardInfo& cur = current();
    SblasterDriver& d = sbState().driver;
    SbDmaTransfer ring;
    ring.mode = SB_DMA_MODE_AUTO_READ;
    ring.page = d.dmaPage;
    ring.address = d.dmaAddress;
    ring.countMinusOne = uint16_t(mixBufferSize() - 1);
    unmaskIrq();
    disable();
    // setBuffer, getPosition and stop leave the flip-flop clear, and every access comes in pairs.
    sbDmaProgram(cur.dma, ring, false);
    enable();
    d.started = true;
    d.paused = false;
    startBlock();
}

void sbStop() {
    const CardInfo& cur = current();
    sbState().driver.started = false;
    disable();
    sbDspResetNoCheck(cur.port);
    sbDspAcknowledge(cur.port);
    sbDmaRelease(cur.dma);
    maskIrq();
    enable();
}

uint16_t sbGetPosition() {
    disable();
    const uint16_t position = uint16_t(mixBufferSize() - sbDmaReadCount(current().dma));
    enable();
    return position;
}

void sbPause() {
    sbState().driver.paused = true;
    sbDspWrite(dspPort(), SB_DSP_CMD_HALT_DMA);
}
// The rest of the halted block plays from here: the interrupt is due within a block again.
void sbResume() {
    SblasterDriver& d = sbState().driver;
    d.paused = false;
    ++d.blockStarts;
    sbDspWrite(dspPort(), SB_DSP_CMD_CONTINUE_DMA);
}
void sbSpeakerOn() {
    sbDspWrite(dspPort(), SB_DSP_CMD_SPEAKER_ON);
}
void sbSpeakerOff() {
    sbDspWrite(dspPort(), SB_DSP_CMD_SPEAKER_OFF);
}

int16_t fillOps(DeviceOps* ops, int16_t (*open)(const CardInfo*)) {
    if (ops == nullptr) return -1;
    ops->open = open;
    ops->setBuffer = sbSetBuffer;
    ops->setRate = sbSetRate;
    ops->reserved = sbReserved;
    ops->restoreIrq = sbRestoreIrq;
    ops->start = sbStart;
    ops->stop = sbStop;
    ops->pause = sbPause;
    ops->resume = sbResume;
    ops->getPosition = sbGetPosition;
    ops->speakerOn = sbSpeakerOn;
    ops->speakerOff = sbSpeakerOff;
    return 0;
}

} // namespace

void sbDriverInterrupt() {
    enable();
    const CardInfo& cur = current();
    sbDspAcknowledge(cur.port);
    if (mixGetState() == MIX_PLAYING_STATE) startBlock();
    outp(PIC_MASTER_COMMAND, PIC_EOI);
    if (cur.irq > 7) outp(PIC_SLAVE_COMMAND, PIC_EOI);
}

int16_t sbDriverEntry(DeviceOps* ops) {
    return fillOps(ops, sbOpen);
}
int16_t sbProDriverEntry(DeviceOps* ops) {
    return fillOps(ops, sbProOpen);
}

uint32_t sbFrameRateHz() {
    return sbState().driver.frameRateHz;
}

SbBlockWatch sbBlockWatch() {
    const SblasterDriver& d = sbState().driver;
    SbBlockWatch watch;
    watch.blockStarts = d.blockStarts;
    watch.dspAnswered = d.blockTaken;
    if (d.started && !d.paused && mixGetState() == MIX_PLAYING_STATE)
        watch.blockMicros = BLOCK_BYTES * (256u - d.timeConstant);
    return watch;
}
