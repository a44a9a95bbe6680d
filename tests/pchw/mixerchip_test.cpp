// The Pro's mixer chip through its index and data ports.
#include <gtest/gtest.h>

#include "pchwtest.h"

using namespace pchwtest;

// Drives the mixer through an index port and a data port: mixerWrite and mixerRead put the
// register number in base + 4, then move the value through base + 5. The first test changes
// registers, resets the chip through register 0 and compares with the power-on table; the second
// checks that a plain card answers at neither port.
TEST(MixerChip, PowerOnValuesAndRegistersKeepWhatIsWritten) {
    pcBootForTest(card(CardKind::SbPro, 0x240));
    const uint8_t named[][2] = {{0x04, 0x99}, {0x06, 0x00}, {0x0A, 0x00}, {0x0C, 0x00}, {0x0E, 0x00},
                                {0x22, 0x99}, {0x26, 0x99}, {0x28, 0x00}, {0x2E, 0x00}};
    for (const auto& r : named)
        EXPECT_EQ(mixerRead(0x240, r[0]), r[1]) << std::hex << int(r[0]);

    const uint8_t written[][2] = {{0x04, 0x3C}, {0x0A, 0x07}, {0x0C, 0x2F}, {0x0E, 0x22},
                                  {0x22, 0x93}, {0x2E, 0xFF}, {0x30, 0x5A}, {0xFF, 0x01}};
    for (const auto& r : written)
        mixerWrite(0x240, r[0], r[1]);
    for (const auto& r : written)
        EXPECT_EQ(mixerRead(0x240, r[0]), r[1]) << std::hex << int(r[0]);
    // Register 0x0E holds 0x22, whose bit 1 is the stereo switch.
    EXPECT_TRUE(sbMixerChipStereo());
    EXPECT_EQ(inp(0x244), 0xFF); // the index reads back

    mixerWrite(0x240, 0x00, 0x00); // reset
    for (const auto& r : named)
        EXPECT_EQ(mixerRead(0x240, r[0]), r[1]) << std::hex << int(r[0]);
    EXPECT_EQ(mixerRead(0x240, 0x30), 0x5A); // not one of the chip's settings: left alone
    EXPECT_FALSE(sbMixerChipStereo());
}

TEST(MixerChip, OnlyTheProHasOne) {
    pcBootForTest(card(CardKind::Sb));
    // A mixer chip would hand this index back when 0x224 is read.
    outp(0x224, 0x22);
    EXPECT_EQ(inp(0x225), 0xFF);
    EXPECT_EQ(inp(0x224), 0xFF);
}
