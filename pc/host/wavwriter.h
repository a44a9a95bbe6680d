// WAV files of 8-bit unsigned PCM written without the audio-file library, byte for byte as it
// writes them: a 44-byte header whose sizes are filled in at the end, then the data, padded to
// an even length. Loading the library and its codecs costs more than a short render.
// Data too long for the header's 32-bit sizes makes the file RF64 at the end, as the library's
// RF64 files are: the data moves up behind a ds64 chunk, which holds the true sizes.
#pragma once

#include <cstdint>

// The header's size: the data starts this far into the file.
constexpr uint32_t WAV_HEADER_BYTES = 44;
// An RF64 header, as the library writes one: a ds64 chunk before the format chunk, and the
// format in its extensible form. The data starts this far into the file.
constexpr uint32_t WAV_RF64_HEADER_BYTES = 104;
// The most data, with its pad byte, whose sizes a plain header holds: the RIFF size counts the
// header after its first 8 bytes too.
constexpr uint64_t WAV_PLAIN_DATA_MOST = UINT32_MAX - (WAV_HEADER_BYTES - 8);

struct WavWriter {
    int fd = -1; // the caller's: opened and closed by it
    uint32_t rateHz = 0;
    uint8_t channels = 0;
    uint64_t dataBytes = 0;
    // Into a pipe or a device, which may not seek back: the header's sizes say "unknown", as
    // streaming writers mark them, and are filled in at the end only where the output can seek.
    bool streaming = false;
    uint64_t plainDataMost = WAV_PLAIN_DATA_MOST; // smaller only in tests
};

// Writes the header at the start of fd, a new empty file. Each of these returns false, with errno
// telling why, when a write failed; the writer then holds no file.
// plainDataMost is WAV_PLAIN_DATA_MOST but where a test makes a small file RF64.
bool wavBegin(WavWriter& wav, int fd, uint32_t rateHz, uint8_t channels, bool streaming = false,
              uint64_t plainDataMost = WAV_PLAIN_DATA_MOST);
bool wavWrite(WavWriter& wav, const uint8_t* bytes, uint32_t count);
// Pads the data and fills in the sizes; the file stays open. Past plainDataMost a file (which fd
// must then have open for reading too) becomes RF64, and a stream keeps its sizes "unknown".
bool wavFinish(WavWriter& wav);
