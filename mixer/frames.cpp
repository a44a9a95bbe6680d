// Frames made elsewhere (a decoder's, already in the card's bytes) written into the ring behind the
// card, as a render would write its chunk.
#include <algorithm>
#include <cstring>

#include "mixer/mixloops.h"

int16_t mixWriteFrames(const uint8_t* bytes, uint16_t frames) {
    MixerState& m = mixState();
    if (!(m.state & MIX_INITIALISED)) return -1;
    if (m.frameBytes == 0 || m.bufferSize == 0 || !bytes) return 0;
    uint8_t* ring = mixRing();
    uint32_t left = uint32_t(frames) * m.frameBytes;
    // Never more than the usable ring, whatever the caller asked for.
    left = std::min<uint32_t>(left, m.bufferSize - m.bufferSize % m.frameBytes);
    while (left > 0) {
        if (m.writePosition >= m.bufferSize) m.writePosition = 0;
        const uint32_t room = m.bufferSize - m.writePosition;
        const uint32_t n = std::min(left, room);
        std::memcpy(ring + m.bufferStart + m.writePosition, bytes, n);
        bytes += n;
        left -= n;
        m.writePosition = uint16_t(m.writePosition + n);
    }
    if (m.writePosition >= m.bufferSize) m.writePosition = 0;
    return 0;
}
