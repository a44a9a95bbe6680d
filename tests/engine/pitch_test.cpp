// The pitch tables and the three conversions, with their saturation at 65535.
#include <gtest/gtest.h>

#include "engine/engine.h"

// Pins the engine's pitch arithmetic to exact numbers, including the places where integer rounding
// or the 16-bit limit shows. The first test calls the note, period and arpeggio conversions with
// chosen inputs; the second checks the tables of periods, multipliers, ratios and sine values by
// sample entries and by their ordering. The tests share no state and need no engine setup.
TEST(EnginePitch, ConversionExamples) {
    struct Case {
        const char* what;
        uint16_t got;
        uint16_t want;
    };
    // The period cases fit base * 107 / period, cut to an integer, then times 4. For period 56 and
    // base 8448 that is 16141 * 4 = 64564, not the exact 64566; base 8575 gives 16384, whose
    // fourfold no longer fits 16 bits.
    const Case cases[] = {
        {"note 60", engNoteFrequency(60, 8448), 8439},
        {"note 72", engNoteFrequency(72, 8448), 16896},
        {"note 48", engNoteFrequency(48, 8448), 4215},
        {"note 95 just fits", engNoteFrequency(95, 8679), 65533},
        {"note 95 saturates", engNoteFrequency(95, 8680), 65535},
        {"note 96", engNoteFrequency(96, 1024), 8192},
        {"note 119", engNoteFrequency(119, 1024), 8192},
        {"note 120", engNoteFrequency(120, 1024), 8192},
        {"note 127", engNoteFrequency(127, 1024), 8192},
        {"note 127 saturates", engNoteFrequency(127, 8192), 65535},
        {"period 428", engPeriodFrequency(428, 8448), 8448},
        {"period 856", engPeriodFrequency(856, 8448), 4224},
        {"period 56", engPeriodFrequency(56, 8448), 64564},
        {"period 3424", engPeriodFrequency(3424, 8448), 1056},
        {"quotient 16382", engPeriodFrequency(56, 8574), 65528},
        {"quotient 16384 would lose its top bits", engPeriodFrequency(56, 8575), 65535},
        {"quotient needs 17 bits", engPeriodFrequency(56, 34300), 65535},
        {"quotient just below 17 bits", engPeriodFrequency(56, 34299), 65535},
        {"period 0 is never divided by", engPeriodFrequency(0, 8448), 65535},
        {"base rate 0", engPeriodFrequency(428, 0), 0},
        {"arpeggio 12", engArpeggioFrequency(8448, 12), 16896},
        {"arpeggio 7", engArpeggioFrequency(8448, 7), 12655},
        {"arpeggio 3", engArpeggioFrequency(8448, 3), 10048},
        {"arpeggio saturates", engArpeggioFrequency(40000, 15), 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(EnginePitch, Tables) {
    EXPECT_EQ(notePeriod[0], 3424);
    EXPECT_EQ(notePeriod[24], 3424);
    EXPECT_EQ(notePeriod[25], 3232);
    EXPECT_EQ(notePeriod[48], 856);
    EXPECT_EQ(notePeriod[60], 428);
    EXPECT_EQ(notePeriod[95], 56);
    // Multipliers are in 1/1024, so note 60 plays just below the base rate: 8448 * 1023 / 1024 =
    // 8439.
    EXPECT_EQ(noteMultiplier[60], 1023);
    EXPECT_EQ(noteMultiplier[80], 3251);
    EXPECT_EQ(noteMultiplier[92], 6502);
    // From note 96 the multiplier stays at eight times the base rate, so the rising check below
    // stops at 95.
    for (int note = 96; note < 120; ++note)
        EXPECT_EQ(noteMultiplier[note], 8192) << note;
    // Periods fall and multipliers rise strictly from note 24 up.
    for (int note = 25; note < 96; ++note) {
        EXPECT_LT(notePeriod[note], notePeriod[note - 1]) << note;
        EXPECT_GT(noteMultiplier[note], noteMultiplier[note - 1]) << note;
    }
    // The ratios are also in 1/1024: entry 15 turns 40000 into about 95156, which is why that
    // conversion saturates.
    EXPECT_EQ(arpeggioRatio[0], 1024);
    EXPECT_EQ(arpeggioRatio[15], 2436);
    EXPECT_EQ(vibratoSine[16], 255);
    EXPECT_EQ(vibratoSine[31], 24);
}
