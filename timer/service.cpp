// Installing the service on interrupt 8, the client slots and the rate of the interval timer.
#include "pc/chips.h"
#include "pc/pc.h"
#include "timer/state.h"

TimerState timer;

namespace {

constexpr uint8_t TIMER_VECTOR = picVector(IRQ_TIMER);
constexpr uint16_t SLOWEST_DIVISOR = 0xFFFF;

uint16_t tmrHighestActive() {
    uint16_t highest = 0;
    for (uint16_t i = 0; i < TMR_SLOTS; ++i)
        if (timer.slots[i].active) highest = i;
    return highest;
}

} // namespace

void tmrSetTimer(uint16_t divisor) {
    outp(PIT_CONTROL, PIT_COUNTER0_SQUARE_WAVE);
    outp(PIT_COUNTER0, uint8_t(divisor));
    outp(PIT_COUNTER0, uint8_t(divisor >> 8));
}

int16_t tmrInstall() {
    if (timer.installed) return -1;
    timer.count = 1;
    timer.highest = 0;
    for (TimerSlot& slot : timer.slots)
        slot = TimerSlot{};
    timer.divisor = SLOWEST_DIVISOR;
    timer.slots[0].period = SLOWEST_DIVISOR;
    timer.slots[0].step = SLOWEST_DIVISOR;
    tmrSetTimer(SLOWEST_DIVISOR);
    timer.slots[0].callback = getVector(TIMER_VECTOR);
    timer.slots[0].active = 1;
    setVector(TIMER_VECTOR, tmrInterrupt);
    timer.installed = 1;
    return 0;
}

void tmrUninstall() {
    if (!timer.installed) return;
    disable();
    tmrSetTimer(timer.slots[0].period);
    setVector(TIMER_VECTOR, timer.slots[0].callback);
    enable();
    timer.installed = 0;
}

int16_t tmrAddCallback(TimerCallback routine, uint16_t period) {
    if (!timer.installed) return -1;
    if (timer.count >= TMR_SLOTS) return -2;
    uint16_t s = 1;
    while (s < TMR_SLOTS && timer.slots[s].active)
        ++s;
    if (s == TMR_SLOTS) return -2;
    if (s > timer.highest) timer.highest = s;
    TimerSlot& slot = timer.slots[s];
    // The routine is in place before the handler can see the slot active.
    slot.callback = routine;
    slot.active = 1;
    slot.busy = 0;
    slot.period = period;
    if (int16_t result = tmrSetRate(s, period); result != 0) {
        slot.active = 0;
        timer.highest = tmrHighestActive();
        return result;
    }
    timer.count = uint8_t(timer.count + 1);
    return int16_t(s);
}

int16_t tmrRemoveCallback(uint16_t slot) {
    if (!timer.installed) return -1;
    if (slot < 1 || slot >= TMR_SLOTS || !timer.slots[slot].active) return -2;
    timer.slots[slot].active = 0;
    timer.count = uint8_t(timer.count - 1);
    // The divisor and the other slots' steps stay: the timer keeps the fastest rate ever asked.
    timer.highest = tmrHighestActive();
    return 0;
}

int16_t tmrSetRate(uint16_t slot, uint16_t period) {
    if (!timer.installed || slot >= TMR_SLOTS || !timer.slots[slot].active) return -1;
    timer.slots[slot].period = period;
    // The divisor only ever falls, so no client is ever slowed down by another.
    if (period < timer.divisor) {
        timer.divisor = period;
        tmrSetTimer(period);
    }
    for (uint16_t i = 0; i <= timer.highest && i < TMR_SLOTS; ++i) {
        TimerSlot& s = timer.slots[i];
        if (!s.active) continue;
        if (s.period <= timer.divisor)
            s.step = 0xFFFF;
        else
            s.step = uint16_t((uint32_t(timer.divisor) * 65536u + 65535u) / s.period);
        // Every active slot is due at the next interrupt.
        s.accumulator = 0xFFFF;
    }
    return 0;
}

bool tmrIsInstalled() {
    return timer.installed != 0;
}

const TimerState& tmrState() {
    return timer;
}

void tmrResetForTest() {
    timer = TimerState{};
}
