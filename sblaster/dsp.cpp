// DSP access at a base port: bounded waits, writes, resets and the version query.
#include "sblaster/sbstate.h"

// Talks to the DSP by polling its ports before each transfer, so a missing card yields a failure
// result, not a hang. The version query builds on the write and the data wait, the checked reset
// on the unchecked one.
bool sbDspWrite(uint16_t port, uint8_t value) {
    for (uint32_t poll = 0; poll < SB_WRITE_POLLS; ++poll) {
        if ((inp(uint16_t(port + 0x0C)) & 0x80) == 0) {
            outp(uint16_t(port + 0x0C), value);
            return true;
        }
    }
    return false;
}

bool sbDspWaitData(uint16_t port) {
    for (uint16_t poll = 0; poll < SB_DATA_POLLS; ++poll)
        if (inp(uint16_t(port + 0x0E)) & 0x80) return true;
    return false;
}

void sbDspResetNoCheck(uint16_t port) {
    outp(uint16_t(port + 6), 1);
    // The reads serve only as a delay: they hold the reset line at 1 for a few microseconds.
    for (int i = 0; i < 5; ++i)
        inp(uint16_t(port + 6));
    outp(uint16_t(port + 6), 0);
}

bool sbResetDsp(uint16_t port) {
    sbDspResetNoCheck(port);
    if (!sbDspWaitData(port)) return false;
    return inp(uint16_t(port + 0x0A)) == 0xAA;
}

uint16_t sbReadDspVersion(uint16_t port) {
    for (int attempt = 0; attempt < 9; ++attempt) {
        if (!sbDspWrite(port, 0xE1)) continue;
        if (!sbDspWaitData(port)) continue;
        const uint8_t major = inp(uint16_t(port + 0x0A));
        // A timeout here drops the major byte and sends the command again.
        if (!sbDspWaitData(port)) continue;
        const uint8_t minor = inp(uint16_t(port + 0x0A));
        return uint16_t((major << 8) | minor);
    }
    return 0;
}
