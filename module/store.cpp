// The event buffer stored as a track, or an identical track stored before when optimising.
#include <cstring>

#include "module/alloc.h"
#include "module/loaders.h"
#include "module/loadstate.h"

static uint16_t modTrackEventCount(Track t) {
    return uint16_t(t[0] | (t[1] << 8));
}

Track modStoreTrack(Module* m, uint16_t n) {
    if (n == 0) return nullptr;
    // The end event (all 0xFF) after the n-th; modEmit keeps room for it.
    if (uint32_t(n) * 3 + 3 > MOD_EVENT_BUFFER_BYTES) n = uint16_t(MOD_EVENT_BUFFER_BYTES / 3 - 1);
    std::memset(modState.events + uint32_t(n) * 3, 0xFF, 3);
    uint16_t count = uint16_t(n + 1);
    uint32_t eventBytes = uint32_t(count) * 3;
    if (modState.optimize) {
        for (uint32_t k = 1; k < modState.nextTrack; ++k) {
            Track t = m->trackTable[k];
            if (t && modTrackEventCount(t) == count && std::memcmp(t + 3, modState.events, eventBytes) == 0)
                return t;
        }
    }
    uint8_t* t = modAllocBytes(3 + eventBytes);
    if (!t) return nullptr; // the slot becomes an empty track; the load goes on
    m->memorySize += 3 + eventBytes;
    t[0] = uint8_t(count);
    t[1] = uint8_t(count >> 8);
    t[2] = 0;
    std::memcpy(t + 3, modState.events, eventBytes);
    return t;
}
