// The engine in timer mode: registration and removal, the 50 Hz tick, the keyboard IRQ masked
// while the routine works, the processing switch and the routine's own busy flag.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "mixer/mixer.h"
#include "pc/hw/hw.h"
#include "pc/hw/pit8254.h"
#include "pc/pc.h"
#include "timer/timer.h"
#include "timertest.h"

using namespace tmrtest;

namespace {

void otherClient() {}

// The song's last tick falls 390 timer periods after registration.
const double SONG_SECONDS = EMPTY_SONG_TICKS * 23863.0 / PIT_INPUT_HZ;

class EngineTimerMode : public ::testing::Test {
  protected:
    void SetUp() override {
        freshMixer();
        song = loadSong(emptySongBytes());
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        engClose();
        mixClose();
        modFree(song);
    }
    // Plays the song from now and checks it ends on exactly its 390th timer tick.
    void expectSongEndsOnItsLastTick() {
        ASSERT_EQ(engPlay(song, 0), 0);
        hwAdvance(seconds(SONG_SECONDS - 0.01));
        EXPECT_EQ(engGetStatus() & ENG_PLAYING, ENG_PLAYING);
        hwAdvance(seconds(0.02));
        EXPECT_EQ(engGetStatus() & ENG_PLAYING, 0);
    }
    Module* song = nullptr;
};

} // namespace

TEST_F(EngineTimerMode, InstallsTheServiceWhenNobodyHasAndRemovesItOnClose) {
    InterruptHandler bios = getVector(0x08);
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    ASSERT_TRUE(tmrIsInstalled());
    EXPECT_EQ(tmrState().slots[1].callback, engTimerRoutine);
    EXPECT_EQ(tmrState().slots[1].period, 23863);
    EXPECT_EQ(pitDivisor(), 23863);
    engClose();
    EXPECT_FALSE(tmrIsInstalled());
    EXPECT_EQ(getVector(0x08), bios);
    EXPECT_EQ(pitDivisor(), 0xFFFF);
}

TEST_F(EngineTimerMode, LeavesAServiceItDidNotInstall) {
    ASSERT_EQ(tmrInstall(), 0);
    ASSERT_EQ(tmrAddCallback(otherClient, 47726), 1);
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    EXPECT_EQ(tmrState().slots[2].callback, engTimerRoutine);
    engClose();
    EXPECT_TRUE(tmrIsInstalled());
    EXPECT_EQ(tmrState().slots[2].active, 0);
    EXPECT_EQ(tmrState().slots[1].active, 1);
    EXPECT_EQ(pitDivisor(), 23863); // the timer stays at the fastest rate asked for
    tmrUninstall();
}

TEST_F(EngineTimerMode, ARefusedRegistrationLeavesTheEngineUninitialised) {
    ASSERT_EQ(tmrInstall(), 0);
    for (int i = 1; i <= 15; ++i)
        ASSERT_EQ(tmrAddCallback(otherClient, 30000), i);
    EXPECT_EQ(engInit(ENG_MODE_TIMER), -2);
    EXPECT_EQ(engGetStatus(), -1);
    EXPECT_EQ(engPlay(song, 0), -1);
    tmrUninstall();
}

TEST_F(EngineTimerMode, TicksFiftyTimesASecondWithTheKeyboardMaskedWhileItWorks) {
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    expectSongEndsOnItsLastTick();
    // One free-space query per tick, each with IRQ 1 masked; unmasked again afterwards.
    const std::vector<bool>& masked = recordingDevice().keyboardMasked;
    EXPECT_NEAR(double(masked.size()), SONG_SECONDS * 50, 1.5);
    for (size_t i = 0; i < masked.size(); ++i)
        ASSERT_TRUE(masked[i]) << "query " << i;
    EXPECT_EQ(inp(0x21) & 0x02, 0);
}

TEST_F(EngineTimerMode, RendersAllTheFreeSpaceOnEveryTick) {
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    ASSERT_EQ(engPlay(song, 0), 0);
    for (uint16_t play : {8000, 12000, 300}) {
        recordingDevice().playPosition = play;
        hwAdvance(seconds(0.021));
        // The ring is filled up to just behind the play position.
        EXPECT_EQ(mixGetFree(), 2u) << "play position " << play;
    }
}

TEST_F(EngineTimerMode, ProcessingSwitchStopsTheWorkAndSurvivesInitAndClose) {
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    EXPECT_EQ(engSetTimerProcessing(0), -1);
    engClose();
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    ASSERT_EQ(engPlay(song, 0), 0);
    hwAdvance(seconds(SONG_SECONDS + 1));
    EXPECT_EQ(engGetStatus() & ENG_PLAYING, ENG_PLAYING);
    EXPECT_TRUE(recordingDevice().keyboardMasked.empty());
    EXPECT_EQ(engSetTimerProcessing(2), -1); // changes nothing
    hwAdvance(seconds(1));
    EXPECT_TRUE(recordingDevice().keyboardMasked.empty());
    EXPECT_EQ(engSetTimerProcessing(1), -1);
    expectSongEndsOnItsLastTick();
}

namespace {

struct Reentry {
    size_t queriesAfterNested = 0;
    bool maskedAfterNested = false;
    bool done = false;
};
Reentry reentry;

// Enters the routine again from inside its own work, as a second timer interrupt would.
void reenterRoutine() {
    if (reentry.done) return;
    reentry.done = true;
    engTimerRoutine();
    engTimerRoutine();
    reentry.queriesAfterNested = recordingDevice().keyboardMasked.size();
    reentry.maskedAfterNested = (inp(0x21) & 0x02) != 0;
}

} // namespace

TEST_F(EngineTimerMode, ARoutineStillWorkingIsNotEnteredAgain) {
    reentry = Reentry{};
    recordingDevice().onGetPosition = reenterRoutine;
    ASSERT_EQ(engInit(ENG_MODE_TIMER), 0);
    expectSongEndsOnItsLastTick(); // the nested calls did not tick
    EXPECT_TRUE(reentry.done);
    EXPECT_EQ(reentry.queriesAfterNested, 1u);
    EXPECT_TRUE(reentry.maskedAfterNested);
}
