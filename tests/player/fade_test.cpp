// The fade over the last pattern, seen in the audio the card played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "support/testsupport.h"

namespace {

constexpr double FRAME_RATE = 16129;

// The 8-bit stereo samples of a WAV file's data chunk.
std::vector<uint8_t> wavData(const std::vector<uint8_t>& file) {
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                        uint32_t(file[at + 7]) << 24;
        if (std::string(file.begin() + long(at), file.begin() + long(at) + 4) == "data") {
            size_t end = std::min(file.size(), at + 8 + size);
            return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(end));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The largest distance from silence in a stretch of output, in seconds from frame `origin`.
int peak(const std::vector<uint8_t>& data, size_t origin, double from, double to) {
    size_t first = (origin + size_t(from * FRAME_RATE)) * 2;
    size_t last = std::min(data.size(), (origin + size_t(to * FRAME_RATE)) * 2);
    int best = 0;
    for (size_t i = first; i < last; ++i)
        best = std::max(best, std::abs(int(data[i]) - 128));
    return best;
}

// The first frame at or after `from` that is not silence.
size_t soundStart(const std::vector<uint8_t>& data, size_t from) {
    for (size_t i = from * 2; i < data.size(); ++i)
        if (std::abs(int(data[i]) - 128) > 4) return i / 2;
    return data.size() / 2;
}

// The first frame after `from` that begins a stretch of a fifth of a second of silence.
size_t silenceStart(const std::vector<uint8_t>& data, size_t from) {
    size_t run = 0;
    for (size_t i = from * 2; i < data.size(); i += 2) {
        run = (std::abs(int(data[i]) - 128) <= 4 && std::abs(int(data[i + 1]) - 128) <= 4) ? run + 1 : 0;
        if (run >= size_t(FRAME_RATE / 5)) return i / 2 - run + 1;
    }
    return data.size() / 2;
}

std::vector<uint8_t> play(const std::vector<std::string>& args) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    dir.write("B.MOD", plytest::tinyMod("second", 2));
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(), {"KLV_OUTPUT=" + dir.file("out.wav")});
    EXPECT_EQ(0, r.status) << r.err;
    return wavData(klvtest::readFile(dir.file("out.wav")));
}

// A's one pattern lasts about 1.27 s, of which the part still in the ring when B is loaded is
// cleared away; B starts after the silence that the cleared ring plays.
TEST(PlayFade, VolumeFallsOverTheLastPatternAndComesBack) {
    std::vector<uint8_t> data = play({"a", "b", "-l"});
    size_t a = soundStart(data, 0);
    size_t b = soundStart(data, silenceStart(data, a));
    ASSERT_LT(b * 2, data.size());
    int earlyA = peak(data, a, 0, 0.15), lateA = peak(data, a, 0.6, 0.8), earlyB = peak(data, b, 0, 0.15);
    EXPECT_GT(earlyA, 20);
    EXPECT_LT(lateA * 3, earlyA * 2);
    EXPECT_GE(earlyB * 10, earlyA * 9);
}

TEST(PlayFade, OneModuleDoesNotFade) {
    std::vector<uint8_t> data = play({"a", "-l"});
    size_t a = soundStart(data, 0);
    int early = peak(data, a, 0, 0.15), late = peak(data, a, 0.6, 0.8);
    EXPECT_GT(early, 20);
    EXPECT_GE(late * 10, early * 9);
}

} // namespace
