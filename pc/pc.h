// The emulated PC as the DOS program above it sees it: ports, interrupts, software interrupts,
// processor flags, conventional memory, the heap, and the machine's start and exit.
// DOS files, console and keyboard are in pc/dos/dos.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// I/O ports. Every access takes 1 us of emulated time; an unclaimed port reads 0xFF.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// One harmless port access: wait loops that count polls call it on every poll.
void ioDelay();

// The interrupt flag and the vector table. A pending hardware interrupt is dispatched at the
// next platform call made while interrupts are enabled; a handler starts with them disabled.
using InterruptHandler = void (*)();
void disable();
void enable();
bool interruptsEnabled();
InterruptHandler getVector(uint8_t number);
void setVector(uint8_t number, InterruptHandler handler);

// Software interrupts: the DOS, DesqView and Windows services (21h, 15h, 2Fh).
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
};
void intr(uint8_t number, Registers& regs);
// Every software interrupt call, with the registers before and after, oldest first (the most
// recent few thousand), so that tests can see critical sections entered and left. Kept only on a
// machine built by pcBootForTest: the programs' own never look at it.
struct SoftwareInterruptCall {
    uint8_t number = 0;
    Registers in, out;
};
const std::vector<SoftwareInterruptCall>& pcSoftwareInterruptLog();
void pcClearSoftwareInterruptLog();

// Processor flags, behaving for the bits the class test toggles as the configured class does.
uint16_t cpuReadFlags();
void cpuWriteFlags(uint16_t flags);
uint32_t cpuReadEflags();
void cpuWriteEflags(uint32_t eflags);

// Conventional memory: 1 MiB addressed by segment:offset.
struct SegOff {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
constexpr uint32_t CONVENTIONAL_MEMORY_BYTES = 0x100000;
uint8_t* farPtr(uint16_t segment, uint16_t offset);
inline uint32_t physicalAddress(SegOff p) {
    return (uint32_t(p.segment) << 4) + p.offset;
}
uint8_t* physicalPtr(uint32_t address); // address below 1 MiB (wraps at 1 MiB)

// BIOS data area.
constexpr uint16_t BIOS_SEGMENT = 0x0040;
constexpr uint16_t BIOS_KEYBOARD_FLAGS = 0x0017; // bit 4: Scroll Lock on
constexpr uint16_t BIOS_TICK_COUNT = 0x006C;     // 32 bits
constexpr uint8_t BIOS_SCROLL_LOCK = 0x10;
// The tick count: 18.2 ticks a second as the BIOS leaves the timer (65536 periods of its input
// clock, PIT_INPUT_HZ in pc/chips.h), starting again at midnight after 0x1800B0 of them.
constexpr uint32_t BIOS_TICK_DIVISOR = 65536;
constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800B0;

// The program's heap, capped by KLV_MEMORY. pcAlloc returns null when the cap or the host refuses.
void* pcAlloc(size_t bytes);
void* pcCalloc(size_t bytes); // zeroed
void pcFree(void* block);     // null is allowed
size_t pcHeapInUse();

// Start and exit. pcBoot reads the machine settings from the environment (a setting that does not
// parse ends the program with a message on standard error and status 2), builds the machine and
// prepares the terminal. pcExit runs the registered exit functions in reverse order of
// registration, then shuts the machine down (output finalised, terminal restored) and exits.
void pcBoot();
// The name that begins the machine's own messages on standard error (the program's; "klv" unless
// set). Set it before pcBoot, whose settings messages carry it.
void pcSetProgramName(const char* name);
const char* pcProgramName();
// Settings, console and heap only, for a program without the hardware (the converter).
void pcBootBase();
// Rebuilds the whole machine in this process from the given settings, without touching the
// terminal or the environment: memory, vectors, controllers, time, devices, keyboard script.
// Tests call it once per case; exit functions registered before are dropped.
struct MachineConfig;
void pcBootForTest(const MachineConfig& config);
using ExitFunction = void (*)();
void pcAtExit(ExitFunction fn);
[[noreturn]] void pcExit(int status);
// Exit statuses of the machine itself: a machine setting that does not parse, or an output path
// that names a file the program reads; an output file that could not be written.
constexpr int PC_EXIT_BAD_SETTING = 2;
constexpr int PC_EXIT_OUTPUT_FAILED = 3;

// The output of a render (a file, or nothing) holds the songs and not the card's idle bytes: a program
// marks the ring bytes where what the card plays begins and ends to be kept. Each mark takes effect at the
// card's next read of its address; live output keeps everything, and only follows the marks.
// Hold: nothing is kept from now on until a keep mark is reached.
void pcOutputHold();
// Kept from the card's next read of at; a stop mark still pending at the same byte is taken back, so that
// what follows it is kept on without a break.
void pcOutputKeepFrom(SegOff at);
// Kept until the card's next read of at, held from there.
void pcOutputKeepUntil(SegOff at);
// A stop mark is set and the card has not reached it yet: what it marks the end of is still to play.
bool pcOutputStopPending();
// Stems: beside an output file, `count` more files of its format, each playing a shadow of the
// ringBytes of the ring at `ring` in lockstep with the card: each byte the card plays from offset o
// of the ring is, in every stem, the byte at offset o of that stem's shadow (a byte from outside
// the ring is silence there), through the same conversion, marks and speaker. Stem k (from 0) is
// the output's path with -NN (k + 1, two digits, more when the count of the call has more) before
// its extension, or at the end of a name without one, and is made exactly as safely as the
// output's own file: all replace their targets at an orderly end, or none does. A stem's file that
// cannot be made ends the program (status 3); one that names a file the program has read, as the
// output's would (status 2). Called again, only a larger count adds stems (a stem added after the
// output began starts with silence as long as it so far). False, said on standard error, when the
// output is not a file (live or null): the program then ends with its own bad-setting status.
bool pcOutputStems(SegOff ring, uint16_t ringBytes, uint16_t count);
// Stem k's shadow of the ring (ringBytes, silence 0x80 at first), in the host's memory: many stems
// of a 16 KiB ring outgrow what conventional memory has free, and no DMA ever reads them. Null
// past the stems.
uint8_t* pcOutputStemRing(uint16_t stem);
// The machine has no card because the host's audio device could not be opened (which it said on
// standard error): a program can point at rendering into a file instead.
bool pcAudioDeviceMissing();

// Idle point: lets emulated time move by one quantum (10 ms for file or null output; as far as
// the host audio queue has room for live output). kbhit, getch and the time-slice release call it.
void pcIdle();
