// Takes single ports away from the machine's devices for the rest of a test case (the next boot
// gives them back): writes are logged in order, reads answer from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

namespace sbtest {

struct PortAccess {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

struct PortSpy {
    std::vector<PortAccess> writes;
    std::deque<uint8_t> reads; // answers, oldest first; 0xFF once they run out
    int readCount = 0;
};

// Clears the log and the script, then claims each port.
PortSpy& portSpyClaim(std::initializer_list<uint16_t> ports);

} // namespace sbtest
