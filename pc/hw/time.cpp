// Emulated time: the clocked devices, the next deadline among them, and the idle pacer.
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr uint64_t NO_EVENT = UINT64_MAX;

struct TimeState {
    uint64_t nowMicros = 0;
    uint64_t deadlineMicros = NO_EVENT; // the earliest next event of any clock
    uint64_t clocksAtMicros = 0;        // the time every clock last ran to
    std::vector<HwClock> clocks;
    // Each clock's answers when last asked; a clock is asked again after it ran or on a reschedule.
    std::vector<uint64_t> nextEvents;
    std::vector<uint64_t> nextRuns;
    uint64_t runDeadline = 0;     // the earliest of nextRuns: before it no clock has work to do
    bool running = false;         // inside a clock's runUntil: no nested runs, no dispatch
    bool rescheduleAsked = false; // a device asked for a reschedule while the clocks ran
    IdlePacer pacer = nullptr;
};
TimeState timeState;

void timeAsk(size_t i) {
    const HwClock& c = timeState.clocks[i];
    timeState.nextEvents[i] = c.nextEventMicros ? c.nextEventMicros() : NO_EVENT;
    // A clock that cannot tell when it has work runs every time.
    timeState.nextRuns[i] = c.nextRunMicros ? c.nextRunMicros() : 0;
}

void timeTakeDeadlines() {
    uint64_t deadline = NO_EVENT;
    uint64_t run = NO_EVENT;
    for (size_t i = 0; i < timeState.clocks.size(); ++i) {
        deadline = std::min(deadline, timeState.nextEvents[i]);
        run = std::min(run, timeState.nextRuns[i]);
    }
    timeState.deadlineMicros = deadline;
    timeState.runDeadline = run;
}

void timeRecomputeDeadline() {
    for (size_t i = 0; i < timeState.clocks.size(); ++i)
        timeAsk(i);
    timeTakeDeadlines();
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
    // By index, and the function taken before the call: a device may add a clock while it runs.
    for (size_t i = 0; i < timeState.clocks.size(); ++i) {
        if (now < timeState.nextRuns[i]) continue;
        if (auto run = timeState.clocks[i].runUntil) run(now);
    }
    timeState.running = false;
    if (timeState.rescheduleAsked) {
        timeRecomputeDeadline();
        return;
    }
    // Only the clocks that ran can have changed: their last answers are what let them run.
    for (size_t i = 0; i < timeState.clocks.size(); ++i)
        if (now >= timeState.nextRuns[i]) timeAsk(i);
    timeTakeDeadlines();
}

} // namespace

uint64_t hwNowMicros() {
    return timeState.nowMicros;
}

void hwAddClock(HwClock clock) {
    timeState.clocks.push_back(clock);
    timeState.nextEvents.push_back(0); // due at once until first asked
    timeState.nextRuns.push_back(0);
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
