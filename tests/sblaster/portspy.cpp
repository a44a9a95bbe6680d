// Single ports taken from the machine's devices: writes logged, reads scripted.
#include "portspy.h"

#include "pc/hw/hw.h"

namespace sbtest {

static PortSpy spy;

static uint8_t spyRead(uint16_t) {
    ++spy.readCount;
    if (spy.reads.empty()) return 0xFF;
    const uint8_t b = spy.reads.front();
    spy.reads.pop_front();
    return b;
}

static void spyWrite(uint16_t port, uint8_t value) {
    spy.writes.push_back({port, value});
}

PortSpy& portSpyClaim(std::initializer_list<uint16_t> ports) {
    spy = PortSpy{};
    for (uint16_t p : ports)
        hwClaimPorts(p, 1, spyRead, spyWrite);
    return spy;
}

} // namespace sbtest
