// Measuring a song: the engine plays it silently on its own copy of the state, which is then put back.
#include "engine/state.h"

#include <cstring>

namespace {

constexpr int ORDER_SLOTS = 256;

struct MeasureState {
    uint64_t rowsSeen[ORDER_SLOTS]; // bit r of entry o: row r of order o has been read
};
MeasureState measure;

} // namespace

uint32_t engMeasureSong(const Module* module, uint16_t loop, uint32_t* orderStarts) {
    EngineState& engine = engState();
    if (orderStarts) std::memset(orderStarts, 0, ORDER_SLOTS * sizeof *orderStarts);
    if (!engine.initialised || module == nullptr || module->type == MODULE_NONE) return 0;
    const EngineState saved = engine;
    engine.silent = true;
    uint32_t ticks = 0;
    if (engStart(module, 0, module->orderCount, loop) == 0) {
        std::memset(measure.rowsSeen, 0, sizeof measure.rowsSeen);
        // Every pair can be read once before one comes round again, so the pass ends.
        while (engine.status & ENG_PLAYING) {
            engTick();
            ++ticks;
            // The tick counter starts again exactly when a row has been read.
            if ((engine.status & ENG_PLAYING) == 0 || engine.tick != 0) continue;
            uint64_t bit = uint64_t(1) << (engine.lastRow & 63);
            uint64_t& seen = measure.rowsSeen[engine.readOrder];
            if (seen & bit) break;
            seen |= bit;
            if (orderStarts && engine.lastRow == 0 && orderStarts[engine.readOrder] == 0)
                orderStarts[engine.readOrder] = ticks;
        }
    }
    engine = saved;
    return ticks;
}
