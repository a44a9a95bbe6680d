// The channel operations: volumes, voices, positions, pause and the pitch steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mixer/mixer.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

// Checks the per-channel calls by their return codes and by the fields they leave in mixChannel.
// The MixerChannels tests start from a mono, 16-bit mixer with four channels, none of them
// playing. The MixerSteps tests bring the mixer up by hand: fresh mixer, device record, open,
// init, channel count. They then compare the steps with tabled values or with divisions worked out
// in the test.
class MixerChannels : public ::testing::Test {
  protected:
    void SetUp() override { setUpMixer(false, false, 4); }
    std::vector<uint8_t> sample = std::vector<uint8_t>(1000, 0xA0);
};

} // namespace

// The stored volume is the low byte plus one, in byte arithmetic, halved and then capped at 32. So
// 63 gives 64 / 2 = 32, 100 gives 50 and is capped, 0x0102 counts as 2 and gives 1. The increment
// wraps 255 to 0, so the cap cannot come before it.
TEST_F(MixerChannels, VolumeIsHalvedWithAByteIncrement) {
    struct Case {
        uint16_t given;
        uint8_t stored;
    } cases[] = {{64, 32}, {63, 32}, {1, 1}, {0, 0}, {255, 0}, {100, 32}, {0x0141, 32}, {0x0102, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(mixSetVolume(2, c.given), 0);
        EXPECT_EQ(mixChannel(2)->volume, c.stored) << c.given;
        VoiceRecord voice = voiceOf(sample, 8000, uint8_t(c.given));
        mixSetVoice(1, &voice);
        EXPECT_EQ(mixChannel(1)->volume, c.stored) << c.given;
    }
}

// With four channels, 4 is the first number refused and 3 the last accepted, which the final call
// shows.
TEST_F(MixerChannels, ChannelArgumentsOutsideTheCountAreRefused) {
    VoiceRecord voice = voiceOf(sample, 8000);
    EXPECT_EQ(mixSetVoice(4, &voice), -1);
    EXPECT_EQ(mixSetVolume(4, 10), -1);
    EXPECT_EQ(mixSetFrequency(4, 10), -1);
    EXPECT_EQ(mixSetPosition(4, 10), -1);
    EXPECT_EQ(mixStopChannel(4), -1);
    EXPECT_EQ(mixPauseChannel(4), -1);
    EXPECT_EQ(mixResumeChannel(4), -1);
    EXPECT_EQ(mixGetChannelFlags(4), -1);
    EXPECT_EQ(mixSetChannelUser(4, 1), -1);
    EXPECT_EQ(mixSetChannelUser(3, 0xDEADBEEF), 0);
    EXPECT_EQ(mixChannel(3)->user, 0xDEADBEEFu);
}

TEST_F(MixerChannels, VoiceWithoutSampleLeavesTheChannelSilent) {
    VoiceRecord voice = voiceOf(sample, 8000);
    ASSERT_EQ(mixSetVoice(0, &voice), 0);
    ASSERT_EQ(mixGetChannelFlags(0), CH_PLAYING);
    VoiceRecord none = voice;
    // A voice with no sample, or with length 0, still returns 0 but stops what the channel was
    // playing.
    none.sample = nullptr;
    EXPECT_EQ(mixSetVoice(0, &none), 0);
    EXPECT_EQ(mixGetChannelFlags(0), 0);
    VoiceRecord empty = voice;
    empty.length = 0;
    // Playing again first, so that the cleared flags below can only come from the empty voice.
    ASSERT_EQ(mixSetVoice(0, &voice), 0);
    EXPECT_EQ(mixSetVoice(0, &empty), 0);
    EXPECT_EQ(mixGetChannelFlags(0), 0);
}

// A kept position is checked against the new voice. At or past the end of a real loop it moves to
// loopStart; without a loop, at or past the length, the channel ends and the position itself is
// returned, as 700 with length 700. A loopEnd at or below loopStart counts as no loop.
TEST_F(MixerChannels, VoiceStartsAtZeroOrKeepsThePosition) {
    struct Case {
        const char* what;
        uint16_t position;
        uint16_t loopStart, loopEnd;
        uint16_t length;
        int16_t result;
        uint16_t positionAfter;
        uint16_t flagsAfter;
    } cases[] = {
        {"kept inside a loop", 300, 100, 500, 1000, 0, 300, CH_PLAYING},
        {"at the loop end restarts", 500, 100, 500, 1000, 0, 100, CH_PLAYING},
        {"past the loop end restarts", 700, 100, 500, 1000, 0, 100, CH_PLAYING},
        {"kept without loop", 700, 0, 0xFFFF, 1000, 0, 700, CH_PLAYING},
        {"at the length ends", 700, 0, 0xFFFF, 700, 700, 700, 0},
        {"past the length ends", 900, 0, 0xFFFF, 700, 900, 900, 0},
        {"empty loop plays as no loop", 600, 600, 600, 1000, 0, 600, CH_PLAYING},
        {"empty loop past the length ends", 800, 800, 500, 700, 800, 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceRecord start = voiceOf(sample, 8000);
        ASSERT_EQ(mixSetVoice(0, &start), 0);
        // The first voice is 1000 bytes long, so each case's position is accepted here and the
        // outcome depends on the second voice.
        ASSERT_EQ(mixSetPosition(0, c.position), 0);
        VoiceRecord keep = voiceOf(sample, 9000, 64, c.loopStart, c.loopEnd);
        keep.length = c.length;
        keep.flags = VOICE_KEEP_POSITION;
        EXPECT_EQ(mixSetVoice(0, &keep), c.result);
        EXPECT_EQ(mixChannel(0)->position, c.positionAfter);
        EXPECT_EQ(mixGetChannelFlags(0), c.flagsAfter);
        EXPECT_EQ(mixChannel(0)->length, c.length);
    }
    VoiceRecord fresh = voiceOf(sample, 8000);
    ASSERT_EQ(mixSetVoice(0, &fresh), 0);
    EXPECT_EQ(mixChannel(0)->position, 0);
}

// A position at or past the length is stored as the length and answered with -4, but the channel
// goes on playing: the first stop after it still returns 0. Once stopped, a new position is
// refused with -3 and the old one stays.
TEST_F(MixerChannels, SetPositionNeedsAPlayingChannelAndClampsToTheLength) {
    EXPECT_EQ(mixSetPosition(0, 10), -3);
    EXPECT_EQ(mixChannel(0)->position, 0);
    VoiceRecord voice = voiceOf(sample, 8000);
    mixSetVoice(0, &voice);
    EXPECT_EQ(mixSetPosition(0, 999), 0);
    EXPECT_EQ(mixChannel(0)->position, 999);
    EXPECT_EQ(mixSetPosition(0, 1000), -4);
    EXPECT_EQ(mixChannel(0)->position, 1000);
    EXPECT_EQ(mixSetPosition(0, 5000), -4);
    EXPECT_EQ(mixChannel(0)->position, 1000);
    EXPECT_EQ(mixStopChannel(0), 0);
    EXPECT_EQ(mixStopChannel(0), -2);
    EXPECT_EQ(mixSetPosition(0, 5), -3);
    EXPECT_EQ(mixChannel(0)->position, 1000);
}

TEST_F(MixerChannels, PauseAndResumeAnswerTwice) {
    EXPECT_EQ(mixResumeChannel(1), -2);
    // Pausing needs no voice: a silent channel takes the flag, and -2 means the state asked for is
    // already there.
    EXPECT_EQ(mixPauseChannel(1), 0);
    EXPECT_EQ(mixPauseChannel(1), -2);
    EXPECT_EQ(mixGetChannelFlags(1), CH_PAUSED);
    // A new voice keeps the pause.
    VoiceRecord voice = voiceOf(sample, 8000);
    mixSetVoice(1, &voice);
    EXPECT_EQ(mixGetChannelFlags(1), CH_PLAYING | CH_PAUSED);
    EXPECT_EQ(mixResumeChannel(1), 0);
    EXPECT_EQ(mixResumeChannel(1), -2);
}

// step412 is the step in 1/4096 of a byte; stepInt and stepFrac are the same step as 16.16. For
// 40000 Hz at 16000 the step is 2.5, so 2.5 x 4096 = 10240, then 2 and 0.5 x 65536 = 32768. The
// clamp keeps step412 in 16 bits: at 4000, 64000 Hz would need 65536.
TEST(MixerSteps, FollowTheFrequencyAndTheOutputRate) {
    struct Case {
        uint16_t rate, frequency;
        uint16_t step412, stepInt, stepFrac;
    } cases[] = {
        {16129, 8363, 2123, 0, 33980},
        {16129, 16129, 4096, 1, 0},
        {16129, 3, 0, 0, 12},
        {16129, 0, 0, 0, 0},
        {16000, 40000, 10240, 2, 32768},
        {4000, 63999, 65534, 15, 65519},
        {4000, 64000, 65534, 15, 65519},
        {4000, 65535, 65534, 15, 65519}, // clamped to 16 x rate - 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << c.rate);
        freshMixer();
        testDevice().record = monoCard();
        testDevice().actualRate = c.rate;
        mixOpenDevice(testDeviceEntry, &testDevice().record);
        mixInit(c.rate, 0, 0);
        mixSetChannels(1);
        EXPECT_EQ(mixSetFrequency(0, c.frequency), 0);
        // The channel keeps the frequency as given; the clamp shows in the steps alone.
        EXPECT_EQ(mixChannel(0)->frequency, c.frequency);
        EXPECT_EQ(mixChannel(0)->step412, c.step412);
        EXPECT_EQ(mixChannel(0)->stepInt, c.stepInt);
        EXPECT_EQ(mixChannel(0)->stepFrac, c.stepFrac);
    }
}

// The three steps come from one division: every frequency at several rates against the rule's
// own three divisions.
TEST(MixerSteps, MatchTheirDivisionsAtEveryFrequency) {
    for (uint16_t rate : {4000, 8000, 11025, 16129, 22050, 22222, 44100, 65535}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        freshMixer();
        testDevice().record = monoCard();
        testDevice().actualRate = rate;
        mixOpenDevice(testDeviceEntry, &testDevice().record);
        mixInit(rate, 0, 0);
        mixSetChannels(1);
        const uint32_t actual = mixGetRate();
        // The counter is 32 bits wide because a 16-bit one could never pass 0xFFFF and end the
        // loop.
        for (uint32_t frequency = 0; frequency <= 0xFFFF; ++frequency) {
            ASSERT_EQ(mixSetFrequency(0, uint16_t(frequency)), 0);
            // Of these rates the clamp touches only 4000, where it is 63999; from 8000 up it lies
            // above 65535.
            const uint32_t f = std::min(frequency, 16 * actual - 1);
            const MixChannel& c = *mixChannel(0);
            ASSERT_EQ(c.step412, uint16_t(f * 4096 / actual)) << frequency;
            ASSERT_EQ(c.stepInt, uint16_t(f / actual)) << frequency;
            // The remainder is at most 65534, so its product with 65536 still fits in 32 bits.
            ASSERT_EQ(c.stepFrac, uint16_t((f % actual) * 65536 / actual)) << frequency;
        }
    }
}

// A new output rate on the same mixer gives every channel the new rate's steps, and the next
// frequency change uses the new rate too.
TEST(MixerSteps, FollowARateChangedWhilePlaying) {
    freshMixer();
    testDevice().record = monoCard();
    mixOpenDevice(testDeviceEntry, &testDevice().record);
    mixInit(22050, 0, 0);
    mixSetChannels(2);
    mixSetFrequency(0, 8363);
    for (uint16_t rate : {11025, 4000, 22050, 16129}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ASSERT_EQ(mixSetRate(rate), 0);
        // Channel 0 keeps its 8363 Hz and gets new steps from mixSetRate alone, while channel 1 is
        // set again after the change. At 4000, 31000 Hz gives stepInt 7 and stepFrac 3000 x 65536
        // / 4000 = 49152.
        mixSetFrequency(1, 31000);
        for (uint16_t ch = 0; ch < 2; ++ch) {
            const uint32_t f = std::min<uint32_t>(mixChannel(ch)->frequency, 16u * rate - 1);
            EXPECT_EQ(mixChannel(ch)->step412, uint16_t(f * 4096 / rate)) << ch;
            EXPECT_EQ(mixChannel(ch)->stepInt, uint16_t(f / rate)) << ch;
            EXPECT_EQ(mixChannel(ch)->stepFrac, uint16_t((f % rate) * 65536 / rate)) << ch;
        }
    }
}
