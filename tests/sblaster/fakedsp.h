// A scripted DSP claimed on the ports of a card-less machine, so that tests can see every byte the
// driver sends it; the DMA and interrupt controllers stay the machine's own.
#pragma once

#include <cstdint>
#include <vector>

namespace sbtest {

struct FakeDsp {
    uint16_t port = 0x220;
    uint16_t version = 0x0302;
    bool answersVersion = true;
    bool neverReady = false;      // the write status stays busy
    std::vector<uint8_t> written; // bytes written to base+0x0C, in order
    std::vector<uint8_t> pending; // bytes waiting at base+0x0A
    int resets = 0;               // 1 then 0 written to base+6
    int acknowledges = 0;         // reads of base+0x0E
    uint8_t resetLatch = 0;
};

// Claims base..base+0x0F for the fake; one fake at a time.
FakeDsp& fakeDspInstall(uint16_t port);

} // namespace sbtest
