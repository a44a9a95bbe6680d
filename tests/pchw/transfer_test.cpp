// DSP output by DMA: blocks, interrupts, rates, halt and continue, the wrong channel.
#include <gtest/gtest.h>

#include <vector>

#include "pchwtest.h"

using namespace pchwtest;

namespace {

constexpr uint32_t RING = 0x10000; // physical address of a 16384-byte ring
constexpr uint32_t RING_BYTES = 16384;

// Sets the block length with command 0x48, low byte first, then starts the block with 0x91; the
// length is sent as one less, so 0xEA60 stands for 60001 bytes.
void startHighSpeedBlock() {
    dspWrite(0x220, 0x48);
    dspWrite(0x220, 0x60); // 60000: 60001 bytes a block
    dspWrite(0x220, 0xEA);
    dspWrite(0x220, 0x91);
}

// Command 0x14 takes the length less one, low byte first, so 1 plays 2 bytes and 0xFFFF plays
// 65536.
void startSingleCycle(uint16_t lengthMinusOne) {
    dspWrite(0x220, 0x14);
    dspWrite(0x220, uint8_t(lengthMinusOne));
    dspWrite(0x220, uint8_t(lengthMinusOne >> 8));
}

// One byte lasts 256 - t microseconds: 0xD3 is 211, which gives 45 us or 22222 bytes a second.
void setTimeConstant(uint8_t t) {
    dspWrite(0x220, 0x40);
    dspWrite(0x220, t);
}

} // namespace

TEST(DspTransfer, TwoByteSingleCycleRaisesTheIrqOnce) {
    pcBootForTest(card(CardKind::Sb));
    irqInstall(0x220, 7);
    ASSERT_TRUE(dspReset(0x220));
    dmaProgram(1, 0, 2, 0x48);
    setTimeConstant(0xD3);
    startSingleCycle(1);
    uint64_t started = hwNowMicros();
    hwAdvance(10000);
    EXPECT_EQ(irqCounter().count, 1);
    EXPECT_EQ(sbDspState().bytesPlayed, 2u);
    EXPECT_LE(irqCounter().lastMicros - started, 2 * 45u + 5);
    // The controller holds the byte count less one, so two bytes take it through 1 and 0 to
    // 0xFFFF.
    EXPECT_EQ(dmaCount(1), 0xFFFF);    // past terminal count
    EXPECT_EQ(inp(0x08) & 0x02, 0x02); // terminal count seen on channel 1, then cleared
    EXPECT_EQ(inp(0x08) & 0x02, 0x00);
    hwAdvance(1000000);
    EXPECT_EQ(irqCounter().count, 1);
    EXPECT_EQ(sbDspState().bytesPlayed, 2u);
}

namespace {

// Handed to irqInstall so that each block's interrupt starts the next block; the auto-init DMA
// needs no reprogramming.
void restartBlock() {
    startHighSpeedBlock();
}

} // namespace

TEST(DspTransfer, AutoInitRingWith60001ByteBlocksPlaysContinuously) {
    pcBootForTest(card(CardKind::SbPro));
    hwCaptureOutput(true);
    irqInstall(0x220, 7, restartBlock);
    ASSERT_TRUE(dspReset(0x220));
    mixerWrite(0x220, 0x0E, 0x02); // stereo: the bytes are heard as they are
    fillPattern(RING, RING_BYTES);
    dspWrite(0x220, 0xD1);
    setTimeConstant(225); // 31 us a byte
    // Address and count go to the controller as byte pairs through one shared flip-flop, so an
    // interrupt must not come between the two halves.
    disable();
    dmaProgram(1, RING, RING_BYTES, 0x58);
    enable();
    startHighSpeedBlock();
    uint64_t started = hwNowMicros();

    uint16_t lastPosition = 0;
    uint64_t lastPlayed = 0;
    // The 1500 steps of 7 ms make 10.5 s, about 338709 bytes or five full blocks and part of a
    // sixth.
    for (int step = 0; step < 1500; ++step) {
        hwAdvance(7000);
        disable();
        uint16_t count = dmaCountSteady(1);
        enable();
        uint64_t played = sbDspState().bytesPlayed;
        // The count runs down from 16383, so a reading of 16283 means position 100.
        uint16_t position = uint16_t((RING_BYTES - 1 - count) % RING_BYTES);
        // The count read agrees with the bytes played, to the byte or two that moved while reading.
        uint16_t behind = uint16_t((played - position) % RING_BYTES);
        // The difference is taken modulo the ring; a position ahead of the bytes played would wrap
        // to a large value and fail.
        ASSERT_LE(behind, 1) << "step " << step;
        ASSERT_GT(played, lastPlayed);
        lastPosition = position;
        lastPlayed = played;
    }
    (void)lastPosition;
    uint64_t elapsed = hwNowMicros() - started;
    uint64_t played = sbDspState().bytesPlayed;
    // No gap at any block end: the byte clock ran on through all of them.
    EXPECT_NEAR(double(played), double(elapsed / 31), 2.0);
    EXPECT_EQ(uint64_t(irqCounter().count), played / 60001);
    EXPECT_GE(irqCounter().count, 5);

    const std::vector<uint8_t>& out = hwCapturedOutput();
    ASSERT_EQ(out.size(), played);
    // 60001 is not a multiple of the ring, so the second block starts at ring offset 10849; the
    // output must still follow the ring without a jump.
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], *physicalPtr(RING + uint32_t(i % RING_BYTES))) << "byte " << i;
    }
}

TEST(DspTransfer, ByteRateFollowsTheTimeConstant) {
    struct Case {
        CardKind kind;
        uint8_t t;
        uint64_t bytesPerSecond;
        uint32_t frameRate;
        uint8_t channels;
    };
    // Bytes per second are 1000000 / (256 - t), rounded down, and stereo halves the frame rate: t
    // = 234 gives 22 us, 45454 bytes and 22727 frames.
    const Case cases[] = {
        {CardKind::Sb, 194, 16129, 16129, 1},   {CardKind::SbPro, 225, 32258, 16129, 2},
        {CardKind::Sb, 211, 22222, 22222, 1},   {CardKind::SbPro, 234, 45454, 22727, 2},
        {CardKind::SbPro, 194, 16129, 8064, 2}, {CardKind::Sb, 6, 4000, 4000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t = " << int(c.t));
        pcBootForTest(card(c.kind));
        hwCaptureOutput(true);
        ASSERT_TRUE(dspReset(0x220));
        if (c.kind == CardKind::SbPro) mixerWrite(0x220, 0x0E, 0x02);
        dmaProgram(1, RING, RING_BYTES, 0x58);
        dspWrite(0x220, 0xD1);
        setTimeConstant(c.t);
        // 65536 bytes outlast the second even at 45454 bytes a second, so no block end needs
        // handling here.
        startSingleCycle(0xFFFF);
        uint64_t before = sbDspState().bytesPlayed;
        hwAdvance(1000000);
        EXPECT_EQ(sbDspState().bytesPlayed - before, c.bytesPerSecond);
        EXPECT_EQ(hwOutputRateHz(), c.frameRate);
        EXPECT_EQ(hwOutputChannels(), c.channels);
        EXPECT_EQ(hwCapturedOutput().size() / c.channels, c.bytesPerSecond / c.channels);
    }
}

TEST(DspTransfer, HaltStopsTheFlowAndContinueResumesIt) {
    pcBootForTest(card(CardKind::Sb));
    irqInstall(0x220, 7);
    ASSERT_TRUE(dspReset(0x220));
    dmaProgram(1, RING, RING_BYTES, 0x58);
    setTimeConstant(194); // 62 us a byte
    startSingleCycle(9999);
    hwAdvance(100000);
    uint64_t atHalt = sbDspState().bytesPlayed;
    EXPECT_NEAR(double(atHalt), 100000.0 / 62, 2);
    dspWrite(0x220, 0xD0);
    uint16_t countAtHalt = dmaCount(1);
    hwAdvance(1000000);
    EXPECT_EQ(sbDspState().bytesPlayed, atHalt);
    EXPECT_EQ(dmaCount(1), countAtHalt);
    EXPECT_EQ(irqCounter().count, 0);
    dspWrite(0x220, 0xD4);
    hwAdvance(100000);
    EXPECT_NEAR(double(sbDspState().bytesPlayed - atHalt), 100000.0 / 62, 2);
    hwAdvance(1000000); // the rest of the 10000 bytes
    EXPECT_EQ(sbDspState().bytesPlayed, 10000u);
    EXPECT_EQ(irqCounter().count, 1);
}

TEST(DspTransfer, TransferWaitsForItsOwnChannelUnmaskedAndReading) {
    struct Case {
        const char* what;
        uint8_t channel;
        uint8_t mode;
        bool maskAfter;
    };
    const Case cases[] = {
        {"another channel", 3, 0x48, false},
        {"its channel masked", 1, 0x48, true},
        {"its channel writing to memory", 1, 0x44, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcBootForTest(card(CardKind::SbPro));
        irqInstall(0x220, 7);
        ASSERT_TRUE(dspReset(0x220));
        // dmaProgram leaves its channel unmasked, so channel 1 is masked first for the case that
        // programs channel 3, and the masked case sets its bit afterwards.
        outp(0x0A, 5); // channel 1 masked
        dmaProgram(c.channel, 0, 11, c.mode);
        if (c.maskAfter) outp(0x0A, uint8_t(4 | c.channel));
        setTimeConstant(0xD3);
        startSingleCycle(10);
        hwAdvance(2000000);
        EXPECT_EQ(irqCounter().count, 0);
        EXPECT_EQ(sbDspState().bytesPlayed, 0u);
        EXPECT_EQ(dmaCount(c.channel), 10); // untouched

        // Once its own channel serves it, the waiting block completes.
        dmaProgram(1, 0, 11, 0x48);
        hwAdvance(2000);
        EXPECT_EQ(irqCounter().count, 1);
        EXPECT_EQ(sbDspState().bytesPlayed, 11u);
    }
}

TEST(DspTransfer, ShortSingleCycleDmaLeavesTheBlockWaiting) {
    pcBootForTest(card(CardKind::Sb));
    irqInstall(0x220, 7);
    ASSERT_TRUE(dspReset(0x220));
    dmaProgram(1, 0, 100, 0x48);
    setTimeConstant(211);
    startSingleCycle(299); // 300 bytes, the channel gives 100
    hwAdvance(100000);
    EXPECT_EQ(sbDspState().bytesPlayed, 100u);
    EXPECT_EQ(irqCounter().count, 0);
    dmaProgram(1, 0, 200, 0x48);
    hwAdvance(100000);
    // The DSP counts its 300 bytes apart from the DMA count, so the second program of 200 finishes
    // the same block with one interrupt.
    EXPECT_EQ(sbDspState().bytesPlayed, 300u);
    EXPECT_EQ(irqCounter().count, 1);
    EXPECT_EQ(dmaCount(1), 0xFFFF);
}

TEST(DspTransfer, UnacknowledgedInterruptRaisesNoSecondRequest) {
    pcBootForTest(card(CardKind::Sb));
    ASSERT_TRUE(dspReset(0x220));
    // A static can be used in the handler lambda without a capture; it is reset so that a repeated
    // run starts from zero.
    static int taken = 0;
    taken = 0;
    setVector(0x0F, [] {
        taken += 1;
        outp(0x20, 0x20); // no read of base+0x0E
    });
    // Vector 0x0F is IRQ 7, whose mask bit is opened by hand since irqInstall is not used here.
    outp(0x21, uint8_t(inp(0x21) & ~0x80));
    // Auto-init lets 4 bytes of DMA serve all three two-byte blocks.
    dmaProgram(1, 0, 4, 0x58);
    setTimeConstant(211);
    startSingleCycle(1);
    hwAdvance(1000);
    startSingleCycle(1);
    hwAdvance(1000);
    EXPECT_EQ(taken, 1); // the line stayed high
    // Reading base+0x0E acknowledges the card and drops the line, so the next block gives the
    // rising edge that the controller needs.
    inp(0x22E);
    startSingleCycle(1);
    hwAdvance(1000);
    EXPECT_EQ(taken, 2);
}
