// Moving in a song of the own formats: --start renders exactly the tail of the unsought render from
// the tick of its time on, and the seek keys land on the ticks asked with every voice where playing
// there would have left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"
#include "rendercapture.h"
#include "support/testsupport.h"

namespace {

using plytest::RenderedChunk;

using plytest::PlayRun;
using plytest::PlaySetup;

PlayRun run(const PlaySetup& s) {
    return plytest::runPlayer(s);
}

// The rate the card plays and a tick's chunk at it, as the player takes them.
struct Clock {
    int64_t rate, chunk;
};
Clock clockOf(CardKind card, uint16_t asked) {
    const int64_t q = 1000000 / asked;
    const int64_t rate = card == CardKind::SbPro ? 1000000 / (2 * (q / 2)) : 1000000 / q;
    return {rate, rate / 50};
}

// The first tick that starts at or after ticks x chunk / rate + seconds, as a count of ticks.
int64_t tickAt(const Clock& c, int64_t ticks, double seconds) {
    const double at = double(ticks) * double(c.chunk) / double(c.rate) + seconds;
    if (at <= 0) return 0;
    int64_t k = int64_t(at * double(c.rate) / double(c.chunk));
    while (k * c.chunk < int64_t(at * double(c.rate) - 1e-6))
        ++k;
    return k;
}

std::vector<std::string> fixtureModules(klvtest::TempDir& dir, int songs) {
    dir.write("A.MOD", plytest::tinyMod("first", 8));
    dir.write("B.MOD", plytest::tinyMod("second", 6));
    std::vector<std::string> modules = {dir.file("A.MOD")};
    if (songs == 2) modules.push_back(dir.file("B.MOD"));
    return modules;
}

struct StartCase {
    CardKind card;
    uint16_t rate;
    int songs;
    const char* corpusModule; // instead of the fixture, when the corpus is there
};

class StartTest : public ::testing::TestWithParam<StartCase> {};

} // namespace

// Each song's render from the first tick at or after --start on, byte for byte, and nothing before.
TEST_P(StartTest, RendersTheUnsoughtRenderFromTheTickOfItsTimeOn) {
    const StartCase c = GetParam();
    klvtest::TempDir dir;
    PlaySetup plain;
    plain.card = c.card;
    plain.rate = c.rate;
    if (c.corpusModule) {
        const std::string corpus = klvtest::corpusDir();
        if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
        plain.modules = {corpus + "/" + c.corpusModule};
    } else {
        plain.modules = fixtureModules(dir, c.songs);
    }
    PlaySetup started = plain;
    const double seconds = 3.3;
    started.startMicros = int64_t(seconds * 1000000);

    const PlayRun unsought = run(plain), sought = run(started);
    const int64_t k = tickAt(clockOf(c.card, c.rate), 0, seconds);
    std::vector<RenderedChunk> tail;
    for (const RenderedChunk& chunk : unsought.chunks)
        if (int64_t(chunk.tick) > k) tail.push_back(chunk);
    const std::vector<uint8_t> expected = plytest::joined(tail);
    ASSERT_GT(expected.size(), 10000u);
    ASSERT_LT(expected.size(), unsought.played.size());
    EXPECT_EQ(sought.chunks.front().tick, uint32_t(k + 1)) << "the first tick rendered";
    EXPECT_EQ(expected.size(), sought.played.size());
    auto mismatch =
        std::mismatch(expected.begin(), expected.end(), sought.played.begin(), sought.played.end());
    EXPECT_EQ(expected.end(), mismatch.first)
        << "first difference at byte " << (mismatch.first - expected.begin());
}

INSTANTIATE_TEST_SUITE_P(Cards, StartTest,
                         ::testing::Values(StartCase{CardKind::Sb, 16000, 1, nullptr},
                                           StartCase{CardKind::SbPro, 22050, 1, nullptr},
                                           StartCase{CardKind::Sb, 22050, 2, nullptr},
                                           StartCase{CardKind::SbPro, 16000, 2, nullptr},
                                           StartCase{CardKind::SbPro, 16000, 1, "CARGO.MOD"},
                                           StartCase{CardKind::Sb, 22050, 1, "starpaws.mod"}),
                         [](const auto& info) {
                             std::string name =
                                 std::string(info.param.card == CardKind::Sb ? "Sb" : "SbPro") +
                                 std::to_string(info.param.rate) + "Songs" + std::to_string(info.param.songs);
                             return info.param.corpusModule ? name + "Corpus" : name;
                         });

// A start past a song's end plays nothing of it; the next song follows from its own start.
TEST(Start, PastASongsEndPlaysNothingOfIt) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("short", 1));
    dir.write("B.MOD", plytest::tinyMod("long", 8));
    PlaySetup s;
    s.modules = {dir.file("A.MOD"), dir.file("B.MOD")};
    s.startMicros = 3000000;
    const PlayRun r = run(s);
    ASSERT_FALSE(r.chunks.empty());
    for (const RenderedChunk& chunk : r.chunks)
        EXPECT_EQ(chunk.song, 1);
    EXPECT_EQ(plytest::joined(r.chunks), r.played);
}

// An own-format file has one subsong: --subsong=1 plays it as without the option, a later one
// plays nothing of it.
TEST(Start, OwnFormatFilesHaveOneSubsong) {
    klvtest::TempDir dir;
    PlaySetup s;
    s.modules = fixtureModules(dir, 2);
    const PlayRun plain = run(s);
    s.subsong = 1;
    EXPECT_EQ(plain.played, run(s).played);
    s.subsong = 2;
    const PlayRun none = run(s);
    EXPECT_TRUE(none.chunks.empty());
    EXPECT_TRUE(none.played.empty());
}

// The keys move by the ticks of 10 seconds or a minute from where the song is; back past the start
// is the start, on past the end is the end. Where neither chunk passed the ring's end, the first
// chunk after the key is the unsought run's chunk of that tick: every voice stands where it would.
TEST(SeekKeys, LandOnTheTicksAskedWithTheVoicesOfTheUnsoughtRun) {
    struct Case {
        double at;
        uint8_t key;
        double seconds;
    };
    const Case cases[] = {{4, ']', 10}, {21, '[', -10}, {3, '}', 60}, {12, '{', -60}, {30, ']', 10}};
    klvtest::TempDir dir;
    dir.write("L.MOD", plytest::tinyMod("long", 24)); // 24 orders of 64 ticks: 30.6 s
    PlaySetup plain;
    plain.modules = {dir.file("L.MOD")};
    std::vector<std::string> sources = {dir.file("L.MOD")};
    const std::string corpus = klvtest::corpusDir();
    if (!corpus.empty()) sources.push_back(corpus + "/CARGO.MOD");
    for (const std::string& module : sources) {
        plain.modules = {module};
        const PlayRun unsought = run(plain);
        const Clock clock = clockOf(plain.card, plain.rate);
        const uint32_t lastTick = unsought.chunks.back().tick;
        for (const Case& c : cases) {
            SCOPED_TRACE(module + " at " + std::to_string(c.at) + " s: " + char(c.key));
            PlaySetup keyed = plain;
            keyed.keys = {ScriptedKey{uint64_t(c.at * 1000000), {c.key}, false}};
            const PlayRun sought = run(keyed);
            size_t j = 1;
            while (j < sought.chunks.size() && sought.chunks[j].tick == sought.chunks[j - 1].tick + 1)
                ++j;
            const int64_t before = sought.chunks[j - 1].tick;
            const int64_t k = tickAt(clock, before, c.seconds);
            if (k >= int64_t(lastTick)) {
                EXPECT_EQ(j, sought.chunks.size()) << "past the end nothing more of the song is rendered";
                continue;
            }
            ASSERT_LT(j, sought.chunks.size()) << "the key moved nothing";
            const RenderedChunk& landed = sought.chunks[j];
            EXPECT_EQ(int64_t(landed.tick), k + 1) << "from tick " << before;
            auto same = std::find_if(unsought.chunks.begin(), unsought.chunks.end(),
                                     [&](const RenderedChunk& u) { return u.tick == landed.tick; });
            ASSERT_NE(unsought.chunks.end(), same);
            if (!landed.split && !same->split) {
                EXPECT_EQ(same->bytes, landed.bytes);
            }
        }
    }
}

// E takes a song the library plays to the own engine at the time it stood: the engine lands on the
// tick of that time with every voice where its own run from the start has it there.
TEST(EngineKey, TakesTheLibrarysSongToTheOwnEngineAtItsTime) {
    const std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    std::string why;
    PlaySetup plain;
    plain.modules = {corpus + "/CARGO.MOD"};
    PlaySetup switched = plain;
    switched.libraryEngine = true;
    switched.keys = {ScriptedKey{5000000, {'E'}, false}};
    const PlayRun own = run(plain), sought = run(switched);
    if (sought.chunks.empty()) GTEST_SKIP() << "the module library is not installed";
    const RenderedChunk& landed = sought.chunks.front();
    const Clock clock = clockOf(plain.card, plain.rate);
    // The library's time at the key: what it has rendered by then, as the engine's would be.
    EXPECT_NEAR(double(landed.tick) * double(clock.chunk) / double(clock.rate), 5.0, 0.05);
    auto same = std::find_if(own.chunks.begin(), own.chunks.end(),
                             [&](const RenderedChunk& u) { return u.tick == landed.tick; });
    ASSERT_NE(own.chunks.end(), same);
    if (!landed.split && !same->split) {
        EXPECT_EQ(same->bytes, landed.bytes);
    }
    EXPECT_EQ(own.chunks.back().tick, sought.chunks.back().tick) << "the song plays on to its own end";
}
