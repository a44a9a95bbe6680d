// What the emulated devices see of the machine's core: port claims, IRQ lines and emulated time.
// Nothing here knows about modules, mixing or the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MachineConfig;

// Ports. A device claims a range; reads of unclaimed ports give 0xFF, writes are ignored.
using PortRead = uint8_t (*)(uint16_t port);
using PortWrite = void (*)(uint16_t port, uint8_t value);
void hwClaimPorts(uint16_t first, uint16_t count, PortRead read, PortWrite write);
void hwReleasePorts(uint16_t first, uint16_t count);

// IRQ lines 0..15 into the 8259 pair (edge triggered: each call is one request).
void hwRaiseIrq(uint8_t irq);

// Emulated time, in microseconds since boot.
uint64_t hwNowMicros();

// A clock's two answers: the time of its next event (UINT64_MAX for none), and the earliest time
// at which runUntil would change anything (its next byte, say), before which the core skips it.
struct HwClockNext {
    uint64_t eventMicros = UINT64_MAX;
    uint64_t runMicros = 0;
};
// A clocked device: the core calls runUntil(now) whenever time has moved (at least before every
// access to the device's ports and at each of its events) and asks next() for its answers. A
// device whose next event changed outside runUntil (after a port write, say) calls
// hwReschedule(). The core asks again after each run of the clock and on hwReschedule; one call
// gives both answers, as the core asks after nearly every run. Without next() a clock has no
// events and runs every time.
struct HwClock {
    void (*runUntil)(uint64_t nowMicros) = nullptr;
    HwClockNext (*next)() = nullptr;
};
void hwAddClock(HwClock clock);
void hwReschedule();

// Moves emulated time forward by the given amount, running the devices, raising their interrupts
// at their own times and dispatching them when interrupts are enabled.
void hwAdvance(uint64_t micros);

// The idle quantum: how far pcIdle moves time. The output installs its own (live output paces by
// the host audio queue and may sleep); without one (nullptr) it is a fixed 10 ms without waiting.
constexpr uint64_t HW_FIXED_QUANTUM_MICROS = 10000;
using IdlePacer = uint64_t (*)();
void hwSetIdlePacer(IdlePacer pacer);

// Sound and timer devices, built by pcBoot from the configuration and shut down by pcExit
// (after the exit functions, before the terminal is restored): the DMA controller, the DSP
// and its mixer chip, the 8254 timer and the BIOS clock, and the host output.
void hwInstallDevices(const MachineConfig& config);
// keep: the program ended in order, so an output file takes its target's place (else the target
// stays as it was). False when the output failed.
bool hwShutdownDevices(bool keep = true);
// A write to the output file has failed (said on standard error): the program should end.
bool hwOutputFailed();
// The output's stems (pc/stems.cpp names their files, one path a stem, those already there kept):
// the host's files beside the output's, and shadows of the ringBytes at physical address ring.
// Without a card there is no output: the shadows are made all the same, and no files. False, with
// the reason, when a stem's file cannot be made.
bool hwOutputStems(uint32_t ring, uint16_t ringBytes, const std::vector<std::string>& paths,
                   std::string& why);
uint8_t* hwOutputStemRing(uint16_t stem);
uint16_t hwOutputStemCount();
// Frames the card has played since the machine was built (file, null or live output alike, held or kept).
uint64_t hwFramesPlayed();
// Called from a signal handler's second signal: finalise the output file at once.
void hwEmergencyShutdown();
