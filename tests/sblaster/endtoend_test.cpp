// The driver and the mixer together on the machine's card: it plays exactly what the mixer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "machine.h"
#include "pc/hw/devices.h"
#include "pc/hw/hw.h"
#include "pc/hw/sbdsp.h"
#include "support/testsupport.h"

using namespace sbtest;

namespace {

// Plays looped sine voices through mixer, driver and emulated card into a WAV file, then compares
// the file byte by byte with what the mixer had put in the ring. The expected bytes are collected
// while playing, by copying the ring before each slice of emulated time and taking the part that
// the play position then passed. The file is parsed after the devices are shut down, because the
// shutdown finalises it. Both card types run long enough to cross two block ends, where a missed
// restart would show.
struct Wav {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<uint8_t> data;
};

// Builds a little-endian number from its last byte down: CE 56 gives 0x56, then 0x56CE = 22222.
// Nothing is range-checked here, so the caller must know that the bytes exist.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + i];
    return v;
}

// Walks the RIFF chunks and keeps the format and the samples. A file that is too short or has the
// wrong tags gives an all-zero Wav, which then fails the test's comparisons.
Wav readWav(const std::string& path) {
    const std::vector<uint8_t> b = klvtest::readFile(path);
    Wav w;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return w;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le(b, at + 4, 4);
        const size_t body = at + 8;
        // A chunk that claims more bytes than the file has ends the walk, so the reads and the
        // copy below stay inside the buffer.
        if (body + size > b.size()) break;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            w.channels = uint16_t(le(b, body + 2, 2));
            w.rate = le(b, body + 4, 4);
            w.bits = uint16_t(le(b, body + 14, 2));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            w.data.assign(b.begin() + long(body), b.begin() + long(body + size));
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size: after 5
        // bytes of data the next header is 6 bytes on.
        at = body + size + (size & 1);
    }
    return w;
}

// Four whole periods, so that looping the full sample leaves no jump. Samples are unsigned around
// 128, so the amplitude must stay below 128: 100 gives 28 to 228.
std::vector<uint8_t> sineSample(int period, int amplitude) {
    std::vector<uint8_t> s(size_t(period) * 4);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t(128 + std::lround(amplitude * std::sin(2 * M_PI * double(i) / period)));
    return s;
}

void startVoice(uint16_t ch, const std::vector<uint8_t>& sample, uint16_t frequency) {
    VoiceRecord v;
    v.sample = sample.data();
    v.length = uint16_t(sample.size());
    v.loopStart = 0;
    v.loopEnd = uint16_t(sample.size());
    v.frequency = frequency;
    v.volume = 64;
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_EQ(mixSetVoice(ch, &v), 0);
}

// The rates follow from whole byte periods: 1000000 / 45 = 22222 for the plain card, and 1000000 /
// 22 / 2 = 22727 frames for the Pro, which sends two bytes per frame. playBytes counts bytes, not
// frames; 130000 is more than 2 * 60001 = 120002.
struct EndToEnd {
    bool pro;
    uint16_t channels;
    uint32_t frameRate;
    uint32_t playBytes; // enough for at least two 60001-byte blocks
};

class SbEndToEnd : public ::testing::TestWithParam<EndToEnd> {};

} // namespace

TEST_P(SbEndToEnd, TheCardPlaysExactlyWhatTheMixerWrote) {
    const EndToEnd c = GetParam();
    klvtest::TempDir dir;
    const std::string wav = dir.file("out.wav");
    boot(c.pro ? proCard(0x220, 5, 1) : plainCard(0x220, 5), wav);
    const CardInfo r = request(0x220, 5, 1);
    ASSERT_EQ(mixOpenDevice(c.pro ? sbProDriverEntry : sbDriverEntry, &r), 0);
    if (c.pro) {
        // The stereo switch needs this init first, since mixer items do nothing until a chip is
        // accepted.
        sbMixerInit(1, 0x220);
        sbMixerSet(SBMIX_STEREO, 1);
    }
    ASSERT_EQ(mixInit(22050, 0, 0), 0);
    ASSERT_EQ(mixSetChannels(c.pro ? 2 : 1), 0);
    const std::vector<uint8_t> left = sineSample(64, 100);
    // Another period and amplitude than the first voice, so that the two bytes of a stereo frame
    // differ and a slip by one byte would show.
    const std::vector<uint8_t> right = sineSample(37, 60);
    startVoice(0, left, 8363);
    if (c.pro) startVoice(1, right, 11025);
    ASSERT_EQ(mixStart(), 0);
    const uint64_t startMicros = hwNowMicros();

    // What the card must play: between two looks at the play position it takes the bytes ahead of
    // it, which the mixer wrote before the earlier look and does not touch while the card is there.
    DeviceOps ops;
    // A second copy of the table, used just to read the position; the device was opened through
    // mixOpenDevice.
    ASSERT_EQ((c.pro ? sbProDriverEntry : sbDriverEntry)(&ops), 0);
    const uint16_t start = mixBufferStart();
    const uint16_t size = mixBufferSize();
    std::vector<uint8_t> expected;
    std::vector<uint8_t> ring(size);
    uint16_t lastIndex = 0;
    mixRender(uint16_t(mixGetFree()));
    // Bounded in emulated time: a card that stops playing ends the loop instead of hanging it.
    for (int quantum = 0; quantum < 1000 && expected.size() < c.playBytes; ++quantum) {
        // The copy must come before pcIdle: once the card has moved on, mixRender may overwrite
        // the bytes it has just played.
        std::memcpy(ring.data(), farPtr(MIX_BUFFER_SEGMENT, start), size);
        pcIdle();
        // Turns the position, which counts from 1, into an index from 0. A DMA count read as
        // 0xFFFF at the wrap gives size + 1, which the modulo brings to 0.
        const uint16_t index = uint16_t((ops.getPosition() - 1) % size);
        // Takes the bytes from the old index up to the new one, across the ring's end if need be.
        // Equal indexes add nothing, so one slice must stay shorter than a full lap.
        for (uint16_t i = lastIndex; i != index; i = uint16_t((i + 1) % size))
            expected.push_back(ring[i]);
        lastIndex = index;
        mixRender(uint16_t(mixGetFree()));
    }
    EXPECT_GE(expected.size(), c.playBytes) << "the card stopped playing: a block was not restarted";
    EXPECT_GE(sbDspState().blocksDone, 2u);
    // No pause between blocks: the card took a byte every byte period all along.
    const uint64_t periodMicros = 256u - sbDspState().timeConstant;
    const uint64_t due = (hwNowMicros() - startMicros) / periodMicros;
    // The sum is unsigned, so it is at most 4 just when due and played differ by no more than 2
    // either way; a larger lead of the card wraps to a huge number.
    EXPECT_LE(due - sbDspState().bytesPlayed + 2, 4u)
        << "bytes due " << due << ", played " << sbDspState().bytesPlayed;
    ASSERT_EQ(mixStop(), 0);
    ASSERT_EQ(mixClose(), 0);
    hwShutdownDevices(); // finalises the file

    const Wav out = readWav(wav);
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.rate, c.frameRate);
    EXPECT_EQ(out.bits, 8);
    // The card may play on after the last look, so the file can be longer. It must not be shorter,
    // or the comparison below would read past its end.
    ASSERT_GE(out.data.size(), expected.size());
    size_t mismatch = 0;
    while (mismatch < expected.size() && out.data[mismatch] == expected[mismatch])
        ++mismatch;
    EXPECT_EQ(mismatch, expected.size())
        << "first difference at byte " << mismatch << " (block ends at 60001)";
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0x80), long(expected.size()))
        << "sound, not silence";
}

INSTANTIATE_TEST_SUITE_P(Cards, SbEndToEnd,
                         ::testing::Values(EndToEnd{false, 1, 22222, 130000},
                                           EndToEnd{true, 2, 22727, 130000}),
                         [](const auto& info) { return std::string(info.param.pro ? "Pro" : "Plain"); });

// What the player prints and the mixer mixes at is what the card plays: on the Pro too, where an odd
// period loses its half to the time constant (22050 asked: 22727 frames a second), at every rate.
TEST(SbRates, TheRateAnsweredIsTheRateTheCardPlaysAtEveryRate) {
    for (bool pro : {false, true}) {
        for (uint32_t asked = 4000; asked <= 22050; ++asked) {
            boot(pro ? proCard() : plainCard());
            const CardInfo r = request(0x220, 7, 1);
            ASSERT_EQ(mixOpenDevice(pro ? sbProDriverEntry : sbDriverEntry, &r), 0);
            ASSERT_EQ(mixInit(uint16_t(asked), 0, 0), 0);
            ASSERT_EQ(mixSetChannels(1), 0);
            ASSERT_EQ(mixStart(), 0);
            pcIdle();
            ASSERT_TRUE(hwOutputBegun());
            ASSERT_EQ(hwOutputRateHz(), mixGetRate())
                << asked << (pro ? " on the Pro" : " on the plain card");
        }
    }
}

namespace {

struct WatchCase {
    bool pro;
    uint16_t rateHz;
    uint8_t driverIrq; // the card sits on IRQ 5
};

class SbBlockWatchTest : public ::testing::TestWithParam<WatchCase> {};

} // namespace

// What a caller watches the card's interrupt by: with the driver on the card's IRQ a block starts
// within one block's time of the one before, at every rate on both cards; on another IRQ none
// follows the first, while the card is still meant to be playing.
TEST_P(SbBlockWatchTest, NextBlockStartsWithinOneBlocksTime) {
    const WatchCase c = GetParam();
    boot(c.pro ? proCard(0x220, 5, 1) : plainCard(0x220, 5));
    const CardInfo r = request(0x220, c.driverIrq, 1);
    ASSERT_EQ(mixOpenDevice(c.pro ? sbProDriverEntry : sbDriverEntry, &r), 0);
    ASSERT_EQ(mixInit(c.rateHz, 0, 0), 0);
    ASSERT_EQ(mixSetChannels(4), 0);
    EXPECT_EQ(sbBlockWatch().blockMicros, 0u) << "not started";
    ASSERT_EQ(mixStart(), 0);
    const uint32_t blockMicros = sbBlockWatch().blockMicros;
    EXPECT_EQ(blockMicros, 60001u * (256u - sbDspState().timeConstant));
    EXPECT_TRUE(sbBlockWatch().dspAnswered);

    constexpr uint64_t STEP_MICROS = 10000;
    uint32_t starts = sbBlockWatch().blockStarts;
    uint64_t since = hwNowMicros(), longestGap = 0;
    int blocksSeen = 0;
    while (hwNowMicros() < since + 3ull * blockMicros && blocksSeen < 3) {
        hwAdvance(STEP_MICROS);
        const SbBlockWatch now = sbBlockWatch();
        EXPECT_EQ(now.blockMicros, blockMicros);
        if (now.blockStarts == starts) continue;
        starts = now.blockStarts;
        longestGap = std::max(longestGap, hwNowMicros() - since);
        since = hwNowMicros();
        ++blocksSeen;
    }
    if (c.driverIrq != 5) {
        EXPECT_EQ(blocksSeen, 0) << "no interrupt reaches the driver";
        return;
    }
    EXPECT_EQ(blocksSeen, 3);
    EXPECT_LE(longestGap, blockMicros + STEP_MICROS);

    // Paused, the card is not meant to play; resumed, its block is due again from there.
    ASSERT_EQ(mixPauseOutput(), 0);
    EXPECT_EQ(sbBlockWatch().blockMicros, 0u);
    ASSERT_EQ(mixResumeOutput(), 0);
    EXPECT_EQ(sbBlockWatch().blockMicros, blockMicros);
    EXPECT_NE(sbBlockWatch().blockStarts, starts);
    ASSERT_EQ(mixStop(), 0);
    EXPECT_EQ(sbBlockWatch().blockMicros, 0u) << "stopped";
}

INSTANTIATE_TEST_SUITE_P(Cards, SbBlockWatchTest,
                         ::testing::Values(WatchCase{false, 4000, 5}, WatchCase{false, 11025, 5},
                                           WatchCase{false, 22050, 5}, WatchCase{true, 4000, 5},
                                           WatchCase{true, 16000, 5}, WatchCase{true, 22050, 5},
                                           WatchCase{false, 16000, 7}, WatchCase{true, 16000, 7}),
                         [](const auto& info) {
                             return std::string(info.param.pro ? "Pro" : "Plain") +
                                    std::to_string(info.param.rateHz) +
                                    (info.param.driverIrq == 5 ? "" : "WrongIrq");
                         });
