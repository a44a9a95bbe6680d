// Emulated time: the clocked devices, the next deadline among them, and the idle pacer.
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"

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
    bool running = false; // inside a clock's runUntil: no nested runs, no dispatch
    IdlePacer pacer = nullptr;
};
TimeState timeState;

void timeRecomputeDeadline() {
    uint64_t deadline = NO_EVENT;
    for (const HwClock& c : timeState.clocks) {
        if (!c.nextEventMicros) continue;
        uint64_t t = c.nextEventMicros();
        if (t < deadline) deadline = t;
    }
    timeState.deadlineMicros = deadline;
}

void timeRunClocks() {
    if (timeState.running) return;
    timeState.running = true;
    uint64_t now = timeState.nowMicros;
    // By index: a device may add a clock while it runs.
    for (size_t i = 0; i < timeState.clocks.size(); ++i)
        if (HwClock c = timeState.clocks[i]; c.runUntil) c.runUntil(now);
    timeState.clocksAtMicros = now;
    timeState.running = false;
    timeRecomputeDeadline();
}

} // namespace

uint64_t hwNowMicros() {
    return timeState.nowMicros;
}

void hwAddClock(HwClock clock) {
    timeState.clocks.push_back(clock);
    hwReschedule();
}

void hwReschedule() {
    if (!timeState.running) timeRecomputeDeadline();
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
