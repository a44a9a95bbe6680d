// The core's costs: one port access to a device, one idle quantum of the whole machine at rest, and
// one pass of a render's play loop while the card plays.
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "pctest.h"

#include <benchmark/benchmark.h>

namespace {

uint8_t benchRead(uint16_t port) {
    return uint8_t(port);
}
void benchRun(uint64_t) {}
HwClockNext benchNext() {
    return {UINT64_MAX, 0};
}

void BM_PortAccess(benchmark::State& state) {
    pcBootForTest(pcTestConfig());
    hwClaimPorts(0x300, 1, benchRead, nullptr);
    hwAddClock({benchRun, benchNext});
    for (auto _ : state)
        benchmark::DoNotOptimize(inp(0x300));
}
BENCHMARK(BM_PortAccess);

void BM_IdleQuantum(benchmark::State& state) {
    pcBootForTest(pcTestConfig());
    for (auto _ : state)
        pcIdle();
}
BENCHMARK(BM_IdleQuantum);

void ackCard() {
    inp(0x22E);
    outp(0x20, 0x20);
}

void dspOut(uint8_t value) {
    while (inp(0x22C) & 0x80) {
    }
    outp(0x22C, value);
}

// One pass of the play loop rendering to nothing, as the machine sees it: a position poll (the
// flip-flop cleared, the count read twice, interrupts off) and a look for a key, which is the idle
// point, while the plain card plays a 16 KiB ring at 22222 Hz. Two passes make a 20 ms tick.
void BM_RenderPass(benchmark::State& state) {
    MachineConfig config = pcTestConfig();
    config.card = CardKind::Sb;
    config.dspVersion = 0x0201;
    pcBootForTest(config);
    outp(0x226, 1);
    outp(0x226, 0);
    while (!(inp(0x22E) & 0x80)) {
    }
    inp(0x22A);
    setVector(0x0F, ackCard);
    outp(0x21, uint8_t(inp(0x21) & ~0x80));
    outp(0x0A, 0x05);
    outp(0x0C, 0);
    outp(0x0B, 0x59);
    outp(0x83, 0x01);
    outp(0x02, 0x00);
    outp(0x02, 0x00);
    outp(0x03, 0xFF);
    outp(0x03, 0x3F);
    outp(0x0A, 0x01);
    for (uint8_t b : {0xD1, 0x40, 211, 0x48, 0x5F, 0xEA, 0x1C})
        dspOut(b);
    const uint64_t framesBefore = hwFramesPlayed();
    for (auto _ : state) {
        disable();
        outp(0x0C, 0);
        uint16_t count = 0;
        for (int i = 0; i < 2; ++i)
            count = uint16_t(inp(0x03) | inp(0x03) << 8);
        enable();
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(kbhit());
    }
    // About 222 while the card plays, as it must for the pass to cost what a render's does.
    state.counters["frames/pass"] = double(hwFramesPlayed() - framesBefore) / double(state.iterations());
}
BENCHMARK(BM_RenderPass);

} // namespace

BENCHMARK_MAIN();
