// The driver's names for the DSP's ports and commands against the emulated card's: a code changed
// on one side alone would have the driver talk to a card that no longer understands it.
#include <gtest/gtest.h>

#include "pc/hw/dspcodes.h"
#include "sblaster/dspcodes.h"

namespace {

struct SameCode {
    const char* what;
    unsigned driver;
    unsigned device;
};

const SameCode PORTS[] = {
    {"reset", SB_DSP_PORT_RESET, DSP_PORT_RESET},
    {"read data", SB_DSP_PORT_READ_DATA, DSP_PORT_READ_DATA},
    {"write", SB_DSP_PORT_WRITE, DSP_PORT_WRITE},
    {"read status", SB_DSP_PORT_READ_STATUS, DSP_PORT_READ_STATUS},
    {"status bit", SB_DSP_STATUS_BIT, DSP_STATUS_BIT},
    {"reset answer", SB_DSP_RESET_ANSWER, DSP_RESET_ANSWER},
};

const SameCode COMMANDS[] = {
    {"8-bit single-cycle DMA output", SB_DSP_CMD_DMA_OUTPUT, DSP_CMD_DMA_OUTPUT},
    {"block length", SB_DSP_CMD_BLOCK_LENGTH, DSP_CMD_BLOCK_LENGTH},
    {"high-speed DMA output", SB_DSP_CMD_HIGH_SPEED_DMA_OUTPUT, DSP_CMD_HIGH_SPEED_DMA_OUTPUT},
    {"time constant", SB_DSP_CMD_TIME_CONSTANT, DSP_CMD_TIME_CONSTANT},
    {"halt DMA", SB_DSP_CMD_HALT_DMA, DSP_CMD_HALT_DMA},
    {"continue DMA", SB_DSP_CMD_CONTINUE_DMA, DSP_CMD_CONTINUE_DMA},
    {"speaker on", SB_DSP_CMD_SPEAKER_ON, DSP_CMD_SPEAKER_ON},
    {"speaker off", SB_DSP_CMD_SPEAKER_OFF, DSP_CMD_SPEAKER_OFF},
    {"version", SB_DSP_CMD_VERSION, DSP_CMD_VERSION},
};

TEST(DspCodes, TheDriverAndTheCardNameTheSamePorts) {
    for (const SameCode& c : PORTS)
        EXPECT_EQ(c.driver, c.device) << c.what;
}

TEST(DspCodes, TheDriverAndTheCardNameTheSameCommands) {
    for (const SameCode& c : COMMANDS)
        EXPECT_EQ(c.driver, c.device) << c.what;
}

} // namespace
