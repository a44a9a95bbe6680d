// The tick driver: effects of the running row, then, when the row's ticks are over, the next row.
#include "engine/state.h"

void engTick() {
    EngineState& engine = engState();
    if ((engine.status & ENG_PLAYING) == 0 || (engine.status & ENG_PAUSED)) return;
    if (engine.tick != 0) {
        for (uint16_t ch = 0; ch < engine.channelCount; ++ch)
            engTickEffects(uint8_t(ch));
    }
    engine.tick = uint8_t(engine.tick + 1);
    if (engine.tick >= engine.speed) {
        engine.tick = 0;
        if (engine.breakPending != 0 || engine.row >= ENG_ROWS_PER_PATTERN) {
            engine.breakPending = 0;
            if (engNextPattern() != 0) return;
        }
        // A position jump on this row changes the order at once; the row read belongs to this one.
        engine.readOrder = engine.order;
        for (uint16_t i = 0; i < engine.channelCount; ++i) {
            uint8_t ch = engine.channelOrder[i];
            // A damaged channel order naming a channel beyond the records is skipped.
            if (ch < ENG_MAX_CHANNELS) engReadRow(ch);
        }
        engine.lastRow = engine.row;
        engine.row = uint16_t(engine.row + 1);
    }
    // All the records age, in use or not: the ages of channels beyond the song's are never read,
    // and a fixed count lets the loop run as vector operations.
    for (uint16_t& age : engine.noteAges) {
        // Saturates without ever returning to a small age.
        age = age == 0xFFFF ? uint16_t(0xFFFE) : uint16_t(age + 1);
    }
}
