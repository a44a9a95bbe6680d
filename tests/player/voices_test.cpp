// Muting and soloing the voices of the own formats: a render with voices muted is, byte for byte,
// the render of the song in which those voices play no note (so voice N is the file's channel N,
// whichever mixer channel plays it); --solo is every other voice muted; every voice muted is the
// card's silence for the song's whole length; the keys mute and unmute from the chunk after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
using plytest::voiceSet;

PlayRun run(const PlaySetup& s) {
    return plytest::runPlayer(s);
}

std::string cardName(CardKind card) {
    return card == CardKind::Sb ? "Sb" : "SbPro";
}

// The voices of 1 to channels that a case leaves out: the muted ones, and with --solo the others.
std::vector<int> leftOut(int channels, const std::vector<int>& mute, const std::vector<int>& solo,
                         bool soloing) {
    std::vector<int> out;
    for (int v = 1; v <= channels; ++v)
        if (std::count(mute.begin(), mute.end(), v) || (soloing && !std::count(solo.begin(), solo.end(), v)))
            out.push_back(v);
    return out;
}

struct LeftOutCase {
    int channels;
    CardKind card;
    std::vector<int> mute, solo;
    bool soloing = false;
};

// On both cards and three sizes of song; on the Pro the voices 3 and 4 of each four play on the
// other side's channels of the mixer (left, right, right, left), so a voice muted by its mixer
// channel's number would mute the wrong one.
const LeftOutCase LEFT_OUT_CASES[] = {
    {4, CardKind::Sb, {2}, {}},
    {4, CardKind::SbPro, {3}, {}},
    {4, CardKind::SbPro, {1, 4}, {}},
    {4, CardKind::Sb, {}, {3}, true},
    {4, CardKind::SbPro, {}, {4}, true},
    {8, CardKind::Sb, {3, 6, 7}, {}},
    {8, CardKind::SbPro, {1, 2, 5}, {}},
    {8, CardKind::SbPro, {}, {7}, true},
    {8, CardKind::Sb, {2}, {2, 8}, true}, // muted and soloed: muted
    {16, CardKind::Sb, {4, 9, 16}, {}},
    {16, CardKind::SbPro, {3, 7, 8, 11, 14}, {}},
    {16, CardKind::SbPro, {}, {2, 15}, true},
    {16, CardKind::Sb, {}, {12}, true},
};

void PrintTo(const LeftOutCase& c, std::ostream* out) {
    *out << c.channels << " voices, " << cardName(c.card);
}

class LeftOutTest : public ::testing::TestWithParam<LeftOutCase> {};

} // namespace

// The muted voices are left out exactly: the render equals the one of the song without their notes
// (their effects still there), and differs from the whole song's.
TEST_P(LeftOutTest, RendersTheSongWithoutThoseVoicesNotes) {
    const LeftOutCase c = GetParam();
    klvtest::TempDir dir;
    const std::vector<uint8_t> mod = plytest::voicesMod(c.channels);
    const std::vector<int> out = leftOut(c.channels, c.mute, c.solo, c.soloing);
    dir.write("V.MOD", mod);
    dir.write("W.MOD", plytest::withoutNotes(mod, c.channels, out));
    PlaySetup muted;
    muted.card = c.card;
    muted.modules = {dir.file("V.MOD")};
    muted.mute = c.mute;
    muted.solo = c.solo;
    muted.soloing = c.soloing;
    PlaySetup whole = muted;
    whole.mute = whole.solo = {};
    whole.soloing = false;
    PlaySetup without = whole;
    without.modules = {dir.file("W.MOD")};

    const PlayRun heard = run(muted), expected = run(without), full = run(whole);
    ASSERT_GT(full.played.size(), 50000u);
    ASSERT_EQ(expected.played.size(), full.played.size()) << "taking notes out keeps the song's length";
    ASSERT_NE(expected.played, full.played) << "the voices left out play notes";
    ASSERT_EQ(heard.played.size(), expected.played.size());
    auto mismatch = std::mismatch(expected.played.begin(), expected.played.end(), heard.played.begin());
    EXPECT_EQ(expected.played.end(), mismatch.first)
        << "first difference at byte " << (mismatch.first - expected.played.begin());
    EXPECT_EQ(plytest::joined(heard.chunks), heard.played);
    if (c.soloing) {
        // --solo is the render with every other voice muted.
        PlaySetup rest = whole;
        rest.mute = out;
        EXPECT_EQ(run(rest).played, heard.played);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, LeftOutTest, ::testing::ValuesIn(LEFT_OUT_CASES), [](const auto& info) {
    const LeftOutCase& c = info.param;
    std::string name =
        std::to_string(c.channels) + "Voices" + cardName(c.card) + (c.soloing ? "Solo" : "Mute");
    for (int v : c.soloing ? c.solo : c.mute)
        name += "_" + std::to_string(v);
    return name + "_" + std::to_string(info.index);
});

// Every voice muted, by its number or by a list beyond the song's voices: the card's silence from
// the song's first frame to its last, as long as the song.
TEST(MuteEveryVoice, IsTheCardsSilenceForTheWholeSong) {
    klvtest::TempDir dir;
    std::vector<int> every;
    for (int v = 1; v <= 256; ++v)
        every.push_back(v);
    for (int channels : {4, 8, 16}) {
        dir.write("V.MOD", plytest::voicesMod(channels));
        for (CardKind card : {CardKind::Sb, CardKind::SbPro}) {
            SCOPED_TRACE(std::to_string(channels) + " voices, " + cardName(card));
            PlaySetup whole;
            whole.card = card;
            whole.modules = {dir.file("V.MOD")};
            PlaySetup muted = whole;
            muted.mute = leftOut(channels, every, {}, false);
            PlaySetup beyond = whole;
            beyond.mute = every;
            PlaySetup soloOfNone = whole;
            soloOfNone.solo = {channels + 1};
            soloOfNone.soloing = true;
            const size_t length = run(whole).played.size();
            ASSERT_GT(length, 50000u);
            for (const PlaySetup& s : {muted, beyond, soloOfNone}) {
                const PlayRun r = run(s);
                EXPECT_EQ(r.played.size(), length);
                EXPECT_EQ(size_t(std::count(r.played.begin(), r.played.end(), uint8_t(0x80))),
                          r.played.size());
            }
        }
    }
}

ScriptedKey keyAt(double seconds, char key) {
    return ScriptedKey{uint64_t(seconds * 1000000), {uint8_t(key)}, false};
}

// A song of the corpus: a solo is every other voice muted, and every voice muted is silence.
TEST(MuteCorpus, SoloIsTheOthersMutedAndAllMutedIsSilence) {
    const std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    PlaySetup whole;
    whole.modules = {corpus + "/CARGO.MOD"};
    for (CardKind card : {CardKind::Sb, CardKind::SbPro}) {
        whole.card = card;
        PlaySetup solo = whole, rest = whole, all = whole;
        solo.solo = {3};
        solo.soloing = true;
        rest.mute = {1, 2, 4};
        all.mute = {1, 2, 3, 4};
        const PlayRun full = run(whole), soloed = run(solo), silent = run(all);
        EXPECT_EQ(soloed.played, run(rest).played) << cardName(card);
        EXPECT_NE(soloed.played, full.played);
        EXPECT_EQ(silent.played.size(), full.played.size());
        EXPECT_EQ(size_t(std::count(silent.played.begin(), silent.played.end(), uint8_t(0x80))),
                  silent.played.size());
    }
}

namespace {

struct KeyedCase {
    const char* name;
    int channels;
    CardKind card;
    std::vector<ScriptedKey> keys;
    // The muted voices the player holds, in the order the chunks meet them.
    std::vector<std::vector<int>> states;
};

const KeyedCase KEYED_CASES[] = {
    {"OffAndOnAgain", 4, CardKind::SbPro, {keyAt(1.0, '3'), keyAt(2.5, '3')}, {{}, {3}, {}}},
    {"SeveralThenAllOn",
     16,
     CardKind::Sb,
     {keyAt(1.0, '3'), keyAt(2.0, '0'), keyAt(3.5, '3'), keyAt(5.0, '!')},
     {{}, {3}, {3, 10}, {10}, {}}},
    {"NineAndOne", 16, CardKind::SbPro, {keyAt(0.7, '9'), keyAt(1.9, '1')}, {{}, {9}, {1, 9}}},
    {"AVoiceTheSongLacks", 4, CardKind::Sb, {keyAt(1.0, '7'), keyAt(2.0, '2')}, {{}, {2}}},
};

void PrintTo(const KeyedCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyedTest : public ::testing::TestWithParam<KeyedCase> {};

} // namespace

// Each chunk sounds as the render with the voices muted that the player held when it rendered the
// chunk: before the key as the unmuted render, from the first chunk after it as the muted one.
TEST_P(KeyedTest, EachChunkIsTheRenderWithTheVoicesMutedThen) {
    const KeyedCase c = GetParam();
    klvtest::TempDir dir;
    dir.write("V.MOD", plytest::voicesMod(c.channels));
    PlaySetup keyed;
    keyed.card = c.card;
    keyed.modules = {dir.file("V.MOD")};
    keyed.keys = c.keys;
    const PlayRun r = run(keyed);
    ASSERT_FALSE(r.chunks.empty());

    std::vector<uint32_t> states; // the held sets in order, each once
    for (const RenderedChunk& chunk : r.chunks)
        if (states.empty() || states.back() != chunk.muted) states.push_back(chunk.muted);
    std::vector<uint32_t> expected;
    for (const std::vector<int>& voices : c.states)
        expected.push_back(uint32_t(voiceSet(voices).to_ulong()));
    ASSERT_EQ(states, expected);

    std::map<uint32_t, std::vector<RenderedChunk>> references;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (references.count(expected[i])) continue;
        PlaySetup muted = keyed;
        muted.keys = {};
        muted.mute = c.states[i];
        references[expected[i]] = run(muted).chunks;
    }
    size_t compared = 0;
    for (size_t i = 0; i < r.chunks.size(); ++i) {
        const RenderedChunk& chunk = r.chunks[i];
        const std::vector<RenderedChunk>& reference = references[chunk.muted];
        ASSERT_LT(i, reference.size());
        ASSERT_EQ(reference[i].tick, chunk.tick);
        ASSERT_EQ(reference[i].split, chunk.split) << "the ring is as in the run without keys";
        EXPECT_EQ(reference[i].bytes, chunk.bytes) << "chunk of tick " << chunk.tick;
        ++compared;
    }
    EXPECT_EQ(compared, references[0].size());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyedTest, ::testing::ValuesIn(KEYED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A song started later (--start) or moved by a key ([ and ]) plays its voices muted as before: as
// the song without their notes plays, started or moved alike.
TEST(MuteSeek, AfterASeekTheVoicesStayMuted) {
    klvtest::TempDir dir;
    const std::vector<int> mute = {2, 3, 8};
    const std::vector<uint8_t> mod = plytest::voicesMod(8, 6); // 23 s
    dir.write("V.MOD", mod);
    dir.write("W.MOD", plytest::withoutNotes(mod, 8, mute));
    for (CardKind card : {CardKind::Sb, CardKind::SbPro}) {
        PlaySetup muted;
        muted.card = card;
        muted.modules = {dir.file("V.MOD")};
        muted.mute = mute;
        PlaySetup started = muted, keyed = muted;
        started.startMicros = 2300000;
        keyed.keys = {keyAt(1.0, ']'), keyAt(2.5, '['), keyAt(4.0, ']')};
        for (const PlaySetup& s : {started, keyed}) {
            SCOPED_TRACE(cardName(card) + (s.startMicros ? ", --start" : ", the keys"));
            PlaySetup without = s, whole = s;
            without.modules = {dir.file("W.MOD")};
            without.mute = whole.mute = {};
            const PlayRun heard = run(s), expected = run(without);
            ASSERT_GT(expected.played.size(), 50000u);
            EXPECT_EQ(heard.played, expected.played);
            EXPECT_NE(heard.played, run(whole).played);
        }
    }
}
