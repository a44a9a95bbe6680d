// Rendering into the ring: free space, the render step and its wrap, and how channels end, loop
// and fill their side.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "fixtures/fixtures.h"
#include "mixer/mixloops.h"
#include "pc/pc.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

uint8_t setOf(uint8_t c) {
    return mixSetRow(32)[c];
}

using klvfix::ramp;

std::vector<uint8_t> noise(size_t length) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// The whole static buffer, marked so that every byte the mixer writes shows.
uint8_t* markedBuffer() {
    uint8_t* whole = farPtr(MIX_BUFFER_SEGMENT, 0);
    std::memset(whole, 0x11, MIX_BUFFER_BYTES + 16);
    return whole;
}

constexpr uint16_t RATE = 16000; // a frequency of RATE steps exactly one byte per frame

} // namespace

TEST(MixerFree, CountsFromTheWritePositionToThePlayPosition) {
    struct Case {
        bool stereo;
        uint16_t writeFrames; // rendered first, to move the write position
        uint16_t play;
        uint32_t free;
    } cases[] = {
        {false, 0, 0, 16384},     {false, 0, 1, 1},        {false, 0, 16384, 16384},
        {false, 320, 318, 16384}, {false, 320, 1000, 682}, {false, 320, 100, 16166},
        {true, 0, 0, 8192},       {true, 320, 638, 8192},  {true, 320, 1000, 181},
    };
    for (const Case& c : cases) {
        setUpMixer(c.stereo, false, 1);
        if (c.writeFrames) mixRender(c.writeFrames);
        testDevice().playPosition = c.play;
        EXPECT_EQ(mixGetFree(), c.free) << c.play;
    }
}

TEST(MixerRender, SilentChannelsStillFillTheRenderedStretch) {
    setUpMixer(false, false, 4);
    uint8_t* whole = markedBuffer();
    EXPECT_EQ(mixRender(320), 0);
    EXPECT_EQ(mixWritePosition(), 318);
    for (int i = 0; i < 318; ++i)
        ASSERT_EQ(whole[i], 0x80) << i;
    EXPECT_EQ(whole[318], 0x11);
}

TEST(MixerRender, ShortRendersWriteNothing) {
    struct Case {
        bool stereo;
        uint16_t frames;
        uint16_t written; // frames
    } cases[] = {{false, 31, 0}, {false, 33, 0}, {false, 34, 32},  {true, 15, 0},
                 {true, 16, 0},  {true, 33, 32}, {false, 40000, 0}}; // 40000 bytes count as negative
    for (const Case& c : cases) {
        setUpMixer(c.stereo, false, 2);
        uint8_t* whole = markedBuffer();
        mixRender(c.frames);
        const uint16_t bytes = uint16_t(c.written * (c.stereo ? 2 : 1));
        EXPECT_EQ(mixWritePosition(), bytes) << c.frames;
        EXPECT_EQ(whole[0], bytes ? 0x80 : 0x11);
        EXPECT_EQ(whole[bytes], 0x11);
    }
}

TEST(MixerRender, StereoFillsTheSideNoChannelPlays) {
    for (uint16_t playing : {0, 1}) {
        setUpMixer(true, false, 2);
        std::vector<uint8_t> sample(1000, 0xFF);
        VoiceRecord voice = voiceOf(sample, RATE, 64, 0, 1000);
        mixSetVoice(playing, &voice);
        uint8_t* whole = markedBuffer();
        mixRender(100);
        EXPECT_EQ(mixWritePosition(), 198);
        for (int frame = 0; frame < 99; ++frame) {
            ASSERT_EQ(whole[2 * frame + playing], 251) << frame; // one channel per side: 123 + 0x80
            ASSERT_EQ(whole[2 * frame + 1 - playing], 0x80) << frame;
        }
        EXPECT_EQ(whole[198], 0x11);
    }
}

TEST(MixerRender, WrapsAtTheEndAndDropsAShortRemainder) {
    struct Case {
        uint16_t frames;
        uint16_t positionAfter; // of the one channel, stepping one byte per frame
        uint16_t writeAfter;
    } cases[] = {
        {400, 15998 + 386, 0}, {417, 15998 + 386, 0}, {420, 15998 + 386 + 32, 32}, {500, 15998 + 498, 112}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        setUpMixer(false, false, 1);
        std::vector<uint8_t> sample = noise(40000);
        VoiceRecord voice = voiceOf(sample, RATE);
        mixSetVoice(0, &voice);
        uint8_t* whole = markedBuffer();
        mixRender(16000);
        ASSERT_EQ(mixWritePosition(), 15998);
        ASSERT_EQ(mixChannel(0)->position, 15998);
        mixRender(c.frames);
        EXPECT_EQ(mixWritePosition(), c.writeAfter);
        EXPECT_EQ(mixChannel(0)->position, c.positionAfter);
        for (int i = 15998; i < 16384; ++i)
            ASSERT_EQ(whole[i], setOf(sample[i])) << i;
        EXPECT_EQ(whole[16384], 0x11);
        for (int i = 0; i < c.writeAfter; ++i)
            ASSERT_EQ(whole[i], setOf(sample[16384 + i])) << i;
        EXPECT_EQ(whole[c.writeAfter], setOf(sample[c.writeAfter])); // from the first render
    }
}

TEST(MixerRender, ASampleEndingMidChunkFillsItsSideOnlyWhenFirst) {
    for (bool stereo : {false, true}) {
        for (bool endingFirst : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (stereo ? "stereo" : "mono") << (endingFirst ? " first" : " later"));
            // Mono: channels 0 and 1 share the side. Stereo: channels 0 and 2 share the left.
            const uint16_t other = stereo ? 2 : 1;
            setUpMixer(stereo, false, stereo ? 3 : 2);
            std::vector<uint8_t> ending = ramp(50, 0x40);
            std::vector<uint8_t> looping(500, 0xC0);
            VoiceRecord endingVoice = voiceOf(ending, RATE);
            VoiceRecord loopingVoice = voiceOf(looping, RATE, 64, 0, 500);
            mixSetVoice(endingFirst ? 0 : other, &endingVoice);
            mixSetVoice(endingFirst ? other : 0, &loopingVoice);
            uint8_t* whole = markedBuffer();
            const uint16_t stride = stereo ? 2 : 1;
            mixRender(uint16_t(100 + 2 / stride));
            const uint16_t endingCh = endingFirst ? 0 : other;
            EXPECT_EQ(mixGetChannelFlags(endingCh), 0);
            EXPECT_EQ(mixChannel(endingCh)->position, 51); // the step that reached the end took 51 frames
            const auto set = [](uint8_t c) { return mixSetRow(32)[c]; };
            const auto add = [](uint8_t c) { return mixAddRow(32)[c]; };
            for (int frame = 0; frame < 100; ++frame) {
                // The frame at the end index reads the sample's last byte: there is none after it.
                const uint8_t endingByte = ending[frame < 50 ? frame : 49];
                uint8_t expected;
                if (endingFirst) {
                    expected = uint8_t((frame <= 50 ? set(endingByte) : 0x80) + add(0xC0));
                } else {
                    expected = uint8_t(set(0xC0) + (frame <= 50 ? add(endingByte) : 0));
                }
                ASSERT_EQ(whole[frame * stride], expected) << frame;
            }
            EXPECT_EQ(whole[100 * stride], 0x11);
        }
    }
}

TEST(MixerRender, ALoopWrapsSeveralTimesInOneChunk) {
    setUpMixer(false, false, 1);
    std::vector<uint8_t> sample = ramp(100);
    VoiceRecord voice = voiceOf(sample, RATE, 64, 10, 20);
    mixSetVoice(0, &voice);
    uint8_t* whole = markedBuffer();
    mixRender(102);
    // First 0..20, then 10..20 over and over: each step reaching the end plays the byte at the end.
    std::vector<uint8_t> expected;
    for (int i = 0; i <= 20; ++i)
        expected.push_back(setOf(uint8_t(i)));
    while (expected.size() < 100) {
        for (int i = 10; i <= 20 && expected.size() < 100; ++i)
            expected.push_back(setOf(uint8_t(i)));
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole));
    EXPECT_EQ(mixChannel(0)->position, 12);
    EXPECT_EQ(mixGetChannelFlags(0), CH_PLAYING | CH_LOOPED);
}

TEST(MixerRender, HeldChannelsKeepTheirPosition) {
    for (bool paused : {false, true}) {
        setUpMixer(false, false, 2);
        std::vector<uint8_t> sample = ramp(1000);
        VoiceRecord voice = voiceOf(sample, RATE, paused ? 64 : 0);
        mixSetVoice(1, &voice);
        mixSetPosition(1, 123);
        if (paused) mixPauseChannel(1);
        uint8_t* whole = markedBuffer();
        mixRender(200);
        EXPECT_EQ(mixChannel(1)->position, 123);
        for (int i = 0; i < 198; ++i)
            ASSERT_EQ(whole[i], 0x80);
        if (paused)
            mixResumeChannel(1);
        else
            mixSetVolume(1, 64);
        mixRender(200);
        EXPECT_EQ(mixChannel(1)->position, 123 + 198);
        EXPECT_EQ(whole[198], setOf(123));
    }
}

TEST(MixerRender, NeverReadsPastTheSampleOrWritesPastTheRing) {
    // Usable buffer 0..999; a sample that ends exactly where the first part of a wrap ends makes
    // the step one frame longer than the chunk.
    setUpMixer(false, false, 1);
    testDevice().usableSize = 1000;
    mixInit(RATE, 0, 0);
    mixSetChannels(1);
    uint8_t* whole = markedBuffer();
    mixRender(502);
    ASSERT_EQ(mixWritePosition(), 500);
    std::vector<uint8_t> sample = ramp(500, 7);
    VoiceRecord voice = voiceOf(sample, RATE);
    mixSetVoice(0, &voice);
    mixRender(600);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(whole[500 + i], setOf(sample[i])) << i;
    EXPECT_EQ(whole[1000], 0x11);
    EXPECT_EQ(mixChannel(0)->position, 501);
    EXPECT_EQ(mixGetChannelFlags(0), 0);
    EXPECT_EQ(mixWritePosition(), 98);
    for (int i = 0; i < 98; ++i)
        ASSERT_EQ(whole[i], 0x80);

    // A loop ending at the sample's end reads its last byte for the end index.
    setUpMixer(false, false, 1);
    std::vector<uint8_t> exact = ramp(30, 100);
    VoiceRecord looped = voiceOf(exact, RATE, 64, 20, 30);
    mixSetVoice(0, &looped);
    whole = markedBuffer();
    mixRender(42);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(whole[i], setOf(exact[i]));
    EXPECT_EQ(whole[30], setOf(exact[29]));
    EXPECT_EQ(whole[31], setOf(exact[20]));
}

TEST(MixerRender, APositionAtOrPastTheLoopEndRestartsTheLoop) {
    for (uint16_t position : {200, 500, 999}) {
        setUpMixer(false, false, 1);
        std::vector<uint8_t> sample = ramp(1000);
        VoiceRecord voice = voiceOf(sample, RATE, 64, 100, 200);
        mixSetVoice(0, &voice);
        EXPECT_EQ(mixSetPosition(0, position), 0);
        uint8_t* whole = markedBuffer();
        mixRender(52);
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(whole[i], setOf(uint8_t(100 + i)));
        EXPECT_EQ(mixChannel(0)->position, 150);
        EXPECT_EQ(mixGetChannelFlags(0), CH_PLAYING); // a restart is no wrap
    }
}

TEST(MixerRender, AZeroStepAtTheEndPlaysOutTheChunk) {
    setUpMixer(false, false, 1);
    std::vector<uint8_t> sample = ramp(64, 0x90);
    VoiceRecord voice = voiceOf(sample, 1); // step412 0, stepFrac 4
    mixSetVoice(0, &voice);
    ASSERT_EQ(mixChannel(0)->step412, 0);
    EXPECT_EQ(mixSetPosition(0, 64), -4);
    uint8_t* whole = markedBuffer();
    mixRender(102);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(whole[i], setOf(sample[63]));
    EXPECT_EQ(mixGetChannelFlags(0), 0);
    EXPECT_EQ(mixChannel(0)->position, 64);
}

TEST(MixerRender, MasterVolumeSelectsTheTableRow) {
    setUpMixer(false, false, 1);
    std::vector<uint8_t> sample(1000, 0xF0);
    VoiceRecord voice = voiceOf(sample, RATE, 40); // channel volume 20
    mixSetVoice(0, &voice);
    mixSetMasterVolume(32); // row (20 * 32 * 4) div 256 = 10
    uint8_t* whole = markedBuffer();
    mixRender(40);
    EXPECT_EQ(whole[0], mixSetRow(10)[0xF0]);
    EXPECT_EQ(whole[37], mixSetRow(10)[0xF0]);
}

TEST(MixerRender, NoChannelsWritesNothing) {
    setUpMixer(false, false, 0);
    uint8_t* whole = markedBuffer();
    mixRender(400);
    EXPECT_EQ(whole[0], 0x11);
    EXPECT_EQ(mixWritePosition(), 398);
}

TEST(MixerRender, ASampleOverrunInALongChunkEndsAtTheNextStep) {
    // 1035 Hz at 16000 Hz: the 16.16 step runs ahead of the 4.12 one by almost 1/4096 of a byte
    // per frame, so one 16000-frame chunk carries the position 2 bytes past the sample's end.
    setUpMixer(false, false, 1);
    std::vector<uint8_t> sample = noise(1032);
    VoiceRecord voice = voiceOf(sample, 1035);
    mixSetVoice(0, &voice);
    uint8_t* whole = markedBuffer();
    mixRender(16002);
    ASSERT_EQ(mixChannel(0)->position, 1034);
    EXPECT_EQ(mixGetChannelFlags(0), CH_PLAYING);
    EXPECT_EQ(whole[15999], setOf(sample[1031])); // fetches past the end read the last byte
    mixRender(300);
    EXPECT_EQ(mixGetChannelFlags(0), 0);
    EXPECT_EQ(whole[16000], setOf(sample[1031]));
    for (int i = 16001; i < 16298; ++i)
        ASSERT_EQ(whole[i], 0x80) << i;
}

// Many wraps of short loops in one chunk, on both sides, stored and added, with fractional steps
// and a loop that ends at the sample's end, against a frame-by-frame reading of the passes; with
// the 16- and 32-bit loops and every vector path this processor runs.
TEST(MixerRender, ShortLoopsWrappingOftenMatchAFrameByFrameReading) {
    struct Voice {
        uint16_t length, loopStart, loopEnd, frequency;
    };
    // The last two have steps (1 and 1/2) that divide the loop's length x 4096 exactly: there a
    // pass one frame shorter than the first that wraps no longer reaches the end.
    const Voice voices[] = {{40, 30, 37, 17000}, {25, 3, 25, 9000},   {300, 290, 300, 5100},
                            {64, 0, 9, 31000},   {20, 10, 14, 22050}, {50, 40, 47, 11025}};
    const uint16_t channels = uint16_t(std::size(voices));
    struct SetUp {
        bool bits32;
        SimdPath path;
    };
    std::vector<SetUp> setUps = {{false, SimdPath::Scalar}, {true, SimdPath::Scalar}};
    for (SimdPath path : vectorPathsHere())
        setUps.push_back({true, path});
    for (size_t setUp = 0; setUp < 2 * setUps.size(); ++setUp) {
        const bool stereo = setUp & 1, bits32 = setUps[setUp / 2].bits32;
        const SimdPath path = setUps[setUp / 2].path;
        setUpMixer(stereo, bits32, channels, 22050, path);
        std::vector<std::vector<uint8_t>> samples;
        for (uint16_t ch = 0; ch < channels; ++ch) {
            samples.push_back(noise(voices[ch].length));
            samples.back()[0] = uint8_t(ch); // each channel's own bytes
            VoiceRecord voice = voiceOf(samples.back(), voices[ch].frequency, uint8_t(64 - 9 * ch),
                                        voices[ch].loopStart, voices[ch].loopEnd);
            mixSetVoice(ch, &voice);
        }
        const uint16_t stride = stereo ? 2 : 1;
        std::vector<uint8_t> expected(2 * 1200, 0);
        for (int render = 0; render < 3; ++render) {
            const uint16_t frames = uint16_t(700 + 200 * render);
            const uint16_t mixed = uint16_t((frames * stride - 2) / stride);
            // The model: each channel's passes read frame by frame from its stored position.
            std::vector<bool> firstOnSide = {true, true};
            std::vector<uint32_t> positions;
            for (uint16_t ch = 0; ch < channels; ++ch) {
                const MixChannel c = *mixChannel(ch);
                const unsigned side = stereo ? ch & 1 : 0;
                const uint8_t row = uint8_t(c.volume * 4 * 64 / 256);
                const uint32_t step = (uint32_t(c.stepInt) << 16) | c.stepFrac;
                uint32_t position = c.position, out = 0;
                int32_t remaining = mixed;
                while (remaining > 0) {
                    const uint32_t avail = c.loopEnd - position;
                    uint32_t count = uint32_t(remaining);
                    const bool wraps = avail <= uint32_t(c.step412) * uint32_t(remaining) / 4096;
                    if (wraps) count = avail * 4096 / c.step412 + 1;
                    for (uint32_t k = 0; k < count && int32_t(k) < remaining; ++k, ++out) {
                        const uint32_t index =
                            std::min<uint32_t>(position + ((uint64_t(k) * step) >> 16), c.length - 1u);
                        const uint8_t byte = samples[ch][index];
                        uint8_t& e = expected[out * stride + side];
                        e = firstOnSide[side] ? mixSetRow(row)[byte] : uint8_t(e + mixAddRow(row)[byte]);
                    }
                    position = wraps ? c.loopStart : position + uint32_t((uint64_t(count) * step) >> 16);
                    remaining -= int32_t(count);
                }
                firstOnSide[side] = false;
                positions.push_back(position);
            }
            const uint16_t at = mixWritePosition();
            mixRender(frames);
            for (uint16_t ch = 0; ch < channels; ++ch)
                ASSERT_EQ(mixChannel(ch)->position, positions[ch])
                    << "channel " << ch << " render " << render;
            const uint8_t* out = ring() + at;
            for (uint32_t i = 0; i < uint32_t(mixed) * stride; ++i)
                ASSERT_EQ(out[i], expected[i])
                    << "stereo " << stereo << " " << (bits32 ? 32 : 16) << "-bit " << configSimdName(path)
                    << " render " << render << " byte " << i;
        }
        for (uint16_t ch = 0; ch < channels; ++ch)
            EXPECT_EQ(mixGetChannelFlags(ch), CH_PLAYING | CH_LOOPED);
    }
}
