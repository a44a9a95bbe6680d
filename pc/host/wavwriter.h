// WAV files of 8-bit unsigned PCM written without the audio-file library, byte for byte as it
// writes them: a 44-byte header whose sizes are filled in at the end, then the data, padded to
// an even length. Loading the library and its codecs costs more than a short render.
#pragma once

#include <cstdint>

// The header's size: the data starts this far into the file.
constexpr uint32_t WAV_HEADER_BYTES = 44;

struct WavWriter {
    int fd = -1; // the caller's: opened and closed by it
    uint32_t rateHz = 0;
    uint8_t channels = 0;
    uint64_t dataBytes = 0;
    // Into a pipe or a device, which may not seek back: the header's sizes say "unknown", as
    // streaming writers mark them, and are filled in at the end only where the output can seek.
    bool streaming = false;
};

// Writes the header at the start of fd, a new empty file. Each of these returns false, with errno
// telling why, when a write failed; the writer then holds no file.
bool wavBegin(WavWriter& wav, int fd, uint32_t rateHz, uint8_t channels, bool streaming = false);
bool wavWrite(WavWriter& wav, const uint8_t* bytes, uint32_t count);
// Pads the data and fills in the sizes; the file stays open.
bool wavFinish(WavWriter& wav);
