// Device binding, set-up, lifecycle and the operations guarded by the state byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mixer/devicelink.h"
#include "pc/pc.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

// The tests drive the mixer's calls against the recording device in testdevice.cpp and then
// compare return values, the state bits, the bytes in the output buffer and the ordered list of
// driver calls. A test first sets fields of testDevice(), then opens the device, initialises the
// mixer, sets a channel count and starts output, since later steps are refused until the earlier
// ones have succeeded. Where a test expects the mixer to write silence, it first fills the buffer
// with 0x11, so that 0x80 can only come from the call being tested.
bool allBytes(const uint8_t* bytes, size_t count, uint8_t value) {
    return std::all_of(bytes, bytes + count, [&](uint8_t b) { return b == value; });
}

class MixerSetup : public ::testing::Test {
  protected:
    // Runs before each test body. Tests that try several cards or rates call freshMixer again
    // inside their loop, because an earlier pass leaves the device open.
    void SetUp() override { freshMixer(); }
};

} // namespace

TEST(MixerCardInfo, StoresTheFortySixBytesLittleEndian) {
    CardInfo info;
    info.cardType = 2;
    info.dspVersion = 0x0302;
    std::strcpy(info.name, "Sound Blaster Pro");
    info.port = 0x240;
    info.irq = 10;
    info.dma = 3;
    info.minRate = 4000;
    info.maxRate = 22050;
    info.stereo = 1;
    info.proFlag = 1;
    info.channels = 2;
    uint8_t bytes[CARD_INFO_BYTES];
    // The 0xEE fill exposes any checked byte that the store skips: byte 34, the last before the
    // port, must come out as 0 and not as 0xEE.
    std::memset(bytes, 0xEE, sizeof bytes);
    cardInfoStore(info, bytes);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(bytes[2], 0x03);
    EXPECT_EQ(0, std::memcmp(bytes + 3, "Sound Blaster Pro\0\0", 19));
    EXPECT_EQ(bytes[34], 0);
    EXPECT_EQ(bytes[35], 0x40);
    EXPECT_EQ(bytes[36], 0x02);
    EXPECT_EQ(bytes[37], 10);
    EXPECT_EQ(bytes[38], 3);
    EXPECT_EQ(bytes[39], 4000 & 0xFF);
    EXPECT_EQ(bytes[40], 4000 >> 8);
    EXPECT_EQ(bytes[41], 22050 & 0xFF);
    EXPECT_EQ(bytes[42], 22050 >> 8);
    EXPECT_EQ(bytes[43], 1);
    EXPECT_EQ(bytes[44], 1);
    EXPECT_EQ(bytes[45], 2);
    const CardInfo back = cardInfoLoad(bytes);
    uint8_t again[CARD_INFO_BYTES];
    cardInfoStore(back, again);
    // Compares the stored bytes and not the two structs, so padding inside CardInfo cannot affect
    // the result.
    EXPECT_EQ(0, std::memcmp(bytes, again, CARD_INFO_BYTES));
}

TEST_F(MixerSetup, OpenFailsWhenTheEntryOrTheCardRefuses) {
    testDevice().record = monoCard();
    testDevice().entryResult = -1;
    EXPECT_EQ(mixOpenDevice(testDeviceEntry, &testDevice().record), -1);
    testDevice().entryResult = 0;
    testDevice().openResult = -1;
    EXPECT_EQ(mixOpenDevice(testDeviceEntry, &testDevice().record), -1);
    EXPECT_EQ(mixGetState(), 0);
    EXPECT_EQ(mixInit(16000, 0, 0), -1);
    // The first attempt ends at the entry and the second gets as far as open. mixInit adds
    // nothing, because it refuses before it reaches the driver.
    EXPECT_TRUE(testDevice().calls == (std::vector<std::string>{"entry", "entry", "open"}));

    // A second try with another entry succeeds.
    testDevice().openResult = 0;
    EXPECT_EQ(mixOpenDevice(testDeviceEntry, &testDevice().record), 0);
    EXPECT_EQ(mixGetState(), MIX_DEVICE_OPEN);
    CardInfo out;
    EXPECT_EQ(mixGetDeviceInfo(&out), 0);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.maxRate, 22050);
}

TEST_F(MixerSetup, InitClampsTheRateAndCallsTheDriverInOrder) {
    struct Case {
        uint16_t requested, expected;
    } cases[] = {{3000, 4000}, {30000, 22050}, {16000, 16000}};
    for (const Case& c : cases) {
        freshMixer();
        testDevice().record = monoCard();
        ASSERT_EQ(mixOpenDevice(testDeviceEntry, &testDevice().record), 0);
        // Drops "entry" and "open", so the list below holds only what mixInit calls.
        testDevice().calls.clear();
        std::memset(farPtr(MIX_BUFFER_SEGMENT, 0), 0x11, MIX_BUFFER_BYTES);
        EXPECT_EQ(mixInit(c.requested, 0, 0), 0);
        EXPECT_EQ(mixGetRate(), c.expected);
        EXPECT_EQ(mixGetState(), MIX_DEVICE_OPEN | MIX_INITIALISED);
        EXPECT_TRUE(testDevice().calls == (std::vector<std::string>{"speakerOn", "setBuffer", "setRate"}));
        EXPECT_TRUE(allBytes(farPtr(MIX_BUFFER_SEGMENT, 0), MIX_BUFFER_BYTES, 0x80));
    }
    // The driver's actual rate is what the mixer keeps.
    freshMixer();
    testDevice().record = stereoCard();
    // Must be set before mixInit, which asks the driver for 16000 and gets this value back.
    testDevice().actualRate = 16129;
    mixOpenDevice(testDeviceEntry, &testDevice().record);
    EXPECT_EQ(mixInit(16000, 0, 0), 0);
    EXPECT_EQ(mixGetRate(), 16129);
}

TEST_F(MixerSetup, InitFillsOnlyTheUsableBufferAndHonoursTheLimit) {
    testDevice().record = monoCard();
    testDevice().usableStart = 100;
    testDevice().usableSize = 1001;
    mixOpenDevice(testDeviceEntry, &testDevice().record);
    uint8_t* whole = farPtr(MIX_BUFFER_SEGMENT, 0);
    std::memset(whole, 0x11, MIX_BUFFER_BYTES);
    // The third argument is a byte limit passed on to setBuffer: the smaller of 1001 and 700 wins,
    // so bytes 100 to 799 are filled and bytes 99 and 800 keep 0x11.
    EXPECT_EQ(mixInit(16000, 0, 700), 0);
    EXPECT_EQ(mixBufferStart(), 100);
    EXPECT_EQ(mixBufferSize(), 700);
    EXPECT_EQ(whole[99], 0x11);
    EXPECT_TRUE(allBytes(whole + 100, 700, 0x80));
    EXPECT_EQ(whole[800], 0x11);
}

TEST_F(MixerSetup, InitRefusesADeviceNeitherMonoNorStereo) {
    CardInfo cards[] = {monoCard(), stereoCard()};
    cards[0].channels = 3;
    cards[1].stereo = 0; // two channels but no stereo
    for (const CardInfo& card : cards) {
        freshMixer();
        testDevice().record = card;
        ASSERT_EQ(mixOpenDevice(testDeviceEntry, &testDevice().record), 0);
        // The refusal falls between speakerOn and setBuffer, and the initialised bit stays clear.
        EXPECT_EQ(mixInit(16000, 0, 0), -1);
        EXPECT_EQ(mixGetState(), MIX_DEVICE_OPEN);
        // The speaker is already on by then.
        EXPECT_EQ(testDevice().calls.back(), "speakerOn");
    }
}

// The fixture leaves the state at 0 with no device open, so these calls are refused at the
// earliest possible stage.
TEST_F(MixerSetup, EverythingNeedingInitialisationRefusesBefore) {
    EXPECT_EQ(mixClose(), -1);
    EXPECT_EQ(mixSetChannels(4), -1);
    EXPECT_EQ(mixStart(), -1);
    EXPECT_EQ(mixStop(), -1);
    EXPECT_EQ(mixPauseOutput(), -1);
    EXPECT_EQ(mixResumeOutput(), -1);
    EXPECT_EQ(mixSetRate(16000), -1);
    EXPECT_EQ(mixSetMasterVolume(10), -1);
    EXPECT_EQ(mixRender(320), -1);
    EXPECT_EQ(mixAdvance(320), -1);
    EXPECT_EQ(mixPauseAll(), -1);
    EXPECT_EQ(mixResumeAll(), -1);
    VoiceRecord voice;
    EXPECT_EQ(mixSetVoice(0, &voice), -1);
    EXPECT_EQ(mixSetVolume(0, 64), -1);
}

TEST_F(MixerSetup, ChannelCountAndMasterVolumeBounds) {
    setUpMixer(false, false, 0);
    EXPECT_EQ(mixSetChannels(0), -1);
    EXPECT_EQ(mixSetChannels(33), -1);
    // The refused counts 0 and 33 leave the earlier count in place.
    EXPECT_EQ(mixGetChannelCount(), 0);
    EXPECT_EQ(mixSetChannels(32), 0);
    EXPECT_EQ(mixGetChannelCount(), 32);
    EXPECT_EQ(mixSetMasterVolume(65), -1);
    // Success returns the volume itself, so the 0 on the next line is the accepted volume and only
    // -1 means refusal.
    EXPECT_EQ(mixSetMasterVolume(64), 64);
    EXPECT_EQ(mixSetMasterVolume(0), 0);
}

TEST_F(MixerSetup, SetChannelsStopsTheChannelsItCovers) {
    setUpMixer(false, false, 8);
    std::vector<uint8_t> sample(100, 0x90);
    VoiceRecord voice = voiceOf(sample, 8000);
    for (uint16_t ch = 0; ch < 8; ++ch)
        mixSetVoice(ch, &voice);
    EXPECT_EQ(mixSetChannels(4), 0);
    EXPECT_EQ(mixChannel(0)->flags, 0);
    EXPECT_EQ(mixChannel(3)->sample, nullptr);
    // Channel 4 lies outside the new count of 4, so its voice is left as it was; mixChannel still
    // reaches it.
    EXPECT_EQ(mixChannel(4)->flags, CH_PLAYING);
}

TEST_F(MixerSetup, StartStopAndCloseFollowTheStateRules) {
    setUpMixer(true, false, 0);
    EXPECT_EQ(mixStart(), -1); // no channels
    ASSERT_EQ(mixSetChannels(2), 0);
    EXPECT_EQ(mixStop(), -1); // not running
    uint8_t* whole = farPtr(MIX_BUFFER_SEGMENT, 0);
    std::memset(whole, 0x11, MIX_BUFFER_BYTES);
    EXPECT_EQ(mixStart(), 0);
    EXPECT_EQ(mixStart(), -1);
    EXPECT_EQ(mixGetState(), MIX_DEVICE_OPEN | MIX_INITIALISED | MIX_RUNNING);
    EXPECT_EQ(mixWritePosition(), 0);
    EXPECT_TRUE(allBytes(whole, MIX_BUFFER_BYTES, 0x80));
    // Pausing the output leaves the running bit set, so pause and resume change the driver but not
    // the state.
    EXPECT_EQ(mixPauseOutput(), 0);
    EXPECT_EQ(mixResumeOutput(), 0);
    EXPECT_EQ(mixGetState(), MIX_DEVICE_OPEN | MIX_INITIALISED | MIX_RUNNING);
    std::memset(whole, 0x11, MIX_BUFFER_BYTES);
    // Closing while running stops the output first, then restores the interrupt and turns the
    // speaker off. The device stays open.
    EXPECT_EQ(mixClose(), 0);
    EXPECT_EQ(mixGetState(), MIX_DEVICE_OPEN);
    EXPECT_TRUE(allBytes(whole, MIX_BUFFER_BYTES, 0x80));
    // The refused mixStart and mixStop calls never reach the driver, so "start" appears once.
    EXPECT_TRUE(testDevice().calls ==
                (std::vector<std::string>{"start", "pause", "resume", "stop", "restoreIrq", "speakerOff"}));
    EXPECT_EQ(mixClose(), -1);
}

TEST_F(MixerSetup, ClearBufferFillsTheUsableWordsWithSilence) {
    testDevice().record = monoCard();
    testDevice().usableStart = 10;
    testDevice().usableSize = 101;
    mixOpenDevice(testDeviceEntry, &testDevice().record);
    mixInit(16000, 0, 0);
    uint8_t* whole = farPtr(MIX_BUFFER_SEGMENT, 0);
    // The fill has to follow mixInit, which writes silence to the same range itself.
    std::memset(whole, 0x11, 200);
    mixClearBuffer();
    EXPECT_EQ(whole[9], 0x11);
    EXPECT_TRUE(allBytes(whole + 10, 100, 0x80));
    EXPECT_EQ(whole[110], 0x11); // size div 2 words: the odd last byte stays
}

TEST_F(MixerSetup, SetRateRecomputesEveryChannelsSteps) {
    setUpMixer(false, false, 0, 22050);
    // Rates outside the card's 4000 to 22050 are refused here, whereas mixInit clamps them.
    EXPECT_EQ(mixSetRate(3999), -1);
    EXPECT_EQ(mixSetRate(22051), -1);
    EXPECT_EQ(mixSetRate(11025), 11025); // no channels: the rate comes back
    ASSERT_EQ(mixSetChannels(2), 0);
    std::vector<uint8_t> sample(100, 0x90);
    VoiceRecord voice = voiceOf(sample, 8363);
    mixSetVoice(1, &voice);
    testDevice().actualRate = 16129;
    // With channels configured, success returns 0 and not the rate.
    EXPECT_EQ(mixSetRate(16000), 0);
    EXPECT_EQ(mixGetRate(), 16129);
    // The step is the voice frequency over the driver's actual rate: 8363 / 16129 is about 0.5185.
    // Times 4096 and cut to an integer that gives 2123; times 65536 it gives 33980. Using the
    // requested 16000 would give 2140 for the first.
    EXPECT_EQ(mixChannel(1)->step412, 2123);
    EXPECT_EQ(mixChannel(1)->stepFrac, 33980);
}

TEST_F(MixerSetup, PauseAllAndResumeAllCoverTheConfiguredChannels) {
    setUpMixer(false, false, 3);
    // Channel 1 is already paused, which shows that mixPauseAll sets the flag and does not toggle
    // it. Resuming channel 2 early checks the same for mixResumeAll.
    mixPauseChannel(1);
    EXPECT_EQ(mixPauseAll(), 0);
    for (uint16_t ch = 0; ch < 3; ++ch)
        EXPECT_EQ(mixGetChannelFlags(ch), CH_PAUSED);
    EXPECT_EQ(mixChannel(3)->flags, 0);
    mixResumeChannel(2);
    EXPECT_EQ(mixResumeAll(), 0);
    for (uint16_t ch = 0; ch < 3; ++ch)
        EXPECT_EQ(mixGetChannelFlags(ch), 0);
}

TEST_F(MixerSetup, ResetForTestReturnsToProgramStart) {
    setUpMixer(true, true, 4);
    mixSetMasterVolume(10);
    mixStart();
    // Resets a mixer that is still running, with no mixClose before it. freshMixer relies on this
    // to keep tests independent.
    mixResetForTest();
    EXPECT_EQ(mixGetState(), 0);
    EXPECT_EQ(mixGetChannelCount(), 0);
    EXPECT_EQ(mixGetRate(), 0);
    EXPECT_EQ(mixBufferSize(), 0);
    EXPECT_EQ(mixDeviceRecord()->channels, 0);
    EXPECT_EQ(mixGetFree(), 0u);
}
