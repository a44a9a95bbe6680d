// Measuring one pass of a song: the ticks it takes, where each order begins, and that the run
// leaves the playing song and the mixer alone.
#include "enginetest.h"

namespace {

struct MeasureCase {
    const char* name;
    uint8_t orders;
    std::vector<std::pair<uint8_t, std::vector<TrackEvent>>> tracks; // order, channel 0's events
    uint16_t loop;
    uint32_t ticks;
};

// Rows at speed 6 are read on calls 6, 12, ...; the pass ends on the call that would read the
// row after the last (the song stops, or a pair read before comes round).
const MeasureCase MEASURE_CASES[] = {
    {"ThreeOrdersOnce", 3, {}, 0, 6 * (3 * 64 + 1)},
    {"ThreeOrdersLoopingEndAtTheStart", 3, {}, 1, 6 * (3 * 64 + 1)},
    {"JumpBackIgnoredWithoutLoop", 3, {{2, {{10, CMD_POSITION_JUMP, 1}}}}, 0, 6 * (3 * 64 + 1)},
    // Orders 0 and 1 whole, order 2 up to row 10, then order 1 row 0 again.
    {"JumpBackHonouredWhenLooping", 3, {{2, {{10, CMD_POSITION_JUMP, 1}}}}, 1, 6 * (64 + 64 + 11 + 1)},
    {"PatternBreak", 2, {{0, {{3, CMD_PATTERN_BREAK, 0}}}}, 0, 6 * (4 + 64 + 1)},
    // Speed 3 from the first row on: that row is read on call 6, the others 3 calls apart.
    {"SpeedChange", 2, {{0, {{0, CMD_SET_SPEED, 3}}}}, 0, 6 + 3 * 2 * 64},
};

void PrintTo(const MeasureCase& c, std::ostream* os) {
    *os << c.name;
}

class MeasureTest : public EngineTest, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(MeasureTest, CountsOnePassAndAgreesWithPlaying) {
    const MeasureCase& c = GetParam();
    SongBuilder song = fourChannelSong(c.orders);
    for (const auto& [order, events] : c.tracks)
        song.track(order, 0, events);
    EXPECT_EQ(engMeasureSong(&song.module(), c.loop), c.ticks);
    EXPECT_TRUE(mixerDouble.calls.empty());
    if (c.loop) return;
    play(song, 0);
    uint32_t played = 0;
    while ((engGetStatus() & ENG_PLAYING) && played < 10 * c.ticks) {
        engTick();
        ++played;
    }
    EXPECT_EQ(played, c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Engine, MeasureTest, ::testing::ValuesIn(MEASURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

using MeasureState = EngineTest;

TEST_F(MeasureState, OrderStartsAreTheTicksOfTheirFirstRows) {
    SongBuilder song = fourChannelSong(3);
    uint32_t starts[256];
    starts[200] = 99;
    engMeasureSong(&song.module(), 0, starts);
    EXPECT_EQ(starts[0], 6u);
    EXPECT_EQ(starts[1], 6u + 6 * 64);
    EXPECT_EQ(starts[2], 6u + 2 * 6 * 64);
    EXPECT_EQ(starts[200], 0u);
}

// A song measured in the middle of playing goes on exactly as one left alone, paused or not.
TEST_F(MeasureState, ThePlayingSongGoesOnAsIfNothingHappened) {
    SongBuilder song = fourChannelSong(4);
    for (uint8_t o = 0; o < 4; ++o)
        song.track(o, 1, {{0, 1, 64}, {8, CMD_VOLUME_SLIDE, 0x02}, {20, CMD_SET_SPEED, 4}, {30, 20, 40}});
    song.track(3, 0, {{5, CMD_POSITION_JUMP, 2}});
    auto runFrom = [&](bool measure, bool pause) {
        mixerDoubleReset();
        engResetForTest();
        EXPECT_EQ(engInit(0), 0);
        EXPECT_EQ(engPlay(&song.module(), 1), 0);
        ticks(700);
        if (pause) engPause();
        size_t from = mixerDouble.calls.size();
        if (measure) {
            EXPECT_GT(engMeasureSong(&song.module(), 1), 0u);
        }
        EXPECT_EQ(mixerDouble.calls.size(), from);
        if (pause) {
            EXPECT_EQ(engGetStatus(), ENG_PLAYING | ENG_PAUSED);
            engResume();
        }
        ticks(2000);
        std::vector<MixCall> after = mixCallsSince(from);
        after.push_back(callSetChannels(uint16_t(engGetOrder() << 8 | engGetRow())));
        return after;
    };
    EXPECT_EQ(runFrom(true, false), runFrom(false, false));
    EXPECT_EQ(runFrom(true, true), runFrom(false, true));
}

TEST_F(MeasureState, NothingToMeasureWithoutAModuleOrAnEngine) {
    EXPECT_EQ(engMeasureSong(nullptr, 0), 0u);
    Module none;
    EXPECT_EQ(engMeasureSong(&none, 0), 0u);
    SongBuilder song = fourChannelSong(2);
    engClose();
    EXPECT_EQ(engMeasureSong(&song.module(), 0), 0u);
}

// Ten minutes of song with notes on every row of every channel: the count is exact. Its cost is
// measured by engine_bench (measureSong), not here.
TEST_F(MeasureState, TenMinutesOfSongAreMeasuredExactly) {
    SongBuilder song = tenMinuteSong();
    EXPECT_EQ(engMeasureSong(&song.module(), 0), 6u * (80 * 64 + 1));
}

} // namespace
