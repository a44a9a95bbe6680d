// Emulated time: the clocked devices, the next deadline among them, and the idle pacer.
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint64_t NO_EVENT = UINT64_MAX;
// The machine has three (the key script, the timer chip, the DSP); a test adds one of its own.
constexpr size_t MAX_CLOCKS = 8;

struct TimeState {
    uint64_t nowMicros = 0;
    uint64_t deadlineMicros = NO_EVENT; // the earliest next event of any clock
    uint64_t clocksAtMicros = 0;        // the time every clock last ran to
    uint64_t runDeadline = 0;           // the earliest nextRun: before it no clock has work to do
    // Fixed tables rather than a vector: the loops below then need not reload them after each call.
    HwClock clocks[MAX_CLOCKS];
    // Each clock's answers when last asked; it is asked again after it ran or on a reschedule. Kept
    // apart from the functions, so that taking the earliest reads two short rows and calls nothing.
    uint64_t nextEvent[MAX_CLOCKS] = {};
    uint64_t nextRun[MAX_CLOCKS] = {};
    size_t clockCount = 0;
    bool running = false;         // inside a clock's runUntil: no nested runs, no dispatch
    bool rescheduleAsked = false; // a device asked for a reschedule while the clocks ran
    IdlePacer pacer = nullptr;
};
TimeState timeState;

void timeAsk(size_t i) {
    const HwClockNext next = timeState.clocks[i].next ? timeState.clocks[i].next() : HwClockNext{};
    timeState.nextEvent[i] = next.eventMicros;
    timeState.nextRun[i] = next.runMicros;
}

// Asks the clocks in `ask` (one bit per clock) again, then takes the earliest answers of all.
void timeTakeDeadlines(uint32_t ask) {
    // Usually one clock ran (the DSP): only its bits are visited, not every clock's.
    for (uint32_t left = ask; left != 0; left &= left - 1) {
        const size_t i = size_t(__builtin_ctz(left));
        if (i >= timeState.clockCount) break;
        timeAsk(i);
    }
    uint64_t deadline = NO_EVENT;
    uint64_t run = NO_EVENT;
    for (size_t i = 0; i < timeState.clockCount; ++i) {
        deadline = std::min(deadline, timeState.nextEvent[i]);
        run = std::min(run, timeState.nextRun[i]);
    }
    timeState.deadlineMicros = deadline;
    timeState.runDeadline = run;
}

void timeRecomputeDeadline() {
    timeTakeDeadlines(~0u);
}

// Runs before every access to a device's ports, so the common case is one comparison: while no
// clock has work due, running them would change nothing, the deadline included.
void timeRunClocks() {
    if (timeState.running) return;
    uint64_t now = timeState.nowMicros;
    timeState.clocksAtMicros = now;
    if (now < timeState.runDeadline) return;
    timeState.running = true;
    timeState.rescheduleAsked = false;
    // Only the clocks that ran can have changed: their last answers are what let them run.
    uint32_t ran = 0;
    // The count read afresh and the function taken before the call: a device may add a clock while
    // it runs (which asks for a reschedule).
    for (size_t i = 0; i < timeState.clockCount; ++i) {
        if (now < timeState.nextRun[i]) continue;
        ran |= 1u << i;
        if (auto run = timeState.clocks[i].runUntil) run(now);
    }
    timeState.running = false;
    if (timeState.rescheduleAsked) {
        timeRecomputeDeadline();
        return;
    }
    timeTakeDeadlines(ran);
}

} // namespace

uint64_t hwNowMicros() {
    return timeState.nowMicros;
}

void hwAddClock(HwClock clock) {
    if (timeState.clockCount == MAX_CLOCKS) {
        std::fprintf(stderr, "%s: the machine has no room for another clock\n", pcProgramName());
        std::abort();
    }
    // Due at once until first asked.
    timeState.clocks[timeState.clockCount] = clock;
    timeState.nextEvent[timeState.clockCount] = 0;
    timeState.nextRun[timeState.clockCount] = 0;
    ++timeState.clockCount;
    hwReschedule();
}

void hwReschedule() {
    if (timeState.running)
        timeState.rescheduleAsked = true;
    else
        timeRecomputeDeadline();
}

void hwBusCycle() {
    ++timeState.nowMicros;
    if (timeState.nowMicros >= timeState.deadlineMicros) timeRunClocks();
}

void hwBringClocksToNow() {
    // Before the earliest time any clock has work, there is nothing to bring: one comparison.
    if (timeState.nowMicros >= timeState.runDeadline && timeState.clocksAtMicros != timeState.nowMicros)
        timeRunClocks();
}

void hwAdvance(uint64_t micros) {
    uint64_t target = timeState.nowMicros + micros;
    // Handlers dispatched on the way take bus cycles of their own, so time may pass the target.
    while (timeState.nowMicros < target) {
        uint64_t next = timeState.deadlineMicros < target ? timeState.deadlineMicros : target;
        timeState.nowMicros = next > timeState.nowMicros ? next : timeState.nowMicros + 1;
        if (timeState.nowMicros >= timeState.deadlineMicros || timeState.nowMicros == target) timeRunClocks();
        hwDispatchInterrupts();
    }
    hwDispatchInterrupts();
}

void hwSetIdlePacer(IdlePacer pacer) {
    timeState.pacer = pacer;
}
bool hwClocksRunning() {
    return timeState.running;
}

uint64_t hwIdleQuantumMicros() {
    return timeState.pacer ? timeState.pacer() : HW_FIXED_QUANTUM_MICROS;
}

void hwResetTime() {
    timeState = {};
}
