// The ZTR loader: versions 8 and 1, the track map, sample numbering, and the mends of
// malformed files.
#include "module/loadhelp.h"

namespace klvmod {
namespace {

using klvfix::ZtrFile;
using klvfix::ZtrInstrument;

const std::vector<Event> A = {{0, 0x80, 0}, {0, 60, 64}, {16, 0x81, 3}};
const std::vector<Event> B = {{4, 0x83, 20}};

// Two positions; slots name track slots 1..4 and 5..8; stored tracks A, B and an empty one.
ZtrFile ztrSong(uint8_t version) {
    ZtrFile f;
    f.version = version;
    f.title = "ztr song";
    f.orders = {{1, 2, 3, 4}, {5, 6, 0, 8}};
    f.trackMap = {1, 2, 3, 3, 2, 0, 1, 3};
    f.tracks = {klvfix::ztrTrack(A, version), klvfix::ztrTrack(B, version), klvfix::ztrTrack({}, version)};
    ZtrInstrument one{1, "one", "one.smp", 1, 40, 8448, 50, 0, 0xFFFF};
    ZtrInstrument two{1, "two", "two.smp", 2, 20, 8000, 64, 4, 20};
    ZtrInstrument same{1, "same", "same.smp", 1, 40, 8448, 30, 0, 0xFFFF};
    ZtrInstrument none{0, "none", "", 0, 100, 8448, 64, 0, 0xFFFF};
    f.instruments = {one, two, same, none};
    f.samples = {ramp(40), ramp(20, 100)};
    return f;
}

class Ztr : public ModuleTest {};

TEST_F(Ztr, LoadsTheStoredModel) {
    Loaded l = loadBytes(ztrSong(8).bytes());
    ASSERT_NE(l.m, nullptr) << l.error;
    EXPECT_EQ(l->type, MODULE_ZTR);
    EXPECT_EQ(l->channelCount, 4);
    EXPECT_EQ(l->instrumentCount, 4);
    EXPECT_EQ(l->orderCount, 2);
    EXPECT_EQ(l->trackCount, 8);
    EXPECT_EQ(std::string(l->name), "ztr song");
    EXPECT_EQ(l->orders[0].rows, 0);
    // Slots that name the same stored track share it; map entry 0 and slot number 0 are empty.
    Track a = l->trackTable[1], b = l->trackTable[2];
    EXPECT_EQ(klvfix::trackEvents(a), A);
    EXPECT_EQ(klvfix::trackEvents(b), B);
    EXPECT_EQ(l->trackTable[5], b);
    EXPECT_EQ(l->trackTable[7], a);
    EXPECT_EQ(l->trackTable[3], nullptr);
    EXPECT_EQ(l->trackTable[6], nullptr);
    EXPECT_EQ(l->trackTable[0], nullptr);
    EXPECT_EQ(l->orders[0].tracks[0], a);
    EXPECT_EQ(l->orders[0].tracks[1], b);
    EXPECT_EQ(l->orders[1].tracks[0], b);
    EXPECT_EQ(l->orders[1].tracks[1], nullptr);
    EXPECT_EQ(l->orders[1].tracks[2], nullptr);
    EXPECT_EQ(l->orders[1].tracks[3], nullptr);
    // Samples: shared by number, none for number 0 whatever the length says.
    EXPECT_TRUE(sampleOf(l->instruments[0]) == ramp(40));
    EXPECT_EQ(l->instruments[2].sample, l->instruments[0].sample);
    EXPECT_TRUE(sampleOf(l->instruments[1]) == ramp(20, 100));
    EXPECT_EQ(l->instruments[3].sample, nullptr);
    EXPECT_EQ(l->instruments[3].length, 100);
    EXPECT_EQ(l->instruments[1].loopStart, 4);
    EXPECT_EQ(l->instruments[1].loopEnd, 20);
    EXPECT_EQ(l->instruments[1].baseRate, 8000);
    EXPECT_EQ(std::string(l->instruments[1].fileName), "two.smp");
    EXPECT_EQ(l->memorySize, 66 * 2 + 59 * 4 + 4 * 12 + (3 + 3 * 4) + (3 + 3 * 2) + 40 + 20u);
}

TEST_F(Ztr, Version1DiffersOnlyInTheEventCount) {
    Loaded v8 = loadBytes(ztrSong(8).bytes());
    Loaded v1 = loadBytes(ztrSong(1).bytes());
    ASSERT_NE(v8.m, nullptr);
    ASSERT_NE(v1.m, nullptr) << v1.error;
    for (int t = 1; t <= 2; ++t) {
        Track a = v8->trackTable[t], b = v1->trackTable[t];
        uint16_t n8 = uint16_t(a[0] | a[1] << 8), n1 = uint16_t(b[0] | b[1] << 8);
        EXPECT_EQ(n1 + 1, n8);
        EXPECT_EQ(0, memcmp(a + 3, b + 3, 3 * n8)); // the end event is in memory too
    }
    EXPECT_EQ(v1->memorySize + 3 * 2, v8->memorySize);
}

TEST_F(Ztr, ATrackWithoutItsEndEventGetsOne) {
    for (uint8_t version : {uint8_t(8), uint8_t(1)}) {
        SCOPED_TRACE(int(version));
        ZtrFile f = ztrSong(version);
        f.tracks[1].events.back() = 0x05; // the end event's last byte... and its row:
        f.tracks[1].events[f.tracks[1].events.size() - 3] = 0x30;
        Loaded l = loadBytes(f.bytes());
        ASSERT_NE(l.m, nullptr);
        Track t = l->trackTable[2];
        uint16_t n = uint16_t(t[0] | t[1] << 8);
        const uint8_t* slot = t + 3 + 3 * n; // the event allocated beyond the count
        EXPECT_EQ(slot[0], 0xFF);
        EXPECT_EQ(slot[1], 0xFF);
        EXPECT_EQ(slot[2], 0xFF);
    }
}

TEST_F(Ztr, LengthsBeyondTheSampleBlockAreClamped) {
    struct Case {
        uint16_t length, loopStart, loopEnd;
        uint16_t wantLength, wantLoopStart, wantLoopEnd;
    };
    const Case cases[] = {
        {40, 0, 0xFFFF, 20, 0, 0xFFFF},
        {40, 4, 30, 20, 4, 20},
        {40, 25, 30, 20, 25, 0xFFFF},
        {40, 20, 40, 20, 20, 0xFFFF},
        {10, 2, 8, 10, 2, 8},
        {40, 10, 15, 20, 10, 15},
        // Only a length beyond the block clamps: a loop end past it is kept with a length inside.
        {10, 2, 500, 10, 2, 500},
        {20, 25, 30, 20, 25, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 1000 + c.loopEnd);
        ZtrFile f = ztrSong(8);
        f.instruments[1].length = c.length; // sample 2's block stays 20 bytes
        f.instruments[1].loopStart = c.loopStart;
        f.instruments[1].loopEnd = c.loopEnd;
        f.instruments.push_back(f.instruments[1]);
        f.instruments[1].length = 20;
        Loaded l = loadBytes(f.bytes());
        ASSERT_NE(l.m, nullptr);
        const Instrument& in = l->instruments[4];
        EXPECT_EQ(in.sample, l->instruments[1].sample);
        EXPECT_EQ(in.length, c.wantLength);
        EXPECT_EQ(in.loopStart, c.wantLoopStart);
        EXPECT_EQ(in.loopEnd, c.wantLoopEnd);
    }
}

TEST_F(Ztr, SampleNumberingAndLengthZero) {
    ZtrFile f = ztrSong(8);
    f.instruments[1].length = 0; // sample 2 has length 0: no block, no sample
    f.samples.pop_back();
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->instruments[1].sample, nullptr);
    EXPECT_NE(l->instruments[0].sample, nullptr);

    // A number that skips ahead defines the next sample, which only its own number receives.
    ZtrFile gap = ztrSong(8);
    gap.instruments[1].sampleNumber = 5;
    gap.instruments[3].sampleNumber = 2;
    gap.instruments[3].length = 20;
    Loaded g = loadBytes(gap.bytes());
    ASSERT_NE(g.m, nullptr);
    EXPECT_EQ(g->instruments[1].sample, nullptr);
    EXPECT_TRUE(sampleOf(g->instruments[3]) == ramp(20, 100));
}

TEST_F(Ztr, BadVersionsCountsAndCutsFail) {
    ZtrFile f = ztrSong(8);
    Bytes whole = f.bytes();
    for (size_t keep = 4; keep < whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        ASSERT_EQ(loadBytes(Bytes(whole.begin(), whole.begin() + long(keep))).error, MOD_ERR_FILE);
    }
    ZtrFile noOrders = f;
    noOrders.orders.clear();
    EXPECT_EQ(loadBytes(noOrders.bytes()).error, MOD_ERR_NO_MEMORY);
    ZtrFile noInstruments = f;
    noInstruments.instruments.clear();
    EXPECT_EQ(loadBytes(noInstruments.bytes()).error, MOD_ERR_NO_MEMORY);
    ZtrFile huge = f;
    huge.trackCount = 0xFFFF; // the track map runs past the end
    EXPECT_EQ(loadBytes(huge.bytes()).error, MOD_ERR_FILE);
    ZtrFile manyEvents = f;
    manyEvents.tracks[0].count = 0xFFFF;
    EXPECT_EQ(loadBytes(manyEvents.bytes()).error, MOD_ERR_FILE);
}

TEST_F(Ztr, TitleOfThirtyTwoCharactersAndOrphanBlocks) {
    ZtrFile f = ztrSong(8);
    f.title = std::string(32, 'T');
    // Stored track 2 is named by no slot now (it is read and let go); slots 2 and 5 use track 4.
    f.trackMap[1] = 4;
    f.trackMap[4] = 4;
    f.tracks.push_back(klvfix::ztrTrack(B));
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(std::string(l->name, 32), std::string(32, 'T'));
    EXPECT_EQ(klvfix::trackEvents(l->trackTable[2]), B);
    EXPECT_EQ(l->trackTable[2], l->trackTable[5]);
    EXPECT_EQ(l->memorySize, 66 * 2 + 59 * 4 + 4 * 12 + (3 + 3 * 4) + (3 + 3 * 2) + 40 + 20u);
}

} // namespace
} // namespace klvmod
