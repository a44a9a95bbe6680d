// The core's costs: one port access to a device, and one idle quantum of the whole machine at rest.
#include "pc/config.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "pctest.h"

#include <benchmark/benchmark.h>

namespace {

uint8_t benchRead(uint16_t port) {
    return uint8_t(port);
}
void benchRun(uint64_t) {}
uint64_t benchNext() {
    return UINT64_MAX;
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

} // namespace

BENCHMARK_MAIN();
