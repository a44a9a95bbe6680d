// File output through libsndfile, loaded with dlopen: the format follows the file's extension
// (.wav, and anything else is WAV too, as 8-bit unsigned PCM; other extensions the library
// knows in the first sample format it accepts, 16-bit PCM for FLAC).
#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/host/audiobackends.h"

namespace {

struct SndFileApi {
    bool loaded = false;
    SNDFILE* (*open)(const char*, int, SF_INFO*) = nullptr;
    sf_count_t (*writeRaw)(SNDFILE*, const void*, sf_count_t) = nullptr;
    sf_count_t (*writeShort)(SNDFILE*, const short*, sf_count_t) = nullptr;
    int (*close)(SNDFILE*) = nullptr;
    int (*formatCheck)(const SF_INFO*) = nullptr;
    int (*command)(SNDFILE*, int, void*, int) = nullptr;
    const char* (*strerror)(SNDFILE*) = nullptr;
};

constexpr uint32_t FILE_BUFFER_BYTES = 32768;

struct AudioFileState {
    std::string path;
    AudioFormat expected;
    bool open = false;
    bool begun = false;
    bool failed = false;
    SNDFILE* file = nullptr;
    bool raw = false;  // 8-bit unsigned in the file: the bytes go in as they are
    uint32_t used = 0; // bytes waiting in the buffer
};

// Apart from the record, which has a string and so is built at start-up: a plain array takes no
// start-up work and no memory until a file is written.
struct AudioFileBuffer {
    uint8_t bytes[FILE_BUFFER_BYTES];
};

SndFileApi sf;
AudioFileState out;
AudioFileBuffer fileBuffer;

template <typename F>
bool sndLoadSymbol(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    return fn != nullptr;
}

bool sndLoad(std::string& why) {
    if (sf.loaded) return true;
    void* handle = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        why = std::string("cannot load the audio file library (") + (err ? err : "libsndfile.so.1") + ")";
        return false;
    }
    bool ok =
        sndLoadSymbol(handle, "sf_open", sf.open) && sndLoadSymbol(handle, "sf_write_raw", sf.writeRaw) &&
        sndLoadSymbol(handle, "sf_write_short", sf.writeShort) &&
        sndLoadSymbol(handle, "sf_close", sf.close) &&
        sndLoadSymbol(handle, "sf_format_check", sf.formatCheck) &&
        sndLoadSymbol(handle, "sf_command", sf.command) && sndLoadSymbol(handle, "sf_strerror", sf.strerror);
    if (!ok) {
        why = "the audio file library libsndfile.so.1 lacks a function it needs";
        dlclose(handle);
        return false;
    }
    sf.loaded = true; // kept loaded for the life of the process
    return true;
}

std::string fileExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int fileMajorFormat(const std::string& ext) {
    if (ext.empty() || ext == "wav") return SF_FORMAT_WAV;
    std::string want = ext == "aif" ? "aiff" : ext == "ogg" ? "oga" : ext;
    int count = 0;
    sf.command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf.command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension && (want == info.extension || ext == info.extension)) return info.format;
    }
    return SF_FORMAT_WAV;
}

int fileFullFormat(AudioFormat format) {
    int major = fileMajorFormat(fileExtension(out.path));
    if (major == SF_FORMAT_WAV) return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    const int subtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8,
                            SF_FORMAT_VORBIS, SF_FORMAT_OPUS,   SF_FORMAT_MPEG_LAYER_III};
    for (int subtype : subtypes) {
        SF_INFO info{};
        info.samplerate = int(format.rateHz);
        info.channels = format.channels;
        info.format = major | subtype;
        if (sf.formatCheck(&info)) return info.format;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
}

void fileFlush() {
    if (!out.file || out.used == 0) {
        out.used = 0;
        return;
    }
    if (out.raw) {
        sf.writeRaw(out.file, fileBuffer.bytes, out.used);
    } else {
        short samples[1024];
        for (uint32_t done = 0; done < out.used;) {
            uint32_t n = out.used - done < 1024 ? out.used - done : 1024;
            for (uint32_t i = 0; i < n; ++i)
                samples[i] = short((fileBuffer.bytes[done + i] - 128) * 256);
            sf.writeShort(out.file, samples, n);
            done += n;
        }
    }
    out.used = 0;
}

} // namespace

bool audioFileOpen(const std::string& path, AudioFormat expected, std::string& why) {
    out.path = path;
    out.expected = expected;
    out.begun = false;
    out.failed = false;
    out.file = nullptr;
    out.used = 0;
    if (!sndLoad(why)) return false;
    // Checked now, so that a path that cannot be written is told before anything plays.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        why = "cannot create " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    out.open = true;
    return true;
}

void audioFileBegin(AudioFormat format) {
    if (!out.open || out.begun) return;
    out.begun = true;
    SF_INFO info{};
    info.samplerate = int(format.rateHz);
    info.channels = format.channels;
    info.format = fileFullFormat(format);
    out.raw = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    out.file = sf.open(out.path.c_str(), SFM_WRITE, &info);
    if (!out.file) {
        out.failed = true;
        std::fprintf(stderr, "klv: cannot write %s: %s\n", out.path.c_str(), sf.strerror(nullptr));
    }
}

void audioFileWrite(const uint8_t* frames, uint32_t bytes) {
    if (!out.file) return;
    while (bytes > 0) {
        uint32_t n = FILE_BUFFER_BYTES - out.used < bytes ? FILE_BUFFER_BYTES - out.used : bytes;
        // Frames come whole and the buffer holds a whole number of them: no flush splits one.
        std::memcpy(fileBuffer.bytes + out.used, frames, n);
        out.used += n;
        frames += n;
        bytes -= n;
        if (out.used == FILE_BUFFER_BYTES) fileFlush();
    }
}

void audioFileClose() {
    if (!out.open) return;
    if (!out.begun) audioFileBegin(out.expected); // nothing played: an empty file all the same
    fileFlush();
    if (out.file) sf.close(out.file);
    out.file = nullptr;
    out.open = false;
}

void audioFileEmergencyClose() {
    audioFileClose();
}
