// The machine settings' grammar, and a bad one stopping the program with status 2.
#include "pc/config.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace {

// Feeds setting names and values to configParse and checks the fields they set, the messages that
// refused values give, and how a whole program behaves under them. parsed() applies one setting to
// a default MachineConfig and returns it, so a test sees that setting against untouched defaults.
// A refusal there is recorded as a failure with its message, but the config is still returned and
// the test goes on. Tests of bad values call configParse themselves because they need the message.
// The last two tests run the KLV_PC_KBDPROBE program and judge it by exit status and output.
MachineConfig parsed(const char* name, const char* value) {
    MachineConfig config;
    std::string message;
    EXPECT_TRUE(configParse(name, value, config, message)) << name << "=" << value << ": " << message;
    return config;
}

TEST(Config, GoodValues) {
    EXPECT_EQ(parsed("KLV_OUTPUT", "null").output, OutputKind::Null);
    MachineConfig file = parsed("KLV_OUTPUT", "/tmp/x.dir/song.wav");
    EXPECT_EQ(file.output, OutputKind::File);
    EXPECT_EQ(file.outputPath, "/tmp/x.dir/song.wav");
    EXPECT_EQ(parsed("KLV_OUTPUT", "out.flac").output, OutputKind::File);
    // Extensions are the writer's, in either case.
    for (const char* path : {"a.WAV", "b.Flac", "c.ogg", "d.aiff", "e.au", "f.raw", "g.w64"})
        EXPECT_EQ(parsed("KLV_OUTPUT", path).output, OutputKind::File) << path;
    EXPECT_TRUE(parsed("KLV_STATUS", "on").status);
    EXPECT_FALSE(parsed("KLV_STATUS", "off").status);
    EXPECT_TRUE(MachineConfig{}.status);
    EXPECT_FALSE(MachineConfig{}.secondsMicros);
    // Times are held in whole microseconds: 90 becomes 90 * 1000000, and the fraction in 2.5 adds
    // 500000 to 2000000.
    EXPECT_EQ(parsed("KLV_SECONDS", "90").secondsMicros, 90000000u);
    EXPECT_EQ(parsed("KLV_SECONDS", "2.5").secondsMicros, 2500000u);
    // Any number of digits; beyond the clock's reach, a time that never comes.
    EXPECT_EQ(parsed("KLV_SECONDS", "0000000001").secondsMicros, 1000000u);
    EXPECT_EQ(parsed("KLV_SECONDS", "1000000000").secondsMicros, 1000000000000000u);
    EXPECT_EQ(parsed("KLV_SECONDS", "18446744073708.999999").secondsMicros, 18446744073708999999u);
    // The largest 64-bit count is 18446744073709551615. The value above, one microsecond short of
    // 18446744073709 seconds, is kept exactly, while this one already gives UINT64_MAX, although
    // 18446744073709000000 would itself fit.
    EXPECT_EQ(parsed("KLV_SECONDS", "18446744073709").secondsMicros, UINT64_MAX);
    EXPECT_EQ(parsed("KLV_SECONDS", "99999999999999999999999999.5").secondsMicros, UINT64_MAX);
    EXPECT_EQ(parsed("KLV_KEYS", "00000000003:ESC").keys.at(0).atMicros, 3000000u);
    // A name without an extension is written as WAV.
    for (const char* path : {"noextension", "dir.d/song", "/tmp/x.dir/song"})
        EXPECT_EQ(parsed("KLV_OUTPUT", path).outputPath, path);
    EXPECT_EQ(parsed("KLV_SECONDS", "0").secondsMicros, 0u);

    MachineConfig sb = parsed("KLV_CARD", "sb");
    EXPECT_EQ(sb.card, CardKind::Sb);
    // Without options the card's own defaults apply: port 220 hex and version 0x0201 for sb, and
    // version 0x0302 for sbpro further down.
    EXPECT_EQ(sb.dspVersion, 0x0201);
    EXPECT_EQ(sb.cardPort, 0x220);
    // The port is read as hexadecimal but the irq as decimal. The DSP version keeps its major
    // number in the high byte and its minor in the low byte, so 3.2 becomes 0x0302.
    MachineConfig pro = parsed("KLV_CARD", "sbpro,port=240,irq=10,dma=3,dsp=3.2");
    EXPECT_EQ(pro.card, CardKind::SbPro);
    EXPECT_EQ(pro.cardPort, 0x240);
    EXPECT_EQ(pro.cardIrq, 10);
    EXPECT_EQ(pro.cardDma, 3);
    EXPECT_EQ(pro.dspVersion, 0x0302);
    EXPECT_EQ(parsed("KLV_CARD", "sbpro").dspVersion, 0x0302);
    // The options stand in another order here and the hex digits mix cases. The minor number is
    // decimal, so 99 is stored as 0x63 and the version is 0x0263.
    EXPECT_EQ(parsed("KLV_CARD", "sb,dsp=2.99,port=FfF0").dspVersion, 0x0263);
    EXPECT_EQ(parsed("KLV_CARD", "none").card, CardKind::None);

    // The events are given out of order, with spaces and a tab, single or doubled, between and
    // around them. They come back sorted by time, and events of equal time keep the order they
    // were written in: at one second 'a' stays before SCROLL, and the four events at two seconds
    // stay as typed.
    MachineConfig keys = parsed("KLV_KEYS", " 3.5:ESC\t1:a 0.000001:UP 1:SCROLL 2:0x7f 2::  2:DEL 2:ENTER ");
    ASSERT_EQ(keys.keys.size(), 8u);
    EXPECT_EQ(keys.keys[0].atMicros, 1u);
    // Keys without a character give two bytes, a zero and then the scan code: 0x48 for UP here and
    // 0x53 for DEL below.
    EXPECT_EQ(keys.keys[0].bytes, (std::vector<uint8_t>{0, 0x48}));
    EXPECT_EQ(keys.keys[1].atMicros, 1000000u);
    EXPECT_EQ(keys.keys[1].bytes, (std::vector<uint8_t>{'a'}));
    EXPECT_TRUE(keys.keys[2].scrollLock);
    EXPECT_EQ(keys.keys[3].bytes, (std::vector<uint8_t>{0x7F}));
    // In "2::" the first colon ends the time and the second is the key itself.
    EXPECT_EQ(keys.keys[4].bytes, (std::vector<uint8_t>{':'}));
    EXPECT_EQ(keys.keys[5].bytes, (std::vector<uint8_t>{0, 0x53}));
    EXPECT_EQ(keys.keys[6].bytes, (std::vector<uint8_t>{13}));
    EXPECT_EQ(keys.keys[7].atMicros, 3500000u);
    EXPECT_EQ(keys.keys[7].bytes, (std::vector<uint8_t>{27}));
    // An empty list is a good value that means no events, whereas an empty KLV_CARD, KLV_CPU or
    // KLV_SECONDS is refused.
    EXPECT_TRUE(parsed("KLV_KEYS", "").keys.empty());

    EXPECT_EQ(parsed("KLV_CPU", "8086").cpu, CpuClass::I8086);
    EXPECT_EQ(parsed("KLV_CPU", "286").cpu, CpuClass::I286);
    EXPECT_EQ(parsed("KLV_CPU", "386").cpu, CpuClass::I386);

    struct Mt {
        const char* value;
        MultitaskerKind kind;
        uint8_t major, minor;
    } mts[] = {{"none", MultitaskerKind::None, 0, 0},
               {"desqview", MultitaskerKind::DesqView, 2, 60},
               {"desqview:2.0", MultitaskerKind::DesqView, 2, 0},
               {"windows", MultitaskerKind::WindowsEnhanced, 3, 10},
               {"windows:4.99", MultitaskerKind::WindowsEnhanced, 4, 99},
               {"windows-standard", MultitaskerKind::WindowsStandard, 0, 0},
               {"windows386", MultitaskerKind::Windows386, 0, 0}};
    // A name alone brings its default version, 2.60 for desqview and 3.10 for windows, and a
    // version after the colon replaces both numbers. The other kinds leave them at zero.
    for (const Mt& m : mts) {
        MachineConfig c = parsed("KLV_MULTITASKER", m.value);
        EXPECT_EQ(c.multitasker, m.kind) << m.value;
        EXPECT_EQ(c.mtMajor, m.major) << m.value;
        EXPECT_EQ(c.mtMinor, m.minor) << m.value;
    }
    EXPECT_TRUE(parsed("KLV_CONSOLE", "cp437").consoleCp437);
    EXPECT_FALSE(parsed("KLV_CONSOLE", "utf8").consoleCp437);
    // The setting counts KiB and the field counts bytes, so 640 becomes 655360.
    EXPECT_EQ(parsed("KLV_MEMORY", "640").memoryCapBytes, 640u * 1024);
    EXPECT_FALSE(MachineConfig{}.seed);
    EXPECT_EQ(parsed("KLV_SEED", "0").seed, 0u);
    // This is the largest seed that fits in 32 bits. The next number, 4294967296, is among the bad
    // values below, so a seed is refused rather than wrapped or pinned as a time is.
    EXPECT_EQ(parsed("KLV_SEED", "4294967295").seed, 4294967295u);
    EXPECT_EQ(parsed("KLV_SEED", "000000000000042").seed, 42u);
}

// Several entries lie just past a limit: irq=16, dma=4, a port of 10000 hex, which needs more than
// 16 bits, and a minor version of 100, where 99 is still good. Others check that names are matched
// in their exact case ("1:esc", "OFF", "AVX2"), and that a dot in a folder name is not taken for
// the file's extension ("dir.wav/out.w").
TEST(Config, BadValuesNameTheVariable) {
    struct Bad {
        const char* name;
        const char* value;
    } bads[] = {
        {"KLV_OUTPUT", "dir.d/"},
        {"KLV_OUTPUT", "song."},
        {"KLV_SECONDS", "1.x"},
        {"KLV_CARD", "sb16"},
        {"KLV_CARD", ""},
        {"KLV_CARD", "sb,irq=16"},
        {"KLV_CARD", "sb,dma=4"},
        {"KLV_CARD", "sb,port=10000"},
        {"KLV_CARD", "sb,port=22g"},
        {"KLV_CARD", "sbpro,dsp=3.100"},
        {"KLV_CARD", "sbpro,dsp=3"},
        {"KLV_CARD", "sbpro,"},
        {"KLV_CARD", "sbpro,speed=1"},
        {"KLV_KEYS", "3"},
        {"KLV_KEYS", "x:ESC"},
        {"KLV_KEYS", "1:esc"},
        {"KLV_KEYS", "1:ab"},
        {"KLV_KEYS", ".5:a"},
        {"KLV_KEYS", "5.:a"},
        {"KLV_KEYS", "1:0x1"},
        {"KLV_KEYS", "-1:a"},
        {"KLV_KEYS", "1:"},
        {"KLV_CPU", "586"},
        {"KLV_CPU", ""},
        {"KLV_MULTITASKER", "os2"},
        {"KLV_MULTITASKER", "windows:3"},
        {"KLV_MULTITASKER", "windows:3.100"},
        {"KLV_MULTITASKER", "none:1.0"},
        {"KLV_CONSOLE", "latin1"},
        {"KLV_MEMORY", "-1"},
        {"KLV_MEMORY", "64k"},
        {"KLV_MEMORY", ""},
        {"KLV_CPU", "4\n86"},
        {"KLV_OUTPUT", "a\nb.xyz"},
        {"KLV_KEYS", "1:\x1b"},
        {"KLV_OUTPUT", "out.xyz"},
        {"KLV_OUTPUT", "out.mp4"},
        {"KLV_OUTPUT", "dir.wav/out.w"},
        {"KLV_STATUS", "yes"},
        {"KLV_STATUS", ""},
        {"KLV_STATUS", "OFF"},
        {"KLV_SECONDS", ""},
        {"KLV_SECONDS", "x"},
        {"KLV_SECONDS", "-2"},
        {"KLV_SECONDS", "1e3"},
        {"KLV_SECONDS", ".5"},
        {"KLV_SECONDS", "2:ESC"},
        {"KLV_SEED", ""},
        {"KLV_SEED", "4294967296"},
        {"KLV_SEED", "-1"},
        {"KLV_SEED", "0x10"},
        {"KLV_SEED", "12 "},
        {"KLV_SIMD", ""},
        {"KLV_SIMD", "best"},
        {"KLV_SIMD", "AVX2"},
        {"KLV_SIMD", "sse4"},
        {"KLV_SIMD", "avx"},
    };
    for (const Bad& b : bads) {
        MachineConfig config;
        std::string message;
        EXPECT_FALSE(configParse(b.name, b.value, config, message)) << b.name << "=" << b.value;
        EXPECT_NE(message.find(b.name), std::string::npos) << message;
        // Some values, such as "4\n86", contain a line break themselves. It must not be copied
        // into the message, which has to stay on one line.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// Each setting's whole message: the value (for KLV_KEYS the event) quoted, then what it expects.
TEST(Config, BadValueMessagesWordForWord) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    // A line break inside a value is shown as '?', so "4\n86" is quoted as "4?86". Only the
    // failing event of a key list is quoted, not its good neighbours. An unknown name has no
    // grammar to describe, so its message has a shorter form without the value.
    const Case cases[] = {
        {"KLV_OUTPUT", "out.",
         "KLV_OUTPUT: \"out.\" is not valid (null, or a file path whose extension names the format)"},
        {"KLV_CARD", "sb,irq=16",
         "KLV_CARD: \"sb,irq=16\" is not valid (sbpro, sb or none, then ,port=HEX ,irq=0..15 ,dma=0..3 "
         ",dsp=MAJOR.MINOR)"},
        {"KLV_KEYS", "1:ESC 2:NOPE 3:q",
         "KLV_KEYS: \"2:NOPE\" is not valid (SECONDS:KEY, KEY a printable character, ESC, ENTER, SCROLL, UP, "
         "DOWN, LEFT, RIGHT, DEL or 0xNN)"},
        {"KLV_CPU", "4\n86", "KLV_CPU: \"4?86\" is not valid (8086, 286, 386 or 486)"},
        {"KLV_MULTITASKER", "none:1.0",
         "KLV_MULTITASKER: \"none:1.0\" is not valid (none, desqview[:MAJOR.MINOR], windows[:MAJOR.MINOR], "
         "windows-standard or windows386)"},
        {"KLV_CONSOLE", "latin1", "KLV_CONSOLE: \"latin1\" is not valid (utf8 or cp437)"},
        {"KLV_MEMORY", "64k", "KLV_MEMORY: \"64k\" is not valid (KiB, a decimal number)"},
        {"KLV_STATUS", "OFF", "KLV_STATUS: \"OFF\" is not valid (on or off)"},
        {"KLV_SECONDS", "x",
         "KLV_SECONDS: \"x\" is not valid (emulated seconds, a decimal number such as 90 or 2.5)"},
        {"KLV_BOGUS", "1", "KLV_BOGUS: not a machine setting"},
    };
    for (const Case& c : cases) {
        MachineConfig config;
        std::string message;
        EXPECT_FALSE(configParse(c.name, c.value, config, message)) << c.name;
        EXPECT_EQ(message, c.message);
    }
}

// Every path is a good value where the processor runs it and a bad one elsewhere, its message
// listing the paths that run; unset, the widest that runs.
TEST(Config, SimdPathsAreGoodExactlyWhereTheProcessorRunsThem) {
    EXPECT_EQ(MachineConfig{}.simd, SimdPath::Best);
    EXPECT_EQ(parsed("KLV_SIMD", "scalar").simd, SimdPath::Scalar);
    EXPECT_TRUE(configSimdRuns(configSimdBest()));
    int runs = 0;
    // Scalar is left out because it is checked above as a good value on every processor. Each path
    // here must get the same answer from configParse as from configSimdRuns, whichever machine
    // runs the test.
    for (SimdPath path :
         {SimdPath::Sse2, SimdPath::Avx2, SimdPath::Avx512, SimdPath::Neon, SimdPath::Simd128}) {
        MachineConfig config;
        std::string message;
        const char* name = configSimdName(path);
        const bool good = configParse("KLV_SIMD", name, config, message);
        EXPECT_EQ(good, configSimdRuns(path)) << name;
        if (good) {
            EXPECT_EQ(config.simd, path);
            ++runs;
        } else {
            EXPECT_NE(message.find("scalar"), std::string::npos) << message;
            // The refused name does appear in the message, as the quoted value. The leading space
            // limits the search to entries in the list of paths, since the quoted value follows a
            // quote mark instead.
            EXPECT_EQ(message.find(std::string(" ") + name), std::string::npos) << message;
        }
    }
    // No processor runs them all: each architecture has its own.
    EXPECT_LT(runs, 5);
#if defined(__x86_64__)
    EXPECT_FALSE(configSimdRuns(SimdPath::Neon));
#elif defined(__aarch64__)
    EXPECT_TRUE(configSimdRuns(SimdPath::Neon));
    EXPECT_FALSE(configSimdRuns(SimdPath::Avx2));
#endif
}

// The probe prints "booted" once pcBoot returns, so the empty standard output shows that the
// program stopped before that point. The error output must be exactly one line and name the
// variable at fault.
TEST(Config, BadSettingStopsTheProgramWithStatusTwo) {
    const std::string probe = KLV_PC_KBDPROBE;
    struct Case {
        std::string setting, variable;
    } cases[] = {{"KLV_CPU=123", "KLV_CPU"},
                 {"KLV_KEYS=1:BOGUS", "KLV_KEYS"},
                 {"KLV_MEMORY=lots", "KLV_MEMORY"},
                 {"KLV_SIMD=mmx", "KLV_SIMD"}};
    for (const Case& c : cases) {
        klvtest::RunResult r = klvtest::run(probe, {"boot"}, "", {"KLV_OUTPUT=null", c.setting});
        EXPECT_EQ(r.status, 2) << c.setting;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.variable), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The probe registers firstExit before secondExit and then returns 0 from main, so "exit second"
// has to be printed first.
TEST(Config, ReturningFromMainRunsTheExitFunctionsInReverse) {
    klvtest::RunResult r = klvtest::run(KLV_PC_KBDPROBE, {"boot"}, "", {"KLV_OUTPUT=null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "booted\nexit second\nexit first\n");
    // In this mode exitingExit is registered between the other two and calls pcExit(3) while the
    // exit functions are already running. The status changes from 0 to 3, firstExit still runs,
    // and secondExit is not run again.
    r = klvtest::run(KLV_PC_KBDPROBE, {"boot-exit3"}, "", {"KLV_OUTPUT=null"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "booted\nexit second\nexit with 3\nexit first\n");
}

} // namespace
