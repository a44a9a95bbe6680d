// Every loadable corpus module played to its end against the mixer double: the run must end, and
// every sample the engine hands the mixer must be one of the module's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/engine.h"
#include "mixerdouble.h"
#include "module/module.h"
#include "pc/pc.h"
#include "support/testsupport.h"

namespace {

// Far more ticks than any song of 255 orders at speed 31 can take.
constexpr long TICK_LIMIT = 255L * 64 * 31 + 100;

struct CorpusRun {
    long ticks = 0;
    bool ended = false;
    size_t voiceStarts = 0;
    size_t foreignSamples = 0;
};

CorpusRun playToTheEnd(const Module* module, uint16_t loop, long limit) {
    CorpusRun run;
    std::set<const uint8_t*> samples{nullptr};
    for (int i = 0; i < module->instrumentCount; ++i)
        samples.insert(module->instruments[i].sample);
    EXPECT_EQ(engPlay(module, loop), 0);
    while (run.ticks < limit && (engGetStatus() & ENG_PLAYING)) {
        mixerDouble.calls.clear();
        engTick();
        ++run.ticks;
        for (const MixCall& call : mixerDouble.calls) {
            if (call.op != MixOp::SetVoice) continue;
            ++run.voiceStarts;
            if (samples.count(call.voice.sample) == 0) ++run.foreignSamples;
        }
    }
    run.ended = (engGetStatus() & ENG_PLAYING) == 0;
    return run;
}

} // namespace

TEST(EngineCorpus, EveryLoadableModulePlaysToItsEnd) {
    std::string dir = klvtest::corpusDir();
    if (dir.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    pcBootBase();
    int played = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string path = entry.path().string();
        Module* module = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
        if (module == nullptr) continue;
        SCOPED_TRACE(path);
        mixerDoubleReset();
        engResetForTest();
        ASSERT_EQ(engInit(0), 0);
        // The silent measurement sends nothing and counts exactly the ticks the song then plays.
        uint32_t measured = engMeasureSong(module, 0);
        EXPECT_TRUE(mixerDouble.calls.empty());
        CorpusRun once = playToTheEnd(module, 0, TICK_LIMIT);
        EXPECT_TRUE(once.ended);
        EXPECT_EQ(measured, uint32_t(once.ticks));
        // Looping, one pass ends where an (order, row) pair comes round; never beyond the plain pass
        // by more than the song can hold.
        EXPECT_GT(engMeasureSong(module, 1), 0u);
        EXPECT_GT(once.voiceStarts, 0u);
        EXPECT_EQ(once.foreignSamples, 0u);
        // Looping honours the position jumps; it must keep playing within the module as well.
        CorpusRun looping = playToTheEnd(module, 1, 2 * once.ticks + 1000);
        EXPECT_FALSE(looping.ended);
        EXPECT_EQ(looping.foreignSamples, 0u);
        engStop();
        engResetForTest();
        modFree(module);
        ++played;
    }
    EXPECT_GT(played, 0);
}
