// The timer's counter 0 and the BIOS clock.
#include <gtest/gtest.h>

#include "pchwtest.h"

using namespace pchwtest;

namespace {

int timerIrqs = 0;

// The handler ends with an end-of-interrupt to the interrupt controller; without it, IRQ 0 would
// stay in service and the count would stop at 1.
void countTimer() {
    timerIrqs += 1;
    outp(0x20, 0x20);
}

uint32_t biosTicks() {
    const uint8_t* p = farPtr(BIOS_SEGMENT, BIOS_TICK_COUNT);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The control word must come first, then the low byte and the high byte, because both 0x34 and
// 0x36 select counter 0 with low-then-high access.
void program(uint8_t control, uint16_t divisor) {
    outp(0x43, control);
    outp(0x40, uint8_t(divisor));
    outp(0x40, uint8_t(divisor >> 8));
}

} // namespace

TEST(Pit8254, BiosClockCountsAtBootRate) {
    pcBootForTest(card(CardKind::None));
    EXPECT_EQ(getVector(0x08), biosClockInterrupt);
    hwAdvance(10000000);
    EXPECT_EQ(biosTicks(), 182u); // 1193182 / 65536 = 18.2 a second
}

TEST(Pit8254, InterruptRateFollowsTheDivisor) {
    struct Case {
        uint8_t control;
        uint16_t divisor;
        int irqsIn10s;
    };
    // The rate is 1193182 / divisor: 23863 gives 50 a second, 1193 gives about 1000.15 and so
    // 10001 in ten seconds, and 0 stands for 65536.
    const Case cases[] = {
        {0x36, 23863, 500}, {0x34, 23863, 500}, {0x36, 0, 182}, {0x36, 0xFFFF, 182}, {0x36, 1193, 10001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "divisor " << c.divisor);
        pcBootForTest(card(CardKind::None));
        timerIrqs = 0;
        setVector(0x08, countTimer);
        program(c.control, c.divisor);
        hwAdvance(10000000);
        EXPECT_EQ(timerIrqs, c.irqsIn10s);
    }
}

TEST(Pit8254, ControlWordStopsTheCounterUntilItsCountIsComplete) {
    pcBootForTest(card(CardKind::None));
    timerIrqs = 0;
    setVector(0x08, countTimer);
    outp(0x43, 0x36);
    outp(0x40, 0x37);
    hwAdvance(1000000);
    EXPECT_EQ(timerIrqs, 0);
    outp(0x40, 0x5D); // 0x5D37 = 23863
    hwAdvance(1000000);
    EXPECT_EQ(timerIrqs, 50);
}

TEST(Pit8254, LatchedCountReadsLowThenHigh) {
    pcBootForTest(card(CardKind::None));
    // Mode 2 counts down by one per input clock, so 1193 clocks leave about 8807; mode 3 would
    // count by two.
    program(0x34, 10000);
    hwAdvance(1000); // 1193 input clocks
    outp(0x43, 0x00);
    hwAdvance(1000); // the latch holds the earlier value
    uint8_t low = inp(0x40);
    uint8_t high = inp(0x40);
    int count = low | (high << 8);
    EXPECT_NEAR(count, 10000 - 1193, 3);
}
