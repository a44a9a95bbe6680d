// Real modules: the loadable ones load in both forms, the others are not recognised, and every
// prefix of a file fails cleanly.
#include <algorithm>
#include <filesystem>

#include "module/loadhelp.h"

namespace klvmod {
namespace {

// Puts real module files, shortened copies and randomly altered fixtures through both loadBytes
// and loadConverter, and checks that each load gives the expected module or an accepted error
// code. The name tables drive the corpus tests, which are skipped where no corpus folder is set,
// while the Prefixes and Mutation tests build their input in memory. expectCleanPrefixes serves
// both real files and fixtures. The test classes rest on ModuleTest, which compares heap use after
// a test with the value from before it, so a load that fails and leaks is caught without an
// assertion of its own.
const char* const LOADABLE[] = {"area1-game.mod",   "area2-game.mod",
                                "tecnoballz.mod",   "high-score.mod",
                                "gardien-go.mod",   "android-commando_hiscore.mod",
                                "AnarchyMenu1.mod", "The_Last_V8.mod",
                                "kollaps-tron.mod", "dreamfish-sanxion.mod",
                                "corpses.mod",      "game3.mod",
                                "GAME.MOD",         "CARGO.MOD",
                                "intro.mod"};
struct MultiChannel {
    const char* name;
    uint8_t channels;
    uint8_t patterns;
    int silentVoice; // the file's channel without a single cell, or -1
};
// The track count expected below is channels times patterns, silent channels included:
// starpaws.mod must report 6 * 20 = 120 tracks although its slot 5 never has one in the order
// list.
const MultiChannel MULTI_CHANNEL[] = {
    {"SCANNER.MOD", 6, 8, -1}, {"starpaws.mod", 6, 20, 5}, {"ICON.MOD", 8, 19, -1}};
const char* const NOT_LOADABLE[] = {"area1-game2.mod", "stage2.stm"};

std::string corpusFile(const char* name) {
    std::string dir = klvtest::corpusDir();
    return dir.empty() ? "" : dir + "/" + name;
}

class Corpus : public ModuleTest {
  protected:
    void SetUp() override {
        // Comes before the skip because TearDown runs for a skipped test too and compares the heap
        // with the value recorded here.
        ModuleTest::SetUp();
        if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    }
};

TEST_F(Corpus, LoadableModulesLoadInBothForms) {
    for (const char* name : LOADABLE) {
        SCOPED_TRACE(name);
        Bytes bytes = klvtest::readFile(corpusFile(name));
        ASSERT_FALSE(bytes.empty());
        Loaded l = loadBytes(bytes);
        ASSERT_NE(l.m, nullptr) << l.error;
        EXPECT_EQ(l->type, MODULE_MOD);
        EXPECT_EQ(l->channelCount, 4);
        EXPECT_EQ(l->fileSize, bytes.size());
        EXPECT_GT(l->orderCount, 0);
        for (uint32_t i = 0; i < l->orderCount; ++i)
            for (int slot = 4; slot < 16; ++slot)
                EXPECT_EQ(l->orders[i].tracks[slot], nullptr);
        // The first module stays loaded until the end of the loop body, so the two forms can be
        // compared.
        Loaded conv = loadConverter(bytes);
        ASSERT_NE(conv.m, nullptr) << conv.error;
        EXPECT_EQ(conv->trackCount, l->trackCount);
    }
}

// The 6- and 8-channel files load in the player's form, every pattern they hold read row after
// row of all channels; the converter, which writes 4-channel songs only, does not take them.
TEST_F(Corpus, MultiChannelModulesLoadInThePlayersFormOnly) {
    for (const MultiChannel& mc : MULTI_CHANNEL) {
        SCOPED_TRACE(mc.name);
        Bytes bytes = klvtest::readFile(corpusFile(mc.name));
        ASSERT_FALSE(bytes.empty());
        // Both entries need the cast: a braced list in a range-for must have one element type.
        for (uint16_t flags : {uint16_t(MOD_LOAD_OPTIMIZE), uint16_t(0)}) {
            Loaded l = loadBytes(bytes, flags);
            ASSERT_NE(l.m, nullptr) << l.error;
            EXPECT_EQ(l->type, MODULE_MOD);
            EXPECT_EQ(l->channelCount, mc.channels);
            EXPECT_EQ(l->trackCount, mc.channels * mc.patterns);
            int voicesWithEvents[16] = {};
            for (uint32_t i = 0; i < l->orderCount; ++i)
                for (int slot = 0; slot < 16; ++slot) {
                    if (slot >= mc.channels) {
                        EXPECT_EQ(l->orders[i].tracks[slot], nullptr);
                    }
                    // Counts order positions, not events: a slot whose track is set in three
                    // positions counts 3. It works because a track without events is a null
                    // pointer in the order.
                    if (l->orders[i].tracks[slot]) ++voicesWithEvents[slot];
                }
            for (int slot = 0; slot < mc.channels; ++slot) {
                if (slot == mc.silentVoice)
                    EXPECT_EQ(voicesWithEvents[slot], 0);
                else
                    EXPECT_GT(voicesWithEvents[slot], 0) << "voice " << slot << " never plays";
            }
            // Every stored sample read from inside the file: the samples end at its end.
            uint32_t sampleBytes = 0;
            // The 31 sample records start at offset 20 and take 30 bytes each; the length is a
            // big-endian count of 2-byte words at offset 22 of the record. Bytes 0x01 0x02 mean
            // 258 words, so 516 bytes.
            for (int i = 0; i < 31; ++i)
                sampleBytes += 2u * (uint32_t(bytes[20 + 30 * i + 22]) << 8 | bytes[20 + 30 * i + 23]);
            // The header with its signature ends at 1084, and a pattern takes 64 rows * 4 bytes =
            // 256 bytes for each channel. For ICON.MOD the samples start at 1084 + 256 * 8 * 19 =
            // 39996.
            EXPECT_EQ(1084u + 256u * mc.channels * mc.patterns + sampleBytes, bytes.size());
        }
        EXPECT_EQ(loadConverter(bytes).error, MOD_ERR_INVALID);
    }
}

TEST_F(Corpus, OtherFormatsAreNotRecognised) {
    for (const char* name : NOT_LOADABLE) {
        SCOPED_TRACE(name);
        Bytes bytes = klvtest::readFile(corpusFile(name));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(loadBytes(bytes).error, MOD_ERR_INVALID);
        EXPECT_EQ(loadConverter(bytes).error, MOD_ERR_INVALID);
    }
}

// Cuts a file at many lengths (every length near the header and the pattern and sample
// boundaries, a spread elsewhere): each load succeeds or fails with a file or format error, and
// the heap check of the fixture sees nothing left behind.
void expectCleanPrefixes(const Bytes& whole, size_t step) {
    // With 10000 bytes and a step of 7, lengths 0 to 1200 go one by one, then in sevens to 8907,
    // then one by one to 9999. A file under 2300 bytes is tried at every length. The whole file is
    // left out.
    for (size_t keep = 0; keep < whole.size();
         keep += (keep < 1200 || keep + 1100 > whole.size()) ? 1 : step) {
        Bytes prefix(whole.begin(), whole.begin() + long(keep));
        Loaded l = loadBytes(prefix);
        if (!l.m) {
            // A prefix that loads is accepted as it is. A failed ASSERT leaves only this helper,
            // so the calling test goes on with its next fixture.
            ASSERT_TRUE(l.error == MOD_ERR_FILE || l.error == MOD_ERR_INVALID) << keep << ": " << l.error;
        }
        Loaded c = loadConverter(prefix);
        if (!c.m) {
            ASSERT_TRUE(c.error == MOD_ERR_FILE || c.error == MOD_ERR_INVALID) << keep << ": " << c.error;
        }
    }
}

TEST_F(Corpus, EveryPrefixFailsCleanly) {
    Bytes whole = klvtest::readFile(corpusFile("android-commando_hiscore.mod"));
    expectCleanPrefixes(whole, 7);
    // The loop accepts two error codes; this pins the last length, where one missing byte must be
    // a file error.
    Loaded cut = loadBytes(Bytes(whole.begin(), whole.end() - 1));
    EXPECT_EQ(cut.error, MOD_ERR_FILE);
}

// Needs no corpus, so it runs where there is none.
class Prefixes : public ModuleTest {};

TEST_F(Prefixes, OfFixturesFailCleanly) {
    klvfix::StmFile stm;
    stm.samples[0] = klvfix::stmSample("a", Bytes(300, 1), 64, 10, 30);
    stm.samples[1] = klvfix::stmSample("b", Bytes(200, 2));
    stm.patterns.resize(2);
    stm.patterns[1].at(0, 0) = {0x20, 1, 65, 0, 0};
    stm.patterns[1].at(1, 3) = {0x20, 2, 65, 0, 0};
    // The first order names pattern 1, the one with cells, and leaves the blank pattern 0 stored
    // in front of it.
    stm.orders[0] = 1;
    expectCleanPrefixes(stm.bytes(), 5);

    klvfix::ModFile flt8;
    flt8.signature = "FLT8";
    flt8.samples[0] = klvfix::modSample("a", Bytes(300, 1), 64, 10, 20);
    flt8.patterns.assign(2, klvfix::ModPattern(8));
    flt8.patterns[1].at(0, 6) = {428, 1, 0, 0};
    flt8.orders[0] = 1;
    expectCleanPrefixes(flt8.bytes(), 5);

    // The copies keep the sample and the order, so each one replaces the patterns to match its own
    // channel count and puts a cell in the last channel.
    klvfix::ModFile three = flt8;
    three.signature = "3CHN";
    three.patterns.assign(2, klvfix::ModPattern(3));
    three.patterns[1].at(0, 2) = {428, 1, 0, 0};
    expectCleanPrefixes(three.bytes(), 5);

    klvfix::ModFile fifteen = flt8;
    fifteen.signature.clear();
    fifteen.fifteen = true;
    fifteen.patterns.assign(2, klvfix::ModPattern(4));
    fifteen.patterns[1].at(0, 3) = {428, 1, 0, 0};
    expectCleanPrefixes(fifteen.bytes(), 5);
}

} // namespace
} // namespace klvmod

namespace klvmod {
namespace {

// Fixtures with random bytes changed, mostly in their headers (counts, offsets, lengths,
// loops): every load ends in success or an error code, with nothing left allocated.
class Mutation : public ModuleTest {};

TEST_F(Mutation, ChangedBytesLoadOrFailCleanly) {
    klvfix::ModFile mod;
    mod.samples[0] = klvfix::modSample("a", Bytes(300, 1), 64, 10, 20);
    mod.samples[1] = klvfix::modSample("b", Bytes(100, 2), 64, 0, 100);
    mod.patterns.resize(2);
    mod.patterns[1].at(0, 0) = {428, 1, 0, 0};
    mod.patterns[1].at(3, 2) = {300, 2, 0xC, 10};
    mod.songLength = 2;
    mod.orders[0] = 1;
    klvfix::ModFile flt8 = mod;
    flt8.signature = "FLT8";
    flt8.patterns.assign(1, klvfix::ModPattern(8));
    flt8.patterns[0].at(0, 5) = {428, 1, 0, 0};
    klvfix::ModFile five = mod;
    five.signature = "5CHN";
    five.patterns.assign(2, klvfix::ModPattern(5));
    five.patterns[1].at(0, 4) = {428, 1, 0, 0};
    five.patterns[1].at(9, 1) = {300, 2, 0xC, 10};
    klvfix::ModFile fifteen = mod;
    fifteen.fifteen = true;
    klvfix::StmFile stm;
    stm.samples[0] = klvfix::stmSample("a", Bytes(300, 1), 64, 10, 30);
    stm.patterns.resize(1);
    stm.patterns[0].at(0, 0) = {0x20, 1, 65, 0, 0};
    stm.orders[0] = 0;
    klvfix::ZtrFile ztr;
    ztr.orders = {{1, 2, 0, 0}};
    ztr.instruments = {{1, "a", "", 1, 64, 8448, 64, 10, 40}};
    ztr.trackMap = {1, 2};
    ztr.tracks = {klvfix::ztrTrack({{0, 60, 64}}), klvfix::ztrTrack({{3, 0x81, 2}}, 8)};
    ztr.samples = {Bytes(64, 9)};

    // The fixed seed makes every run produce the same changes, so the round number in a failure
    // message is enough to find the case again. All fixtures draw from this one sequence: an added
    // draw or fixture changes the cases after it.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The unsigned product wraps at 32 bits by design. The lowest bits of such a generator
        // repeat after a few steps, and the small remainders taken below would show it, so they
        // are shifted out.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const Bytes& original :
         {mod.bytes(), flt8.bytes(), five.bytes(), fifteen.bytes(), stm.bytes(), ztr.bytes()}) {
        size_t headerEnd = std::min<size_t>(original.size(), 1200);
        for (int i = 0; i < 1500; ++i) {
            Bytes b = original;
            int changes = 1 + int(next() % 4);
            for (int k = 0; k < changes; ++k) {
                // Seven draws in eight land in the header range, the eighth anywhere in the file.
                // headerEnd never exceeds the size, so both indexes are in range.
                size_t at = next() % 8 ? next() % headerEnd : next() % b.size();
                b[at] = uint8_t(next());
            }
            // One round in eight is also cut, to between 0 and size - 1 bytes. This has to follow
            // the changes, which need a non-empty buffer to index.
            if (next() % 8 == 0) b.resize(next() % b.size());
            Loaded l = loadBytes(b);
            if (!l.m) {
                // Wider than the prefix check, as MOD_ERR_NO_MEMORY is allowed too: a changed
                // count can cause it, as a ZTR file with no orders does.
                ASSERT_TRUE(l.error >= MOD_ERR_INVALID && l.error <= MOD_ERR_NO_MEMORY)
                    << i << ": " << l.error;
            }
            Loaded c = loadConverter(b);
            if (!c.m) {
                ASSERT_TRUE(c.error >= MOD_ERR_INVALID && c.error <= MOD_ERR_NO_MEMORY)
                    << i << ": " << c.error;
            }
        }
    }
}

} // namespace
} // namespace klvmod
