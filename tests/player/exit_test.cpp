// What the exit functions leave behind: the Pro's stereo switch as it was before the player.
#include <gtest/gtest.h>

#include <cstdio>

#include "pc/config.h"
#include "pc/pc.h"
#include "player/loop.h"
#include "player/player.h"

namespace {

constexpr uint16_t MIXER_INDEX = 0x224;
constexpr uint8_t OUTPUT_REGISTER = 0x0E;
constexpr uint8_t STEREO_BIT = 0x02;

uint8_t readOutputRegister() {
    outp(MIXER_INDEX, OUTPUT_REGISTER);
    return inp(MIXER_INDEX + 1);
}

// Registered before the player's own exit functions, so it runs after all of them.
void reportStereo() {
    std::fprintf(stderr, "stereo after exit: %d\n", (readOutputRegister() & STEREO_BIT) ? 1 : 0);
}

[[noreturn]] void startThenQuit(bool stereoBefore, bool pressS) {
    MachineConfig config;
    config.output = OutputKind::Null;
    pcBootForTest(config);
    plyResetForTest();
    outp(MIXER_INDEX, OUTPUT_REGISTER);
    outp(MIXER_INDEX + 1, stereoBefore ? STEREO_BIT : 0);
    pcAtExit(reportStereo);
    plyStartUp();
    if (!(readOutputRegister() & STEREO_BIT)) std::fprintf(stderr, "stereo not switched on\n");
    if (pressS) {
        // As the S key does: the switch is changed while playing.
        outp(MIXER_INDEX, OUTPUT_REGISTER);
        outp(MIXER_INDEX + 1, 0);
    }
    plyQuit();
}

TEST(PlayExit, StereoSwitchRestoredWhenItWasOff) {
    EXPECT_EXIT(startThenQuit(false, false), ::testing::ExitedWithCode(0), "^stereo after exit: 0\n$");
}

TEST(PlayExit, StereoSwitchRestoredWhenItWasOn) {
    EXPECT_EXIT(startThenQuit(true, true), ::testing::ExitedWithCode(0), "^stereo after exit: 1\n$");
}

TEST(PlayExit, FatalErrorAfterStartUpRestoresToo) {
    EXPECT_EXIT(
        {
            MachineConfig config;
            config.output = OutputKind::Null;
            pcBootForTest(config);
            plyResetForTest();
            outp(MIXER_INDEX, OUTPUT_REGISTER);
            outp(MIXER_INDEX + 1, 0);
            pcAtExit(reportStereo);
            plyStartUp();
            plyFatal("");
        },
        ::testing::ExitedWithCode(1), "^stereo after exit: 0\n$");
}

} // namespace
