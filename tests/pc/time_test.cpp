// Emulated time: bus cycles, device events at their own times, and interrupts raised by them.
#include "pc/config.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "pctest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FakeDevice {
    std::vector<uint64_t> events; // ascending
    size_t next = 0;
    uint64_t lastRun = 0;
    bool wentBack = false;
    std::vector<uint64_t> handled; // times the handler saw
    unsigned portReads = 0;
};
FakeDevice device;

void fakeRun(uint64_t now) {
    if (now < device.lastRun) device.wentBack = true;
    device.lastRun = now;
    while (device.next < device.events.size() && device.events[device.next] <= now) {
        ++device.next;
        hwRaiseIrq(3);
    }
}
// No time of its next run: it runs before every port access.
HwClockNext fakeNext() {
    return {device.next < device.events.size() ? device.events[device.next] : UINT64_MAX, 0};
}

uint8_t fakeRead(uint16_t) {
    ++device.portReads;
    return 0x42;
}

// Takes bus cycles of its own, so events may fall due inside it.
void onIrq3() {
    device.handled.push_back(hwNowMicros());
    for (int i = 0; i < 20; ++i)
        ioDelay();
    outp(0x20, 0x20);
}

class TimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pcBootForTest(pcTestConfig());
        device = {};
        hwAddClock({fakeRun, fakeNext});
        setVector(0x0B, onIrq3);
        outp(0x21, 0xF0);
    }
};

TEST_F(TimeTest, EveryPortAccessTakesOneMicrosecond) {
    uint64_t start = hwNowMicros();
    hwClaimPorts(0x300, 1, fakeRead, nullptr);
    EXPECT_EQ(inp(0x300), 0x42);
    EXPECT_EQ(inp(0x301), 0xFF);
    outp(0x301, 1);
    ioDelay();
    EXPECT_EQ(hwNowMicros(), start + 4);
    EXPECT_EQ(device.portReads, 1u);
    // The device has been run up to the access before its port is read.
    EXPECT_EQ(device.lastRun, start + 1);
}

TEST_F(TimeTest, EventsFallDueAtTheirTimesDuringAdvance) {
    device.events = {100, 250, 1000, 5000};
    hwReschedule();
    uint64_t start = hwNowMicros();
    hwAdvance(1000 - start);
    ASSERT_EQ(device.handled.size(), 3u);
    EXPECT_EQ(device.handled[0], 100u);
    EXPECT_EQ(device.handled[1], 250u);
    EXPECT_EQ(device.handled[2], 1000u);
    EXPECT_FALSE(device.wentBack);
    hwAdvance(10000);
    EXPECT_EQ(device.handled.size(), 4u);
    EXPECT_EQ(device.handled[3], 5000u);
}

TEST_F(TimeTest, EventsInsideAHandlerAreTakenOnceAfterItsEoi) {
    // The second event falls due while the first handler is still taking bus cycles.
    device.events = {100, 105, 110};
    hwReschedule();
    hwAdvance(1000);
    ASSERT_EQ(device.handled.size(), 2u); // IRR latches one request while the line is in service
    EXPECT_EQ(device.handled[0], 100u);
    EXPECT_GE(device.handled[1], 120u);
    EXPECT_FALSE(device.wentBack);
    EXPECT_EQ(device.next, 3u);
}

TEST_F(TimeTest, DisabledInterruptsHoldRequestsUntilEnabled) {
    device.events = {50};
    hwReschedule();
    disable();
    hwAdvance(100);
    EXPECT_TRUE(device.handled.empty());
    enable();
    ASSERT_EQ(device.handled.size(), 1u);
    EXPECT_GE(device.handled[0], 100u);
}

// A clock with work only every 10 us (a byte clock, say) and no events of its own.
struct PacedClock {
    uint64_t nextRun = 0;
    std::vector<uint64_t> runs;
};
PacedClock paced;

void pacedRun(uint64_t now) {
    paced.runs.push_back(now);
    while (paced.nextRun <= now)
        paced.nextRun += 10;
}
HwClockNext pacedNext() {
    return {UINT64_MAX, paced.nextRun};
}

// The core skips a clock until its next run and asks it again after each run, while the device
// that runs every time is still run before each of its port accesses.
TEST_F(TimeTest, AClockRunsOnlyOnceItsNextRunComes) {
    paced = {};
    paced.nextRun = hwNowMicros() + 10;
    hwAddClock({pacedRun, pacedNext});
    const uint64_t start = hwNowMicros();
    hwClaimPorts(0x300, 1, fakeRead, nullptr);
    for (int i = 0; i < 25; ++i)
        inp(0x300);
    EXPECT_EQ(device.lastRun, start + 25);
    EXPECT_EQ(paced.runs, (std::vector<uint64_t>{start + 10, start + 20}));
    // Time moved past several of its runs at once: one run catches up.
    hwAdvance(100);
    EXPECT_EQ(paced.runs.back(), start + 125);
    EXPECT_EQ(paced.runs.size(), 3u);
}

TEST_F(TimeTest, IdleMovesByTheQuantum) {
    uint64_t start = hwNowMicros();
    pcIdle();
    EXPECT_EQ(hwNowMicros(), start + 10000);
    hwSetIdlePacer([]() -> uint64_t { return 2500; });
    pcIdle();
    EXPECT_EQ(hwNowMicros(), start + 12500);
}

} // namespace
