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
#include <memory>
#include <vector>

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
    uint8_t* buffer = nullptr; // FILE_BUFFER_BYTES: the main output's is static, a stem's its own
    std::string path;          // as given: its extension picks the format
    std::string target;        // the file that is replaced (the one a link names)
    std::string temporary;     // written here and renamed over target; empty when written in place
    int descriptor = -1;       // of the temporary file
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
};

// Apart from the record, which has a string and so is built at start-up: a plain array takes no
// start-up work and no memory until a file is written.
struct AudioFileBuffer {
    uint8_t bytes[FILE_BUFFER_BYTES];
};

// The main output and its stems: written alike, and kept or dropped together.
struct AudioFiles {
    AudioFileState main;
    std::vector<std::unique_ptr<AudioFileState>> stems;
    std::vector<std::unique_ptr<AudioFileBuffer>> stemBuffers;
    bool failed = false; // one of them failed: none is kept
    bool said = false;   // that failure has been said: the others' are not
    bool begun = false;  // the main output has begun, at `format`
    AudioFormat format;
    uint64_t testLimit = 0; // a test's stand-in for every limit; 0: the formats' own
};

SndFileApi sf;
AudioFiles files;
AudioFileBuffer fileBuffer;

AudioFileState& fileSink(uint16_t sink) {
    return sink == 0 ? files.main : *files.stems[sink - 1u];
}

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

int fileFullFormat(const AudioFileState& f, AudioFormat& format) {
    int major = fileMajorFormat(fileExtension(f.path));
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

void fileSetLimit(AudioFileState& f, int format) {
    f.soundBytes = 0;
    f.soundBytesMost = 0;
    for (const FileSizeLimit& limit : FILE_SIZE_LIMITS) {
        if ((format & SF_FORMAT_TYPEMASK) != limit.major) continue;
        f.soundBytesMost = files.testLimit ? files.testLimit : limit.soundBytesMost;
        f.holds = limit.holds;
    }
    const int subtype = format & SF_FORMAT_SUBMASK;
    f.sampleBytes = subtype == SF_FORMAT_PCM_16 ? 2 : 1;
}

// The first failure is said once, on standard error; the file is then not kept, and neither is
// any other of the output's (whose own failures, a full disk's for each, are not said again).
void fileFail(AudioFileState& f, const char* what, const std::string& reason) {
    if (f.failed) return;
    f.failed = true;
    files.failed = true;
    if (files.said) return;
    files.said = true;
    hostMessage("%s %s: %s", what, hostShown(f.path).c_str(), reason.c_str());
}

// The library's writes into a regular file go through these: a codec that drops the result of a
// failed write (MPEG does) cannot then hide a full disk. `user` is the file's record.
int fileIoDescriptor(void* user) {
    return static_cast<AudioFileState*>(user)->descriptor;
}

sf_count_t fileIoLength(void* user) {
    struct stat named {};
    return ::fstat(fileIoDescriptor(user), &named) == 0 ? sf_count_t(named.st_size) : -1;
}

sf_count_t fileIoSeek(sf_count_t offset, int whence, void* user) {
    return sf_count_t(::lseek(fileIoDescriptor(user), off_t(offset), whence));
}

sf_count_t fileIoRead(void* bytes, sf_count_t count, void* user) {
    ssize_t n;
    do
        n = ::read(fileIoDescriptor(user), bytes, size_t(count));
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : sf_count_t(n);
}

sf_count_t fileIoWrite(const void* bytes, sf_count_t count, void* user) {
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    sf_count_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fileIoDescriptor(user), at + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            AudioFileState& f = *static_cast<AudioFileState*>(user);
            if (!f.ioError) f.ioError = n == 0 ? ENOSPC : errno;
            break;
        }
        done += n;
    }
    return done;
}

sf_count_t fileIoTell(void* user) {
    return sf_count_t(::lseek(fileIoDescriptor(user), 0, SEEK_CUR));
}

SF_VIRTUAL_IO fileIo = {fileIoLength, fileIoSeek, fileIoRead, fileIoWrite, fileIoTell};

// A failed write the library itself did not report.
void fileCheckIo(AudioFileState& f) {
    if (f.ioError) fileFail(f, "cannot write", std::strerror(f.ioError));
}

std::string fileReason(const AudioFileState& f, int error) {
    if (error) return std::strerror(error);
    const char* text = sf.strerror(f.file);
    return text && *text ? text : "the audio file library failed";
}

// Linear interpolation between the input frames either side of each output frame's time.
bool fileWriteResampled(AudioFileState& f, const uint8_t* bytes, uint32_t count) {
    short samples[1024];
    uint32_t n = 0;
    bool whole = true;
    const uint8_t channels = f.channels;
    for (uint32_t at = 0; at + channels <= count; at += channels) {
        short current[2] = {};
        for (uint8_t c = 0; c < channels; ++c)
            current[c] = short((bytes[at + c] - 128) * 256);
        if (f.framesIn > 0) {
            while (f.framesOut * f.inRateHz < f.framesIn * f.fileRateHz) {
                int64_t into = int64_t(f.framesOut * f.inRateHz - (f.framesIn - 1) * f.fileRateHz);
                for (uint8_t c = 0; c < channels; ++c)
                    samples[n++] = short(f.previous[c] + (current[c] - f.previous[c]) * into / f.fileRateHz);
                ++f.framesOut;
                if (n + channels > 1024) {
                    whole = whole && sf.writeShort(f.file, samples, n) == sf_count_t(n);
                    n = 0;
                }
            }
        }
        for (uint8_t c = 0; c < channels; ++c)
            f.previous[c] = current[c];
        ++f.framesIn;
    }
    if (n) whole = whole && sf.writeShort(f.file, samples, n) == sf_count_t(n);
    return whole;
}

bool fileWriting(const AudioFileState& f) {
    return f.file || f.wav.fd >= 0;
}

void fileFlush(AudioFileState& f) {
    if (!fileWriting(f) || f.used == 0 || f.failed) {
        f.used = 0;
        return;
    }
    errno = 0;
    bool whole = true;
    if (f.soundBytesMost) {
        f.soundBytes += uint64_t(f.used) * f.sampleBytes;
        if (f.soundBytes > f.soundBytesMost) {
            fileFail(f, "cannot write", std::string("the format holds at most ") + f.holds + " of sound");
            f.used = 0;
            return;
        }
    }
    if (f.ownWav) {
        if (!wavWrite(f.wav, f.buffer, f.used)) fileFail(f, "cannot write", std::strerror(errno));
        f.used = 0;
        return;
    }
    if (f.fileRateHz != f.inRateHz) {
        whole = fileWriteResampled(f, f.buffer, f.used);
    } else if (f.raw) {
        whole = sf.writeRaw(f.file, f.buffer, f.used) == sf_count_t(f.used);
    } else {
        short samples[1024];
        for (uint32_t done = 0; done < f.used && whole;) {
            uint32_t n = f.used - done < 1024 ? f.used - done : 1024;
            for (uint32_t i = 0; i < n; ++i)
                samples[i] = short((f.buffer[done + i] - 128) * 256);
            whole = sf.writeShort(f.file, samples, n) == sf_count_t(n);
            done += n;
        }
    }
    if (f.ioError) fileCheckIo(f);
    if (!whole) fileFail(f, "cannot write", fileReason(f, errno));
    f.used = 0;
}

// Where the output really goes: a link is followed to the file it names, which is replaced while
// the link stays. False (with the reason) when the path cannot take an output at all.
bool fileTarget(AudioFileState& f, const std::string& path, std::string& why) {
    f.target = path;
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
        f.target = real;
        std::free(real);
    }
    struct stat named {};
    if (::stat(f.target.c_str(), &named) != 0) return true;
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

void fileRemoveTemporary(AudioFileState& f) {
    hostDropFresh(f.descriptor);
    if (f.descriptor >= 0) ::close(f.descriptor);
    f.descriptor = -1;
    if (f.temporary.empty()) return;
    ::unlink(f.temporary.c_str());
    hostForgetFresh(f.temporary);
    f.temporary.clear();
}

// The temporary file takes the target's place only when every byte and the close got through, its
// own and every other file's of the output: all are sealed first, and renamed only then.
// Its bytes reach the disk first only when it replaces a file: a crash after the rename could
// otherwise leave an empty file where a good one was. A new name risks nothing that was there.
void fileSeal(AudioFileState& f) {
    if (f.descriptor < 0) return;
    struct stat earlier {};
    const bool replaces = !f.temporary.empty() && ::lstat(f.target.c_str(), &earlier) == 0;
    if (!f.failed && replaces && ::fsync(f.descriptor) != 0 && errno != EINVAL)
        fileFail(f, "cannot write", std::strerror(errno));
    if (!f.failed && !hostNameFresh(f.descriptor)) fileFail(f, "cannot write", std::strerror(errno));
    hostDropFresh(f.descriptor);
    if (::close(f.descriptor) != 0) fileFail(f, "cannot write", std::strerror(errno));
    f.descriptor = -1;
}

void fileRename(AudioFileState& f) {
    if (f.failed || f.temporary.empty()) return;
    if (::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
        fileFail(f, "cannot replace", std::strerror(errno));
        return;
    }
    hostForgetFresh(f.temporary);
    f.temporary.clear();
}

// A named pipe opens only when a reader comes: meanwhile a stop signal (which the keyboard turns
// into ESC) gives up the output, and the player ends as ESC makes it.
bool fileOpenInPlace(AudioFileState& f) {
    for (;;) {
        f.descriptor = ::open(f.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (f.descriptor >= 0) return true;
        if (errno == EINTR && sigStopCount() == 0) continue;
        if (errno != EINTR) fileFail(f, "cannot write", std::strerror(errno));
        return false;
    }
}

// The WAV writer's header takes the file's first bytes, so its first flush is shorter by as many:
// every later write then starts and ends on a page boundary, and the kernel's page cache takes
// whole pages for less (about a sixth less of its time in the writes).
uint32_t fileBufferRoom(const AudioFileState& f) {
    return f.ownWav && f.wav.dataBytes == 0 ? FILE_BUFFER_BYTES - WAV_HEADER_BYTES : FILE_BUFFER_BYTES;
}

// One file's own begin: its header, or the library's file, in the output's format.
void fileBegin(AudioFileState& f, AudioFormat format) {
    if (!f.open || f.begun) return;
    f.begun = true;
    if (f.ownWav) {
        f.raw = true;
        const bool inPlace = f.descriptor < 0;
        if (inPlace && !fileOpenInPlace(f)) return;
        errno = 0;
        f.soundBytesMost = 0; // past 4 GiB the file becomes RF64, a stream's sizes stay unknown
        if (!wavBegin(f.wav, f.descriptor, format.rateHz, format.channels, inPlace,
                      files.testLimit ? files.testLimit : WAV_PLAIN_DATA_MOST))
            fileFail(f, "cannot write", std::strerror(errno));
        return;
    }
    SF_INFO info{};
    AudioFormat written = format;
    info.format = fileFullFormat(f, written);
    info.samplerate = int(written.rateHz);
    info.channels = format.channels;
    f.inRateHz = format.rateHz;
    f.fileRateHz = written.rateHz;
    f.channels = format.channels > 2 ? 2 : format.channels;
    f.framesIn = f.framesOut = 0;
    f.raw = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8;
    fileSetLimit(f, info.format);
    errno = 0;
    f.ioError = 0;
    // A device is written in place, through the same I/O when it can seek (a full one then says
    // so in every format); a pipe is left to the library, which streams the formats that can be.
    const bool inPlace = f.descriptor < 0;
    if (inPlace && !fileOpenInPlace(f)) return;
    if (inPlace && ::lseek(f.descriptor, 0, SEEK_CUR) < 0)
        f.file = sf.openFd(f.descriptor, SFM_WRITE, &info, SF_FALSE);
    else
        f.file = sf.openVirtual(&fileIo, SFM_WRITE, &info, &f);
    fileCheckIo(f);
    if (!f.file) fileFail(f, "cannot write", errno ? std::strerror(errno) : sf.strerror(nullptr));
}

// The rest of the buffer and the file's end (finish: the output is to be kept and nothing has
// failed), then the library lets go of it. A file that never began is begun first when it is to
// be kept: nothing played gives an empty file all the same.
void fileFinish(AudioFileState& f, bool finish) {
    if (!f.open) return;
    if (finish && !f.begun) fileBegin(f, f.expected);
    f.open = false;
    if (finish) fileFlush(f);
    if (f.wav.fd >= 0) {
        errno = 0;
        if (finish && !wavFinish(f.wav)) fileFail(f, "cannot write", std::strerror(errno));
        f.wav = WavWriter{};
    }
    if (f.file) {
        errno = 0;
        int error = sf.close(f.file);
        f.file = nullptr;
        if (finish) fileCheckIo(f);
        if (error != 0 && finish) fileFail(f, "cannot write", fileReason(f, errno));
    }
}

// Whether two targets are one file: the same name, or the same file under two.
bool fileSameTarget(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
                      sa.st_ino == sb.st_ino);
}

// Prepares one file: its target checked and its temporary file made beside it, so that a folder
// that cannot take it is told before anything plays. A stem's target must be no other file of the
// output's: two would be renamed over one.
bool fileOpen(AudioFileState& out, uint16_t sink, const std::string& path, AudioFormat expected,
              std::string& why) {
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
    if (!fileTarget(out, path, why)) return false;
    for (uint16_t other = 0; other < sink; ++other) {
        if (!fileSameTarget(out.target, fileSink(other).target)) continue;
        why = "cannot create " + hostShown(path) + " (it is " + hostShown(fileSink(other).path) +
              ", another output)";
        return false;
    }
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

// What would make a rename fail, asked of every file before any is renamed, so that such a failure
// leaves every target as it was: a folder now where the target was.
void fileCheckRename(AudioFileState& f) {
    struct stat named {};
    if (f.failed || f.temporary.empty() || ::lstat(f.target.c_str(), &named) != 0) return;
    if (S_ISDIR(named.st_mode)) fileFail(f, "cannot replace", std::strerror(EISDIR));
}

template <typename F>
void fileEachSink(F f) {
    f(files.main);
    for (const auto& stem : files.stems)
        f(*stem);
}

} // namespace

bool audioFileOpen(uint16_t sink, const std::string& path, AudioFormat expected, std::string& why) {
    if (sink == 0) {
        files.stems.clear();
        files.stemBuffers.clear();
        files.failed = false;
        files.said = false;
        files.begun = false;
        files.main.buffer = fileBuffer.bytes;
    } else if (!files.main.open || sink != files.stems.size() + 1) {
        why = "cannot create " + hostShown(path) + " (the output has no file of its own)";
        return false;
    } else {
        files.stemBuffers.push_back(std::make_unique<AudioFileBuffer>());
        files.stems.push_back(std::make_unique<AudioFileState>());
        files.stems.back()->buffer = files.stemBuffers.back()->bytes;
    }
    AudioFileState& out = fileSink(sink);
    const bool opened = fileOpen(out, sink, path, expected, why);
    if (!opened && sink != 0) {
        files.stems.pop_back();
        files.stemBuffers.pop_back();
    }
    // A stem that comes after the output began begins at once in its format.
    if (opened && sink != 0 && files.begun) fileBegin(out, files.format);
    return opened;
}

void audioFileBegin(AudioFormat format) {
    if (!files.main.open || files.begun) return;
    files.begun = true;
    files.format = format;
    fileEachSink([&](AudioFileState& f) { fileBegin(f, format); });
}

void audioFileWrite(uint16_t sink, const uint8_t* frames, uint32_t bytes) {
    if (sink > files.stems.size()) return;
    AudioFileState& out = fileSink(sink);
    if (!fileWriting(out) || files.failed) return;
    while (bytes > 0) {
        const uint32_t room = fileBufferRoom(out);
        uint32_t n = room - out.used < bytes ? room - out.used : bytes;
        // Frames come whole and the buffer holds a whole number of them: no flush splits one.
        std::memcpy(out.buffer + out.used, frames, n);
        out.used += n;
        frames += n;
        bytes -= n;
        if (out.used == room) fileFlush(out);
    }
}

bool audioFileClose(bool keep) {
    if (!files.main.open) return !files.failed;
    fileEachSink([&](AudioFileState& f) { fileFinish(f, keep && !files.failed); });
    const AudioFileState& out = files.main;
    if (!keep && out.begun && !files.failed && !out.temporary.empty()) {
        if (files.stems.empty())
            hostMessage("%s left as it was: the program did not end in order", hostShown(out.path).c_str());
        else
            hostMessage("%s and its %zu stems left as they were: the program did not end in order",
                        hostShown(out.path).c_str(), files.stems.size());
    }
    // Every file sealed before any is renamed; the main output last, so that it never replaces its
    // target unless every stem did.
    if (keep && !files.failed) fileEachSink(fileSeal);
    if (keep && !files.failed) fileEachSink(fileCheckRename);
    for (const auto& stem : files.stems)
        if (keep && !files.failed) fileRename(*stem);
    if (keep && !files.failed) fileRename(files.main);
    if (!keep || files.failed) fileEachSink(fileRemoveTemporary);
    files.stems.clear();
    files.stemBuffers.clear();
    return !files.failed;
}

uint16_t audioFileStems() {
    return uint16_t(files.stems.size());
}

void audioFileLimitForTest(uint64_t soundBytes) {
    files.testLimit = soundBytes;
}

bool audioFileFailed() {
    return files.failed;
}

void audioFileEmergencyClose() {
    audioFileClose(true);
}
