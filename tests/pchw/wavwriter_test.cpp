// The WAV writer's files are byte for byte what the audio-file library writes for the same
// frames: odd and even data lengths (the pad byte), mono and stereo, no data at all, and data
// longer than the file output's buffer.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "pc/host/wavwriter.h"
#include "support/testsupport.h"

namespace {

// In pieces, as the file output flushes its buffer, then finished.
bool writeInPieces(WavWriter& wav, const std::vector<uint8_t>& frames, uint32_t bytes) {
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min<uint32_t>(bytes - done, 32768);
        if (!wavWrite(wav, frames.data() + done, n)) return false;
        done += n;
    }
    return wavFinish(wav);
}

struct Library {
    SNDFILE* (*open)(const char*, int, SF_INFO*) = nullptr;
    sf_count_t (*writeRaw)(SNDFILE*, const void*, sf_count_t) = nullptr;
    int (*close)(SNDFILE*) = nullptr;
};

bool loadLibrary(Library& lib) {
    void* handle = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    lib.open = reinterpret_cast<decltype(lib.open)>(dlsym(handle, "sf_open"));
    lib.writeRaw = reinterpret_cast<decltype(lib.writeRaw)>(dlsym(handle, "sf_write_raw"));
    lib.close = reinterpret_cast<decltype(lib.close)>(dlsym(handle, "sf_close"));
    return lib.open && lib.writeRaw && lib.close;
}

} // namespace

TEST(WavWriter, FilesMatchTheLibrarysByteForByte) {
    Library lib;
    if (!loadLibrary(lib)) GTEST_SKIP() << "libsndfile.so.1 is not installed";
    klvtest::TempDir dir;
    struct Case {
        uint32_t rate;
        uint8_t channels;
        uint32_t bytes;
    };
    const Case cases[] = {{22050, 1, 7}, {22222, 1, 1}, {16129, 2, 0}, {22727, 2, 10}, {4000, 1, 70001}};
    for (const Case& c : cases) {
        std::vector<uint8_t> frames(c.bytes);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = uint8_t(i * 7 + 3);
        const std::string ours = dir.file("ours.wav");
        const std::string theirs = dir.file("theirs.wav");

        WavWriter wav;
        const int fd = ::open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(wavBegin(wav, fd, c.rate, c.channels));
        ASSERT_TRUE(writeInPieces(wav, frames, c.bytes));
        ::close(fd);

        SF_INFO info{};
        info.samplerate = int(c.rate);
        info.channels = c.channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        SNDFILE* file = lib.open(theirs.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        if (c.bytes > 0) lib.writeRaw(file, frames.data(), c.bytes);
        lib.close(file);

        EXPECT_EQ(klvtest::readFile(ours), klvtest::readFile(theirs))
            << c.rate << " Hz, " << int(c.channels) << " channels, " << c.bytes << " bytes";
    }
}

// Past the plain header's sizes (here a small limit stands for 4 GiB) the file is RF64, byte for
// byte as the library writes RF64; at the limit it is still the plain file. A stream keeps its
// sizes unknown rather than wrapped.
TEST(WavWriter, DataPastThePlainSizesMakesTheFileRf64) {
    Library lib;
    if (!loadLibrary(lib)) GTEST_SKIP() << "libsndfile.so.1 is not installed";
    klvtest::TempDir dir;
    struct Case {
        uint8_t channels;
        uint32_t bytes, limit;
        bool rf64;
    };
    const Case cases[] = {{1, 1001, 1002, false},   {1, 1001, 1001, true},  {2, 70000, 69998, true},
                          {2, 3000000, 1000, true}, {1, 1000, 1000, false}, {1, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, limit " + std::to_string(c.limit));
        std::vector<uint8_t> frames(c.bytes);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = uint8_t(i * 7 + 3);
        const std::string ours = dir.file("ours.wav"), theirs = dir.file("theirs.wav");
        WavWriter wav;
        const int fd = ::open(ours.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(wavBegin(wav, fd, 16129, c.channels, false, c.limit));
        ASSERT_TRUE(writeInPieces(wav, frames, c.bytes));
        ::close(fd);

        SF_INFO info{};
        info.samplerate = 16129;
        info.channels = c.channels;
        info.format = (c.rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_U8;
        SNDFILE* file = lib.open(theirs.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        if (c.bytes > 0) lib.writeRaw(file, frames.data(), c.bytes);
        lib.close(file);
        EXPECT_EQ(klvtest::readFile(ours), klvtest::readFile(theirs));
    }

    // Into a stream: the header written at the start stays as it was.
    const std::string streamed = dir.file("stream.wav");
    const int fd = ::open(streamed.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WavWriter wav;
    ASSERT_TRUE(wavBegin(wav, fd, 16129, 1, true, 10));
    ASSERT_TRUE(wavWrite(wav, reinterpret_cast<const uint8_t*>("0123456789ab"), 12));
    ASSERT_TRUE(wavFinish(wav));
    ::close(fd);
    const std::vector<uint8_t> bytes = klvtest::readFile(streamed);
    ASSERT_EQ(bytes.size(), WAV_HEADER_BYTES + 12);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 44), std::vector<uint8_t>(4, 0xFF));
}

TEST(WavWriter, AFailedWriteSaysWhyAndLeavesNoFileOpen) {
    // A device that takes no bytes: the header cannot be written.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full here";
    WavWriter wav;
    errno = 0;
    EXPECT_FALSE(wavBegin(wav, fd, 22050, 1));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(wav.fd, -1);
    EXPECT_FALSE(wavWrite(wav, reinterpret_cast<const uint8_t*>("x"), 1));
    EXPECT_FALSE(wavFinish(wav));
    ::close(fd);
}
