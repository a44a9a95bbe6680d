// Multitasker detection and the processor class, on each machine the settings can describe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"

namespace {

// Boots an emulated PC from a machine description, then checks what the player's detection
// functions return and which software interrupts its loop operations issue. Results depend on the
// machine booted last, on the host's windir and WINDIR variables and on the mode held in the
// player's state, so a test boots first and queries afterwards. The processor class test follows
// the same pattern without the fixture.
MachineConfig machine(MultitaskerKind kind, uint8_t major = 0, uint8_t minor = 0) {
    MachineConfig config;
    config.output = OutputKind::Null;
    config.multitasker = kind;
    config.mtMajor = major;
    config.mtMinor = minor;
    return config;
}

// Clears both spellings before and after each test, because a variable inherited from the host or
// left by an earlier test would turn an expected Windows result of 0 into 1.
class MultitaskerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("windir");
        unsetenv("WINDIR");
        plyResetForTest();
    }
    void TearDown() override {
        unsetenv("windir");
        unsetenv("WINDIR");
        plyResetForTest();
    }
};

TEST_F(MultitaskerTest, DetectionPerMachine) {
    // The two version words have opposite byte orders. DesqView puts the major number high, so
    // 2.60 is 0x023C (60 is 0x3C), while Windows puts it low, so 3.10 is 0x0A03. Windows/386
    // reports 2 although its row leaves the version at 0.0.
    struct {
        const char* name;
        MachineConfig config;
        uint16_t desqView;
        uint16_t windows;
    } cases[] = {
        {"plain DOS", machine(MultitaskerKind::None), 0, 0},
        {"DesqView 2.60", machine(MultitaskerKind::DesqView, 2, 60), 0x023C, 0},
        {"DesqView 2.0", machine(MultitaskerKind::DesqView, 2, 0), 0x0200, 0},
        {"Windows 3.10 enhanced", machine(MultitaskerKind::WindowsEnhanced, 3, 10), 0, 0x0A03},
        {"Windows 4.00 enhanced", machine(MultitaskerKind::WindowsEnhanced, 4, 0), 0, 0x0004},
        {"Windows/386", machine(MultitaskerKind::Windows386), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pcBootForTest(c.config);
        // Both detections run on every machine, so one multitasker mistaken for the other fails
        // too.
        EXPECT_EQ(c.desqView, dvDetect());
        EXPECT_EQ(c.windows, mtDetectWindows());
    }
}

TEST_F(MultitaskerTest, StandardModeWindowsIsFoundByItsVariable) {
    pcBootForTest(machine(MultitaskerKind::None));
    EXPECT_EQ(0, mtDetectWindows());
    setenv("windir", "C:\\WINDOWS", 1);
    EXPECT_EQ(1, mtDetectWindows());
    // Removed first so that the next result rests on the upper-case spelling alone.
    unsetenv("windir");
    setenv("WINDIR", "C:\\WINDOWS", 1);
    EXPECT_EQ(1, mtDetectWindows());

    // Enhanced mode answers first; the variable is not looked at then.
    pcBootForTest(machine(MultitaskerKind::WindowsEnhanced, 3, 10));
    EXPECT_EQ(0x0A03, mtDetectWindows());
}

// Every loop operation returns at once in every mode, on machines with or without the services.
TEST_F(MultitaskerTest, LoopOperationsInEveryMode) {
    for (MultitaskerKind kind :
         {MultitaskerKind::None, MultitaskerKind::DesqView, MultitaskerKind::WindowsEnhanced}) {
        pcBootForTest(machine(kind, 3, 10));
        for (uint8_t mode : {MT_NONE, MT_DESQVIEW, MT_WINDOWS}) {
            SCOPED_TRACE(int(mode));
            // Set by hand rather than detected, which pairs each mode with each machine, even
            // mismatched ones.
            plyState().mtMode = mode;
            // Drops calls logged by the boot or the previous mode, since the whole log is compared
            // below.
            pcClearSoftwareInterruptLog();
            mtBeginCritical();
            mtEndCritical();
            mtReleaseSlice();
            // Outside DesqView the Windows calls are made even where no Windows answered.
            std::vector<std::pair<int, int>> expected{{0x2F, 0x1681}, {0x2F, 0x1682}};
            // Each operation is a triple: 0x101A, its own call, then 0x1025. The middle calls are
            // 0x101B to begin, 0x101C to end and 0x1000 to release the slice. In the other modes
            // releasing the slice logs nothing, hence two entries.
            if (mode == MT_DESQVIEW)
                expected = {{0x15, 0x101A}, {0x15, 0x101B}, {0x15, 0x1025}, {0x15, 0x101A}, {0x15, 0x101C},
                            {0x15, 0x1025}, {0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}};
            std::vector<std::pair<int, int>> calls;
            for (const SoftwareInterruptCall& call : pcSoftwareInterruptLog())
                calls.emplace_back(call.number, call.in.ax);
            EXPECT_EQ(expected, calls);
        }
    }
}

TEST(CpuClass, PerProcessor) {
    // Each class sets one more low bit than the one before, so the 486 gives 7, not 4.
    struct {
        CpuClass cpu;
        uint16_t expected;
    } cases[] = {
        {CpuClass::I8086, 0},
        {CpuClass::I286, 1},
        {CpuClass::I386, 3},
        {CpuClass::I486, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.expected));
        MachineConfig config;
        config.output = OutputKind::Null;
        config.cpu = c.cpu;
        pcBootForTest(config);
        // Read after the boot, which may set the registers itself, so a difference can only come
        // from the detection.
        uint16_t flagsBefore = cpuReadFlags();
        uint32_t eflagsBefore = cpuReadEflags();
        EXPECT_EQ(c.expected, cpuDetectClass());
        EXPECT_EQ(flagsBefore, cpuReadFlags()) << "FLAGS must be restored";
        EXPECT_EQ(eflagsBefore, cpuReadEflags());
    }
}

} // namespace
