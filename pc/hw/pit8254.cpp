// Counter 0's interrupts are computed from the tick count since it was loaded, so the rate is
// exact over any length of time; only the next interrupt is an event.
#include "pc/hw/pit8254.h"

#include "pc/hw/hw.h"

namespace {

PitState pit;

// Below 2^43 either factor keeps its product within 64 bits (both constants are below 2^21), and
// a 64-bit division by a constant is a multiplication; only beyond (about three months of emulated
// time, in ticks or in microseconds) are 128 bits needed, whose division is a library call.
constexpr uint64_t PIT_64_BIT_LIMIT = uint64_t(1) << 43;

uint64_t pitTicksToMicrosCeil(uint64_t ticks) {
    if (ticks < PIT_64_BIT_LIMIT) return (ticks * 1000000u + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
    return uint64_t((unsigned __int128)(ticks)*1000000u + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
}

uint64_t pitElapsedTicks(uint64_t now) {
    const uint64_t micros = now - pit.startMicros;
    if (micros < PIT_64_BIT_LIMIT) return micros * PIT_INPUT_HZ / 1000000u;
    return uint64_t((unsigned __int128)micros * PIT_INPUT_HZ / 1000000u);
}

void pitScheduleNext() {
    pit.nextIrqMicros = pit.startMicros + pitTicksToMicrosCeil(pit.nextPeriod * pit.divisor);
}

void pitStart(uint64_t now, uint32_t divisor, bool oneShot) {
    pit.running = true;
    pit.oneShot = oneShot;
    pit.startMicros = now;
    pit.divisor = divisor;
    pit.nextPeriod = 1;
    pit.reloadPending = false;
    pitScheduleNext();
}

void pitRunUntil(uint64_t now) {
    if (!pit.running || now < pit.nextIrqMicros) return;
    hwRaiseIrq(0);
    pit.irqs += 1;
    if (pit.oneShot) {
        pit.running = false;
        pit.nextIrqMicros = UINT64_MAX;
        return;
    }
    if (pit.reloadPending) {
        pitStart(pit.nextIrqMicros, pit.pendingDivisor, false);
        return;
    }
    // Periods that passed without the core looking (a long jump) give one request, as an edge does.
    pit.nextPeriod = pitElapsedTicks(now) / pit.divisor + 1;
    pitScheduleNext();
}

// Its counter is computed from the time when read: it has work only at its interrupts.
HwClockNext pitNext() {
    const uint64_t irq = pit.running ? pit.nextIrqMicros : UINT64_MAX;
    return {irq, irq};
}

// Loading a count into counter 0, in the manner of its mode.
void pitLoad(uint16_t count, uint64_t now) {
    const PitCounter& c = pit.counters[0];
    uint32_t divisor = count == 0 ? 65536u : count;
    switch (c.mode) {
    case 0:
    case 4: pitStart(now, divisor, true); break;
    case 2:
    case 3:
        if (pit.running) {
            pit.reloadPending = true;
            pit.pendingDivisor = divisor;
        } else {
            pitStart(now, divisor, false);
        }
        break;
    default: // modes 1 and 5 wait for a gate edge that counter 0 never sees
        pit.running = false;
        pit.nextIrqMicros = UINT64_MAX;
        break;
    }
}

uint16_t pitCurrentCount(uint8_t counter, uint64_t now) {
    const PitCounter& c = pit.counters[counter];
    if (counter != 0 || !pit.running) return c.count;
    uint64_t within = pitElapsedTicks(now) % pit.divisor;
    return uint16_t(pit.divisor - within);
}

void pitLatch(uint8_t counter, uint64_t now) {
    PitCounter& c = pit.counters[counter];
    if (c.latched) return; // a second latch before the read keeps the first value
    c.latched = true;
    c.latch = pitCurrentCount(counter, now);
}

void pitControl(uint8_t value, uint64_t now) {
    uint8_t select = value >> 6;
    if (select == 3) {
        // Read-back: bit 5 clear latches the counts of the counters in bits 1-3.
        for (uint8_t i = 0; i < 3; ++i) {
            if (!(value & 0x20) && (value & (2 << i))) pitLatch(i, now);
        }
        return;
    }
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
        pitLatch(select, now);
        return;
    }
    PitCounter& c = pit.counters[select];
    c.access = access;
    c.mode = (value >> 1) & 7;
    if (c.mode >= 6) c.mode = uint8_t(c.mode - 4);
    c.writeHighNext = false;
    c.readHighNext = false;
    c.latched = false;
    if (select == 0) {
        // A control word stops the counter until its new count is written.
        pit.running = false;
        pit.reloadPending = false;
        pit.nextIrqMicros = UINT64_MAX;
    }
}

void pitWriteCount(uint8_t counter, uint8_t value, uint64_t now) {
    PitCounter& c = pit.counters[counter];
    uint16_t count = 0;
    switch (c.access) {
    case 1: count = value; break;
    case 2: count = uint16_t(value << 8); break;
    default:
        if (!c.writeHighNext) {
            c.lowWritten = value;
            c.writeHighNext = true;
            return;
        }
        c.writeHighNext = false;
        count = uint16_t(c.lowWritten | (value << 8));
        break;
    }
    c.count = count;
    if (counter == 0) pitLoad(count, now);
}

uint8_t pitReadCount(uint8_t counter, uint64_t now) {
    PitCounter& c = pit.counters[counter];
    uint16_t value = c.latched ? c.latch : pitCurrentCount(counter, now);
    bool high = c.access == 2 || (c.access == 3 && c.readHighNext);
    if (c.access == 3) c.readHighNext = !c.readHighNext;
    if (c.access != 3 || !c.readHighNext) c.latched = false;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

uint8_t pitPortRead(uint16_t port) {
    uint64_t now = hwNowMicros();
    pitRunUntil(now);
    switch (port) {
    case PIT_COUNTER0:
    case PIT_COUNTER0 + 1:
    case PIT_COUNTER0 + 2: return pitReadCount(uint8_t(port - PIT_COUNTER0), now);
    default: return 0xFF; // the control port cannot be read
    }
}

void pitPortWrite(uint16_t port, uint8_t value) {
    uint64_t now = hwNowMicros();
    pitRunUntil(now);
    switch (port) {
    case PIT_COUNTER0:
    case PIT_COUNTER0 + 1:
    case PIT_COUNTER0 + 2: pitWriteCount(uint8_t(port - PIT_COUNTER0), value, now); break;
    case PIT_CONTROL: pitControl(value, now); break;
    default: break;
    }
    hwReschedule();
}

} // namespace

void pitResetForTest() {
    pit = PitState{};
}

void pitInstall() {
    pitResetForTest();
    hwClaimPorts(PIT_COUNTER0, 4, pitPortRead, pitPortWrite);
    pitStart(hwNowMicros(), 65536, false);
    hwAddClock(HwClock{pitRunUntil, pitNext});
}

const PitState& pitState() {
    return pit;
}
