// The 8237 through its ports; the device side is served directly.
#include <gtest/gtest.h>

#include <vector>

#include "pchwtest.h"

using namespace pchwtest;

namespace {

// Boots a machine without a sound card, so that the tests themselves take the device's part. They
// load a channel through its ports, pull bytes with dmaRead, then check the bytes and what the
// transfer left in the registers. The 16-bit registers share one low/high flip-flop, so a write to
// 0x0C goes before reading them. The last test boots again with a card and lets the DSP pull the
// bytes.
void bootDma() {
    pcBootForTest(card(CardKind::None));
}

// The flip-flop must stand on the low byte at entry, and does so again on return. The low byte has
// its own statement because C++ does not fix which operand of | is evaluated first.
uint16_t readPair(uint16_t port) {
    uint8_t low = inp(port);
    return uint16_t(low | (inp(port) << 8));
}

} // namespace

TEST(Dma8237, AddressAndCountGoThroughTheFlipFlopLowByteFirst) {
    bootDma();
    outp(0x0C, 0);
    outp(0x06, 0x34); // channel 3 address
    outp(0x06, 0x12);
    outp(0x07, 0x78); // channel 3 count
    outp(0x07, 0x56);
    outp(0x82, 0x09);
    outp(0x0C, 0);
    EXPECT_EQ(readPair(0x06), 0x1234);
    EXPECT_EQ(readPair(0x07), 0x5678);
    EXPECT_EQ(inp(0x82), 0x09);
    // Without a clear, a lone read leaves the flip-flop on the high byte.
    outp(0x0C, 0);
    EXPECT_EQ(inp(0x07), 0x78);
    // Port 0x07 took the low half, so this other port gives the high half of 0x1234: the flip-flop
    // belongs to the chip, not to a register.
    EXPECT_EQ(inp(0x06), 0x12);
    for (uint16_t page : {0x87, 0x83, 0x81}) {
        outp(page, uint8_t(page));
        EXPECT_EQ(inp(page), uint8_t(page));
    }
}

TEST(Dma8237, SingleCycleEndsAtFFFFAndMasksTheChannel) {
    bootDma();
    for (uint32_t i = 0; i < 8; ++i)
        *physicalPtr(0x23000 + i) = uint8_t(0xA0 + i);
    dmaProgram(2, 0x23000, 5, 0x48);
    EXPECT_TRUE(dmaReady(2));
    uint8_t got[8] = {};
    EXPECT_EQ(dmaRead(2, got, 3), 3u);
    EXPECT_EQ(dmaCount(2), 1);
    EXPECT_EQ(dmaRead(2, got + 3, 5), 2u); // terminal count after the fifth byte
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i], 0xA0 + i);
    // Five bytes are programmed as a count of 4, which runs down to 0 and wraps to 0xFFFF on the
    // last byte.
    EXPECT_EQ(dmaCount(2), 0xFFFF);
    outp(0x0C, 0);
    EXPECT_EQ(readPair(0x04), 0x3005);
    EXPECT_FALSE(dmaReady(2));
    EXPECT_EQ(inp(0x0F) & 0x04, 0x04);
    EXPECT_EQ(inp(0x08) & 0x0F, 0x04);
    EXPECT_EQ(dmaRead(2, got, 1), 0u);
}

TEST(Dma8237, AutoInitReloadsBaseAddressAndCount) {
    bootDma();
    for (uint32_t i = 0; i < 4; ++i)
        *physicalPtr(0x10000 + i) = uint8_t(i + 1);
    dmaProgram(1, 0x10000, 4, 0x58);
    uint8_t got[10] = {};
    EXPECT_EQ(dmaRead(1, got, 10), 10u);
    const uint8_t want[10] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(got[i], want[i]);
    // Ten bytes from a block of four are two full rounds and two bytes more: the count went from 3
    // to 1 and the address to 0x10002, whose page is not in the register.
    EXPECT_EQ(dmaCount(1), 1);
    EXPECT_TRUE(dmaReady(1));
    outp(0x0C, 0);
    EXPECT_EQ(readPair(0x02), 0x0002);
}

TEST(Dma8237, AddressWrapsInsideItsPage) {
    bootDma();
    *physicalPtr(0x1FFFF) = 0x11;
    *physicalPtr(0x10000) = 0x22;
    *physicalPtr(0x20000) = 0x33;
    dmaProgram(0, 0x1FFFF, 2, 0x48);
    uint8_t got[2] = {};
    EXPECT_EQ(dmaRead(0, got, 2), 2u);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[1], 0x22); // the page register does not count
}

TEST(Dma8237, MasksModesAndMasterClear) {
    bootDma();
    for (uint8_t c = 0; c < 4; ++c)
        EXPECT_FALSE(dmaReady(c)) << "masked at power-on";
    for (uint8_t c = 0; c < 4; ++c)
        outp(0x0B, uint8_t(0x48 | c));
    outp(0x0E, 0); // all unmasked
    for (uint8_t c = 0; c < 4; ++c)
        EXPECT_TRUE(dmaReady(c));
    outp(0x0F, 0x05);
    EXPECT_FALSE(dmaReady(0));
    EXPECT_TRUE(dmaReady(1));
    EXPECT_FALSE(dmaReady(2));
    outp(0x0B, 0x45); // channel 1 now writes to memory
    EXPECT_FALSE(dmaReady(1));
    outp(0x0B, 0xC9); // cascade
    EXPECT_FALSE(dmaReady(1));
    // Back to a memory-to-device mode, so that the disabled controller is the only reason left for
    // the next refusal.
    outp(0x0B, 0x49);
    outp(0x08, 0x04); // controller disabled
    EXPECT_FALSE(dmaReady(1));
    outp(0x08, 0x00);
    EXPECT_TRUE(dmaReady(1));
    outp(0x0D, 0); // master clear
    for (uint8_t c = 0; c < 4; ++c)
        EXPECT_FALSE(dmaReady(c));
}

TEST(Dma8237, CountingDownReadsBackwardsInsideItsPage) {
    bootDma();
    for (uint32_t i = 0; i < 4; ++i)
        *physicalPtr(0x30000 + i) = uint8_t(0x10 + i);
    *physicalPtr(0x3FFFF) = 0x77;
    *physicalPtr(0x3FFFE) = 0x66;
    // Bit 5 of the mode counts the address down: 0x30002, 0x30001, 0x30000, then 0x3FFFF, 0x3FFFE
    // and 0x3FFFD, which this test leaves unwritten.
    dmaProgram(3, 0x30002, 6, 0x48 | 0x20);
    uint8_t got[6] = {};
    EXPECT_EQ(dmaRead(3, got, 6), 6u);
    const uint8_t want[6] = {0x12, 0x11, 0x10, 0x77, 0x66, 0x00};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_FALSE(dmaReady(3)) << "terminal count";

    // The DSP takes the same bytes in the same order.
    pcBootForTest(card(CardKind::Sb));
    hwCaptureOutput(true);
    for (uint32_t i = 0; i < 4; ++i)
        *physicalPtr(0x30000 + i) = uint8_t(0x10 + i);
    *physicalPtr(0x3FFFF) = 0x77;
    *physicalPtr(0x3FFFE) = 0x66;
    ASSERT_TRUE(dspReset(0x220));
    dspWrite(0x220, 0xD1);
    dmaProgram(1, 0x30002, 6, 0x48 | 0x20);
    dspWrite(0x220, 0x40);
    // 256 - 211 is 45 microseconds a byte, so six bytes take 270, well within the 1000 below.
    dspWrite(0x220, 211);
    dspWrite(0x220, 0x14);
    dspWrite(0x220, 5);
    dspWrite(0x220, 0);
    hwAdvance(1000);
    EXPECT_EQ(hwCapturedOutput(), std::vector<uint8_t>(want, want + 6));
}
