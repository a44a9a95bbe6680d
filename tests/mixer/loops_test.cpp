// The four mixing loops against a plain frame-by-frame reading, and the 16-bit against the 32-bit
// builds over many randomised channel set-ups: their rings and channels must be identical.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "mixer/loopswide.h"
#include "mixer/mixloops.h"
#include "pc/pc.h"
#include "testdevice.h"

using namespace mixtest;

// Tests the mixing loops at two levels. The first two tests call the loops directly and compare
// output bytes, source advance and end offset with a simple model that looks up one sample byte
// per frame. The last two run whole mixer sessions through runSession, which draws its choices
// from a seed and folds channels and ring into a Trace digest. Two builds agree when the same seed
// gives the same digest, so the sessions must make the same draws whichever loops they use.
TEST(MixerLoops, EachLoopMatchesAFrameByFrameReading) {
    struct Loop {
        MixLoop loop;
        uint16_t stride;
    } loops[] = {{mixLoopMono, 1}, {mixLoopStereo, 2}, {mixLoopMono32, 1}, {mixLoopStereo32, 2}};
    std::mt19937 random(1234);
    // The largest step is just under 16 bytes and the largest count 300, so the last index is 299
    // x 16 - 1 = 4783, inside the 5000 bytes.
    std::vector<uint8_t> src(5000), row(256);
    for (int trial = 0; trial < 2000; ++trial) {
        for (uint8_t& b : src)
            b = uint8_t(random());
        for (uint8_t& b : row)
            b = uint8_t(random());
        const uint16_t count = uint16_t(random() % 301);
        const uint16_t stepInt = uint16_t(random() % 16);
        const uint16_t stepFrac = uint16_t(random());
        const bool first = random() % 2 == 0;
        const uint16_t dst = uint16_t(random() % 64);
        const uint32_t step = (uint32_t(stepInt) << 16) | stepFrac;
        for (const Loop& l : loops) {
            // The furthest write is 63 + 299 x 2 = 661, which leaves bytes beyond it to show a
            // stray write.
            std::vector<uint8_t> ring(700), expected;
            for (uint8_t& b : ring)
                b = uint8_t(random());
            expected = ring;
            for (uint32_t k = 0; k < count; ++k) {
                // The position is 16.16 and its whole part is the index: a step of 1.5 reads bytes
                // 0, 1, 3, 4.
                const uint8_t v = row[src[(uint64_t(k) * step) >> 16]];
                uint8_t& out = expected[dst + k * l.stride];
                // The first channel on a side stores its byte and so clears what the ring held;
                // later ones add to it modulo 256.
                out = first ? v : uint8_t(out + v);
            }
            const MixLoopResult result =
                l.loop(ring.data(), dst, count, src.data(), stepInt, stepFrac, row.data(), first);
            ASSERT_EQ(ring, expected) << "trial " << trial << " stride " << l.stride;
            // The advance covers count whole steps, so it points at the byte for the next frame,
            // not at the last one read. A count of 0 must give 0.
            EXPECT_EQ(uint16_t(result.srcAdvance), uint16_t((uint64_t(count) * step) >> 16));
            EXPECT_EQ(result.dst, dst + count * l.stride);
        }
    }
}

// The vector loops read a block's sample bytes with masked loads: at the edges of what a block
// can span (a fraction just short of carrying, whole parts of 0 and 1, counts around the block
// lengths) they must give the frame-by-frame bytes and read nothing past the last byte fetched,
// which here sits just before a page the process may not touch.
TEST(MixerLoops, WideLoopsAtTheirSpanLimitsMatchAndReadNoFurther) {
    if (!mixWideAvailable()) GTEST_SKIP() << "this host has no wide path";
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* base = static_cast<uint8_t*>(map);
    // Any access to the second page now faults, so a read past the sample's last byte stops the
    // test even if the output would be right.
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    std::mt19937 random(77);
    for (size_t i = 0; i < page; ++i)
        base[i] = uint8_t(random());
    std::vector<uint8_t> row(256);
    for (uint8_t& b : row)
        b = uint8_t(random());
    const uint16_t fracs[] = {0, 1, 0x8000, 0xFFFE, 0xFFFF, 0x5A5B};
    const uint16_t counts[] = {16, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 441, 1000};
    for (uint16_t stride : {1, 2}) {
        for (uint16_t stepInt : {0, 1}) {
            for (uint16_t stepFrac : fracs) {
                for (uint16_t count : counts) {
                    for (bool first : {true, false}) {
                        const uint32_t step = (uint32_t(stepInt) << 16) | stepFrac;
                        const uint32_t last = uint32_t((uint64_t(count - 1) * step) >> 16);
                        // Places the last byte fetched at the end of the readable page. With 16
                        // frames and a step of 1.5, last is 15 x 1.5 = 22 and src lies 23 bytes
                        // before the boundary.
                        const uint8_t* src = base + page - 1 - last;
                        // Output starts at offset 3, and 1000 stereo frames end at 3 + 999 x 2 =
                        // 2001, so there are bytes on both sides to show a stray write.
                        std::vector<uint8_t> out(2 * 1000 + 8);
                        for (uint8_t& b : out)
                            b = uint8_t(random());
                        std::vector<uint8_t> expected = out;
                        for (uint32_t k = 0; k < count; ++k) {
                            const uint8_t v = row[src[(uint64_t(k) * step) >> 16]];
                            uint8_t& o = expected[3 + k * stride];
                            o = first ? v : uint8_t(o + v);
                        }
                        const MixLoopResult result = mixLoopWide(out.data(), 3, count, src, stepInt, stepFrac,
                                                                 row.data(), first, stride);
                        ASSERT_EQ(out, expected)
                            << "stride " << stride << " step " << step << " count " << count;
                        EXPECT_EQ(result.srcAdvance, uint32_t((uint64_t(count) * step) >> 16));
                        EXPECT_EQ(result.dst, 3 + count * stride);
                    }
                }
            }
        }
    }
    munmap(map, 2 * page);
}

namespace {

// A running digest of everything the two builds must agree on (FNV-1a, 64 bits).
struct Trace {
    uint64_t digest = 14695981039346656037ull;
    // Each step depends on the digest so far, so the order of the bytes counts as well as their
    // values.
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            digest = (digest ^ bytes[i]) * 1099511628211ull;
    }
    void addChannels() {
        // Goes through MIX_MAX_CHANNELS, not the session's own count, so a change to a channel not
        // in use shows too.
        for (uint16_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch) {
            const MixChannel& c = *mixChannel(ch);
            for (uint16_t v : {c.flags, c.position, c.step412, c.stepInt, c.stepFrac}) {
                const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
                add(bytes, 2);
            }
        }
    }
    void addRing() {
        add(farPtr(MIX_BUFFER_SEGMENT, 0), MIX_BUFFER_BYTES);
        const uint8_t bytes[2] = {uint8_t(mixWritePosition()), uint8_t(mixWritePosition() >> 8)};
        add(bytes, 2);
    }
};

// Gives 0 to below - 1; below must not be 0.
uint16_t pick(std::mt19937& random, uint32_t below) {
    return uint16_t(random() % below);
}

// One randomised session: a set-up, then voices, changes and renders, all from the seed.
Trace runSession(uint32_t seed, bool wide, std::vector<std::vector<uint8_t>>& samples) {
    // wide must not affect any draw from this generator: one draw more or less in one build would
    // shift every later choice, and the digests would differ for no fault in the loops.
    std::mt19937 random(seed);
    const bool stereo = random() % 2 == 0;
    const uint16_t channels = uint16_t(1 + pick(random, 32));
    const uint16_t rates[] = {4000, 8000, 11111, 16129, 22050, 22222};
    setUpMixer(stereo, wide, channels, rates[pick(random, 6)]);
    if (random() % 4 == 0) {
        // Both values are even, which keeps a stereo frame's two bytes together: starts run from 0
        // to 3998, sizes from 2000 to 15998.
        testDevice().usableStart = uint16_t(2 * pick(random, 2000));
        testDevice().usableSize = uint16_t(2000 + 2 * pick(random, 7000));
        // The 32-bit option has to be given again here, or the wide session would be set up
        // without it.
        mixInit(mixGetRate(), wide ? MIX_OPTION_32BIT : 0, 0);
        mixSetChannels(channels);
    }
    // The digest takes in the whole buffer, so bytes left by an earlier session must not remain
    // where this one writes nothing.
    std::memset(farPtr(MIX_BUFFER_SEGMENT, 0), 0x55, MIX_BUFFER_BYTES);
    mixStart();
    if (samples.empty()) {
        // The samples have their own generator because they are made in the first session only;
        // drawing them from the session's would put that run out of step with its partner.
        std::mt19937 bytes(99);
        for (int i = 0; i < 24; ++i) {
            const size_t lengths[] = {1, 2, 3, 17, 100, 1000, 5000, 30000, 65535};
            std::vector<uint8_t> s(i < 9 ? lengths[i] : 1 + bytes() % 20000);
            for (uint8_t& b : s)
                b = uint8_t(bytes());
            samples.push_back(std::move(s));
        }
    }
    Trace trace;
    const int events = 20 + pick(random, 60);
    for (int e = 0; e < events; ++e) {
        const uint16_t ch = pick(random, channels);
        switch (pick(random, 10)) {
        case 0:
        case 1:
        case 2: {
            const std::vector<uint8_t>& s = samples[pick(random, uint32_t(samples.size()))];
            VoiceRecord voice;
            voice.sample = s.data();
            voice.length = uint16_t(s.size());
            const uint16_t loopKind = pick(random, 4);
            voice.loopEnd = 0xFFFF;
            if (loopKind == 1) {
                voice.loopStart = pick(random, voice.length);
                // The end falls between loopStart + 1 and the length: with length 100 and start
                // 40, from 41 to 100.
                voice.loopEnd = uint16_t(voice.loopStart + 1 + pick(random, voice.length - voice.loopStart));
            } else if (loopKind == 2) {
                voice.loopStart = pick(random, voice.length);
                voice.loopEnd = voice.length; // the loop ends with the data
            } else if (loopKind == 3) {
                voice.loopStart = pick(random, voice.length);
                voice.loopEnd = pick(random, uint32_t(voice.loopStart) + 1); // plays as no loop
            }
            // Any pitch, a usual one, exactly the output rate (a sample end can then meet a chunk
            // end), or one so low that its 4.12 step is 0.
            const uint16_t kind = pick(random, 6);
            // Whether a low pitch has a zero 4.12 step depends on the rate: 5 Hz at 22050 gives
            // 20480 / 22050 = 0, but at 4000 even 1 Hz gives 1.
            voice.frequency = kind == 0   ? uint16_t(random())
                              : kind == 1 ? uint16_t(mixGetRate() * (1 + pick(random, 2)))
                              : kind == 2 ? pick(random, 6)
                                          : uint16_t(2000 + pick(random, 30000));
            // Goes past 64 so that the cap on the volume is reached too.
            voice.volume = uint8_t(pick(random, 70));
            voice.flags = random() % 3 == 0 ? VOICE_KEEP_POSITION : 0;
            mixSetVoice(ch, &voice);
            break;
        }
        case 3: mixSetVolume(ch, pick(random, 80)); break;
        case 4: mixSetFrequency(ch, uint16_t(random())); break;
        case 5: mixSetPosition(ch, uint16_t(random())); break;
        case 6: random() % 2 ? mixPauseChannel(ch) : mixResumeChannel(ch); break;
        case 7: mixSetMasterVolume(pick(random, 65)); break;
        default: break;
        }
        // A third of the renders are 40 frames or fewer, around the size below which nothing is
        // written; the others can cross the ring's end and hold many loop passes.
        const uint32_t free = pick(random, 3) == 0 ? 1u + pick(random, 40) : 1u + pick(random, 9000);
        mixRender(uint16_t(free));
        trace.addChannels();
        if (e % 5 == 4) trace.addRing();
    }
    // Covers the events since the last fifth one, whose ring bytes are not in the digest yet.
    trace.addRing();
    return trace;
}

} // namespace

TEST(MixerLoops, SixteenAndThirtyTwoBitBuildsWriteTheSameRings) {
    std::vector<std::vector<uint8_t>> samples;
    for (uint32_t seed = 1; seed <= 160; ++seed) {
        const Trace narrow = runSession(seed, false, samples);
        const Trace wide = runSession(seed, true, samples);
        ASSERT_EQ(narrow.digest, wide.digest) << "seed " << seed;
    }
}

TEST(MixerLoops, PlainThirtyTwoBitLoopsWriteTheSameRingsWhereTheWidePathExists) {
    if (!mixWideAvailable())
        GTEST_SKIP() << "this host has no wide path: the test above covers the plain loops";
    std::vector<std::vector<uint8_t>> samples;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Trace withWide = runSession(seed, true, samples);
        mixWideEnableForTest(false);
        const Trace plain = runSession(seed, true, samples);
        // Switched back before the assertion, which leaves the test when it fails and would
        // otherwise leave the wide path off for later tests.
        mixWideEnableForTest(true);
        ASSERT_EQ(withWide.digest, plain.digest) << "seed " << seed;
    }
}
