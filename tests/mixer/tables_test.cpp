// The ADD and SET volume tables for the channel counts a module uses, mono and stereo.
#include <gtest/gtest.h>

#include <algorithm>

#include "mixer/mixloops.h"
#include "testdevice.h"

using namespace mixtest;

namespace {

int8_t add(uint8_t row, uint8_t column) {
    return int8_t(mixAddRow(row)[column]);
}

} // namespace

TEST(MixerTables, HoldZerosBeforeTheFirstChannelCount) {
    setUpMixer(false, false, 0);
    for (uint8_t row = 0; row <= 32; ++row) {
        EXPECT_EQ(mixAddRow(row)[255], 0);
        EXPECT_EQ(mixSetRow(row)[0], 0);
    }
}

TEST(MixerTables, SpanOfARowDependsOnChannelsPerSide) {
    struct Case {
        bool stereo;
        uint16_t channels;
        uint8_t row;
        int low, high;
    } cases[] = {
        {false, 1, 32, -124, 123}, {false, 4, 32, -31, 31},  {false, 4, 16, -16, 16},
        {false, 8, 32, -16, 15},   {true, 1, 32, -124, 123}, {true, 4, 32, -62, 62},
        {true, 8, 32, -31, 31},    {false, 4, 1, -2, 2},     {false, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.stereo ? "stereo " : "mono ") << c.channels << " row " << int(c.row));
        setUpMixer(c.stereo, false, c.channels);
        EXPECT_EQ(add(c.row, 0), c.low);
        EXPECT_EQ(add(c.row, 255), c.high);
        for (int column = 0; column < 256; ++column) {
            EXPECT_EQ(mixSetRow(c.row)[column], uint8_t(mixAddRow(c.row)[column] + 0x80));
        }
        // Monotone in the sample byte, and silence stays silence in every row.
        for (int column = 1; column < 256; ++column)
            EXPECT_LE(add(c.row, uint8_t(column - 1)), add(c.row, uint8_t(column)));
        for (uint8_t row = 0; row <= 32; ++row)
            EXPECT_EQ(mixSetRow(row)[128], 0x80);
    }
}

TEST(MixerTables, HalfStepRoundsAwayFromZero) {
    setUpMixer(false, false, 1);
    // Row 1 uses multiplier 2: 127 * 2 + 16 = 270, div 32 = 8; -1 * 2 - 16 = -18, div 32 = 0.
    EXPECT_EQ(add(1, 255), 8);
    EXPECT_EQ(add(1, 127), 0);
    // Row 2 also uses multiplier 2, row 31 and row 32 both 31.
    EXPECT_EQ(add(2, 255), 8);
    EXPECT_EQ(add(31, 0), add(32, 0));
}

// Every entry for every channel count, against the rule itself: p = s x multiplier, the half
// divisor added away from zero, divided with truncation toward zero.
TEST(MixerTables, EveryEntryFollowsTheDivisionForEveryChannelCount) {
    for (bool stereo : {false, true}) {
        for (uint16_t channels = 1; channels <= 32; ++channels) {
            SCOPED_TRACE(testing::Message() << (stereo ? "stereo " : "mono ") << channels);
            setUpMixer(stereo, false, channels);
            const int32_t divisor = 32 * (stereo ? (channels + 1) / 2 : channels);
            int wrong = 0;
            for (uint8_t row = 0; row <= 32; ++row) {
                for (int column = 0; column < 256; ++column) {
                    const int32_t s = column - 128;
                    const int32_t p = s * mixVolumeMultiplier[row] + (s >= 0 ? divisor / 2 : -(divisor / 2));
                    const uint8_t expected = uint8_t(p / divisor);
                    wrong += mixAddRow(row)[column] != expected;
                    wrong += mixSetRow(row)[column] != uint8_t(expected + 0x80);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}
