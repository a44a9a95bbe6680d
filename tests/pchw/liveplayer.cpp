// The player itself, live: klvtsk's own start and loop with a report at its exit of the host
// queue's underruns, the share of one core the whole process used and its voluntary context
// switches per second (all threads, those that ended included), for scripts/bench-live.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "pc/hw/devices.h"
#include "pc/hw/hw.h"
#include "pc/pc.h"
#include "player/player.h"

namespace {

double clockSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double realStart = 0;

void report() {
    const double real = clockSeconds(CLOCK_MONOTONIC) - realStart;
    const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const AudioLiveStats stats = hwOutputLiveStats();
    std::fprintf(stderr, "played %.2f s in %.2f s, queued %llu bytes, underruns: %llu\n",
                 double(hwNowMicros()) / 1e6, real, static_cast<unsigned long long>(stats.queuedBytes),
                 static_cast<unsigned long long>(hwOutputUnderruns()));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "voluntary context switches: %.1f per second\n", double(usage.ru_nvcsw) / real);
    std::fprintf(stderr, "cpu share: %.3f %%\n", 100.0 * cpu / real);
}

} // namespace

int main(int argc, char** argv) {
    realStart = clockSeconds(CLOCK_MONOTONIC);
    pcBoot();
    pcAtExit(report);
    plyParseCommandLine(argc, argv);
    plyRun();
}
