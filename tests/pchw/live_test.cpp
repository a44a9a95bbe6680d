// Live output with SDL's dummy driver: real-time pacing and a clean end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "pchwtest.h"
#include "support/testsupport.h"

using namespace pchwtest;

namespace {

// Plays a ring through SDL and checks that emulated time keeps to the real clock. restartBlock
// sends a block length of 0xEA60, low byte first, and starts a high-speed block; the test calls it
// once by hand and also gives it to the interrupt handler as its callback, while auto-initialised
// DMA goes round the ring by itself. The other two tests run a separate player program and judge
// its exit status and messages.
void restartBlock() {
    dspWrite(0x220, 0x48);
    dspWrite(0x220, 0x60);
    dspWrite(0x220, 0xEA);
    dspWrite(0x220, 0x91);
}

std::string livePlayer() {
    return klvtest::binaryPath("tests/pchw/pchw_liveplay");
}

} // namespace

TEST(LiveOutput, PlaysASecondOfARingInRealTime) {
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    MachineConfig config = card(CardKind::SbPro);
    config.output = OutputKind::Live;
    pcBootForTest(config);
    ASSERT_TRUE(hwCardPresent()) << "the dummy audio driver did not open";
    hwCaptureOutput(true);
    irqInstall(0x220, 7, restartBlock);
    ASSERT_TRUE(dspReset(0x220));
    fillPattern(0x10000, 16384);
    mixerWrite(0x220, 0x0E, 0x02);
    dspWrite(0x220, 0xD1);
    dspWrite(0x220, 0x40);
    // 256 - 225 is 31 microseconds a byte, or 32258 bytes a second, the rate expected of the queue
    // below.
    dspWrite(0x220, 225);
    dmaProgram(1, 0x10000, 16384, 0x58);
    restartBlock();

    uint64_t emuStart = hwNowMicros();
    // Timed once the queue holds its lead: from then on emulated time moves as fast as real time.
    while (hwNowMicros() - emuStart < 300000)
        pcIdle();
    auto start = std::chrono::steady_clock::now();
    uint64_t emuTimed = hwNowMicros();
    while (hwNowMicros() - emuTimed < 1000000)
        pcIdle();
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(real, 0.85);
    EXPECT_LT(real, 3.0);
    AudioLiveStats stats = hwOutputLiveStats();
    EXPECT_EQ(stats.queuedBytes, hwCapturedOutput().size());
    // 64 bytes are about 2 ms of output at this rate.
    EXPECT_NEAR(double(stats.queuedBytes), 32258.0 * (hwNowMicros() - emuStart) / 1e6, 64);
    EXPECT_GT(stats.playedBytes, 16000u);

    auto closing = std::chrono::steady_clock::now();
    hwShutdownDevices();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count(), 1.0);
}

TEST(LiveOutput, ProgramEndsCleanly) {
    klvtest::RunResult r =
        klvtest::run(livePlayer(), {"1"}, "", {"SDL_AUDIODRIVER=dummy", "KLV_OUTPUT="}, "", 30);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("cpu share: "), std::string::npos) << r.out;
}

TEST(LiveOutput, NoAudioDeviceMeansNoCardSaidOnce) {
    klvtest::RunResult r =
        klvtest::run(livePlayer(), {"1"}, "", {"SDL_AUDIODRIVER=no-such-driver", "KLV_OUTPUT="}, "", 30);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    // liveplay prints its own line to standard output, so a match in the error stream comes from
    // the machine.
    size_t at = r.err.find("no sound card");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no sound card", at + 1), std::string::npos) << r.err;
}
