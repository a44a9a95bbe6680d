// timerplay on the emulated PC: a corpus song to a WAV file at the timer's 50 ticks a second,
// its failures and ESC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/module.h"
#include "support/testsupport.h"
#include "timertest.h"

using namespace tmrtest;

namespace {

// Stays all zero when the file is not a RIFF file, so the tests check rate before dividing by it.
struct WavLength {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint32_t frames = 0;
};

// Reads a little-endian number from its highest byte down: the bytes 44 AC give AC first, then
// AC44, which is 44100. The range read must lie inside b.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + size_t(i)];
    return v;
}

WavLength readWavLength(const std::string& path) {
    const std::vector<uint8_t> b = klvtest::readFile(path);
    WavLength w;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    // Chunks start after the 12-byte RIFF header. The loop needs 8 more bytes for a chunk's name
    // and size, and skips chunks it does not know.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le(b, at + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            w.channels = uint16_t(le(b, body + 2, 2));
            w.rate = le(b, body + 4, 4);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && w.channels != 0) {
            // Takes one byte per sample, so 1000 bytes in 2 channels are 500 frames. A size field
            // larger than what is left of the file is cut to the bytes present.
            w.frames = uint32_t(std::min<size_t>(size, b.size() - body) / w.channels);
        }
        // Chunks are padded to an even length: a 5-byte body at 20 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    return w;
}

// The song's length in ticks: engTick calls until it ends by itself (0 when it never does).
int songTicks(const std::string& path) {
    freshMixer();
    Module* module = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
    if (module == nullptr) return 0;
    engInit(0);
    engPlay(module, 0);
    int ticks = 0;
    // Bounded at 90000 ticks, 30 minutes at 50 a second, so that a looping song cannot hang the
    // test.
    while ((engGetStatus() & ENG_PLAYING) && ticks < 50 * 60 * 30) {
        engTick();
        ++ticks;
    }
    // The engine and mixer are closed before the module they were playing is freed.
    engClose();
    mixClose();
    modFree(module);
    return ticks;
}

// Allows 120 seconds, twice the default of run(), as a whole song is played. A timeout shows up as
// status 137.
klvtest::RunResult timerplay(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return klvtest::run(klvtest::binaryPath("timerplay"), args, "", env, "", 120);
}

// Counts the song's ticks in this process, then has timerplay render the same song to a WAV file
// and checks that its length matches that count at 50 ticks a second.
void expectFiftyTicksPerSecond(const std::string& path) {
    SCOPED_TRACE(path);
    const int ticks = songTicks(path);
    ASSERT_GT(ticks, 0);

    klvtest::TempDir dir;
    const std::string wav = dir.file("out.wav");
    klvtest::RunResult r = timerplay({path}, {"KLV_OUTPUT=" + wav});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const WavLength w = readWavLength(wav);
    ASSERT_GT(w.rate, 0u);
    // Frames over rate is the length in seconds: 220500 frames at 22050 Hz are 10 s, or 500 ticks.
    const double outputTicks = 50.0 * w.frames / w.rate;
    EXPECT_NEAR(outputTicks, ticks, 1.0) << w.frames << " frames at " << w.rate << " Hz";
    // The foreground player ticks once per rate / 50 frames, which is faster here by more than a
    // tick over this song: the timer, not the rendering, sets the pace.
    const double foregroundTicks = 50.0 * ticks * (w.rate / 50) / w.rate;
    // rate / 50 is an integer division, and the lost fraction makes the difference. At 22222 Hz it
    // gives 444, so 5000 ticks would last only about 4995 timer ticks. A rate divisible by 50, or
    // a short song, would fail here.
    EXPECT_GT(ticks - foregroundTicks, 1.0);
}

} // namespace

TEST(Timerplay, PlaysACorpusSongAtFiftyTicksPerSecondOfOutput) {
    const std::string corpus = klvtest::corpusDir();
    // A missing corpus skips the test instead of failing it, so the suite also runs without the
    // songs.
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    const std::string path = corpus + "/CARGO.MOD";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "CARGO.MOD is not in the corpus";
    expectFiftyTicksPerSecond(path);
}

// The timer mode plays songs of more channels alike.
TEST(Timerplay, PlaysASixChannelSongAlike) {
    const std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    const std::string path = corpus + "/SCANNER.MOD";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "SCANNER.MOD is not in the corpus";
    expectFiftyTicksPerSecond(path);
}

TEST(Timerplay, FailuresEndWithAMessageAndStatusOne) {
    klvtest::TempDir dir;
    dir.write("junk.mod", std::string(2000, 'x'));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string message;
    };
    const std::string junk = dir.file("junk.mod");
    const std::string missing = dir.file("missing.mod");
    // The third case combines a bad file with a missing card and expects the card's message, so it
    // also fixes the order: the card is looked for before the file is judged.
    const Case cases[] = {
        {{junk}, {"KLV_OUTPUT=null"}, junk + " is not a valid module file"},
        {{missing}, {"KLV_OUTPUT=null"}, "File error loading " + missing},
        {{junk}, {"KLV_OUTPUT=null", "KLV_CARD=none"}, "Couldn't find Sound Blaster"},
        {{}, {"KLV_OUTPUT=null"}, "Usage: timerplay FILE"},
    };
    for (const Case& c : cases) {
        klvtest::RunResult r = timerplay(c.args, c.env);
        EXPECT_EQ(r.status, 1) << c.message;
        // The messages are expected on standard output, not standard error.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(Timerplay, EscapeEndsThePlayEarly) {
    klvtest::TempDir dir;
    dir.write("song.mod", emptySongBytes());
    const std::string wav = dir.file("out.wav");
    // KLV_KEYS has ESC pressed 2 seconds into the play. Status 0 is expected, since stopping early
    // is a normal end.
    klvtest::RunResult r = timerplay({dir.file("song.mod")}, {"KLV_OUTPUT=" + wav, "KLV_KEYS=2:ESC"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const WavLength w = readWavLength(wav);
    ASSERT_GT(w.rate, 0u);
    EXPECT_NEAR(double(w.frames) / w.rate, 2.0, 0.1); // the song alone lasts 7.8 s
}
