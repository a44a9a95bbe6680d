// The fixture of the engine suites: an initialised engine in foreground mode on the mixer double.
#pragma once

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "mixerdouble.h"
#include "songbuilder.h"

inline void ticks(int count) {
    for (int i = 0; i < count; ++i)
        engTick();
}

// The requests one call of engTick makes.
inline std::vector<MixCall> tickCalls() {
    size_t from = mixerDouble.calls.size();
    engTick();
    return mixCallsSince(from);
}

inline std::vector<MixCall> callsOn(MixOp op, uint16_t ch, const std::vector<MixCall>& calls) {
    std::vector<MixCall> result;
    for (const MixCall& call : calls)
        if (call.op == op && call.ch == ch) result.push_back(call);
    return result;
}

// The values of the requests of one kind to one voice, in order.
inline std::vector<uint16_t> valuesOn(MixOp op, uint16_t ch) {
    std::vector<uint16_t> values;
    for (const MixCall& call : callsOn(op, ch, mixerDouble.calls))
        values.push_back(call.value);
    return values;
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mixerDoubleReset();
        engResetForTest();
        ASSERT_EQ(engInit(0), 0);
        mixerDouble.calls.clear();
    }
    void TearDown() override { engResetForTest(); }

    // Starts the song and forgets the start-up requests.
    void play(SongBuilder& song, uint16_t loop = 0) {
        ASSERT_EQ(engPlay(&song.module(), loop), 0);
        mixerDouble.calls.clear();
    }
};
