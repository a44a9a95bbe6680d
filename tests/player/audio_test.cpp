// The audio the card played: the fade over the last pattern, and the pitch of a held note.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "pc/config.h"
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

// The fixture's sample is a square wave of 32 bytes a cycle; an untuned MOD sample plays note 60
// at 8448 x 1023 / 1024 = 8439 Hz, so the tone is 8439 / 32 Hz.
TEST(PlayAudio, HeldNotePitchWithinOnePercent) {
    std::vector<uint8_t> data = play({"a", "-l", "-s16000"});
    size_t a = soundStart(data, 0);
    size_t first = (a + size_t(0.05 * FRAME_RATE)) * 2, last = (a + size_t(0.75 * FRAME_RATE)) * 2;
    ASSERT_LT(last, data.size());
    // Rising crossings of the left channel through the middle.
    std::vector<size_t> rises;
    for (size_t i = first + 2; i < last; i += 2)
        if (data[i - 2] < 128 && data[i] >= 128) rises.push_back(i / 2);
    ASSERT_GE(rises.size(), 100u);
    double hz = double(rises.size() - 1) * FRAME_RATE / double(rises.back() - rises.front());
    EXPECT_NEAR(8439.0 / 32, hz, 8439.0 / 32 / 100);
}

} // namespace

namespace {

// Every extension the settings accept is one the writer can write, on both cards: MP3 at the
// next rate the format allows, so no card rate is refused.
TEST(AudioFileFormats, EveryAcceptedExtensionWrites) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    for (const char* const* e = AUDIO_FILE_EXTENSIONS; *e; ++e) {
        for (const char* card : {"sbpro", "sb"}) {
            std::string file = dir.file(std::string("out.") + *e);
            klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"a", "-l"}, dir.path(),
                                                {"KLV_OUTPUT=" + file, std::string("KLV_CARD=") + card});
            EXPECT_EQ(r.status, 0) << *e << " " << card;
            EXPECT_EQ(r.err, "") << *e << " " << card;
            // Beyond any header, even compressed: a second and a half of sound is in there.
            EXPECT_GT(klvtest::readFile(file).size(), 600u) << *e << " " << card;
        }
    }
}

} // namespace
