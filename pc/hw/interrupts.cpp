// The interrupt flag, the vector table and the delivery of hardware interrupts to their handlers.
#include "pc/chips.h"
#include "pc/hw/hwcore.h"
#include "pc/pc.h"

namespace {

struct InterruptState {
    InterruptHandler vectors[256] = {};
    bool enabled = true;
    // A line was raised since the controllers last held no request at all. Only a raised line
    // makes a request, so while this is clear there is nothing to look at.
    bool requestPending = false;
};
InterruptState interrupts;

void biosIret() {}
void biosMasterEoi() {
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}
void biosSlaveEoi() {
    outp(PIC_SLAVE_COMMAND, PIC_EOI);
    outp(PIC_MASTER_COMMAND, PIC_EOI);
}

} // namespace

void hwResetVectors() {
    for (InterruptHandler& v : interrupts.vectors)
        v = biosIret;
    for (int n = PIC_MASTER_VECTOR_BASE; n < PIC_MASTER_VECTOR_BASE + 8; ++n)
        interrupts.vectors[n] = biosMasterEoi;
    for (int n = PIC_SLAVE_VECTOR_BASE; n < PIC_SLAVE_VECTOR_BASE + 8; ++n)
        interrupts.vectors[n] = biosSlaveEoi;
    interrupts.enabled = true;
    interrupts.requestPending = false;
}

InterruptHandler getVector(uint8_t number) {
    return interrupts.vectors[number];
}
void setVector(uint8_t number, InterruptHandler handler) {
    interrupts.vectors[number] = handler ? handler : biosIret;
}

void disable() {
    interrupts.enabled = false;
}

void enable() {
    interrupts.enabled = true;
    hwDispatchInterrupts();
}

bool interruptsEnabled() {
    return interrupts.enabled;
}

void hwNoteIrqRequest() {
    interrupts.requestPending = true;
}

namespace {

// Kept apart from the test below, so that the test alone is what every port access pays inline.
[[gnu::noinline]] void hwDispatchPending() {
    // The controllers themselves keep nesting in order: a request is offered only above what is in
    // service, and a handler runs with the flag clear until it enables interrupts itself.
    if (hwClocksRunning()) return;
    while (interrupts.enabled && picHasRequest()) {
        int vector = picAcknowledge();
        if (vector < 0) return;
        interrupts.enabled = false;
        interrupts.vectors[vector]();
        interrupts.enabled = true; // the return from interrupt restores the flag it was entered with
    }
    // A masked request, or one below a line in service, stays recorded: looked at again next time.
    if (!picAnyRequest()) interrupts.requestPending = false;
}

} // namespace

void hwDispatchInterrupts() {
    // After every port access: one test while no line has been raised.
    if (interrupts.requestPending) hwDispatchPending();
}
