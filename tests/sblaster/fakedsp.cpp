// A scripted DSP on the ports of a card-less machine, keeping every byte the driver sends.
#include "fakedsp.h"

#include "pc/hw/hw.h"

namespace sbtest {

// Stands in for a DSP: port writes are logged and change this one shared state, and port reads
// answer from its queue. A reset queues 0xAA and a version query queues two bytes, which the
// driver then fetches one at a time.
static FakeDsp fake;

static uint8_t fakeRead(uint16_t port) {
    switch (port - fake.port) {
    case 0x0A: {
        if (fake.pending.empty()) return 0xFF;
        const uint8_t b = fake.pending.front();
        fake.pending.erase(fake.pending.begin());
        return b;
    }
    case 0x0C: return fake.neverReady ? 0xFF : 0x7F;
    case 0x0E: ++fake.acknowledges; return fake.pending.empty() ? 0x7F : 0xFF;
    default: return 0xFF;
    }
}

static void fakeWrite(uint16_t port, uint8_t value) {
    switch (port - fake.port) {
    case 0x06:
        // A reset is the change from 1 to 0, so the last value written is kept. It also discards
        // unread bytes.
        if (fake.resetLatch == 1 && value == 0) {
            ++fake.resets;
            fake.pending = {0xAA};
        }
        fake.resetLatch = value;
        break;
    case 0x0C:
        fake.written.push_back(value);
        if (value == 0xE1 && fake.answersVersion) {
            // High byte first: 0x0302 is read as 3, then 2.
            fake.pending.push_back(uint8_t(fake.version >> 8));
            fake.pending.push_back(uint8_t(fake.version));
        }
        break;
    default: break;
    }
}

FakeDsp& fakeDspInstall(uint16_t port) {
    // References from earlier installs now show this fresh state.
    fake = FakeDsp{};
    fake.port = port;
    hwClaimPorts(port, 0x10, fakeRead, fakeWrite);
    return fake;
}

} // namespace sbtest
