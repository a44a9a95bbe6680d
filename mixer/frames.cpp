// Frames made elsewhere (a decoder's, already in the card's bytes) written into the ring behind the
// card, as a render would write its chunk.
#include <algorithm>
#include <cstring>

#include "mixer/mixloops.h"

namespace {

// Copies frames into a buffer laid out as the ring, from the write position on with its wrap;
// the write position they end at.
uint16_t mixCopyFrames(uint8_t* into, const uint8_t* bytes, uint16_t frames) {
    const MixerState& m = mixState();
    uint16_t at = m.writePosition;
    uint32_t left = uint32_t(frames) * m.frameBytes;
    // Never more than the usable ring, whatever the caller asked for.
    left = std::min<uint32_t>(left, m.bufferSize - m.bufferSize % m.frameBytes);
    while (left > 0) {
        if (at >= m.bufferSize) at = 0;
        const uint32_t room = m.bufferSize - at;
        const uint32_t n = std::min(left, room);
        std::memcpy(into + m.bufferStart + at, bytes, n);
        bytes += n;
        left -= n;
        at = uint16_t(at + n);
    }
    return at >= m.bufferSize ? 0 : at;
}

bool mixTakesFrames(const uint8_t* bytes) {
    const MixerState& m = mixState();
    return m.frameBytes != 0 && m.bufferSize != 0 && bytes;
}

} // namespace

int16_t mixWriteFrames(const uint8_t* bytes, uint16_t frames) {
    MixerState& m = mixState();
    if (!(m.state & MIX_INITIALISED)) return -1;
    if (!mixTakesFrames(bytes)) return 0;
    m.writePosition = mixCopyFrames(mixRing(), bytes, frames);
    return 0;
}

int16_t mixWriteStemFrames(uint16_t stem, const uint8_t* bytes, uint16_t frames) {
    MixerState& m = mixState();
    if (!(m.state & MIX_INITIALISED) || stem >= m.stemCount) return -1;
    if (mixTakesFrames(bytes)) mixCopyFrames(m.stemShadows[stem], bytes, frames);
    return 0;
}
