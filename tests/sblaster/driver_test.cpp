// The output driver's slots: what they accept, what they program, what they leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fakedsp.h"
#include "machine.h"
#include "pc/hw/dma8237.h"
#include "sblaster/sblaster.h"

using namespace sbtest;

namespace {

// The slots are plain function pointers and the driver's state lives outside the table, so a
// temporary will do, as in opsOf(pro).open(&r), and a later call still reaches the same driver.
// EXPECT is used because ASSERT cannot return from a function that yields a value.
DeviceOps opsOf(bool pro) {
    DeviceOps ops;
    EXPECT_EQ((pro ? sbProDriverEntry : sbDriverEntry)(&ops), 0);
    return ops;
}

// The 8237 passes its 16-bit registers through an 8-bit port, low byte first, with a flip-flop
// choosing the half. The write to 0x0C clears that flip-flop; without it the two halves could come
// back swapped. Two reads leave it clear again.
uint16_t readDmaWord(uint16_t port) {
    outp(0x0C, 0);
    const uint8_t low = inp(port);
    const uint8_t high = inp(port);
    return uint16_t(low | (high << 8));
}

} // namespace

TEST(SbDriverEntry, FillsAllTwelveSlotsSharingAllButOpen) {
    DeviceOps plain = opsOf(false);
    DeviceOps pro = opsOf(true);
    EXPECT_NE(plain.open, pro.open);
    // Views the table as an array of function pointers, which holds only while DeviceOps consists
    // of such pointers alone, with open first. Slot 0 is open, the one that must differ, so the
    // loop starts at 1.
    void (*const* a)() = reinterpret_cast<void (*const*)()>(&plain);
    void (*const* b)() = reinterpret_cast<void (*const*)()>(&pro);
    for (int slot = 1; slot < 12; ++slot) {
        EXPECT_NE(a[slot], nullptr) << slot;
        EXPECT_EQ(a[slot], b[slot]) << slot;
    }
    EXPECT_EQ(sbDriverEntry(nullptr), -1);
}

// One request and its outcome. dmaUsed is the channel the record must show after a successful
// open, which need not be the one asked for; refused rows leave it 0 and it is not looked at.
struct OpenCase {
    bool pro;
    uint16_t port;
    uint8_t irq;
    uint8_t dma;
    bool accepted;
    uint8_t dmaUsed;
};

class SbOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SbOpen, AcceptsOnlyItsPortsIrqsAndChannels) {
    const OpenCase c = GetParam();
    // The machine's card sits exactly where the caller says, so only the lists decide.
    boot(c.pro ? proCard(c.port, c.irq, c.dma) : Card{CardKind::Sb, c.port, c.irq, c.dma, 0x0201});
    // 99 is neither of the card types an open writes (1 or 2), so finding it afterwards proves
    // that the record was left alone.
    CardInfo sentinel;
    sentinel.cardType = 99;
    *mixDeviceRecord() = sentinel;
    const CardInfo r = request(c.port, c.irq, c.dma);
    const int16_t result = opsOf(c.pro).open(&r);
    const CardInfo& cur = *mixDeviceRecord();
    if (!c.accepted) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(mixGetState() & MIX_DEVICE_OPEN, 0);
        EXPECT_EQ(cur.cardType, 99) << "a refused open changes nothing";
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(mixGetState() & MIX_DEVICE_OPEN, MIX_DEVICE_OPEN);
    EXPECT_EQ(cur.cardType, c.pro ? 2 : 1);
    EXPECT_STREQ(cur.name, c.pro ? "Sound Blaster Pro" : "Sound Blaster");
    EXPECT_EQ(cur.port, c.port);
    EXPECT_EQ(cur.irq, c.irq);
    EXPECT_EQ(cur.dma, c.dmaUsed);
    // The record's version stays 0 for both cards, even on the Pro, whose open reads the version
    // to decide whether to accept the card.
    EXPECT_EQ(cur.dspVersion, 0);
    EXPECT_EQ(cur.minRate, 4000);
    EXPECT_EQ(cur.maxRate, 22050);
    EXPECT_EQ(cur.stereo, c.pro ? 1 : 0);
    EXPECT_EQ(cur.proFlag, c.pro ? 1 : 0);
    EXPECT_EQ(cur.channels, c.pro ? 2 : 1);
}

// The plain driver takes ports 0x210 to 0x260 in these rows and refuses their neighbours 0x200 and
// 0x270; a request for DMA 3 or 0 succeeds but ends up on channel 1. The Pro keeps the channel it
// was given (0, 1 or 3), refuses 2, and takes IRQ 10, which the plain driver does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SbOpen,
    ::testing::Values(OpenCase{false, 0x230, 3, 3, true, 1}, OpenCase{false, 0x210, 2, 0, true, 1},
                      OpenCase{false, 0x260, 5, 1, true, 1}, OpenCase{false, 0x200, 7, 1, false, 0},
                      OpenCase{false, 0x270, 7, 1, false, 0}, OpenCase{false, 0x220, 10, 1, false, 0},
                      OpenCase{false, 0x220, 4, 1, false, 0}, OpenCase{true, 0x230, 7, 1, false, 0},
                      OpenCase{true, 0x220, 3, 1, false, 0}, OpenCase{true, 0x240, 10, 3, true, 3},
                      OpenCase{true, 0x220, 5, 0, true, 0}, OpenCase{true, 0x220, 2, 1, true, 1},
                      OpenCase{true, 0x220, 7, 2, false, 0}));

TEST(SbProOpen, RefusesAnOldOrMissingDspAfterReplacingTheRecord) {
    const CardInfo r = request(0x220, 7, 1);
    boot(plainCard(0x220, 7));
    EXPECT_EQ(opsOf(true).open(&r), -1) << "DSP 2.01";
    EXPECT_EQ(mixGetState() & MIX_DEVICE_OPEN, 0);
    // Type 2 is already in the record although the open failed: the Pro fills it in before it asks
    // for the version. A refusal by port, IRQ or channel comes earlier and leaves the record as it
    // was.
    EXPECT_EQ(mixDeviceRecord()->cardType, 2);
    EXPECT_EQ(opsOf(false).open(&r), 0) << "the plain driver takes the same card";

    boot(Card{CardKind::SbPro, 0x220, 7, 1, 0x0300});
    EXPECT_EQ(opsOf(true).open(&r), 0) << "DSP 3.00 is new enough";

    // No card: the Pro's open gives up in bounded emulated time; the plain one checks nothing.
    boot(noCard());
    EXPECT_EQ(opsOf(true).open(&r), -1);
    EXPECT_EQ(opsOf(false).open(&r), 0);
    EXPECT_EQ(opsOf(false).open(nullptr), -1);
}

// Each half boots a machine without a card and puts a fake DSP at its port, so the bytes the
// driver sends can be counted and the failure chosen.
TEST(SbProOpen, VersionReadMakesNineAttemptsAndNeedsAWritableDsp) {
    const CardInfo r = request(0x220, 7, 1);
    boot(noCard());
    FakeDsp& dsp = fakeDspInstall(0x220);
    // The fake still takes commands but never replies to 0xE1, so the driver runs through its
    // whole retry count.
    dsp.answersVersion = false;
    EXPECT_EQ(opsOf(true).open(&r), -1);
    EXPECT_EQ(std::count(dsp.written.begin(), dsp.written.end(), 0xE1), 9);
    EXPECT_EQ(dsp.resets, 1) << "the reset that follows the version read comes only on success";

    boot(noCard());
    FakeDsp& busy = fakeDspInstall(0x220);
    busy.neverReady = true;
    EXPECT_EQ(opsOf(true).open(&r), -1);
    EXPECT_TRUE(busy.written.empty()) << "no byte goes to a DSP that never becomes ready";
    EXPECT_EQ(mixGetState() & MIX_DEVICE_OPEN, 0);
}

// The rate each card answers is the one its time constant plays: on the Pro an odd period loses its
// half (1000000 / 45 is 22222, the Pro plays 1000000 / 44 frames).
struct RateCase {
    // The plain constant is 256 less the whole microseconds per frame: for 16000, 1000000 / 16000
    // gives 62, so 194, and 1000000 / 62 answers 16129. The Pro halves the period, since it sends
    // two bytes a frame: 62 / 2 is 31, so 225. Requests outside 4000 to 22050 are clamped first,
    // so 3000 gives the same row as 4000.
    uint16_t requested;
    uint8_t tPlain;
    uint8_t tPro;
    uint16_t actual;
    uint16_t actualPro;
};

class SbSetRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SbSetRate, WritesTheTimeConstantOfEachCard) {
    const RateCase c = GetParam();
    for (bool pro : {false, true}) {
        boot(noCard());
        FakeDsp& dsp = fakeDspInstall(0x220);
        const CardInfo r = request(0x220, 7, 1);
        DeviceOps ops = opsOf(pro);
        ASSERT_EQ(ops.open(&r), 0);
        // Drops what open sent, so that the comparison below sees the bytes of setRate alone.
        dsp.written.clear();
        EXPECT_EQ(ops.setRate(c.requested), pro ? c.actualPro : c.actual) << (pro ? "Pro" : "plain");
        EXPECT_EQ(sbFrameRateHz(), pro ? c.actualPro : c.actual) << (pro ? "Pro" : "plain");
        EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0x40, pro ? c.tPro : c.tPlain}))
            << (pro ? "Pro" : "plain");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SbSetRate,
    ::testing::Values(RateCase{16000, 194, 225, 16129, 16129}, RateCase{22050, 211, 234, 22222, 22727},
                      RateCase{11025, 166, 211, 11111, 11111}, RateCase{8000, 131, 194, 8000, 8064},
                      RateCase{4000, 6, 131, 4000, 4000}, RateCase{3000, 6, 131, 4000, 4000},
                      RateCase{30000, 211, 234, 22222, 22727}));

TEST(SbDriverCommands, SendOneByteEachAndStartBlocksOfTheCardType) {
    for (bool pro : {false, true}) {
        boot(noCard());
        FakeDsp& dsp = fakeDspInstall(0x220);
        const CardInfo r = request(0x220, 7, 1);
        DeviceOps ops = opsOf(pro);
        ASSERT_EQ(ops.open(&r), 0);
        // The buffer must be set before start, which plays from it. This call also hooks the
        // card's interrupt, hence the restoreIrq at the end of each round.
        ops.setBuffer(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_BUFFER_BYTES, 0);
        dsp.written.clear();
        ops.reserved();
        ops.pause();
        ops.resume();
        ops.speakerOn();
        ops.speakerOff();
        // Five calls but four bytes: reserved sends nothing, then come pause, resume, speaker on
        // and speaker off in call order.
        EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0xD0, 0xD4, 0xD1, 0xD3}));
        dsp.written.clear();
        ops.start();
        // 0x60, 0xEA is 60000 low byte first, the 60001-byte block less one. The plain card gets
        // the length as part of its output command 0x14; the Pro sets it with 0x48 and then starts
        // high-speed output with 0x91.
        const std::vector<uint8_t> block =
            pro ? std::vector<uint8_t>{0x48, 0x60, 0xEA, 0x91} : std::vector<uint8_t>{0x14, 0x60, 0xEA};
        EXPECT_EQ(dsp.written, block) << (pro ? "Pro" : "plain");
        ops.stop();
        ops.restoreIrq();
    }
}

// A buffer of 16384 bytes at a physical address, an upper limit on its size (0 for none), and the
// offset and length of the part the driver should keep.
struct BufferCase {
    uint32_t physical;
    uint16_t limit;
    uint16_t start;
    uint16_t size;
};

class SbSetBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(SbSetBuffer, KeepsTheUsablePartInsideOneDmaPage) {
    const BufferCase c = GetParam();
    boot(proCard());
    const CardInfo r = request(0x220, 7, 1);
    DeviceOps ops = opsOf(true);
    ASSERT_EQ(ops.open(&r), 0);
    // Turns the physical address into a segment with offset 0, exact only for multiples of 16, as
    // all the rows are.
    const SegOff buffer{uint16_t(c.physical >> 4), 0};
    ops.setBuffer(buffer, 16384, c.limit);
    EXPECT_EQ(mixBufferStart(), c.start);
    EXPECT_EQ(mixBufferSize(), c.size);
    // start loads the channel with the usable part: address and count read back from the 8237.
    ops.start();
    // Ports 0x02 and 0x03 are the address and count of channel 1, the one requested here. The cast
    // drops the page: 0x1F000 + 4110 is 0x2000E, so the register holds 0x000E.
    EXPECT_EQ(readDmaWord(0x02), uint16_t(c.physical + c.start));
    // The card is already playing, so the count may have fallen by one since start. A count above
    // size - 1 would wrap to a large number and fail as well.
    EXPECT_LE(uint16_t(c.size - 1 - readDmaWord(0x03)), 1);
    ops.stop();
    ops.restoreIrq();
}

// A DMA transfer cannot cross a 64 KB page. From 0x1D000 there are 12288 bytes up to 0x20000, of
// which 12286 are kept. From 0x1F000 only 4096 lie before the boundary, so the part after it is
// used, starting 14 bytes in at 4110. At 0x1C000 the buffer ends right on the boundary and loses 2
// bytes; at 0x18000 it keeps all 16384 unless the limit cuts it.
INSTANTIATE_TEST_SUITE_P(Cases, SbSetBuffer,
                         ::testing::Values(BufferCase{0x1D000, 0, 0, 12286},
                                           BufferCase{0x1F000, 0, 4110, 12258},
                                           BufferCase{0x1C000, 0, 0, 16382}, BufferCase{0x18000, 0, 0, 16384},
                                           BufferCase{0x10000, 0, 0, 16384},
                                           BufferCase{0x18000, 8000, 0, 8000}));

// IRQs 0 to 7 use vectors from 0x08 and mask port 0x21; IRQs 8 to 15 use vectors from 0x70 and
// port 0xA1. IRQ 10 is therefore vector 0x72 and, by irq & 7, bit 2 of the second mask.
TEST(SbDriverIrq, InstallsOnTheCardsVectorUnmasksAndRestores) {
    struct IrqCase {
        uint8_t irq;
        uint8_t vector;
        uint16_t maskPort;
    };
    for (IrqCase c : {IrqCase{7, 0x0F, 0x21}, IrqCase{2, 0x0A, 0x21}, IrqCase{10, 0x72, 0xA1}}) {
        boot(proCard(0x220, c.irq, 1));
        const InterruptHandler before = getVector(c.vector);
        const CardInfo r = request(0x220, c.irq, 1);
        DeviceOps ops = opsOf(true);
        ASSERT_EQ(ops.open(&r), 0);
        ops.setBuffer(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_BUFFER_BYTES, 0);
        EXPECT_NE(getVector(c.vector), before) << int(c.irq);
        EXPECT_EQ(inp(c.maskPort) & (1 << (c.irq & 7)), 0) << int(c.irq);
        // A second call must not save the driver's own handler as the previous one, or restoreIrq
        // would put that back instead of the handler found at boot.
        ops.setBuffer(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_BUFFER_BYTES, 0);
        ops.start();
        ops.stop();
        EXPECT_NE(inp(c.maskPort) & (1 << (c.irq & 7)), 0) << "stop masks the line";
        ops.restoreIrq();
        EXPECT_EQ(getVector(c.vector), before) << "even after a second setBuffer";
    }
}

TEST(SbDriverPosition, RightAfterStartIsAboutOne) {
    for (bool pro : {false, true}) {
        boot(pro ? proCard() : plainCard());
        const CardInfo r = request(0x220, 7, 1);
        DeviceOps ops = opsOf(pro);
        ASSERT_EQ(ops.open(&r), 0);
        ops.setBuffer(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_BUFFER_BYTES, 0);
        ops.setRate(16000);
        ops.start();
        const uint16_t position = ops.getPosition();
        // Positions count from 1, and the upper bound of 2 allows for one byte taken between start
        // and the read.
        EXPECT_GE(position, 1);
        EXPECT_LE(position, 2);
        // Reading the position must return with interrupts on, or the card's end-of-block
        // interrupt could not get through.
        EXPECT_TRUE(interruptsEnabled());
        ops.stop();
        ops.restoreIrq();
    }
}

TEST(SbDriverDma, SetBufferStartAndStopLeaveTheControllerPlayingTheUsableRing) {
    // DMA 3 and a buffer whose usable part moves past the page boundary: page 2, address 0x000E.
    boot(proCard(0x220, 5, 3));
    const CardInfo r = request(0x220, 5, 3);
    DeviceOps ops = opsOf(true);
    ASSERT_EQ(ops.open(&r), 0);
    // A reference into the live controller state, so each check below sees what the latest driver
    // call left there.
    const DmaChannel& channel = dmaState().channels[3];
    // Single transfers, auto-initialise, memory to device, channel 3.
    constexpr uint8_t SINGLE_AUTOINIT_READ_3 = 0x40 | DMA_MODE_AUTOINIT | DMA_MODE_READ | 3;
    ops.setBuffer(SegOff{0x1F00, 0}, 16384, 0);
    EXPECT_TRUE(channel.masked) << "no transfer before start";
    EXPECT_EQ(channel.mode, SINGLE_AUTOINIT_READ_3);
    // A clear flip-flop means the next byte written counts as a low one; left set, the next
    // address or count would load with its halves swapped.
    EXPECT_FALSE(dmaState().flipFlopHigh);

    ops.setRate(16000);
    ops.start();
    EXPECT_FALSE(channel.masked);
    EXPECT_EQ(channel.mode, SINGLE_AUTOINIT_READ_3);
    EXPECT_EQ(channel.page, 2);
    // The buffer starts at 0x1F000 and its usable part 4110 bytes later, at 0x2000E, which splits
    // into page 2 and address 0x000E.
    EXPECT_EQ(channel.baseAddress, 0x000E);
    EXPECT_EQ(channel.baseCount, 12258 - 1) << "the whole usable ring, count less one";
    EXPECT_FALSE(dmaState().flipFlopHigh) << "every address and count byte came in a pair";
    for (uint8_t other : {0, 1, 2})
        EXPECT_TRUE(dmaState().channels[other].masked) << "channel " << int(other);

    ops.stop();
    EXPECT_FALSE(channel.masked) << "stop leaves the channel unmasked";
    EXPECT_FALSE(dmaState().flipFlopHigh);
    // The base registers keep the values loaded by start while the current ones move with each
    // byte, so they can be compared exactly even after playing.
    EXPECT_EQ(channel.baseAddress, 0x000E);
    EXPECT_EQ(channel.baseCount, 12258 - 1);
    ops.restoreIrq();
}
