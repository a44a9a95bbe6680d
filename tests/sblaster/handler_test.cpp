// The driver's interrupt handler, end of interrupt and torn DMA count readings.
#include <gtest/gtest.h>

#include <vector>

#include "fakedsp.h"
#include "machine.h"
#include "pc/hw/hw.h"
#include "pc/hw/pic8259.h"
#include "portspy.h"
#include "sblaster/sbstate.h"

using namespace sbtest;

namespace {

// Opens the driver on a fake DSP and installs its handler on `irq`.
DeviceOps openOnFake(bool pro, uint8_t irq, FakeDsp*& dsp) {
    boot(noCard());
    dsp = &fakeDspInstall(0x220);
    DeviceOps ops;
    (pro ? sbProDriverEntry : sbDriverEntry)(&ops);
    const CardInfo r = request(0x220, irq, 1);
    EXPECT_EQ(ops.open(&r), 0);
    ops.setBuffer(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_BUFFER_BYTES, 0);
    // The log and the counter restart here, after open and setBuffer, so a test sees just what its
    // own steps cause.
    dsp->written.clear();
    dsp->acknowledges = 0;
    return ops;
}

} // namespace

// The state must equal the three bits exactly, not merely contain them: with 0x08 added the block
// is not restarted. The interrupt is acknowledged in every case, restart or not.
TEST(SbDriverHandler, RestartsTheBlockOnlyWhenExactlyOpenInitialisedAndRunning) {
    struct StateCase {
        uint8_t state;
        bool restarts;
    };
    for (StateCase c :
         {StateCase{MIX_DEVICE_OPEN, false}, StateCase{MIX_DEVICE_OPEN | MIX_INITIALISED, false},
          StateCase{MIX_DEVICE_OPEN | MIX_RUNNING, false},
          StateCase{MIX_DEVICE_OPEN | MIX_INITIALISED | MIX_RUNNING, true},
          StateCase{MIX_DEVICE_OPEN | MIX_INITIALISED | MIX_RUNNING | 0x08, false}}) {
        for (bool pro : {false, true}) {
            FakeDsp* dsp = nullptr;
            openOnFake(pro, 5, dsp);
            mixSetStateBits(c.state);
            ASSERT_EQ(mixGetState(), c.state);
            hwRaiseIrq(5);
            ioDelay(); // the interrupt is taken at this platform call
            EXPECT_EQ(dsp->acknowledges, 1) << int(c.state);
            // Stays empty where no restart is due, so a single stray byte to the DSP fails the
            // case.
            std::vector<uint8_t> block;
            if (c.restarts)
                block = pro ? std::vector<uint8_t>{0x48, 0x60, 0xEA, 0x91}
                            : std::vector<uint8_t>{0x14, 0x60, 0xEA};
            EXPECT_EQ(dsp->written, block) << int(c.state) << (pro ? " Pro" : " plain");
        }
    }
}

// A controller holds back further requests of a line while its in-service bit is set. Without an
// end of interrupt the second and third raise would not reach the handler, and the count would
// stop at 1. IRQ 10 arrives through the slave, so both controllers must end up clear.
TEST(SbDriverHandler, EndsEachInterruptSoTheNextOneIsTaken) {
    struct IrqCase {
        uint8_t irq;
        uint8_t vector;
    };
    for (IrqCase c : {IrqCase{7, 0x0F}, IrqCase{2, 0x0A}, IrqCase{10, 0x72}, IrqCase{5, 0x0D}}) {
        FakeDsp* dsp = nullptr;
        openOnFake(true, c.irq, dsp);
        EXPECT_EQ(getVector(c.vector), &sbDriverInterrupt) << int(c.irq);
        for (int i = 0; i < 3; ++i) {
            hwRaiseIrq(c.irq);
            ioDelay();
        }
        EXPECT_EQ(dsp->acknowledges, 3) << "IRQ " << int(c.irq);
        EXPECT_EQ(picState().master.isr, 0) << int(c.irq);
        EXPECT_EQ(picState().slave.isr, 0) << int(c.irq);
    }
}

TEST(SbDriverHandler, EndOfInterruptGoesToTheMasterFirstThenTheSlave) {
    for (uint8_t irq : {uint8_t(7), uint8_t(10)}) {
        FakeDsp* dsp = nullptr;
        openOnFake(true, irq, dsp);
        // Claimed after openOnFake, because the boot in there would give the ports back to the
        // machine.
        PortSpy& spy = portSpyClaim({0x20, 0xA0});
        // Called directly, without raising an interrupt, so the spy's log holds the handler's own
        // writes.
        sbDriverInterrupt();
        // 0x20 is the end-of-interrupt command, and the master's port has the same number. IRQ 10
        // adds the same command for the slave at 0xA0.
        std::vector<PortAccess> expected{{0x20, 0x20}};
        if (irq > 7) expected.push_back({0xA0, 0x20});
        EXPECT_EQ(spy.writes, expected) << "IRQ " << int(irq);
        EXPECT_EQ(dsp->acknowledges, 1);
    }
}

TEST(SbDriverPosition, RetriesATornCountReading) {
    struct Tear {
        uint16_t c1, c2;
        bool retried;
    };
    // Two readings may differ by up to 0x40 in either direction: 0x1000 and 0x0FC0 pass, 0x0FBF is
    // one too far. The difference is taken in 16 bits, so 0x0000 and 0xFFFF are one apart and
    // pass.
    for (Tear t : {Tear{0x1000, 0x0FC0, false}, Tear{0x1000, 0x0FBF, true}, Tear{0x0FC0, 0x1000, false},
                   Tear{0x0FBF, 0x1000, true}, Tear{0x0000, 0xFFFF, false}, Tear{0x0100, 0x3F00, true}}) {
        FakeDsp* dsp = nullptr;
        DeviceOps ops = openOnFake(false, 7, dsp);
        PortSpy& spy = portSpyClaim({0x03, 0x0C});
        // Scripts one count as the driver reads it from port 0x03, low byte first.
        auto push = [&](uint16_t c) {
            spy.reads.push_back(uint8_t(c));
            spy.reads.push_back(uint8_t(c >> 8));
        };
        push(t.c1);
        push(t.c2);
        push(0x0200); // the retry agrees with itself
        push(0x0200);
        const uint16_t position = ops.getPosition();
        // The second reading of the accepted pair decides, so a pass without a retry yields size -
        // c2, not size - c1.
        EXPECT_EQ(position, uint16_t(mixBufferSize() - (t.retried ? 0x0200 : t.c2))) << t.c1 << " " << t.c2;
        // A count takes two byte reads and a pair four; one retry makes eight.
        EXPECT_EQ(spy.readCount, t.retried ? 8 : 4);
        const std::vector<PortAccess> clears(t.retried ? 2 : 1, PortAccess{0x0C, 0});
        EXPECT_EQ(spy.writes, clears) << "the flip-flop is cleared before each pair of readings";
        EXPECT_TRUE(interruptsEnabled());
    }
}
