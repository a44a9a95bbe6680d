// The heap cap, the software interrupts per multitasker, the processor flags per class and the
// environment a standard-mode Windows adds.
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "pctest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Boots a machine with one setting changed and checks what a DOS program would see of it: heap
// limits, answers to software interrupts, processor flags and environment variables. The machine
// is global, so a test calls pcBootForTest again for each configuration and frees its heap blocks
// itself. Interrupt tests go through call, which fills the registers and hands back the result,
// while the machine's log keeps the registers before and after.
TEST(Heap, CapRefusesWhatWouldPassItAndCountsFrees) {
    MachineConfig config = pcTestConfig();
    config.memoryCapBytes = 4096;
    pcBootForTest(config);
    size_t base = pcHeapInUse();
    ASSERT_EQ(base, 0u) << "an earlier test leaked heap blocks";
    void* a = pcAlloc(3000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pcHeapInUse(), 3000u);
    // 3000 + 1097 is 4097, one byte over the cap; the 1096 asked for next fills it exactly.
    EXPECT_EQ(pcAlloc(1097), nullptr);
    void* b = pcCalloc(1096);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b)[1095], 0);
    EXPECT_EQ(pcAlloc(1), nullptr);
    // A check that added first would wrap: 4096 + SIZE_MAX is 4095, which looks as if it fits.
    EXPECT_EQ(pcAlloc(SIZE_MAX), nullptr);
    pcFree(a);
    pcFree(nullptr);
    EXPECT_EQ(pcHeapInUse(), 1096u);
    void* c = pcAlloc(3000);
    EXPECT_NE(c, nullptr);
    pcFree(b);
    pcFree(c);
    EXPECT_EQ(pcHeapInUse(), 0u);
    // A boot with the default configuration lifts the 4096-byte cap, so a whole mebibyte fits.
    pcBootForTest(pcTestConfig());
    void* big = pcAlloc(1 << 20);
    EXPECT_NE(big, nullptr);
    pcFree(big);
}

Registers call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    intr(number, r);
    return r;
}

// CX and DX spell "DESQ", which is no valid date, so DOS's set-date call fails with AL = FFh
// unless DesqView answers. BX goes in as 0x1234 to show whether a version was written over it.
uint16_t desqViewCheck(uint8_t& al) {
    Registers r = call(0x21, 0x2B01, 0x1234, 0x4445, 0x5351);
    al = r.al();
    return r.bx;
}

TEST(SoftwareInterrupts, AnswerAsTheConfiguredMultitasker) {
    // DesqView gives its version with the major number in BH: 0x023C is 2 and 60. Windows puts the
    // major number in AL instead, so 0x0A03 is 3.10 and 0x0004 is 4.0. AL = 0 means no
    // enhanced-mode Windows, which is also the answer in standard mode; 0xFF is Windows/386.
    struct Case {
        const char* multitasker;
        bool desqView;
        uint16_t dvVersion;
        uint16_t windowsAx; // AX after 2Fh 1600h
    } cases[] = {
        {"none", false, 0, 0x1600 & 0xFF00},
        {"desqview", true, 0x023C, 0x1600 & 0xFF00},
        {"desqview:2.0", true, 0x0200, 0x1600 & 0xFF00},
        {"windows", false, 0, 0x0A03},
        {"windows:4.0", false, 0, 0x0004},
        {"windows-standard", false, 0, 0x1600 & 0xFF00},
        {"windows386", false, 0, 0x16FF},
    };
    for (const Case& c : cases) {
        MachineConfig config = pcTestConfig();
        std::string message;
        ASSERT_TRUE(configParse("KLV_MULTITASKER", c.multitasker, config, message));
        pcBootForTest(config);
        uint8_t al;
        uint16_t bx = desqViewCheck(al);
        EXPECT_EQ(al != 0xFF, c.desqView) << c.multitasker;
        EXPECT_EQ(bx, c.desqView ? c.dvVersion : 0x1234) << c.multitasker;
        EXPECT_EQ(call(0x2F, 0x1600).ax, c.windowsAx) << c.multitasker;
        // The critical sections and the DesqView calls keep every register.
        for (uint16_t ax : {0x1681, 0x1682})
            EXPECT_EQ(call(0x2F, ax, 1, 2, 3).ax, ax);
        for (uint16_t ax : {0x101A, 0x101B, 0x101C, 0x1025}) {
            Registers r = call(0x15, ax, 1, 2, 3);
            EXPECT_EQ(r.ax, ax);
            EXPECT_EQ(r.bx, 1);
            EXPECT_EQ(r.dx, 3);
        }
    }
}

TEST(SoftwareInterrupts, ReleasingTheSliceIsAnIdlePointAndEveryCallIsLogged) {
    MachineConfig config = pcTestConfig();
    config.multitasker = MultitaskerKind::DesqView;
    pcBootForTest(config);
    EXPECT_TRUE(pcSoftwareInterruptLog().empty());
    uint64_t before = hwNowMicros();
    // The usual sequence around a release: 101Ah switches to DesqView's stack, 1000h gives up the
    // slice and 1025h switches back. Time must move by at least one idle quantum, 10000 us.
    call(0x15, 0x101A);
    call(0x15, 0x1000);
    call(0x15, 0x1025);
    EXPECT_GE(hwNowMicros(), before + 10000);
    call(0x2F, 0x1681);
    const auto& log = pcSoftwareInterruptLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].number, 0x15);
    EXPECT_EQ(log[1].in.ax, 0x1000);
    EXPECT_EQ(log[3].number, 0x2F);
    EXPECT_EQ(log[3].out.ax, 0x1681);
    pcClearSoftwareInterruptLog();
    EXPECT_TRUE(pcSoftwareInterruptLog().empty());
}

// The log keeps the most recent calls, dropping the older half each time it is full: across the
// limit and its wraps, it holds exactly the calls such a list would hold, oldest first.
TEST(SoftwareInterrupts, LogKeepsTheRecentCallsAcrossItsLimit) {
    pcBootForTest(pcTestConfig());
    std::vector<uint16_t> model;
    uint32_t made = 0;
    // The totals sit on the edges. At 4096 calls the list is just full; call 4097 first drops 2048
    // and leaves 2049. It is full again at 6144, and 6145 drops once more. The count carries on
    // from one total to the next, so the log is never restarted in between.
    for (uint32_t total : {4095u, 4096u, 4097u, 6144u, 6145u, 10001u, 16384u}) {
        for (; made < total; ++made) {
            if (model.size() >= 4096) model.erase(model.begin(), model.begin() + 2048);
            model.push_back(uint16_t(made));
            // CX carries the call's number, so a lost, repeated or misplaced entry shows up in the
            // comparison.
            call(0x2F, 0x1234, 0, uint16_t(made));
        }
        SCOPED_TRACE(total);
        const auto& log = pcSoftwareInterruptLog();
        ASSERT_EQ(log.size(), model.size());
        for (size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ(log[i].in.cx, model[i]) << i;
    }
    // Clearing a log that is full and has wrapped must leave it starting afresh, with the next
    // call at index 0.
    pcClearSoftwareInterruptLog();
    call(0x21, 0x3000);
    ASSERT_EQ(pcSoftwareInterruptLog().size(), 1u);
    EXPECT_EQ(pcSoftwareInterruptLog()[0].in.ax, 0x3000);
}

// The class test a DOS program runs on FLAGS and EFLAGS.
int classOf() {
    uint16_t saved = cpuReadFlags();
    // On an 8086 the top four FLAGS bits read as ones even after zeros are written.
    cpuWriteFlags(uint16_t(saved & 0x0FFF));
    if ((cpuReadFlags() & 0xF000) == 0xF000) return 0;
    // A 286 in real mode keeps those bits at zero even after ones are written. This has to be
    // settled before EFLAGS is touched, since a 286 has no 32-bit registers.
    cpuWriteFlags(uint16_t(saved | 0xF000));
    if ((cpuReadFlags() & 0xF000) == 0) return 1;
    uint32_t e = cpuReadEflags();
    // Bit 18, alignment check, can be toggled on a 486 but stays fixed on a 386.
    cpuWriteEflags(e ^ 0x40000);
    bool toggled = ((cpuReadEflags() ^ e) & 0x40000) != 0;
    cpuWriteEflags(e);
    cpuWriteFlags(saved);
    return toggled ? 7 : 3;
}

TEST(CpuFlags, EachClassShowsItsOwnBits) {
    struct Case {
        CpuClass cpu;
        int detected;
    } cases[] = {{CpuClass::I8086, 0}, {CpuClass::I286, 1}, {CpuClass::I386, 3}, {CpuClass::I486, 7}};
    for (const Case& c : cases) {
        MachineConfig config = pcTestConfig();
        config.cpu = c.cpu;
        pcBootForTest(config);
        EXPECT_EQ(classOf(), c.detected) << int(c.cpu);
    }
}

TEST(Environment, StandardModeWindowsAddsWindir) {
    // dosGetEnv also sees the host's variables, so one inherited from there would spoil the first
    // check.
    unsetenv("windir");
    MachineConfig config = pcTestConfig();
    pcBootForTest(config);
    EXPECT_EQ(dosGetEnv("windir"), nullptr);
    config.multitasker = MultitaskerKind::WindowsStandard;
    pcBootForTest(config);
    ASSERT_NE(dosGetEnv("windir"), nullptr);
    // A host value wins over the one the machine adds, and it is seen without another boot.
    setenv("windir", "D:\\WIN", 1);
    EXPECT_STREQ(dosGetEnv("windir"), "D:\\WIN");
    unsetenv("windir");
    setenv("KLV_TEST_VARIABLE", "value", 1);
    EXPECT_STREQ(dosGetEnv("KLV_TEST_VARIABLE"), "value");
    // Leaves later tests a machine without the Windows setting.
    pcBootForTest(pcTestConfig());
}

} // namespace
