// One libFuzzer program per target; KLV_FUZZ_TARGET names its entry in FUZZ_TARGETS.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzentry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klvfuzz::FuzzTarget& target = klvfuzz::FUZZ_TARGETS[KLV_FUZZ_TARGET];
    std::string broken = target.run(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s: %s\n", target.name, broken.c_str());
        std::abort();
    }
    return 0;
}
