// Plain .wav files of the card's 8-bit output, written by the machine itself: header, then frames.
#include "pc/host/wavwriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

void wavPut16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Low half first, so the bytes come out little-endian on any host: 44 becomes 2C 00 00 00.
void wavPut32(uint8_t* at, uint32_t value) {
    wavPut16(at, value & 0xFFFF);
    wavPut16(at + 2, value >> 16);
}

// At offset `at` of the file, or (at < 0) at the descriptor's own position, which then moves on.
bool wavWriteAll(int fd, const uint8_t* bytes, size_t count, off_t at = -1) {
    while (count > 0) {
        ssize_t n = at < 0 ? ::write(fd, bytes, count) : ::pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
        if (at >= 0) at += n;
    }
    return true;
}

bool wavReadAll(int fd, uint8_t* bytes, size_t count, off_t at) {
    while (count > 0) {
        ssize_t n = ::pread(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO; // the file is shorter than what was written to it
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
        at += n;
    }
    return true;
}

void wavPut64(uint8_t* at, uint64_t value) {
    wavPut32(at, uint32_t(value));
    wavPut32(at + 4, uint32_t(value >> 32));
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

// RF64's header: "RF64" and the data's size say "look in ds64", which holds the true sizes.
void wavRf64Header(const WavWriter& wav, uint8_t* h) {
    const uint64_t pad = wav.dataBytes & 1;
    const uint32_t blockAlign = wav.channels;
    std::memcpy(h, "RF64", 4);
    wavPut32(h + 4, UNKNOWN_SIZE);
    std::memcpy(h + 8, "WAVEds64", 8);
    wavPut32(h + 16, 28);
    wavPut64(h + 20, WAV_RF64_HEADER_BYTES - 8 + wav.dataBytes + pad);
    wavPut64(h + 28, wav.dataBytes);
    wavPut64(h + 36, wav.dataBytes / blockAlign);
    wavPut32(h + 44, 0); // no table of other chunks' sizes
    std::memcpy(h + 48, "fmt ", 4);
    wavPut32(h + 52, 40);
    wavPut16(h + 56, 0xFFFE); // extensible
    wavPut16(h + 58, wav.channels);
    wavPut32(h + 60, wav.rateHz);
    wavPut32(h + 64, wav.rateHz * blockAlign);
    wavPut16(h + 68, blockAlign);
    wavPut16(h + 70, 8);
    wavPut16(h + 72, 22);
    wavPut16(h + 74, 8);                         // valid bits
    wavPut32(h + 76, wav.channels == 1 ? 4 : 3); // the speakers: centre, or left and right
    const uint8_t PCM_GUID[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(h + 80, PCM_GUID, sizeof PCM_GUID);
    std::memcpy(h + 96, "data", 4);
    wavPut32(h + 100, UNKNOWN_SIZE);
}

// Moves the data (and its pad) up behind the RF64 header's room, from the end down so that
// nothing is overwritten before it is read. Once, at the end of a render of more than 4 GiB.
bool wavMakeRf64(const WavWriter& wav) {
    constexpr off_t BY = WAV_RF64_HEADER_BYTES - WAV_HEADER_BYTES;
    std::vector<uint8_t> block(size_t(1) << 20);
    for (uint64_t end = WAV_HEADER_BYTES + wav.dataBytes + (wav.dataBytes & 1); end > WAV_HEADER_BYTES;) {
        const size_t n = size_t(std::min<uint64_t>(block.size(), end - WAV_HEADER_BYTES));
        const off_t from = off_t(end - n);
        if (!wavReadAll(wav.fd, block.data(), n, from) || !wavWriteAll(wav.fd, block.data(), n, from + BY))
            return false;
        end -= n;
    }
    uint8_t header[WAV_RF64_HEADER_BYTES];
    wavRf64Header(wav, header);
    return wavWriteAll(wav.fd, header, sizeof header, 0);
}

// Lets go of the descriptor without closing it and leaves errno as the failed write set it; later
// calls then return false at once.
bool wavFailed(WavWriter& wav) {
    wav.fd = -1;
    return false;
}

} // namespace

bool wavBegin(WavWriter& wav, int fd, uint32_t rateHz, uint8_t channels, bool streaming,
              uint64_t plainDataMost) {
    wav = WavWriter{fd, rateHz, channels, 0, streaming, plainDataMost};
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
    if (wav.dataBytes + (wav.dataBytes & 1) > wav.plainDataMost) {
        // A stream's sizes stay "unknown", which its readers take as "to the end".
        if (!wav.streaming && !wavMakeRf64(wav)) return wavFailed(wav);
        wav.fd = -1;
        return true;
    }
    uint8_t header[WAV_HEADER_BYTES];
    wavHeader(wav, header);
    if (!wavWriteAll(wav.fd, header, sizeof header, 0) && !(wav.streaming && errno == ESPIPE))
        return wavFailed(wav);
    wav.fd = -1;
    return true;
}
