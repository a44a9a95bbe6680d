// Muted channels: a render with some channels muted writes what the same set-up writes with those
// channels not playing, while the muted channels move on exactly as in the unmuted render (and as
// a silent run moves them); muting every channel gives silence; with none muted nothing changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mixer/devicelink.h"
#include "mixer/mixloops.h"
#include "pc/pc.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

constexpr uint16_t NO_LOOP = 0xFFFF;
constexpr size_t RING_BYTES = MIX_BUFFER_BYTES + MIX_VECTOR_SLACK;
constexpr uint8_t FILL = 0x5A;
constexpr size_t CALLS = 14;
constexpr int SETUPS_PER_PATH = 30;

using Path = MixPath;

std::vector<Path> pathsHere() {
    return mixPathsHere();
}

struct ChannelSetup {
    std::vector<uint8_t> sample;
    uint16_t loopStart = 0, loopEnd = NO_LOOP, frequency = 0, position = 0;
    uint8_t volume = 64;
    bool paused = false;
};

// A random set-up: the card, the rate, the channels' voices, which channels are muted and the
// requests made; every kind of voice the chunks treat apart (short loops that repeat a pattern,
// one-shots that end, paused channels, volume 0, positions past the loop) comes up.
struct MuteSetup {
    bool stereo = false;
    uint16_t rate = 16000;
    std::vector<ChannelSetup> channels;
    uint32_t muted = 0;
    std::array<uint16_t, CALLS> requests{};
};

MuteSetup randomSetup(uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    MuteSetup s;
    s.stereo = below(2) == 1;
    const uint16_t rates[] = {4000, 8000, 11025, 16000, 19999, 22050};
    s.rate = rates[below(6)];
    const uint16_t count = uint16_t(1 + below(below(4) == 0 ? 32 : 8));
    for (uint16_t ch = 0; ch < count; ++ch) {
        ChannelSetup c;
        const uint32_t length = 1 + below(below(3) == 0 ? 300 : 40000);
        c.sample.resize(length);
        for (uint8_t& b : c.sample)
            b = uint8_t(random());
        switch (below(4)) {
        case 0: break; // a one-shot
        case 1:        // a short loop, at the end of the data
            c.loopEnd = uint16_t(length);
            c.loopStart = uint16_t(length - 1 - below(std::min<uint32_t>(length, 120)));
            break;
        default: // a loop anywhere
            c.loopStart = uint16_t(below(uint32_t(length)));
            c.loopEnd = uint16_t(c.loopStart + 1 + below(uint32_t(length - c.loopStart)));
            break;
        }
        c.frequency = uint16_t(below(8) == 0 ? below(65536) : 2000 + below(30000));
        c.volume = uint8_t(below(8) == 0 ? 0 : below(65));
        if (below(6) == 0) c.position = uint16_t(below(uint32_t(length) + 10));
        c.paused = below(10) == 0;
        s.channels.push_back(std::move(c));
    }
    // Sometimes every channel, sometimes none, mostly some.
    const uint32_t all = count == 32 ? 0xFFFFFFFFu : (uint32_t(1) << count) - 1;
    const uint32_t pick = below(8);
    s.muted = pick == 0 ? all : pick == 1 ? 0 : uint32_t(random()) & all;
    for (uint16_t& r : s.requests)
        r = uint16_t(below(4) == 0 ? below(20000) : 300 + below(1200));
    return s;
}

struct Call {
    std::array<MixChannel, MIX_MAX_CHANNELS> channels;
    uint16_t writePosition;
    int16_t result;
    std::vector<uint8_t> ring;
};

enum class Run { Unmuted, Muted, NotPlaying };

// The set-up's calls, with its muted channels muted, or stopped before the first call, or neither;
// silent: mixAdvance instead of mixRender.
std::vector<Call> runCalls(const MuteSetup& s, const Path& path, Run run, bool silent = false) {
    const uint16_t count = uint16_t(s.channels.size());
    setUpMixer(s.stereo, path.bits32, count, s.rate, path.simd);
    mixStart();
    for (uint16_t ch = 0; ch < count; ++ch) {
        const ChannelSetup& c = s.channels[ch];
        const VoiceRecord voice = voiceOf(c.sample, c.frequency, c.volume, c.loopStart, c.loopEnd);
        mixSetVoice(ch, &voice);
        if (c.position != 0) mixSetPosition(ch, c.position);
        if (c.paused) mixPauseChannel(ch);
        const bool listed = (s.muted >> ch & 1) != 0;
        if (listed && run == Run::Muted) mixSetChannelMuted(ch, true);
        if (listed && run == Run::NotPlaying) mixStopChannel(ch);
    }
    uint8_t* whole = farPtr(MIX_BUFFER_SEGMENT, 0);
    std::memset(whole, FILL, RING_BYTES);
    std::vector<Call> calls;
    for (uint16_t frames : s.requests) {
        Call call;
        call.result = silent ? mixAdvance(frames) : mixRender(frames);
        for (uint16_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch)
            call.channels[ch] = *mixChannel(ch);
        call.writePosition = mixWritePosition();
        call.ring.assign(whole, whole + RING_BYTES);
        calls.push_back(std::move(call));
    }
    return calls;
}

bool sameChannel(const MixChannel& a, const MixChannel& b) {
    return a.flags == b.flags && a.sample == b.sample && a.length == b.length && a.step412 == b.step412 &&
           a.position == b.position && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd &&
           a.volume == b.volume && a.frequency == b.frequency && a.stepInt == b.stepInt &&
           a.stepFrac == b.stepFrac && a.user == b.user;
}

std::string nameOf(uint32_t seed, const MuteSetup& s, const Path& p) {
    return "seed " + std::to_string(seed) + ", " + configSimdName(p.simd) +
           (p.bits32 ? " 32-bit" : " 16-bit") + (s.stereo ? ", Pro, " : ", plain card, ") +
           std::to_string(s.channels.size()) + " channels at " + std::to_string(s.rate) + ", muted mask " +
           std::to_string(s.muted);
}

} // namespace

TEST(MixerMute, SoundsAsChannelsNotPlayingAndMovesThemAsTheUnmutedRender) {
    // What the random set-ups are there to reach: a muted channel that was the first on its side
    // and moved on through a wrap, and one that ended.
    bool mutedFirstWrapped = false, mutedEnded = false;
    uint32_t seed = 1;
    for (const Path& path : pathsHere()) {
        for (int n = 0; n < SETUPS_PER_PATH; ++n, ++seed) {
            const MuteSetup s = randomSetup(seed);
            SCOPED_TRACE(nameOf(seed, s, path));
            const std::vector<Call> unmuted = runCalls(s, path, Run::Unmuted);
            const std::vector<Call> muted = runCalls(s, path, Run::Muted);
            const std::vector<Call> absent = runCalls(s, path, Run::NotPlaying);
            for (size_t i = 0; i < CALLS; ++i) {
                SCOPED_TRACE("call " + std::to_string(i));
                ASSERT_EQ(muted[i].result, unmuted[i].result);
                ASSERT_EQ(muted[i].writePosition, unmuted[i].writePosition);
                ASSERT_TRUE(muted[i].ring == absent[i].ring) << "the ring differs from the one without them";
                for (uint16_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch) {
                    ASSERT_TRUE(sameChannel(muted[i].channels[ch], unmuted[i].channels[ch]))
                        << "channel " << ch;
                    if (!(s.muted >> ch & 1) || ch >= s.channels.size()) continue;
                    const MixChannel& now = muted[i].channels[ch];
                    const bool firstOnSide = ch < (s.stereo ? 2 : 1);
                    mutedFirstWrapped = mutedFirstWrapped || (firstOnSide && (now.flags & CH_LOOPED));
                    mutedEnded = mutedEnded || !(now.flags & CH_PLAYING);
                }
            }
        }
    }
    EXPECT_TRUE(mutedFirstWrapped && mutedEnded);
}

// A silent run moves muted channels as it moves the others: as the render does.
TEST(MixerMute, ASilentRunMovesMutedChannelsAsUnmutedOnes) {
    const Path path = pathsHere().back();
    for (uint32_t seed = 1000; seed < 1040; ++seed) {
        const MuteSetup s = randomSetup(seed);
        SCOPED_TRACE(nameOf(seed, s, path));
        const std::vector<Call> unmuted = runCalls(s, path, Run::Unmuted, true);
        const std::vector<Call> muted = runCalls(s, path, Run::Muted, true);
        for (size_t i = 0; i < CALLS; ++i) {
            ASSERT_EQ(muted[i].result, unmuted[i].result);
            ASSERT_EQ(muted[i].writePosition, unmuted[i].writePosition);
            ASSERT_TRUE(muted[i].ring == unmuted[i].ring);
            for (uint16_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch)
                ASSERT_TRUE(sameChannel(muted[i].channels[ch], unmuted[i].channels[ch])) << "channel " << ch;
        }
    }
}

// Every channel muted: the card's silence where the render wrote, the ring elsewhere as it was.
TEST(MixerMute, EveryChannelMutedIsSilence) {
    for (bool stereo : {false, true}) {
        MuteSetup s = randomSetup(7);
        s.stereo = stereo;
        s.muted = (uint32_t(1) << s.channels.size()) - 1;
        const std::vector<Call> calls = runCalls(s, pathsHere().back(), Run::Muted);
        std::vector<uint8_t> expected(RING_BYTES, FILL);
        const uint32_t size = mixBufferSize();
        uint32_t at = 0, written = 0;
        for (size_t i = 0; i < CALLS; ++i) {
            // What the render wrote: from the write position before, through the ring's end, to after.
            const uint32_t after = calls[i].writePosition, bytes = (after + size - at) % size;
            for (uint32_t k = 0; k < bytes; ++k)
                expected[mixBufferStart() + (at + k) % size] = 0x80;
            at = after;
            written += bytes;
            ASSERT_TRUE(calls[i].ring == expected) << (stereo ? "Pro" : "plain card") << ", call " << i;
        }
        EXPECT_GT(written, 10000u);
    }
}

TEST(MixerMute, SetAndAskedPerChannelAndClearedBySetUp) {
    setUpMixer(true, true, 8);
    EXPECT_EQ(mixSetChannelMuted(3, true), 0);
    EXPECT_EQ(mixSetChannelMuted(MIX_MAX_CHANNELS - 1, true), 0) << "beyond the channels set up too";
    EXPECT_EQ(mixSetChannelMuted(MIX_MAX_CHANNELS, true), -1);
    EXPECT_TRUE(mixChannelMuted(3));
    EXPECT_TRUE(mixChannelMuted(MIX_MAX_CHANNELS - 1));
    EXPECT_FALSE(mixChannelMuted(2));
    EXPECT_FALSE(mixChannelMuted(MIX_MAX_CHANNELS));
    mixSetChannels(4);
    EXPECT_TRUE(mixChannelMuted(3)) << "a new channel count keeps the mutes";
    EXPECT_EQ(mixSetChannelMuted(3, false), 0);
    EXPECT_FALSE(mixChannelMuted(3));
    mixSetChannelMuted(1, true);
    mixInit(16000, MIX_OPTION_32BIT, 0);
    EXPECT_FALSE(mixChannelMuted(1)) << "mixInit unmutes";
    EXPECT_FALSE(mixChannelMuted(MIX_MAX_CHANNELS - 1));
}
