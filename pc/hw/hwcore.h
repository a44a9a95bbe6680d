// The machine core's own joints between ports, controllers, vectors and time; not for devices.
#pragma once

#include <cstdint>

// One ISA bus cycle: 1 us of time, with any device events that fall due.
void hwBusCycle();
// Runs every clock to the present, before a device's port is accessed.
void hwBringClocksToNow();
// Dispatches pending hardware interrupts when the interrupt flag allows it.
void hwDispatchInterrupts();
// True while the 8259 pair has a request that would be delivered now (interrupt flag aside).
bool picHasRequest();
// True while any line's request is recorded, deliverable or not (masked, or below one in service).
bool picAnyRequest();
// Called by the controllers when a line is raised: the dispatcher looks at them again.
void hwNoteIrqRequest();
// Acknowledges the highest-priority deliverable request: its vector, or -1 for none.
int picAcknowledge();

// Resets to the state a BIOS leaves; each also claims its own ports where it has some.
void hwResetPorts();
void hwResetMemory();
void picReset();
void hwResetVectors();
void hwResetTime();
// True while a clock's runUntil is running: nothing is dispatched then.
bool hwClocksRunning();
// The quantum pcIdle moves time by: the installed pacer's answer, else 10 ms.
uint64_t hwIdleQuantumMicros();
