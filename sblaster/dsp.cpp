// DSP access at a base port: bounded waits, writes, resets, the acknowledge and the version query.
#include "sblaster/dspcodes.h"
#include "sblaster/sbstate.h"

namespace {

// A few reads of the reset port give the DSP the microseconds its reset needs.
constexpr int RESET_DELAY_READS = 5;
constexpr int VERSION_ATTEMPTS = 9;

} // namespace

// The DSP takes a byte only while its busy bit is clear. False means it stayed busy for all the
// polls and nothing was written.
bool sbDspWrite(uint16_t port, uint8_t value) {
    for (uint32_t poll = 0; poll < SB_WRITE_POLLS; ++poll) {
        if ((inp(uint16_t(port + SB_DSP_PORT_WRITE)) & SB_DSP_STATUS_BIT) == 0) {
            outp(uint16_t(port + SB_DSP_PORT_WRITE), value);
            return true;
        }
    }
    return false;
}

// Stops at the first byte refused; those before it have already reached the DSP.
bool sbDspWriteAll(uint16_t port, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        if (!sbDspWrite(port, b)) return false;
    return true;
}

bool sbDspWaitData(uint16_t port) {
    for (uint16_t poll = 0; poll < SB_DATA_POLLS; ++poll)
        if (inp(uint16_t(port + SB_DSP_PORT_READ_STATUS)) & SB_DSP_STATUS_BIT) return true;
    return false;
}

// The read itself is the acknowledgement, so its value is dropped.
void sbDspAcknowledge(uint16_t port) {
    inp(uint16_t(port + SB_DSP_PORT_READ_STATUS));
}

void sbDspResetNoCheck(uint16_t port) {
    outp(uint16_t(port + SB_DSP_PORT_RESET), 1);
    for (int i = 0; i < RESET_DELAY_READS; ++i)
        inp(uint16_t(port + SB_DSP_PORT_RESET));
    outp(uint16_t(port + SB_DSP_PORT_RESET), 0);
}

bool sbResetDsp(uint16_t port) {
    sbDspResetNoCheck(port);
    if (!sbDspWaitData(port)) return false;
    // Waiting data alone does not prove a DSP: a port that reads 0xFF passes the wait but fails
    // this comparison.
    return inp(uint16_t(port + SB_DSP_PORT_READ_DATA)) == SB_DSP_RESET_ANSWER;
}

uint16_t sbReadDspVersion(uint16_t port) {
    for (int attempt = 0; attempt < VERSION_ATTEMPTS; ++attempt) {
        // Any timeout restarts the whole query, so a major byte is never paired with a minor from
        // another attempt.
        if (!sbDspWrite(port, SB_DSP_CMD_VERSION)) continue;
        if (!sbDspWaitData(port)) continue;
        const uint8_t major = inp(uint16_t(port + SB_DSP_PORT_READ_DATA));
        if (!sbDspWaitData(port)) continue;
        const uint8_t minor = inp(uint16_t(port + SB_DSP_PORT_READ_DATA));
        // Version 3.01 becomes 0x0301, so versions compare as plain numbers; the 0 returned on
        // failure ranks below them.
        return uint16_t((major << 8) | minor);
    }
    return 0;
}
