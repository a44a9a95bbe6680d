// The 8259 pair as programs see it: BIOS state, priorities, masks, nesting, EOI and the cascade.
#include "pc/chips.h"
#include "pc/config.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "pctest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Raises interrupt lines by hand on a freshly booted machine and reads from this string which
// handlers ran and in what order, each handler adding its own mark. After hwRaiseIrq the tests
// call ioDelay before they look, but enabling interrupts, unmasking a line or sending an EOI must
// deliver a waiting request at once. SetUp clears the string after booting, so no marks carry over
// between tests.
std::string trace;

class InterruptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pcBootForTest(pcTestConfig());
        trace.clear();
    }
};

// Command 0x0B makes reads of the command port return the in-service register. 0x0A switches them
// back to the request register, so later reads are not affected.
uint8_t readIsr(uint16_t commandPort) {
    outp(commandPort, 0x0B);
    uint8_t isr = inp(commandPort);
    outp(commandPort, 0x0A);
    return isr;
}

void eoi() {
    outp(0x20, 0x20);
}

void onIrq3() {
    trace += "3";
    eoi();
}
void onIrq5() {
    trace += "5";
    eoi();
}
void onIrq3NoEoi() {
    trace += "3";
}

// Lets higher-priority lines in, then raises one higher and one lower line before its own EOI.
void onIrq5Nesting() {
    trace += "5(";
    // A handler starts with interrupts off, so without this call IRQ 3 could not get in before the
    // closing bracket.
    enable();
    hwRaiseIrq(7);
    hwRaiseIrq(3);
    ioDelay();
    trace += ")";
    eoi();
}
void onIrq7() {
    trace += "7";
    eoi();
}

// Both tests use bit 2: on the master it is the cascade line, on the slave it is IRQ 10 (10 - 8 =
// 2). Both chips hold the request in service, so both need an EOI.
void onIrq10() {
    trace += "10";
    trace += (readIsr(0x20) & 0x04) ? "m" : "";
    trace += (readIsr(0xA0) & 0x04) ? "s" : "";
    outp(0xA0, 0x20);
    outp(0x20, 0x20);
}
void onIrq2() {
    trace += "2";
    eoi();
}

TEST_F(InterruptTest, StartsAsABiosLeavesIt) {
    EXPECT_EQ(inp(0x21), 0xF8);
    EXPECT_EQ(inp(0xA1), 0xFF);
    EXPECT_TRUE(interruptsEnabled());
    // The default handlers acknowledge: nothing stays in service after IRQ 0 or IRQ 10.
    hwRaiseIrq(0);
    ioDelay();
    EXPECT_EQ(readIsr(0x20), 0);
    outp(0xA1, 0xFB);
    hwRaiseIrq(10);
    ioDelay();
    EXPECT_EQ(readIsr(0x20), 0);
    EXPECT_EQ(readIsr(0xA0), 0);
}

TEST_F(InterruptTest, PendingRequestsComeInPriorityOrderOnceEnabled) {
    setVector(0x0B, onIrq3);
    setVector(0x0D, onIrq5);
    // Clearing bits 3 and 5 (0x28) gives 0xD0, which opens IRQ 3 and IRQ 5.
    outp(0x21, 0xF8 & ~0x28);
    disable();
    hwRaiseIrq(5);
    hwRaiseIrq(3);
    ioDelay();
    EXPECT_EQ(trace, "");
    enable();
    EXPECT_EQ(trace, "35");
}

TEST_F(InterruptTest, MaskedLineWaitsUntilUnmasked) {
    setVector(0x0B, onIrq3);
    hwRaiseIrq(3);
    ioDelay();
    EXPECT_EQ(trace, "");
    outp(0x21, 0xF0);
    EXPECT_EQ(trace, "3");
}

TEST_F(InterruptTest, NestingFollowsPrioritiesAndEoi) {
    setVector(0x0B, onIrq3);
    setVector(0x0D, onIrq5Nesting);
    setVector(0x0F, onIrq7);
    outp(0x21, 0x00);
    hwRaiseIrq(5);
    ioDelay();
    // IRQ 3 interrupts the IRQ 5 handler; IRQ 7 waits for its EOI.
    EXPECT_EQ(trace, "5(3)7");
}

TEST_F(InterruptTest, InServiceLineBlocksItselfUntilEoi) {
    setVector(0x0B, onIrq3NoEoi);
    outp(0x21, 0xF0);
    hwRaiseIrq(3);
    ioDelay();
    EXPECT_EQ(readIsr(0x20), 0x08);
    // The second request is held, not lost: the EOI below releases it and the handler runs again.
    hwRaiseIrq(3);
    ioDelay();
    EXPECT_EQ(trace, "3");
    eoi();
    EXPECT_EQ(trace, "33");
}

TEST_F(InterruptTest, SlaveLinesArriveThroughTheCascade) {
    setVector(0x72, onIrq10);
    setVector(0x0A, onIrq2);
    hwRaiseIrq(10);
    ioDelay();
    EXPECT_EQ(trace, "");
    outp(0xA1, 0xFB);
    EXPECT_EQ(trace, "10ms");
    EXPECT_EQ(readIsr(0x20), 0);
    hwRaiseIrq(2);
    ioDelay();
    EXPECT_EQ(trace, "10ms2");
}

bool lineArrived = false;
void onAnyLine() {
    lineArrived = true;
    outp(PIC_SLAVE_COMMAND, PIC_EOI);
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}

TEST_F(InterruptTest, EachLineComesOnTheVectorAndMaskBitThePortNamesGiveIt) {
    for (uint8_t irq : {3, 5, 7, 9, 10, 15}) {
        lineArrived = false;
        setVector(picVector(irq), onAnyLine);
        hwRaiseIrq(irq);
        ioDelay();
        ASSERT_FALSE(lineArrived) << "IRQ " << int(irq) << " came while masked";
        const uint16_t port = picMaskPort(irq);
        outp(port, uint8_t(inp(port) & ~picMaskBit(irq)));
        EXPECT_TRUE(lineArrived) << "IRQ " << int(irq);
        // Masking the line again restores the port for the next round.
        outp(port, uint8_t(inp(port) | picMaskBit(irq)));
    }
}

TEST_F(InterruptTest, VectorsKeepWhatIsSet) {
    InterruptHandler old = getVector(0x0F);
    setVector(0x0F, onIrq7);
    EXPECT_EQ(getVector(0x0F), onIrq7);
    setVector(0x0F, old);
    EXPECT_EQ(getVector(0x0F), old);
}

} // namespace
