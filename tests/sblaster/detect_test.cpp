// Card detection on machines with each card, port, IRQ and DMA channel, and none.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "fakedsp.h"
#include "machine.h"
#include "portspy.h"
#include "sblaster/sbstate.h"

using namespace sbtest;

namespace {

// The defaulted comparison covers all 256 vectors and both mask bytes, so one EXPECT_EQ catches a
// handler left installed on any vector as well as a changed mask.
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
    // Ports 0x21 and 0xA1 hold the mask registers of the master and slave interrupt controllers; a
    // set bit blocks its line.
    s.masterMask = inp(0x21);
    s.slaveMask = inp(0xA1);
    return s;
}

struct DetectCase {
    const char* what;
    Card card;
    // Both results are 0 for a card found and -1 for none.
    int16_t pro;   // sbDetectPro's result
    // Compared only in rows where Pro detection fails, since the test doesn't run plain detection
    // after a Pro is found.
    int16_t plain; // sbDetectSb's result
    uint16_t port;
    uint8_t irq;
    uint8_t dma;
};

class SbDetect : public ::testing::TestWithParam<DetectCase> {};

} // namespace

// The snapshot is taken after boot and before any detection, and both detections are held against
// it, whether or not they find a card.
TEST_P(SbDetect, FindsTheCardAndLeavesInterruptsAsTheyWere) {
    const DetectCase c = GetParam();
    boot(c.card);
    const InterruptSetup before = interruptSetup();
    CardInfo found;
    // Filling the name with 'x' leaves no stray zero byte, so the string comparison below passes
    // only if detection writes the terminator too.
    std::memset(found.name, 'x', sizeof found.name);
    const int16_t pro = sbDetectPro(&found);
    EXPECT_EQ(pro, c.pro) << c.what;
    EXPECT_EQ(interruptSetup(), before) << c.what << ": Pro detection";
    if (pro != 0) {
        EXPECT_EQ(sbDetectSb(&found), c.plain) << c.what;
        EXPECT_EQ(interruptSetup(), before) << c.what << ": plain detection";
    }
    // With neither detection successful the record isn't checked, which is why those rows carry
    // zeros for port, irq and dma.
    if (c.pro != 0 && c.plain != 0) return;
    // The expected type follows from the detection that succeeded, not from the card fitted: the
    // Pro with DSP 3.00 fails as a Pro, so it must be reported as type 1, "Sound Blaster", mono.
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

// Some rows differ in one setting to mark where detection stops. IRQ 10 is found on a Pro but not
// on a plain card; a Pro on IRQ 3 is found only by plain detection, and one on IRQ 9 or DMA 2 by
// neither.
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

namespace {

// Expected writes for trying one DMA channel: mask it, reset the byte flip-flop through 0x0C so
// the low byte comes first, set mode, page, address 0 and count 0x000A, then unmask; afterwards
// mask, reset and unmask again. For channel 3 the address port is 6, the count port 7, the mode
// 0x4B, and 0x0A receives 7 to mask and 3 to unmask.
std::vector<PortAccess> channelProbe(uint8_t c, uint16_t pagePort) {
    const uint16_t address = uint16_t(c * 2);
    return {{0x0A, uint8_t(c + 4)},
            {0x0C, 0},
            {0x0B, uint8_t(0x48 + c)},
            {pagePort, 0},
            {address, 0},
            {address, 0},
            {uint16_t(address + 1), 0x0A},
            {uint16_t(address + 1), 0},
            {0x0A, c},
            {0x0A, uint8_t(c + 4)},
            {0x0C, 0},
            {0x0A, c}};
}

} // namespace

TEST(SbDetectProbes, IrqProbeProgramsChannelOneAndPutsTheMaskBack) {
    boot(noCard());
    FakeDsp& dsp = fakeDspInstall(0x220);
    PortSpy& spy = portSpyClaim({0x21, 0x0A, 0x0B, 0x0C, 0x02, 0x03, 0x83});
    // The one scripted read is the mask found at the start; the last expected write must return
    // this same 0xB8.
    spy.reads = {0xB8};
    EXPECT_EQ(sbProbeIrq(0x220), 0);
    EXPECT_EQ(spy.writes, (std::vector<PortAccess>{{0x21, 0xFF},
                                                   {0x21, 0x10},
                                                   {0x0A, 5},
                                                   {0x0C, 0},
                                                   {0x0B, 0x49},
                                                   {0x83, 0},
                                                   {0x02, 0},
                                                   {0x02, 0},
                                                   {0x03, 1},
                                                   {0x03, 0},
                                                   {0x0A, 1},
                                                   {0x21, 0xB8}}));
    EXPECT_EQ(spy.readCount, 1);
    // The closing 0x01, 0x00 repeat the count written to port 0x03, so card and DMA channel agree
    // on the length.
    EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0x40, 0xD3, 0x14, 0x01, 0x00}));
    EXPECT_EQ(dsp.acknowledges, 1);
}

TEST(SbDetectProbes, IrqDmaProbeTriesChannelsOneZeroThreeAndPutsBothMasksBack) {
    boot(noCard());
    FakeDsp& dsp = fakeDspInstall(0x220);
    // The address, count and page ports claimed are those of channels 0, 1 and 3; channel 2 is not
    // tried.
    PortSpy& spy =
        portSpyClaim({0x21, 0xA1, 0x0A, 0x0B, 0x0C, 0x00, 0x01, 0x87, 0x02, 0x03, 0x83, 0x06, 0x07, 0x82});
    spy.reads = {0xB8, 0x8F};
    // Starts at a value that is no channel, so the 0 expected below shows that the probe stores a
    // result even when no interrupt fires.
    uint8_t dma = 0xEE;
    EXPECT_EQ(sbProbeIrqDma(0x220, &dma), 0);
    EXPECT_EQ(dma, 0);
    EXPECT_EQ(sbState().detect.irqFired, 0);
    // Mask 0x10 leaves IRQ 2 open, the line through which the slave controller reports. In 0x8B
    // bit 2 is clear, letting IRQ 10 through, while bit 1 is set and blocks IRQ 9. Channels 0, 1
    // and 3 are all masked before the first is tried.
    std::vector<PortAccess> expected{{0x21, 0xFF}, {0xA1, 0xFF}, {0x21, 0x10}, {0xA1, 0x8B},
                                     {0x0A, 4},    {0x0A, 5},    {0x0A, 7}};
    // The order matters, because the writes are compared as one sequence: channel 1 first, then 0,
    // then 3.
    for (const auto& [c, page] : {std::pair<uint8_t, uint16_t>{1, 0x83}, {0, 0x87}, {3, 0x82}}) {
        const std::vector<PortAccess> probe = channelProbe(c, page);
        expected.insert(expected.end(), probe.begin(), probe.end());
    }
    expected.push_back({0x21, 0xB8});
    expected.push_back({0xA1, 0x8F});
    EXPECT_EQ(spy.writes, expected);
    EXPECT_EQ(spy.readCount, 2 + 1000) << "both masks saved, then the settling reads of 0x21";
    // The card gets its command once, not once per channel; its length 0x000A matches the count
    // that channelProbe expects on each channel.
    EXPECT_EQ(dsp.written, (std::vector<uint8_t>{0x40, 0xD3, 0x14, 0x0A, 0x00}));
    EXPECT_EQ(dsp.resets, 1);
    EXPECT_EQ(dsp.acknowledges, 1);
}
