// The silent render: from identical starts, calls of mixAdvance leave every channel and the write
// position where the same calls of mixRender do, on every kernel path, and write nothing; renders
// after a silent run write what renders all along would.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mixer/mixloops.h"
#include "pc/pc.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

constexpr uint16_t NO_LOOP = 0xFFFF;
constexpr uint16_t AT_END = 0xFFFE; // a position mixSetPosition puts at the data's end

// What one channel plays. Frequencies are absolute, so each meets different steps at each rate.
struct VoiceKind {
    uint16_t length, loopStart, loopEnd, frequency;
    uint8_t volume = 64;
    uint16_t position = 0; // set after the voice when non-zero
    bool paused = false;
};
const VoiceKind KINDS[] = {
    {30000, 0, NO_LOOP, 2},               // a 4.12 step of 0, a fraction that still moves
    {30000, 0, NO_LOOP, 0},               // no step at all
    {100, 0, NO_LOOP, 3, 64, AT_END},     // a step of 0 at the data's end
    {20000, 1000, 20000, 1500},           // low, a long loop to the data's end
    {3000, 0, NO_LOOP, 8363},             // a one-shot that ends within a few calls
    {1, 0, NO_LOOP, 8363},                // a one-byte one-shot
    {60000, 0, NO_LOOP, 50000},           // whole steps above 2
    {65535, 0, 65535, 65535},             // the highest steps
    {50, 49, 50, 8363},                   // a one-byte loop: the pattern repeat
    {300, 100, 117, 30000},               // a short loop, steps above 1
    {5000, 2000, 5000, 22050},            // a loop to the data's end, a step of one at 22050
    {1000, 0, 439, 22050},                // at 22050 the first chunk (439 frames) ends on its wrap
    {9000, 300, 4000, 11025},             // a loop ending before the data does
    {4000, 3000, 2000, 16000},            // a loop end below its start: plays as no loop
    {9000, 100, 600, 7000, 64, 5000},     // a position past the loop end
    {20000, 0, 20000, 9000, 64, 0, true}, // paused
    {20000, 0, NO_LOOP, 9000, 0},         // volume 0: skipped by the chunks
    {700, 0, NO_LOOP, 40000, 64, 650},    // a one-shot whose fetches pass its data's end
};
constexpr size_t KIND_COUNT = std::size(KINDS);

struct Layout {
    bool stereo;
    uint16_t channels, rate;
    size_t firstKind;        // channel ch plays KINDS[(firstKind + ch) % KIND_COUNT]
    uint16_t usableSize = 0; // the driver's usable buffer when non-zero, from usableStart
    uint16_t usableStart = 0;
};
const Layout LAYOUTS[] = {
    {false, 1, 22050, 4},  {true, 1, 22050, 9},  {false, 2, 4000, 6},
    {true, 3, 11025, 0},   {false, 8, 16000, 8}, {true, 16, 8000, 3, 9998, 1234},
    {false, 32, 22050, 0}, {true, 32, 19999, 5}, {false, 17, 4000, 11, 5001, 333},
};

// Requests below 32 bytes (nothing done), of more than the ring (cut at its end), whose bytes pass
// 32767 in stereo (nothing done), and of every size between, so that chunks split across the ring
// end at ever other places.
const uint16_t REQUESTS[] = {441, 7, 16, 1000, 8000, 16001, 3000, 882, 31, 5000, 12000, 20000, 33, 2205, 441};
constexpr size_t CALLS = 3 * std::size(REQUESTS);
constexpr size_t SILENT_CALLS = 19; // a run that seeks: silent calls, then renders
constexpr size_t RING_BYTES = MIX_BUFFER_BYTES + MIX_VECTOR_SLACK;
constexpr uint8_t FILL = 0x5A;

using Path = MixPath;

std::vector<Path> pathsHere() {
    return mixPathsHere();
}

// Every field of a channel, for comparing and naming the one that differs.
constexpr const char* FIELD_NAMES[] = {"flags",   "sample", "length",    "step412", "position", "loopStart",
                                       "loopEnd", "volume", "frequency", "stepInt", "stepFrac", "user"};
std::array<uint64_t, 12> fieldsOf(const MixChannel& c) {
    const uint64_t sample = reinterpret_cast<uintptr_t>(c.sample);
    return {c.flags,   sample,   c.length,    c.step412, c.position, c.loopStart,
            c.loopEnd, c.volume, c.frequency, c.stepInt, c.stepFrac, c.user};
}

struct State {
    std::array<MixChannel, MIX_MAX_CHANNELS> channels;
    uint16_t writePosition;
    int16_t result;
};

// The first difference between two states, or empty.
std::string differenceOf(const State& a, const State& b) {
    if (a.result != b.result) return "result " + std::to_string(a.result) + " vs " + std::to_string(b.result);
    if (a.writePosition != b.writePosition)
        return "writePosition " + std::to_string(a.writePosition) + " vs " + std::to_string(b.writePosition);
    for (size_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch) {
        const auto fa = fieldsOf(a.channels[ch]), fb = fieldsOf(b.channels[ch]);
        for (size_t f = 0; f < fa.size(); ++f)
            if (fa[f] != fb[f])
                return "channel " + std::to_string(ch) + " " + FIELD_NAMES[f] + " " + std::to_string(fa[f]) +
                       " vs " + std::to_string(fb[f]);
    }
    return "";
}

struct Calls {
    std::vector<State> states;               // after each call
    std::vector<std::vector<uint8_t>> rings; // after each call
};

const std::vector<uint8_t>& sampleOf(size_t kind) {
    static std::vector<std::vector<uint8_t>> samples;
    if (samples.empty()) {
        std::mt19937 random(5);
        for (const VoiceKind& k : KINDS) {
            std::vector<uint8_t> s(k.length);
            for (uint8_t& b : s)
                b = uint8_t(random());
            samples.push_back(std::move(s));
        }
    }
    return samples[kind];
}

// The set-up's voices, then CALLS calls: the first `silent` of them mixAdvance, the rest
// mixRender. The ring is filled before the first call and again before call SILENT_CALLS, so
// that from there on every run's ring holds only what its own renders wrote.
Calls runCalls(const Layout& s, const Path& path, size_t silent) {
    setUpMixer(s.stereo, path.bits32, s.channels, s.rate, path.simd);
    if (s.usableSize != 0) {
        testDevice().usableStart = s.usableStart;
        testDevice().usableSize = s.usableSize;
        mixInit(s.rate, path.bits32 ? MIX_OPTION_32BIT : 0, 0);
        mixSetChannels(s.channels);
    }
    mixStart();
    for (uint16_t ch = 0; ch < s.channels; ++ch) {
        const size_t kind = (s.firstKind + ch) % KIND_COUNT;
        const VoiceKind& k = KINDS[kind];
        const VoiceRecord voice = voiceOf(sampleOf(kind), k.frequency, k.volume, k.loopStart, k.loopEnd);
        mixSetVoice(ch, &voice);
        if (k.position != 0) mixSetPosition(ch, k.position);
        if (k.paused) mixPauseChannel(ch);
    }
    uint8_t* whole = farPtr(MIX_BUFFER_SEGMENT, 0);
    Calls r;
    for (size_t call = 0; call < CALLS; ++call) {
        if (call == 0 || call == SILENT_CALLS) std::memset(whole, FILL, RING_BYTES);
        const uint16_t frames = REQUESTS[call % std::size(REQUESTS)];
        State state;
        state.result = call < silent ? mixAdvance(frames) : mixRender(frames);
        for (uint16_t ch = 0; ch < MIX_MAX_CHANNELS; ++ch)
            state.channels[ch] = *mixChannel(ch);
        state.writePosition = mixWritePosition();
        r.states.push_back(state);
        r.rings.emplace_back(whole, whole + RING_BYTES);
    }
    return r;
}

std::string nameOf(const Layout& s, const Path& p) {
    return std::string(configSimdName(p.simd)) + (p.bits32 ? " 32-bit" : " 16-bit") +
           (s.stereo ? ", Pro, " : ", plain card, ") + std::to_string(s.channels) + " channels at " +
           std::to_string(s.rate);
}

} // namespace

TEST(MixerAdvance, MovesEveryChannelAsARenderDoesAndWritesNothing) {
    // What the table is there to reach: loops that wrap, one-shots that end, the ring's end.
    bool looped = false, ended = false, ringWrapped = false;
    const std::vector<uint8_t> filled(RING_BYTES, FILL);
    for (const Path& path : pathsHere()) {
        for (const Layout& s : LAYOUTS) {
            const Calls rendered = runCalls(s, path, 0);
            const Calls silent = runCalls(s, path, CALLS);
            for (size_t call = 0; call < CALLS; ++call) {
                ASSERT_EQ(differenceOf(rendered.states[call], silent.states[call]), "")
                    << nameOf(s, path) << ", call " << call;
                ASSERT_TRUE(silent.rings[call] == filled) << nameOf(s, path) << ", call " << call;
                const State& now = rendered.states[call];
                if (call > 0 && now.writePosition < rendered.states[call - 1].writePosition)
                    ringWrapped = true;
                for (uint16_t ch = 0; ch < s.channels; ++ch) {
                    looped = looped || (now.channels[ch].flags & CH_LOOPED);
                    ended = ended || !(now.channels[ch].flags & CH_PLAYING);
                }
            }
        }
    }
    EXPECT_TRUE(looped && ended && ringWrapped);
}

TEST(MixerAdvance, RendersAfterASilentRunWriteWhatRendersAllAlongWould) {
    for (const Path& path : pathsHere()) {
        for (const Layout& s : LAYOUTS) {
            const Calls rendered = runCalls(s, path, 0);
            const Calls sought = runCalls(s, path, SILENT_CALLS);
            for (size_t call = SILENT_CALLS; call < CALLS; ++call) {
                ASSERT_TRUE(rendered.rings[call] == sought.rings[call])
                    << nameOf(s, path) << ", call " << call;
            }
        }
    }
}
