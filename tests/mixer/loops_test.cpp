// The four mixing loops against a plain frame-by-frame reading, every vector path this processor
// runs against the 32-bit loops, and the 16-bit, 32-bit and vector builds over many randomised
// channel set-ups: their rings and channels must be identical.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "mixer/kernels.h"
#include "mixer/mixloops.h"
#include "pc/pc.h"
#include "testdevice.h"

using namespace mixtest;

TEST(MixerLoops, EachLoopMatchesAFrameByFrameReading) {
    struct Loop {
        MixLoop loop;
        uint16_t stride;
    } loops[] = {{mixLoopMono, 1}, {mixLoopStereo, 2}, {mixLoopMono32, 1}, {mixLoopStereo32, 2}};
    std::mt19937 random(1234);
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
            std::vector<uint8_t> ring(700), expected;
            for (uint8_t& b : ring)
                b = uint8_t(random());
            expected = ring;
            for (uint32_t k = 0; k < count; ++k) {
                const uint8_t v = row[src[(uint64_t(k) * step) >> 16]];
                uint8_t& out = expected[dst + k * l.stride];
                out = first ? v : uint8_t(out + v);
            }
            const MixLoopResult result =
                l.loop(ring.data(), dst, count, src.data(), stepInt, stepFrac, MixVolume{row.data()}, first);
            ASSERT_EQ(ring, expected) << "trial " << trial << " stride " << l.stride;
            EXPECT_EQ(uint16_t(result.srcAdvance), uint16_t((uint64_t(count) * step) >> 16));
            EXPECT_EQ(result.dst, dst + count * l.stride);
        }
    }
}

namespace {

// A row of the tables the mixer made, as the chunk mixer hands it to a loop.
MixVolume volumeOf(uint8_t row, bool setRow) {
    return mixVolumeRow(row, setRow);
}

const char* nameOf(SimdPath path) {
    return configSimdName(path);
}

} // namespace

// The vector kernels compute the volume tables' bytes: for every divisor, row and sample byte,
// stored and added, they must be the table's.
TEST(MixerLoops, VectorKernelsComputeEveryByteOfTheVolumeTables) {
    std::vector<uint8_t> bytes(256);
    for (unsigned b = 0; b < 256; ++b)
        bytes[b] = uint8_t(b);
    for (SimdPath path : vectorPathsHere()) {
        const MixKernels& k = *mixVectorKernels(path);
        for (uint16_t perSide = 1; perSide <= MIX_MAX_CHANNELS; ++perSide) {
            setUpMixer(false, true, perSide, 16000, path);
            for (uint8_t row = 0; row < MIX_VOLUME_ROWS; ++row) {
                for (bool setRow : {true, false}) {
                    const MixVolume volume = volumeOf(row, setRow);
                    for (bool first : {true, false}) {
                        std::vector<uint8_t> out(256, 0);
                        k.mono(out.data(), 0, 256, bytes.data(), 1, 0, volume, first);
                        for (unsigned b = 0; b < 256; ++b)
                            ASSERT_EQ(out[b], volume.row[b]) << nameOf(path) << " side of " << perSide
                                                             << " row " << int(row) << " byte " << b;
                    }
                }
            }
        }
    }
}

// Random calls of every shape, with real tables: the vector kernels give the 32-bit loops' rings
// and results, stored and added, at both strides, whatever the step (they pass steps of 2 and
// more, and short counts, to those loops).
TEST(MixerLoops, VectorKernelsMatchTheThirtyTwoBitLoops) {
    std::mt19937 random(4321);
    std::vector<uint8_t> src(4000); // 700 frames at a step below 5
    for (SimdPath path : vectorPathsHere()) {
        const MixKernels& k = *mixVectorKernels(path);
        for (int trial = 0; trial < 3000; ++trial) {
            if (trial % 100 == 0) setUpMixer(false, true, uint16_t(1 + random() % 32), 16000, path);
            for (uint8_t& b : src)
                b = uint8_t(random());
            const uint16_t count = uint16_t(random() % 700);
            const uint16_t stepInt = uint16_t(random() % 5 == 0 ? 2 + random() % 3 : random() % 2);
            const uint16_t stepFrac = uint16_t(random());
            const bool first = random() % 2 == 0, setRow = random() % 2 == 0;
            const uint16_t dst = uint16_t(random() % 64);
            const uint16_t stride = uint16_t(1 + random() % 2);
            const MixVolume volume = volumeOf(uint8_t(random() % MIX_VOLUME_ROWS), setRow);
            std::vector<uint8_t> ring(1600);
            for (uint8_t& b : ring)
                b = uint8_t(random());
            std::vector<uint8_t> expected = ring;
            const MixLoop plain = stride == 1 ? mixLoopMono32 : mixLoopStereo32;
            const MixLoopResult want =
                plain(expected.data(), dst, count, src.data(), stepInt, stepFrac, volume, first);
            const MixLoopResult got = (stride == 1 ? k.mono : k.stereo)(ring.data(), dst, count, src.data(),
                                                                        stepInt, stepFrac, volume, first);
            ASSERT_EQ(ring, expected) << nameOf(path) << " trial " << trial << " count " << count;
            ASSERT_EQ(got.srcAdvance, want.srcAdvance) << nameOf(path) << " trial " << trial;
            ASSERT_EQ(got.dst, want.dst) << nameOf(path) << " trial " << trial;
        }
    }
}

// The pattern repeat: every period and chunk length, both strides, stored and added, as the
// scalar repeat writes it; the ring's bytes outside the frames' stay as they were, the slack after
// them included (and nothing is written past it).
TEST(MixerLoops, VectorPatternRepeatMatchesTheScalarOne) {
    std::mt19937 random(99);
    for (SimdPath path : vectorPathsHere()) {
        const MixKernels& k = *mixVectorKernels(path);
        for (int trial = 0; trial < 3000; ++trial) {
            const uint32_t period = 1 + uint32_t(random() % (trial % 2 ? 80 : 2048));
            const uint32_t frames = uint32_t(random() % (trial % 3 ? 200 : 3000));
            const uint16_t stride = uint16_t(1 + random() % 2);
            const bool first = random() % 2 == 0;
            // Bytes before the pattern, the pattern, and its first bytes again after it.
            std::vector<uint8_t> space(64 + period + 64);
            for (uint8_t& b : space)
                b = uint8_t(random());
            uint8_t* pattern = space.data() + 64;
            for (uint32_t i = 0; i < 64; ++i)
                pattern[period + i] = pattern[i % period];
            std::vector<uint8_t> ring((frames == 0 ? 1 : (frames - 1) * stride + 1) + MIX_VECTOR_SLACK);
            for (uint8_t& b : ring)
                b = uint8_t(random());
            std::vector<uint8_t> expected = ring;
            mixApplyPeriodicScalar(expected.data(), pattern, period, frames, stride, first);
            k.periodic(ring.data(), pattern, period, frames, stride, first);
            ASSERT_EQ(ring, expected) << configSimdName(path) << " period " << period << " frames " << frames
                                      << " stride " << stride;
        }
    }
}

// The vector kernels read a block's sample bytes in windows and write whole vectors: at the edges
// (a fraction just short of carrying, whole parts of 0 and 1, counts around the vector lengths)
// they must give the frame-by-frame bytes, read nothing past the last byte fetched, which here sits
// just before a page the process may not touch, change nothing outside the frames' bytes and write
// nothing past the slack after them.
TEST(MixerLoops, VectorKernelsAtTheirSpanLimitsMatchAndReadNoFurther) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* base = static_cast<uint8_t*>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    std::mt19937 random(77);
    for (size_t i = 0; i < page; ++i)
        base[i] = uint8_t(random());
    const uint16_t fracs[] = {0, 1, 0x8000, 0xFFFE, 0xFFFF, 0x5A5B};
    const uint16_t counts[] = {16, 17, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 441, 1000};
    for (SimdPath path : vectorPathsHere()) {
        const MixKernels& k = *mixVectorKernels(path);
        setUpMixer(false, true, 5, 16000, path);
        for (uint16_t stride : {1, 2}) {
            for (uint16_t stepInt : {0, 1}) {
                for (uint16_t stepFrac : fracs) {
                    for (uint16_t count : counts) {
                        for (bool first : {true, false}) {
                            const MixVolume volume = volumeOf(uint8_t(random() % MIX_VOLUME_ROWS), first);
                            const uint32_t step = (uint32_t(stepInt) << 16) | stepFrac;
                            const uint32_t last = uint32_t((uint64_t(count - 1) * step) >> 16);
                            const uint8_t* src = base + page - 1 - last;
                            // Nothing after the slack: a write there is out of bounds.
                            std::vector<uint8_t> out(3 + size_t(count - 1) * stride + 1 + MIX_VECTOR_SLACK);
                            for (uint8_t& b : out)
                                b = uint8_t(random());
                            std::vector<uint8_t> expected = out;
                            for (uint32_t f = 0; f < count; ++f) {
                                const uint8_t v = volume.row[src[(uint64_t(f) * step) >> 16]];
                                uint8_t& o = expected[3 + f * stride];
                                o = first ? v : uint8_t(o + v);
                            }
                            const MixLoopResult result = (stride == 1 ? k.mono : k.stereo)(
                                out.data(), 3, count, src, stepInt, stepFrac, volume, first);
                            ASSERT_EQ(out, expected) << nameOf(path) << " stride " << stride << " step "
                                                     << step << " count " << count;
                            EXPECT_EQ(result.srcAdvance, uint32_t((uint64_t(count) * step) >> 16));
                            EXPECT_EQ(result.dst, 3 + count * stride);
                        }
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

// What a session is made of: the seed, the loops, and what the seed would otherwise choose.
struct Session {
    uint32_t seed = 0;
    bool bits32 = false;
    SimdPath path = SimdPath::Scalar;
    int stereo = -1;         // 0 the plain card, 1 the Pro, -1 from the seed
    uint16_t channels = 0;   // 0: from the seed
    bool shortLoops = false; // loops of 1 to 64 bytes, which wrap many times in a chunk
};

// One randomised session: a set-up, then voices, changes and renders, all from the seed.
Trace runSession(const Session& session, std::vector<std::vector<uint8_t>>& samples) {
    std::mt19937 random(session.seed);
    const bool bits32 = session.bits32;
    bool stereo = random() % 2 == 0;
    uint16_t channels = uint16_t(1 + pick(random, 32));
    if (session.stereo >= 0) stereo = session.stereo == 1;
    if (session.channels != 0) channels = session.channels;
    const uint16_t rates[] = {4000, 8000, 11111, 16129, 22050, 22222};
    setUpMixer(stereo, bits32, channels, rates[pick(random, 6)], session.path);
    if (random() % 4 == 0) {
        testDevice().usableStart = uint16_t(2 * pick(random, 2000));
        testDevice().usableSize = uint16_t(2000 + 2 * pick(random, 7000));
        mixInit(mixGetRate(), bits32 ? MIX_OPTION_32BIT : 0, 0);
        mixSetChannels(channels);
    }
    std::memset(farPtr(MIX_BUFFER_SEGMENT, 0), 0x55, MIX_BUFFER_BYTES);
    mixStart();
    if (samples.empty()) {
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
                const uint32_t most = voice.length - voice.loopStart;
                voice.loopEnd =
                    uint16_t(voice.loopStart + 1 +
                             pick(random, session.shortLoops ? std::min<uint32_t>(most, 64) : most));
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
            voice.frequency = kind == 0   ? uint16_t(random())
                              : kind == 1 ? uint16_t(mixGetRate() * (1 + pick(random, 2)))
                              : kind == 2 ? pick(random, 6)
                                          : uint16_t(2000 + pick(random, 30000));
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
        const uint32_t free = pick(random, 3) == 0 ? 1u + pick(random, 40) : 1u + pick(random, 9000);
        mixRender(uint16_t(free));
        trace.addChannels();
        if (e % 5 == 4) trace.addRing();
    }
    trace.addRing();
    return trace;
}

} // namespace

TEST(MixerLoops, SixteenAndThirtyTwoBitBuildsWriteTheSameRings) {
    std::vector<std::vector<uint8_t>> samples;
    for (uint32_t seed = 1; seed <= 160; ++seed) {
        const Trace bits16 = runSession({seed, false}, samples);
        const Trace bits32 = runSession({seed, true}, samples);
        ASSERT_EQ(bits16.digest, bits32.digest) << "seed " << seed;
    }
}

// The proof that every vector path this processor runs writes the scalar path's bytes: sessions on
// both cards, with the 16- and the 32-bit loops (the first take the path's pattern repeat), 4 to
// 16 channels, long loops and short ones that wrap often, digested and compared.
TEST(MixerLoops, EveryVectorPathWritesTheScalarPathsRings) {
    const std::vector<SimdPath> paths = vectorPathsHere();
    if (paths.empty()) GTEST_SKIP() << "this processor runs no vector path";
    std::vector<std::vector<uint8_t>> samples;
    int compared = 0;
    for (int stereo : {0, 1}) {
        for (bool bits32 : {false, true}) {
            for (uint16_t channels : {4, 8, 16}) {
                for (bool shortLoops : {false, true}) {
                    for (uint32_t seed = 1; seed <= 6; ++seed) {
                        Session session{
                            seed * 7919 + channels, bits32, SimdPath::Scalar, stereo, channels, shortLoops};
                        const uint64_t scalar = runSession(session, samples).digest;
                        for (SimdPath path : paths) {
                            session.path = path;
                            ASSERT_EQ(runSession(session, samples).digest, scalar)
                                << configSimdName(path) << (stereo ? " Pro" : " plain card") << " "
                                << (bits32 ? 32 : 16) << "-bit, " << channels << " channels"
                                << (shortLoops ? ", short loops" : "") << ", seed " << session.seed;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    // And the randomised sessions, whatever their card, channels and usable buffer.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const uint64_t scalar = runSession({seed, true}, samples).digest;
        for (SimdPath path : paths) {
            ASSERT_EQ(runSession({seed, true, path}, samples).digest, scalar)
                << configSimdName(path) << " seed " << seed;
            ++compared;
        }
    }
    std::printf("compared %d sessions on %zu vector paths with the scalar path\n", compared, paths.size());
}
