// The DSP's ports: reset, status bits and answers, at the configured port only.
#include <gtest/gtest.h>

#include "pchwtest.h"

using namespace pchwtest;

// Talks to the DSP through its ports and checks what comes back. A reset must answer before
// commands are sent; dspWrite then waits for the busy bit at base + 0x0C to clear, and dspRead
// polls base + 0x0E before it takes a byte. The second test writes the reset port itself and moves
// the clock with hwAdvance, to see moments the helpers would poll past.
TEST(DspPorts, AnswersOnlyAtTheConfiguredPortWithItsVersion) {
    struct Case {
        CardKind kind;
        uint16_t cardPort;
        uint16_t probe;
        bool answers;
        int major, minor;
    };
    const Case cases[] = {
        {CardKind::SbPro, 0x220, 0x220, true, 3, 2}, {CardKind::Sb, 0x220, 0x220, true, 2, 1},
        {CardKind::Sb, 0x240, 0x240, true, 2, 1},    {CardKind::Sb, 0x240, 0x220, false, 0, 0},
        {CardKind::None, 0x220, 0x220, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "card at " << std::hex << c.cardPort << ", probed at " << c.probe);
        pcBootForTest(card(c.kind, c.cardPort));
        // An empty port reads 0xFF: dspReset takes bit 7 as data ready, reads 0xFF instead of 0xAA
        // and returns false. dspWrite would wait there forever, so it is kept to the branch that
        // answers.
        EXPECT_EQ(dspReset(c.probe), c.answers);
        if (c.answers) {
            dspWrite(c.probe, 0xE1);
            EXPECT_EQ(dspRead(c.probe), c.major);
            EXPECT_EQ(dspRead(c.probe), c.minor);
            EXPECT_EQ(dspRead(c.probe), -1); // nothing more waits
        } else {
            for (uint16_t offset : {0x06, 0x0A, 0x0C, 0x0E})
                EXPECT_EQ(inp(uint16_t(c.probe + offset)), 0xFF);
        }
    }
}

TEST(DspPorts, ResetAnswersAfterMicrosecondsAndAWriteIsBrieflyBusy) {
    MachineConfig config = card(CardKind::SbPro);
    // Differs from the 0x0302 that card() sets, so the 3 and 5 read below must come from the
    // configuration.
    config.dspVersion = 0x0305;
    pcBootForTest(config);
    outp(0x226, 1);
    outp(0x226, 0);
    EXPECT_FALSE(inp(0x22E) & 0x80); // not at once
    hwAdvance(50);
    EXPECT_TRUE(inp(0x22E) & 0x80);
    EXPECT_EQ(inp(0x22A), 0xAA);
    EXPECT_FALSE(inp(0x22E) & 0x80);

    EXPECT_FALSE(inp(0x22C) & 0x80);
    outp(0x22C, 0xE1);
    EXPECT_TRUE(inp(0x22C) & 0x80);
    hwAdvance(5);
    EXPECT_FALSE(inp(0x22C) & 0x80);
    EXPECT_EQ(dspRead(0x220), 3);
    EXPECT_EQ(dspRead(0x220), 5);

    // A reset in the middle of a command's parameters forgets them.
    dspWrite(0x220, 0x40);
    // If 0x40 still waited for its time constant, the 0xE1 below would be taken as that byte and
    // no version would come.
    ASSERT_TRUE(dspReset(0x220));
    dspWrite(0x220, 0xE1);
    EXPECT_EQ(dspRead(0x220), 3);
}

TEST(DspPorts, SmallCommandsAnswerAsTheDspDoes) {
    pcBootForTest(card(CardKind::Sb));
    ASSERT_TRUE(dspReset(0x220));
    dspWrite(0x220, 0xE0); // identification: the complement
    dspWrite(0x220, 0x5A);
    EXPECT_EQ(dspRead(0x220), 0xA5);
    dspWrite(0x220, 0xE4); // test register
    dspWrite(0x220, 0x3C);
    dspWrite(0x220, 0xE8);
    EXPECT_EQ(dspRead(0x220), 0x3C);
    dspWrite(0x220, 0xD8); // speaker status: off after reset
    EXPECT_EQ(dspRead(0x220), 0x00);
    dspWrite(0x220, 0xD1);
    dspWrite(0x220, 0xD8);
    EXPECT_EQ(dspRead(0x220), 0xFF);
    EXPECT_EQ(inp(0x22A), 0xFF); // an empty read buffer repeats the last byte
}
