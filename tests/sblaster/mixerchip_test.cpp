// The Pro's mixer chip by items, on the machine's chip.
#include <gtest/gtest.h>

#include <vector>

#include "machine.h"

using namespace sbtest;

namespace {

// The chip's registers, seen through its own ports rather than through the code under test.
uint8_t reg(uint8_t index, uint16_t base = 0x220) {
    // The chip shows one register at a time: base+4 selects it and base+5 carries its value, so
    // the index must be written before each access.
    outp(uint16_t(base + 4), index);
    return inp(uint16_t(base + 5));
}

void setReg(uint8_t index, uint8_t value, uint16_t base = 0x220) {
    outp(uint16_t(base + 4), index);
    outp(uint16_t(base + 5), value);
}

const uint8_t chipRegisters[] = {0x04, 0x06, 0x0A, 0x0C, 0x0E, 0x22, 0x26, 0x28, 0x2E};

// Reads the listed registers in a fixed order, so two snapshots can be compared as a whole.
std::vector<uint8_t> snapshot(uint16_t base = 0x220) {
    std::vector<uint8_t> s;
    for (uint8_t r : chipRegisters)
        s.push_back(reg(r, base));
    return s;
}

class SbMixerChip : public ::testing::Test {
  protected:
    void SetUp() override {
        boot(proCard());
        // Type 1 at 0x220 is accepted, which makes the items take effect. The tests of refused
        // inits do not use this fixture.
        sbMixerInit(1, 0x220);
    }
};

} // namespace

// The left volume is in the high four bits and the right one in the low four. Setting without a
// flag writes both sides, so 9 gives 0x99, and setting the right to 3 then gives 0x93. Reading
// with both flags averages, (9 + 3) / 2 = 6; reading with none gives the left side.
TEST_F(SbMixerChip, StereoVolumesByChannelFlags) {
    sbMixerSet(SBMIX_MASTER, 9);
    EXPECT_EQ(reg(0x22), 0x99);
    sbMixerSet(SBMIX_MASTER | SBMIX_RIGHT, 3);
    EXPECT_EQ(reg(0x22), 0x93);
    EXPECT_EQ(sbMixerGet(SBMIX_MASTER | SBMIX_LEFT | SBMIX_RIGHT), 6);
    EXPECT_EQ(sbMixerGet(SBMIX_MASTER | SBMIX_RIGHT), 3);
    EXPECT_EQ(sbMixerGet(SBMIX_MASTER | SBMIX_LEFT), 9);
    EXPECT_EQ(sbMixerGet(SBMIX_MASTER), 9);

    struct Item {
        uint8_t item;
        uint8_t reg;
    };
    for (Item it : {Item{SBMIX_VOICE, 0x04}, Item{SBMIX_FM, 0x26}, Item{SBMIX_LINE, 0x2E}}) {
        sbMixerSet(it.item, 0x1C); // only the low four bits count
        EXPECT_EQ(reg(it.reg), 0xCC) << int(it.item);
        sbMixerSet(it.item | SBMIX_LEFT, 5);
        EXPECT_EQ(reg(it.reg), 0x5C) << int(it.item);
        EXPECT_EQ(sbMixerGet(it.item | SBMIX_LEFT | SBMIX_RIGHT), 8) << "(5 + 12) / 2, rounded down";
    }
}

TEST_F(SbMixerChip, CdIgnoresFlagsAndMicrophoneHalvesTheValue) {
    sbMixerSet(SBMIX_CD | SBMIX_RIGHT, 0x0B);
    EXPECT_EQ(reg(0x28), 0xBB);
    // Written through the ports, because the CD item sets both sides alike. Unequal sides show
    // that reading averages, (9 + 3) / 2 = 6, whatever the flags.
    setReg(0x28, 0x93);
    EXPECT_EQ(sbMixerGet(SBMIX_CD | SBMIX_RIGHT), 6);
    EXPECT_EQ(sbMixerGet(SBMIX_CD), 6);

    // The microphone keeps half the value on each side: 15 / 2 = 7 gives 0x77, and reading doubles
    // it to 14. The lowest bit is lost, so an odd value doesn't come back.
    sbMixerSet(SBMIX_MIC, 15);
    EXPECT_EQ(reg(0x0A), 0x77);
    EXPECT_EQ(sbMixerGet(SBMIX_MIC), 14);
}

TEST_F(SbMixerChip, SwitchesKeepTheOtherBits) {
    setReg(0x0E, 0x11);
    // Stereo is bit 0x02, and any nonzero value sets it: 0x11 becomes 0x13 with the other bits
    // kept.
    sbMixerSet(SBMIX_STEREO, 5);
    EXPECT_EQ(reg(0x0E), 0x13);
    EXPECT_EQ(sbMixerGet(SBMIX_STEREO), 1);
    sbMixerSet(SBMIX_STEREO, 0);
    EXPECT_EQ(reg(0x0E), 0x11);
    EXPECT_EQ(sbMixerGet(SBMIX_STEREO), 0);

    struct Filter {
        uint8_t item;
        uint8_t reg;
    };
    // Bit 0x20 means bypass, the reverse of the item's value: 0 turns 0x03 into 0x23, and 1 clears
    // the bit again.
    for (Filter f : {Filter{SBMIX_OUTPUT_FILTER, 0x0E}, Filter{SBMIX_INPUT_FILTER, 0x0C}}) {
        setReg(f.reg, 0x03);
        sbMixerSet(f.item, 0);
        EXPECT_EQ(reg(f.reg), 0x23) << "0 bypasses the filter";
        EXPECT_EQ(sbMixerGet(f.item), 0);
        sbMixerSet(f.item, 1);
        EXPECT_EQ(reg(f.reg), 0x03) << "1 switches it in";
        EXPECT_EQ(sbMixerGet(f.item), 1);
        sbMixerSet(f.item, 2);
        EXPECT_EQ(reg(f.reg), 0x23) << "anything but 1 bypasses it";
    }
}

TEST_F(SbMixerChip, InputSourceAndFmRouting) {
    struct Source {
        uint8_t value;
        uint8_t reg;
        uint8_t get;
    };
    // The high four bits of 0xAE survive and the low four are rebuilt with bit 0 set. Sources 1, 2
    // and 3 put 0, 0x02 and 0x06 into the source bits, giving 0xA1, 0xA3 and 0xA7; 0 is treated as
    // 3. Adding 0x40 to the value sets bit 0x08, so 0x42 gives 0xAB and reads back as 0x42.
    for (Source s : {Source{1, 0xA1, 1}, Source{2, 0xA3, 2}, Source{3, 0xA7, 3}, Source{0, 0xA7, 3},
                     Source{0x42, 0xAB, 0x42}, Source{0x41, 0xA9, 0x41}}) {
        setReg(0x0C, 0xAE);
        sbMixerSet(SBMIX_INPUT_SOURCE, s.value);
        EXPECT_EQ(reg(0x0C), s.reg) << int(s.value);
        EXPECT_EQ(sbMixerGet(SBMIX_INPUT_SOURCE), s.get) << int(s.value);
    }

    setReg(0x26, 0x5A);
    setReg(0x06, 0x9F);
    // The value goes into bits 5 and 6, replacing the old one: 0x9F becomes 0xDF for 2 and 0xBF
    // for 1.
    sbMixerSet(SBMIX_FM_ROUTING, 2);
    EXPECT_EQ(reg(0x06), 0xDF);
    EXPECT_EQ(sbMixerGet(SBMIX_FM_ROUTING), 2);
    sbMixerSet(SBMIX_FM_ROUTING, 1);
    EXPECT_EQ(reg(0x06), 0xBF);
    EXPECT_EQ(sbMixerGet(SBMIX_FM_ROUTING), 1);
    EXPECT_EQ(reg(0x26), 0x5A) << "the FM volume survives";
}

TEST_F(SbMixerChip, ResetItemRestoresPowerOnSettings) {
    // Taken before any item is set, as the state that the reset has to bring back.
    const std::vector<uint8_t> powerOn = snapshot();
    sbMixerSet(SBMIX_MASTER, 3);
    sbMixerSet(SBMIX_STEREO, 1);
    sbMixerSet(SBMIX_RESET, 0);
    EXPECT_EQ(snapshot(), powerOn);
}

TEST_F(SbMixerChip, ItemsAbove11DoNothing) {
    // The two halves differ, so a stray volume write, which would set both alike, could not go
    // unnoticed.
    setReg(0x22, 0x5A);
    const std::vector<uint8_t> before = snapshot();
    for (int item = 12; item < 64; ++item) {
        for (uint8_t flags : {uint8_t(0), SBMIX_LEFT, SBMIX_RIGHT, uint8_t(SBMIX_LEFT | SBMIX_RIGHT)}) {
            sbMixerSet(uint8_t(item | flags), 0x0F);
            EXPECT_EQ(sbMixerGet(uint8_t(item | flags)), 0) << item;
        }
    }
    EXPECT_EQ(snapshot(), before);
}

TEST(SbMixerChipAbsent, OtherPortsAndTypesLeaveTheChipAlone) {
    struct Absent {
        uint8_t type;
        uint16_t port;
    };
    // The card does sit at the given port in each case, so it is the init that refuses: type 1 at
    // 0x230, and types 0 and 2 at a good port. After that, sets write nothing and reads give 0.
    for (Absent a : {Absent{1, 0x230}, Absent{0, 0x220}, Absent{2, 0x220}}) {
        boot(proCard(a.port));
        sbMixerInit(a.type, a.port);
        setReg(0x22, 0x5A, a.port);
        const std::vector<uint8_t> before = snapshot(a.port);
        sbMixerSet(SBMIX_MASTER, 3);
        sbMixerSet(SBMIX_STEREO, 1);
        sbMixerSet(SBMIX_RESET, 0);
        EXPECT_EQ(snapshot(a.port), before) << a.port;
        EXPECT_EQ(sbMixerGet(SBMIX_MASTER), 0);
    }
    // A later init with a bad port takes the chip away again.
    boot(proCard());
    sbMixerInit(1, 0x220);
    // A refused init does not keep the earlier good one. The set below must then leave 0x5A as it
    // is, where an active chip would show 0x33.
    sbMixerInit(1, 0x230);
    setReg(0x22, 0x5A);
    sbMixerSet(SBMIX_MASTER, 3);
    EXPECT_EQ(reg(0x22), 0x5A);
}
