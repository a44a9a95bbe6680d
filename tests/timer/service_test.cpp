// The timer service on the emulated 8254 and 8259: divisor, steps, call patterns, slots, the BIOS
// clock as slot 0, uninstalling and nesting.
#include <gtest/gtest.h>

#include <vector>

#include "pc/hw/hw.h"
#include "pc/hw/pit8254.h"
#include "pc/pc.h"
#include "timer/timer.h"
#include "timertest.h"

using namespace tmrtest;

namespace {

constexpr uint16_t HZ50 = 23863;
constexpr uint16_t HZ25 = 47726;

// Interrupt numbers (counted from a starting point) at which each client ran.
struct CallLog {
    uint64_t firstIrq = 0;
    std::vector<uint64_t> a, b;
};
CallLog calls;

uint64_t irqNow() {
    return pitState().irqs - calls.firstIrq;
}
void clientA() {
    calls.a.push_back(irqNow());
}
void clientB() {
    calls.b.push_back(irqNow());
}

class TimerService : public ::testing::Test {
  protected:
    void SetUp() override {
        freshMachine();
        calls = CallLog{};
    }
    static const TimerSlot& slot(int i) { return tmrState().slots[i]; }
    static void startCounting() { calls = CallLog{pitState().irqs, {}, {}}; }
};

} // namespace

TEST_F(TimerService, InstallHooksTheTimerAtTheSlowestRateWithTheBiosClockAsSlotZero) {
    InterruptHandler bios = getVector(0x08);
    ASSERT_EQ(tmrInstall(), 0);
    EXPECT_EQ(tmrInstall(), -1);
    EXPECT_TRUE(tmrIsInstalled());
    EXPECT_NE(getVector(0x08), bios);
    EXPECT_EQ(pitDivisor(), 0xFFFF);
    EXPECT_EQ(tmrState().divisor, 0xFFFF);
    EXPECT_EQ(tmrState().count, 1);
    EXPECT_EQ(tmrState().highest, 0);
    EXPECT_EQ(slot(0).callback, bios);
    EXPECT_EQ(slot(0).period, 0xFFFF);
    EXPECT_EQ(slot(0).step, 0xFFFF);
    EXPECT_EQ(slot(0).active, 1);
}

TEST_F(TimerService, OneFiftyHertzClientSetsTheDivisorAndTheSteps) {
    ASSERT_EQ(tmrInstall(), 0);
    EXPECT_EQ(tmrAddCallback(clientA, HZ50), 1);
    EXPECT_EQ(pitDivisor(), HZ50);
    EXPECT_EQ(tmrState().divisor, HZ50);
    EXPECT_EQ(slot(1).step, 0xFFFF);
    EXPECT_EQ(slot(0).step, 23864); // (23863 * 65536 + 65535) / 65535
    EXPECT_EQ(slot(0).accumulator, 0xFFFF);
    EXPECT_EQ(slot(1).accumulator, 0xFFFF);
    EXPECT_EQ(tmrState().count, 2);
    EXPECT_EQ(tmrState().highest, 1);
}

TEST_F(TimerService, TwentyFiveHertzClientRunsAtTheFirstTwoInterruptsThenEverySecondOne) {
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(clientA, HZ50), 1);
    hwAdvance(100000);
    startCounting();
    ASSERT_EQ(tmrAddCallback(clientB, HZ25), 2);
    EXPECT_EQ(slot(2).step, 32769);
    EXPECT_EQ(pitDivisor(), HZ50); // a longer period leaves the timer alone
    while (irqNow() < 12)
        hwAdvance(1000);
    EXPECT_EQ(calls.b, (std::vector<uint64_t>{1, 2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(calls.a, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(TimerService, TheTimerOnlyEverSpeedsUpAndEverySlotKeepsItsOwnRate) {
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(clientA, HZ25), 1);
    EXPECT_EQ(pitDivisor(), HZ25);
    ASSERT_EQ(tmrAddCallback(clientB, HZ50), 2); // a shorter period speeds the timer up for all
    EXPECT_EQ(pitDivisor(), HZ50);
    EXPECT_EQ(tmrState().slots[1].step, 32769);
    ASSERT_EQ(tmrSetRate(1, 59659), 0); // 20 Hz: never slows the timer down
    EXPECT_EQ(pitDivisor(), HZ50);
    EXPECT_EQ(tmrState().divisor, HZ50);
    startCounting();
    hwAdvance(seconds(10));
    EXPECT_NEAR(double(calls.a.size()), 200.0, 1.0);
    EXPECT_NEAR(double(calls.b.size()), 500.0, 1.0);
}

TEST_F(TimerService, SlotsRunOutAtSixteenAndFreedSlotsAreReusedLowestFirst) {
    ASSERT_EQ(tmrInstall(), 0);
    for (int i = 1; i <= 15; ++i)
        ASSERT_EQ(tmrAddCallback(clientA, uint16_t(30000 + i)), i);
    EXPECT_EQ(tmrState().count, 16);
    EXPECT_EQ(tmrAddCallback(clientB, HZ50), -2);
    EXPECT_EQ(tmrState().divisor, 30001); // the refused call changed nothing

    EXPECT_EQ(tmrRemoveCallback(15), 0);
    EXPECT_EQ(tmrState().highest, 14);
    EXPECT_EQ(tmrRemoveCallback(4), 0);
    EXPECT_EQ(tmrAddCallback(clientB, HZ50), 4);
    EXPECT_EQ(tmrAddCallback(clientB, HZ50), 15);
    EXPECT_EQ(tmrState().highest, 15);
}

TEST_F(TimerService, RefusalsAndRemovalLeavingTheDivisor) {
    EXPECT_EQ(tmrAddCallback(clientA, HZ50), -1);
    EXPECT_EQ(tmrRemoveCallback(1), -1);
    EXPECT_EQ(tmrSetRate(0, HZ50), -1);
    InterruptHandler bios = getVector(0x08);
    tmrUninstall(); // not installed: nothing happens
    EXPECT_EQ(getVector(0x08), bios);

    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(clientA, HZ50), 1);
    ASSERT_EQ(tmrAddCallback(clientB, HZ25), 2);
    EXPECT_EQ(tmrRemoveCallback(0), -2); // the BIOS clock stays
    EXPECT_EQ(tmrRemoveCallback(3), -2);
    EXPECT_EQ(tmrRemoveCallback(16), -2);
    EXPECT_EQ(tmrSetRate(3, HZ50), -1);
    EXPECT_EQ(tmrSetRate(16, HZ50), -1);

    EXPECT_EQ(tmrRemoveCallback(1), 0);
    EXPECT_EQ(tmrRemoveCallback(1), -2);
    EXPECT_EQ(tmrState().count, 2);
    EXPECT_EQ(tmrState().highest, 2);
    EXPECT_EQ(tmrState().divisor, HZ50);
    EXPECT_EQ(pitDivisor(), HZ50);
    EXPECT_EQ(slot(2).step, 32769);
    EXPECT_EQ(tmrRemoveCallback(2), 0);
    EXPECT_EQ(tmrState().highest, 0);
    startCounting();
    hwAdvance(seconds(1));
    EXPECT_TRUE(calls.a.empty());
    EXPECT_TRUE(calls.b.empty());
}

TEST_F(TimerService, BiosClockKeepsItsRateBesideAFiftyHertzClient) {
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(clientA, HZ50), 1);
    uint32_t before = biosTicks();
    startCounting();
    hwAdvance(seconds(100));
    EXPECT_NEAR(double(biosTicks() - before), 100 * 1193182.0 / 65536, 1.5);
    EXPECT_NEAR(double(calls.a.size()), 100 * 1193182.0 / HZ50, 1.5);
}

TEST_F(TimerService, UninstallPutsBackTheDivisorAndTheVector) {
    InterruptHandler bios = getVector(0x08);
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(clientA, 1193), 1); // 1000 Hz
    tmrUninstall();
    EXPECT_FALSE(tmrIsInstalled());
    EXPECT_EQ(getVector(0x08), bios);
    EXPECT_EQ(pitDivisor(), 0xFFFF);
    EXPECT_TRUE(interruptsEnabled());
    startCounting();
    uint32_t before = biosTicks();
    hwAdvance(seconds(10));
    EXPECT_TRUE(calls.a.empty());
    EXPECT_EQ(biosTicks() - before, 182u);
    EXPECT_EQ(tmrInstall(), 0); // and it can be installed again
}

namespace {

int depth = 0;
int deepest = 0;
int longCalls = 0;

// Enables interrupts and works for 100 ms of emulated time: five timer periods at 50 Hz.
void longClient() {
    ++longCalls;
    ++depth;
    if (depth > deepest) deepest = depth;
    enable();
    // Only the outermost call works, so that a slot entered twice shows as depth 2, not a crash.
    if (depth == 1) hwAdvance(100000);
    --depth;
}

} // namespace

TEST_F(TimerService, NestedTimerInterruptsSkipABusySlotAndServeTheOthers) {
    depth = deepest = longCalls = 0;
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(longClient, HZ50), 1);
    ASSERT_EQ(tmrAddCallback(clientB, HZ50), 2);
    startCounting();
    const uint32_t before = biosTicks();
    const uint64_t start = hwNowMicros();
    hwAdvance(seconds(10));
    const double elapsed = double(hwNowMicros() - start) / 1e6;
    const double interrupts = double(irqNow());
    EXPECT_EQ(deepest, 1);
    // Each long call spans five interrupts, so it can start at most at every fifth one.
    EXPECT_GT(longCalls, 0);
    EXPECT_LE(longCalls, interrupts / 5 + 1);
    // The other client and the BIOS clock ran inside the long one's work at their own rates.
    EXPECT_NEAR(double(calls.b.size()), interrupts, 1.0);
    EXPECT_NEAR(double(biosTicks() - before), elapsed * 1193182.0 / 65536, 2.0);
}

namespace {

struct PitWrite {
    uint16_t port;
    uint8_t value;
    bool interruptsOn;
    bool operator==(const PitWrite&) const = default;
};
std::vector<PitWrite> pitWrites;

// Takes the timer's ports for the rest of the case: the writes are logged, the timer stands still.
void spyOnTimerPorts() {
    pitWrites.clear();
    hwClaimPorts(
        0x40, 4, [](uint16_t) -> uint8_t { return 0xFF; },
        [](uint16_t port, uint8_t value) {
            pitWrites.push_back({port, value, interruptsEnabled()});
        });
}

std::vector<PitWrite> takePitWrites() {
    std::vector<PitWrite> w;
    w.swap(pitWrites);
    return w;
}

std::vector<PitWrite> programmed(uint16_t divisor, bool interruptsOn) {
    return {{0x43, 0x36, interruptsOn},
            {0x40, uint8_t(divisor), interruptsOn},
            {0x40, uint8_t(divisor >> 8), interruptsOn}};
}

} // namespace

TEST_F(TimerService, TheTimerIsProgrammedOnlyWhenTheDivisorFalls) {
    spyOnTimerPorts();
    ASSERT_EQ(tmrInstall(), 0);
    EXPECT_EQ(takePitWrites(), programmed(0xFFFF, true));
    ASSERT_EQ(tmrAddCallback(clientA, HZ50), 1);
    EXPECT_EQ(takePitWrites(), programmed(HZ50, true));
    ASSERT_EQ(tmrAddCallback(clientB, HZ25), 2);
    ASSERT_EQ(tmrSetRate(1, HZ50), 0); // equal to the divisor: not lower
    ASSERT_EQ(tmrSetRate(2, 0xFFFF), 0);
    ASSERT_EQ(tmrRemoveCallback(1), 0);
    EXPECT_TRUE(takePitWrites().empty());
    ASSERT_EQ(tmrSetRate(2, HZ50 - 1), 0);
    EXPECT_EQ(takePitWrites(), programmed(HZ50 - 1, true));
    tmrUninstall();
    EXPECT_EQ(takePitWrites(), programmed(0xFFFF, false));
    EXPECT_TRUE(interruptsEnabled());
}

namespace {

uint64_t slowLongCalls = 0;
std::vector<uint64_t> slowLongAt;

// Works through the next timer interrupt on its first call only.
void slowLongClient() {
    slowLongAt.push_back(irqNow());
    if (++slowLongCalls > 1) return;
    enable();
    hwAdvance(30000);
}

} // namespace

TEST_F(TimerService, ABusySlotsAccumulatorStandsStillThroughANestedInterrupt) {
    slowLongCalls = 0;
    slowLongAt.clear();
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(clientA, HZ50), 1);
    hwAdvance(100000);
    startCounting();
    ASSERT_EQ(tmrAddCallback(slowLongClient, HZ25), 2);
    while (irqNow() < 9)
        hwAdvance(1000);
    // Interrupt 2 arrives while the first call works: the slot gains nothing from it, so the
    // pattern is the 25 Hz one shifted by a single interrupt.
    EXPECT_EQ(slowLongAt, (std::vector<uint64_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ(calls.a, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TimerService, TheKeyboardMaskTouchesOnlyLineOneOfTheMaster) {
    for (uint8_t before : {uint8_t(0x00), uint8_t(0xB8), uint8_t(0xFD)}) {
        outp(0x21, before);
        const uint8_t slave = inp(0xA1);
        tmrMaskKeyboard();
        EXPECT_EQ(inp(0x21), before | 0x02) << int(before);
        tmrUnmaskKeyboard();
        EXPECT_EQ(inp(0x21), before & ~0x02) << int(before);
        EXPECT_EQ(inp(0xA1), slave);
    }
}
