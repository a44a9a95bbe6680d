// Plain .wav files of the card's 8-bit output, written by the machine itself: header, then frames.
#include "pc/host/wavwriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void wavPut16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void wavPut32(uint8_t* at, uint32_t value) {
    wavPut16(at, value & 0xFFFF);
    wavPut16(at + 2, value >> 16);
}

// At offset `at` of the file, or (at < 0) at the descriptor's own position, which then moves on.
bool wavWriteAll(int fd, const uint8_t* bytes, size_t count, off_t at = -1) {
    while (count > 0) {
        ssize_t n = at < 0 ? ::write(fd, bytes, count) : ::pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
        if (at >= 0) at += n;
    }
    return true;
}

constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFF;

void wavHeader(const WavWriter& wav, uint8_t* h, bool sizesKnown = true) {
    const uint32_t data = uint32_t(wav.dataBytes);
    const uint32_t pad = data & 1;
    const uint32_t blockAlign = wav.channels;
    std::memcpy(h, "RIFF", 4);
    wavPut32(h + 4, sizesKnown ? WAV_HEADER_BYTES - 8 + data + pad : UNKNOWN_SIZE);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    wavPut32(h + 16, 16);
    wavPut16(h + 20, 1); // PCM
    wavPut16(h + 22, wav.channels);
    wavPut32(h + 24, wav.rateHz);
    wavPut32(h + 28, wav.rateHz * blockAlign);
    wavPut16(h + 32, blockAlign);
    wavPut16(h + 34, 8);
    std::memcpy(h + 36, "data", 4);
    wavPut32(h + 40, sizesKnown ? data : UNKNOWN_SIZE);
}

bool wavFailed(WavWriter& wav) {
    wav.fd = -1;
    return false;
}

} // namespace

bool wavBegin(WavWriter& wav, int fd, uint32_t rateHz, uint8_t channels, bool streaming) {
    wav = WavWriter{fd, rateHz, channels, 0, streaming};
    uint8_t header[WAV_HEADER_BYTES];
    wavHeader(wav, header, !streaming);
    return wavWriteAll(fd, header, sizeof header) || wavFailed(wav);
}

bool wavWrite(WavWriter& wav, const uint8_t* bytes, uint32_t count) {
    if (wav.fd < 0) return false;
    wav.dataBytes += count;
    return wavWriteAll(wav.fd, bytes, count) || wavFailed(wav);
}

bool wavFinish(WavWriter& wav) {
    if (wav.fd < 0) return false;
    const uint8_t pad = 0;
    if ((wav.dataBytes & 1) && !wavWriteAll(wav.fd, &pad, 1)) return wavFailed(wav);
    uint8_t header[WAV_HEADER_BYTES];
    wavHeader(wav, header);
    if (!wavWriteAll(wav.fd, header, sizeof header, 0) && !(wav.streaming && errno == ESPIPE))
        return wavFailed(wav);
    wav.fd = -1;
    return true;
}
