// Emulated time: the clocked devices, the next deadline among them, and the idle pacer.
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr uint64_t NO_EVENT = UINT64_MAX;
constexpr uint64_t DEFAULT_QUANTUM_MICROS = 10000;

struct TimeState {
    uint64_t nowMicros = 0;
    uint64_t deadlineMicros = NO_EVENT; // the earliest next event of any clock
    uint64_t clocksAtMicros = 0;        // the time every clock last ran to
    std::vector<HwClock> clocks;
    std::vector<uint64_t> nextEvents;  // each clock's answer when last asked
    std::vector<size_t> busyClocks;    // the clocks that are not quiet before their events, in order
    uint64_t quietDeadline = NO_EVENT; // the earliest last-asked event of the quiet clocks
    bool running = false;              // inside a clock's runUntil: no nested runs, no dispatch
    bool rescheduleAsked = false;      // a device asked for a reschedule while the clocks ran
    IdlePacer pacer = nullptr;
};
TimeState timeState;

uint64_t timeAskNextEvent(size_t i) {
    const HwClock& c = timeState.clocks[i];
    uint64_t t = c.nextEventMicros ? c.nextEventMicros() : NO_EVENT;
    timeState.nextEvents[i] = t;
    return t;
}

void timeRecomputeDeadline() {
    uint64_t deadline = NO_EVENT;
    uint64_t quiet = NO_EVENT;
    for (size_t i = 0; i < timeState.clocks.size(); ++i) {
        uint64_t t = timeAskNextEvent(i);
        deadline = std::min(deadline, t);
        if (timeState.clocks[i].quietBeforeEvent) quiet = std::min(quiet, t);
    }
    timeState.deadlineMicros = deadline;
    timeState.quietDeadline = quiet;
}

// Every clock in order, a quiet one only when it is due; then every clock is asked again.
void timeRunAllClocks(uint64_t now) {
    // By index: a device may add a clock while it runs.
    for (size_t i = 0; i < timeState.clocks.size(); ++i) {
        const HwClock c = timeState.clocks[i];
        if (c.runUntil && !(c.quietBeforeEvent && now < timeState.nextEvents[i])) c.runUntil(now);
    }
}

// Runs before every access to a device's ports. Until the first quiet clock is due only the busy
// ones run and are asked again: nothing has changed the quiet ones since their last asking.
void timeRunClocks() {
    if (timeState.running) return;
    timeState.running = true;
    timeState.rescheduleAsked = false;
    uint64_t now = timeState.nowMicros;
    bool quietDue = now >= timeState.quietDeadline;
    if (quietDue) {
        timeRunAllClocks(now);
    } else {
        size_t known = timeState.clocks.size();
        // By index: a device may add a clock while it runs; a quiet one added so is due at once.
        for (size_t j = 0; j < timeState.busyClocks.size(); ++j)
            if (HwClock c = timeState.clocks[timeState.busyClocks[j]]; c.runUntil) c.runUntil(now);
        for (size_t i = known; i < timeState.clocks.size(); ++i)
            if (HwClock c = timeState.clocks[i]; c.quietBeforeEvent && c.runUntil) c.runUntil(now);
    }
    timeState.clocksAtMicros = now;
    timeState.running = false;
    if (quietDue || timeState.rescheduleAsked) {
        timeRecomputeDeadline();
        return;
    }
    uint64_t deadline = timeState.quietDeadline;
    for (size_t i : timeState.busyClocks)
        deadline = std::min(deadline, timeAskNextEvent(i));
    timeState.deadlineMicros = deadline;
}

} // namespace

uint64_t hwNowMicros() {
    return timeState.nowMicros;
}

void hwAddClock(HwClock clock) {
    if (!clock.quietBeforeEvent) timeState.busyClocks.push_back(timeState.clocks.size());
    timeState.clocks.push_back(clock);
    timeState.nextEvents.push_back(0); // due at once until first asked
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
    if (timeState.clocksAtMicros != timeState.nowMicros) timeRunClocks();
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
    return timeState.pacer ? timeState.pacer() : DEFAULT_QUANTUM_MICROS;
}

void hwResetTime() {
    timeState = {};
}
