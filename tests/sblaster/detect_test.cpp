#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "machine.h"

using namespace sbtest;

namespace {

struct InterruptSetup {
    std::array<InterruptHandler, 256> vectors{};
    uint8_t masterMask = 0;
    uint8_t slaveMask = 0;
    bool operator==(const InterruptSetup&) const = default;
};

InterruptSetup interruptSetup() {
    InterruptSetup s;
    for (int v = 0; v < 256; ++v)
        s.vectors[v] = getVector(uint8_t(v));
    s.masterMask = inp(0x21);
    s.slaveMask = inp(0xA1);
    return s;
}

struct DetectCase {
    const char* what;
    Card card;
    int16_t pro;   // sbDetectPro's result
    int16_t plain; // sbDetectSb's result
    uint16_t port;
    uint8_t irq;
    uint8_t dma;
};

class SbDetect : public ::testing::TestWithParam<DetectCase> {};

} // namespace

TEST_P(SbDetect, FindsTheCardAndLeavesInterruptsAsTheyWere) {
    const DetectCase c = GetParam();
    boot(c.card);
    const InterruptSetup before = interruptSetup();
    CardInfo found;
    std::memset(found.name, 'x', sizeof found.name);
    const int16_t pro = sbDetectPro(&found);
    EXPECT_EQ(pro, c.pro) << c.what;
    EXPECT_EQ(interruptSetup(), before) << c.what << ": Pro detection";
    if (pro != 0) {
        EXPECT_EQ(sbDetectSb(&found), c.plain) << c.what;
        EXPECT_EQ(interruptSetup(), before) << c.what << ": plain detection";
    }
    if (c.pro != 0 && c.plain != 0) return;
    const bool isPro = c.pro == 0;
    EXPECT_EQ(found.cardType, isPro ? 2 : 1) << c.what;
    EXPECT_STREQ(found.name, isPro ? "Sound Blaster Pro" : "Sound Blaster") << c.what;
    EXPECT_EQ(found.port, c.port) << c.what;
    EXPECT_EQ(found.irq, c.irq) << c.what;
    EXPECT_EQ(found.dma, c.dma) << c.what;
    EXPECT_EQ(found.dspVersion, c.card.dsp) << c.what;
    EXPECT_EQ(found.minRate, 4000);
    EXPECT_EQ(found.maxRate, 22050);
    EXPECT_EQ(found.stereo, isPro ? 1 : 0);
    EXPECT_EQ(found.proFlag, isPro ? 1 : 0);
    EXPECT_EQ(found.channels, isPro ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SbDetect,
    ::testing::Values(DetectCase{"plain at 0x220", plainCard(0x220, 5), -1, 0, 0x220, 5, 1},
                      DetectCase{"Pro at 0x240, DMA 3, IRQ 10", proCard(0x240, 10, 3), 0, 0, 0x240, 10, 3},
                      DetectCase{"Pro at 0x220, DMA 0, IRQ 2", proCard(0x220, 2, 0), 0, 0, 0x220, 2, 0},
                      DetectCase{"Pro with DSP 3.00", Card{CardKind::SbPro, 0x220, 5, 1, 0x0300}, -1, 0,
                                 0x220, 5, 1},
                      DetectCase{"plain at 0x250", plainCard(0x250, 7), -1, 0, 0x250, 7, 1},
                      DetectCase{"plain at 0x210, IRQ 3", plainCard(0x210, 3), -1, 0, 0x210, 3, 1},
                      DetectCase{"plain on IRQ 10", plainCard(0x220, 10), -1, -1, 0, 0, 0},
                      DetectCase{"Pro on IRQ 3", proCard(0x220, 3, 1), -1, 0, 0x220, 3, 1},
                      DetectCase{"Pro on IRQ 9", proCard(0x220, 9, 1), -1, -1, 0, 0, 0},
                      DetectCase{"Pro on DMA 2", proCard(0x220, 5, 2), -1, -1, 0, 0, 0},
                      DetectCase{"no card", noCard(), -1, -1, 0, 0, 0}));

TEST(SbDetectNull, RunsWithoutARecordAndStillGivesTheResult) {
    boot(proCard(0x240, 10, 3));
    EXPECT_EQ(sbDetectPro(nullptr), 0);
    boot(plainCard(0x220, 5));
    EXPECT_EQ(sbDetectPro(nullptr), -1);
    EXPECT_EQ(sbDetectSb(nullptr), 0);
    boot(noCard());
    EXPECT_EQ(sbDetectSb(nullptr), -1);
}
