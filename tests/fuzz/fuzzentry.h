// The bodies of the fuzz targets, shared by the libFuzzer programs and by the regression test that
// replays stored inputs in the normal build. Each returns "" when the input was handled soundly,
// else a description of the broken rule; crashes and sanitizer reports speak for themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klvfuzz {

// modLoad of the bytes, with and without optimisation; a loaded module must be safe to play.
std::string fuzzLoad(const uint8_t* data, size_t size);
// modLastError of modLoad of the bytes with optimisation (0 when it loads).
int16_t fuzzLoadResult(const uint8_t* data, size_t size);
// The converter's load, the ZTR image written into memory, and the player's load of that image.
std::string fuzzConvert(const uint8_t* data, size_t size);
// The ZTR image the converter makes of the bytes; empty when they do not convert. For seeds.
std::vector<uint8_t> fuzzZtrImage(const uint8_t* data, size_t size);
// modLoad, then a few hundred ticks through the engine and the real mixer, rendering every tick.
std::string fuzzPlay(const uint8_t* data, size_t size);
// What the own loaders do not recognise, through the decoder: a second of output, a jump, the facts.
std::string fuzzForeign(const uint8_t* data, size_t size);

// A named entry, for the targets and the replay test.
struct FuzzTarget {
    const char* name;
    std::string (*run)(const uint8_t* data, size_t size);
};
extern const FuzzTarget FUZZ_TARGETS[6];

} // namespace klvfuzz
