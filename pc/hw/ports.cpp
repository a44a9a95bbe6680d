// The I/O port space: each port goes to the device that claimed it; a free port reads 0xFF.
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"
#include "pc/pc.h"

namespace {

struct PortEntry {
    PortRead read = nullptr;
    PortWrite write = nullptr;
};

struct PortState {
    PortEntry ports[0x10000];
    bool used = false; // a port was claimed since the start
};
PortState portState;

// Not claimed by any device: the POST diagnostic port, as programs use it for a delay.
constexpr uint16_t DELAY_PORT = 0x80;

} // namespace

void hwClaimPorts(uint16_t first, uint16_t count, PortRead read, PortWrite write) {
    portState.used = true;
    for (uint32_t p = first; p < uint32_t(first) + count && p < 0x10000; ++p)
        portState.ports[p] = {read, write};
}

void hwReleasePorts(uint16_t first, uint16_t count) {
    hwClaimPorts(first, count, nullptr, nullptr);
}

void hwResetPorts() {
    // The table starts empty: until a claim, its megabyte is left untouched.
    if (!portState.used) return;
    for (PortEntry& entry : portState.ports)
        entry = {};
}

uint8_t inp(uint16_t port) {
    hwBusCycle();
    PortRead read = portState.ports[port].read;
    uint8_t value = 0xFF;
    if (read) {
        hwBringClocksToNow();
        value = read(port);
    }
    hwDispatchInterrupts();
    return value;
}

void outp(uint16_t port, uint8_t value) {
    hwBusCycle();
    if (PortWrite write = portState.ports[port].write) {
        hwBringClocksToNow();
        write(port, value);
    }
    hwDispatchInterrupts();
}

void ioDelay() {
    (void)inp(DELAY_PORT);
}
