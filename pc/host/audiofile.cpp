// File output through libsndfile, loaded with dlopen: the format follows the file's extension
// (.wav as 8-bit unsigned PCM; the other extensions of the machine's table in the first sample
// format the library accepts, 16-bit PCM for FLAC, MPEG layer III for .mp3).
// A regular file named .wav or without an extension is written by the project's own WAV writer,
// without loading the library.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/host/audiobackends.h"
#include "pc/host/hostfile.h"
#include "pc/host/signals.h"
#include "pc/host/startstreams.h"
#include "pc/host/wavwriter.h"

namespace {

struct SndFileApi {
    bool loaded = false;
    SNDFILE* (*open)(const char*, int, SF_INFO*) = nullptr;
    sf_count_t (*writeRaw)(SNDFILE*, const void*, sf_count_t) = nullptr;
    sf_count_t (*writeShort)(SNDFILE*, const short*, sf_count_t) = nullptr;
    SNDFILE* (*openFd)(int, int, SF_INFO*, int) = nullptr;
    SNDFILE* (*openVirtual)(SF_VIRTUAL_IO*, int, SF_INFO*, void*) = nullptr;
    int (*close)(SNDFILE*) = nullptr;
    int (*formatCheck)(const SF_INFO*) = nullptr;
    int (*command)(SNDFILE*, int, void*, int) = nullptr;
    const char* (*strerror)(SNDFILE*) = nullptr;
};

// Each write costs the kernel a call and a walk over the file's pages: fewer, larger ones are cheaper.
constexpr uint32_t FILE_BUFFER_BYTES = 262144;

struct AudioFileState {
    std::string path;      // as given: its extension picks the format
    std::string target;    // the file that is replaced (the one a link names)
    std::string temporary; // written here and renamed over target; empty when written in place
    int descriptor = -1;   // of the temporary file
    AudioFormat expected;
    bool open = false;
    bool begun = false;
    bool failed = false; // a write, the finalisation or the close failed: said once, file not kept
    SNDFILE* file = nullptr;
    bool raw = false;    // 8-bit unsigned in the file: the bytes go in as they are
    bool ownWav = false; // written by the WAV writer, not the library
    WavWriter wav;
    uint32_t used = 0; // bytes waiting in the buffer
    // A format that takes only some rates (MPEG) is written at the next one up, interpolated.
    uint32_t inRateHz = 0, fileRateHz = 0;
    uint8_t channels = 1;
    uint64_t framesIn = 0, framesOut = 0;
    int ioError = 0; // the first failed write the library made into the file (it may not say so)
    short previous[2] = {};
    // A format whose header holds sizes of 32 bits (VOC's, 24) cannot describe more sound than
    // this: the render fails there rather than leave a header whose sizes wrapped. 0: no limit.
    uint64_t soundBytesMost = 0;
    uint64_t soundBytes = 0; // written into the file so far
    uint8_t sampleBytes = 1; // in the file, per byte the card played
    const char* holds = "";  // how much the format holds, as the message says it
    uint64_t testLimit = 0;  // a test's stand-in for every limit; 0: the formats' own
};

// Apart from the record, which has a string and so is built at start-up: a plain array takes no
// start-up work and no memory until a file is written.
struct AudioFileBuffer {
    uint8_t bytes[FILE_BUFFER_BYTES];
};

SndFileApi sf;
AudioFileState out;
AudioFileBuffer fileBuffer;

bool sndLoad(std::string& why) {
    if (sf.loaded) return true;
    constexpr const char* LIBRARY = "libsndfile.so.1";
    constexpr const char* ABOUT = "the audio file library";
    void* handle = hostOpenLibrary(LIBRARY, ABOUT, why);
    if (!handle) return false;
    bool ok = hostFindFunction(handle, "sf_open", sf.open) &&
              hostFindFunction(handle, "sf_open_fd", sf.openFd) &&
              hostFindFunction(handle, "sf_open_virtual", sf.openVirtual) &&
              hostFindFunction(handle, "sf_write_raw", sf.writeRaw) &&
              hostFindFunction(handle, "sf_write_short", sf.writeShort) &&
              hostFindFunction(handle, "sf_close", sf.close) &&
              hostFindFunction(handle, "sf_format_check", sf.formatCheck) &&
              hostFindFunction(handle, "sf_command", sf.command) &&
              hostFindFunction(handle, "sf_strerror", sf.strerror);
    if (!ok) return hostLibraryLacks(handle, LIBRARY, ABOUT, why);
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
    std::string want = ext == "aif" ? "aiff" : ext == "ogg" ? "oga" : ext == "mp3" ? "m1a" : ext;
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

// MPEG audio streams come at these rates only.
uint32_t fileMpegRate(uint32_t rateHz) {
    const uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (uint32_t r : rates)
        if (r >= rateHz) return r;
    return 48000;
}

int fileFullFormat(AudioFormat& format) {
    int major = fileMajorFormat(fileExtension(out.path));
#ifdef KLV_AUDIO_MP3
    if (major == SF_FORMAT_MPEG) format.rateHz = fileMpegRate(format.rateHz);
#endif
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

// The formats of the extensions table that have such a limit. The header's own bytes are allowed
// for generously: what matters is never to pass the limit.
struct FileSizeLimit {
    int major;
    uint64_t soundBytesMost;
    const char* holds;
};
constexpr uint64_t HEADER_ROOM_BYTES = 1u << 20;
constexpr FileSizeLimit FILE_SIZE_LIMITS[] = {
    {SF_FORMAT_AIFF, UINT32_MAX - HEADER_ROOM_BYTES, "4 GiB"},
    {SF_FORMAT_AVR, UINT32_MAX - HEADER_ROOM_BYTES, "4 GiB"},
    {SF_FORMAT_MAT4, UINT32_MAX - HEADER_ROOM_BYTES, "4 GiB"},
    {SF_FORMAT_MAT5, UINT32_MAX - HEADER_ROOM_BYTES, "4 GiB"},
    {SF_FORMAT_MPC2K, UINT32_MAX - HEADER_ROOM_BYTES, "4 GiB"},
    {SF_FORMAT_VOC, 0xFFFFFF - 12, "16 MiB"}, // one block, whose 24-bit length counts 12 bytes more
};

void fileSetLimit(int format) {
    out.soundBytes = 0;
    out.soundBytesMost = 0;
    for (const FileSizeLimit& limit : FILE_SIZE_LIMITS) {
        if ((format & SF_FORMAT_TYPEMASK) != limit.major) continue;
        out.soundBytesMost = out.testLimit ? out.testLimit : limit.soundBytesMost;
        out.holds = limit.holds;
    }
    const int subtype = format & SF_FORMAT_SUBMASK;
    out.sampleBytes = subtype == SF_FORMAT_PCM_16 ? 2 : 1;
}

// The first failure is said once, on standard error; the file is then not kept.
void fileFail(const char* what, const std::string& reason) {
    if (out.failed) return;
    out.failed = true;
    hostMessage("%s %s: %s", what, hostShown(out.path).c_str(), reason.c_str());
}

// The library's writes into a regular file go through these: a codec that drops the result of a
// failed write (MPEG does) cannot then hide a full disk.
sf_count_t fileIoLength(void* user) {
    struct stat named {};
    return ::fstat(*static_cast<int*>(user), &named) == 0 ? sf_count_t(named.st_size) : -1;
}

sf_count_t fileIoSeek(sf_count_t offset, int whence, void* user) {
    return sf_count_t(::lseek(*static_cast<int*>(user), off_t(offset), whence));
}

sf_count_t fileIoRead(void* bytes, sf_count_t count, void* user) {
    ssize_t n;
    do
        n = ::read(*static_cast<int*>(user), bytes, size_t(count));
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : sf_count_t(n);
}

sf_count_t fileIoWrite(const void* bytes, sf_count_t count, void* user) {
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    sf_count_t done = 0;
    while (done < count) {
        ssize_t n = ::write(*static_cast<int*>(user), at + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!out.ioError) out.ioError = n == 0 ? ENOSPC : errno;
            break;
        }
        done += n;
    }
    return done;
}

sf_count_t fileIoTell(void* user) {
    return sf_count_t(::lseek(*static_cast<int*>(user), 0, SEEK_CUR));
}

SF_VIRTUAL_IO fileIo = {fileIoLength, fileIoSeek, fileIoRead, fileIoWrite, fileIoTell};

// A failed write the library itself did not report.
void fileCheckIo() {
    if (out.ioError) fileFail("cannot write", std::strerror(out.ioError));
}

std::string fileReason(int error) {
    if (error) return std::strerror(error);
    const char* text = sf.strerror(out.file);
    return text && *text ? text : "the audio file library failed";
}

// Linear interpolation between the input frames either side of each output frame's time.
bool fileWriteResampled(const uint8_t* bytes, uint32_t count) {
    short samples[1024];
    uint32_t n = 0;
    bool whole = true;
    const uint8_t channels = out.channels;
    for (uint32_t at = 0; at + channels <= count; at += channels) {
        short current[2] = {};
        for (uint8_t c = 0; c < channels; ++c)
            current[c] = short((bytes[at + c] - 128) * 256);
        if (out.framesIn > 0) {
            while (out.framesOut * out.inRateHz < out.framesIn * out.fileRateHz) {
                int64_t into = int64_t(out.framesOut * out.inRateHz - (out.framesIn - 1) * out.fileRateHz);
                for (uint8_t c = 0; c < channels; ++c)
                    samples[n++] =
                        short(out.previous[c] + (current[c] - out.previous[c]) * into / out.fileRateHz);
                ++out.framesOut;
                if (n + channels > 1024) {
                    whole = whole && sf.writeShort(out.file, samples, n) == sf_count_t(n);
                    n = 0;
                }
            }
        }
        for (uint8_t c = 0; c < channels; ++c)
            out.previous[c] = current[c];
        ++out.framesIn;
    }
    if (n) whole = whole && sf.writeShort(out.file, samples, n) == sf_count_t(n);
    return whole;
}

bool fileWriting() {
    return out.file || out.wav.fd >= 0;
}

void fileFlush() {
    if (!fileWriting() || out.used == 0 || out.failed) {
        out.used = 0;
        return;
    }
    errno = 0;
    bool whole = true;
    if (out.soundBytesMost) {
        out.soundBytes += uint64_t(out.used) * out.sampleBytes;
        if (out.soundBytes > out.soundBytesMost) {
            fileFail("cannot write", std::string("the format holds at most ") + out.holds + " of sound");
            out.used = 0;
            return;
        }
    }
    if (out.ownWav) {
        if (!wavWrite(out.wav, fileBuffer.bytes, out.used)) fileFail("cannot write", std::strerror(errno));
        out.used = 0;
        return;
    }
    if (out.fileRateHz != out.inRateHz) {
        whole = fileWriteResampled(fileBuffer.bytes, out.used);
    } else if (out.raw) {
        whole = sf.writeRaw(out.file, fileBuffer.bytes, out.used) == sf_count_t(out.used);
    } else {
        short samples[1024];
        for (uint32_t done = 0; done < out.used && whole;) {
            uint32_t n = out.used - done < 1024 ? out.used - done : 1024;
            for (uint32_t i = 0; i < n; ++i)
                samples[i] = short((fileBuffer.bytes[done + i] - 128) * 256);
            whole = sf.writeShort(out.file, samples, n) == sf_count_t(n);
            done += n;
        }
    }
    if (out.ioError) fileCheckIo();
    if (!whole) fileFail("cannot write", fileReason(errno));
    out.used = 0;
}

// Where the output really goes: a link is followed to the file it names, which is replaced while
// the link stays. False (with the reason) when the path cannot take an output at all.
bool fileTarget(const std::string& path, std::string& why) {
    out.target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return true; // a new file
    if (S_ISLNK(link.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        const int realError = errno;
        struct stat named {};
        // A pipe behind /dev/stdout has no path to resolve to: it is written in place.
        if (!real && ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
            return true;
        if (!real) {
            const char* kind = realError == ELOOP ? "a link that loops" : "a link to nothing";
            why = "cannot create " + hostShown(path) + " (it is " + kind + ")";
            return false;
        }
        out.target = real;
        std::free(real);
    }
    struct stat named {};
    if (::stat(out.target.c_str(), &named) != 0) return true;
    if (S_ISDIR(named.st_mode)) {
        why = "cannot create " + hostShown(path) + " (" + std::strerror(EISDIR) + ")";
        return false;
    }
    return true;
}

bool fileIsRegularOrNew(const std::string& path) {
    struct stat named {};
    return ::stat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode);
}

void fileRemoveTemporary() {
    hostDropFresh(out.descriptor);
    if (out.descriptor >= 0) ::close(out.descriptor);
    out.descriptor = -1;
    if (out.temporary.empty()) return;
    ::unlink(out.temporary.c_str());
    hostForgetFresh(out.temporary);
    out.temporary.clear();
}

// The temporary file takes the target's place only when every byte and the close got through.
// Its bytes reach the disk first only when it replaces a file: a crash after the rename could
// otherwise leave an empty file where a good one was. A new name risks nothing that was there.
void fileCommit() {
    if (out.descriptor >= 0) {
        struct stat earlier {};
        const bool replaces = !out.temporary.empty() && ::lstat(out.target.c_str(), &earlier) == 0;
        if (!out.failed && replaces && ::fsync(out.descriptor) != 0 && errno != EINVAL)
            fileFail("cannot write", std::strerror(errno));
        if (!out.failed && !hostNameFresh(out.descriptor)) fileFail("cannot write", std::strerror(errno));
        hostDropFresh(out.descriptor);
        if (::close(out.descriptor) != 0) fileFail("cannot write", std::strerror(errno));
        out.descriptor = -1;
    }
    if (out.failed || out.temporary.empty()) return;
    if (::rename(out.temporary.c_str(), out.target.c_str()) != 0) {
        fileFail("cannot replace", std::strerror(errno));
        return;
    }
    hostForgetFresh(out.temporary);
    out.temporary.clear();
}

// A named pipe opens only when a reader comes: meanwhile a stop signal (which the keyboard turns
// into ESC) gives up the output, and the player ends as ESC makes it.
bool fileOpenInPlace() {
    for (;;) {
        out.descriptor = ::open(out.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (out.descriptor >= 0) return true;
        if (errno == EINTR && sigStopCount() == 0) continue;
        if (errno != EINTR) fileFail("cannot write", std::strerror(errno));
        return false;
    }
}

// The WAV writer's header takes the file's first bytes, so its first flush is shorter by as many:
// every later write then starts and ends on a page boundary, and the kernel's page cache takes
// whole pages for less (about a sixth less of its time in the writes).
uint32_t fileBufferRoom() {
    return out.ownWav && out.wav.dataBytes == 0 ? FILE_BUFFER_BYTES - WAV_HEADER_BYTES : FILE_BUFFER_BYTES;
}

} // namespace

bool audioFileOpen(const std::string& path, AudioFormat expected, std::string& why) {
    out.path = path;
    out.expected = expected;
    out.begun = false;
    out.failed = false;
    out.ioError = 0;
    out.file = nullptr;
    out.used = 0;
    out.temporary.clear();
    out.descriptor = -1;
    out.wav = WavWriter{};
    out.ownWav = false;
    const std::string ext = fileExtension(path);
    const bool plainWav = ext.empty() || ext == "wav";
    if (!plainWav && !sndLoad(why)) return false;
    if (!fileTarget(path, why)) return false;
    if (fileIsRegularOrNew(out.target)) {
        // A file its owner may not write is not replaced behind their back by the rename.
        if (::access(out.target.c_str(), F_OK) == 0 && ::access(out.target.c_str(), W_OK) != 0) {
            why = "cannot create " + hostShown(path) + " (" + std::strerror(errno) + ")";
            return false;
        }
        // Checked now, so that a folder that cannot take the file is told before anything plays.
        out.descriptor = hostCreateFreshDescriptor(out.target, out.temporary);
        if (out.descriptor < 0) {
            why = "cannot create " + hostShown(path) + " (" + std::strerror(errno) + ")";
            out.temporary.clear();
            return false;
        }
        // The file that takes the target's place keeps the target's permissions.
        struct stat earlier {};
        if (::stat(out.target.c_str(), &earlier) == 0) ::fchmod(out.descriptor, earlier.st_mode & 07777);
    } else if (::access(out.target.c_str(), W_OK) != 0) {
        // A device or a named pipe is written in place.
        why = "cannot create " + hostShown(path) + " (" + std::strerror(errno) + ")";
        return false;
    }
    // The writer takes the fresh temporary file, and a device or a pipe by a .wav name, which it
    // opens in place when the output begins.
    out.ownWav = plainWav;
    if (!out.ownWav && !sndLoad(why)) return false;
    out.open = true;
    return true;
}

void audioFileBegin(AudioFormat format) {
    if (!out.open || out.begun) return;
    out.begun = true;
    if (out.ownWav) {
        out.raw = true;
        const bool inPlace = out.descriptor < 0;
        if (inPlace && !fileOpenInPlace()) return;
        errno = 0;
        out.soundBytesMost = 0; // past 4 GiB the file becomes RF64, a stream's sizes stay unknown
        if (!wavBegin(out.wav, out.descriptor, format.rateHz, format.channels, inPlace,
                      out.testLimit ? out.testLimit : WAV_PLAIN_DATA_MOST))
            fileFail("cannot write", std::strerror(errno));
        return;
    }
    SF_INFO info{};
    AudioFormat written = format;
    info.format = fileFullFormat(written);
    info.samplerate = int(written.rateHz);
    info.channels = format.channels;
    out.inRateHz = format.rateHz;
    out.fileRateHz = written.rateHz;
    out.channels = format.channels > 2 ? 2 : format.channels;
    out.framesIn = out.framesOut = 0;
    out.raw = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    fileSetLimit(info.format);
    errno = 0;
    out.ioError = 0;
    // A device is written in place, through the same I/O when it can seek (a full one then says
    // so in every format); a pipe is left to the library, which streams the formats that can be.
    const bool inPlace = out.descriptor < 0;
    if (inPlace && !fileOpenInPlace()) return;
    if (inPlace && ::lseek(out.descriptor, 0, SEEK_CUR) < 0)
        out.file = sf.openFd(out.descriptor, SFM_WRITE, &info, SF_FALSE);
    else
        out.file = sf.openVirtual(&fileIo, SFM_WRITE, &info, &out.descriptor);
    fileCheckIo();
    if (!out.file) fileFail("cannot write", errno ? std::strerror(errno) : sf.strerror(nullptr));
}

void audioFileWrite(const uint8_t* frames, uint32_t bytes) {
    if (!fileWriting() || out.failed) return;
    while (bytes > 0) {
        const uint32_t room = fileBufferRoom();
        uint32_t n = room - out.used < bytes ? room - out.used : bytes;
        // Frames come whole and the buffer holds a whole number of them: no flush splits one.
        std::memcpy(fileBuffer.bytes + out.used, frames, n);
        out.used += n;
        frames += n;
        bytes -= n;
        if (out.used == room) fileFlush();
    }
}

bool audioFileClose(bool keep) {
    if (!out.open) return !out.failed;
    if (keep && !out.begun) audioFileBegin(out.expected); // nothing played: an empty file all the same
    out.open = false;
    if (keep) fileFlush();
    if (out.wav.fd >= 0) {
        errno = 0;
        if (keep && !wavFinish(out.wav)) fileFail("cannot write", std::strerror(errno));
        out.wav = WavWriter{};
    }
    if (out.file) {
        errno = 0;
        int error = sf.close(out.file);
        out.file = nullptr;
        if (keep) fileCheckIo();
        if (error != 0 && keep) fileFail("cannot write", fileReason(errno));
    }
    if (!keep && out.begun && !out.failed && !out.temporary.empty())
        hostMessage("%s left as it was: the program did not end in order", hostShown(out.path).c_str());
    if (keep && !out.failed) fileCommit();
    if (!keep || out.failed) fileRemoveTemporary();
    return !out.failed;
}

void audioFileLimitForTest(uint64_t soundBytes) {
    out.testLimit = soundBytes;
}

bool audioFileFailed() {
    return out.failed;
}

void audioFileEmergencyClose() {
    audioFileClose(true);
}
