// The working state of one load: the event buffer of the track being built, the order linking.
#include <cstring>

#include "module/loaders.h"
#include "module/loadstate.h"

ModLoadState modState;

void modBeginLoad(bool optimize, bool converter) {
    modState = ModLoadState{};
    modState.optimize = optimize;
    modState.converter = converter;
}

void modBeginTrack() {
    // No fill: the track's end event is written after its last event when it is stored.
    modState.eventCount = 0;
}

void modEmit(uint8_t row, uint8_t code, uint8_t value) {
    // Rows are bounded by construction (at most 4 events per row); the check only guards the
    // buffer against a mistake.
    if ((uint32_t(modState.eventCount) + 2) * 3 > MOD_EVENT_BUFFER_BYTES) return;
    uint8_t* e = modState.events + modState.eventCount * 3;
    e[0] = row;
    e[1] = code;
    e[2] = value;
    modState.eventCount = uint16_t(modState.eventCount + 1);
}

void modLinkOrders(Module* m) {
    for (uint32_t i = 0; i < m->orderCount; ++i) {
        OrderEntry& o = m->orders[i];
        for (uint32_t slot = 0; slot < m->channelCount && slot < MAX_VOICES; ++slot) {
            uint16_t n = o.trackNumbers[slot];
            o.tracks[slot] = n <= m->trackCount ? m->trackTable[n] : nullptr;
        }
    }
}

uint8_t modSlide(uint8_t param) {
    uint8_t x = param >> 4, y = param & 0x0F;
    return x ? x : uint8_t(-y);
}

uint8_t modClamp127(uint8_t v) {
    return v > 127 ? 127 : v;
}

void modResetForTest() {
    modBeginLoad(false, false);
    modLastError = 0;
    modLoadFlags = 0;
}
