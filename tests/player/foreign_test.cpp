// The corpus's S3M, XM and IT files through the whole player on both cards, compared byte for byte
// with the module library's own 16-bit output through the card's conversion, rendered here with
// the library itself (linked, not through the player's decoder).
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

struct Reference {
    std::vector<uint8_t> bytes;
    double durationSeconds = 0;
};

openmpt_module* libraryOpen(const std::vector<uint8_t>& file) {
    openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!m) return nullptr;
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 0);
    openmpt_module_ctl_set_integer(m, "dither", 0);
    openmpt_module_ctl_set_text(m, "play.at_end", "stop");
    openmpt_module_select_subsong(m, -1);
    openmpt_module_set_repeat_count(m, 0);
    return m;
}

// As the player asks: one chunk (rate / 50 frames) a call, pinned parameters, master volume 64;
// with fade, the volume falls over the pattern that plays at the song's end, row by row, as the
// position stands before each chunk.
Reference libraryRender(const std::vector<uint8_t>& file, int rate, int channels, bool fade = false) {
    Reference ref;
    int32_t endOrder = -1, endPattern = -1, endRows = 0;
    if (fade) {
        // The pattern of the song's last chunk, found by playing it through.
        openmpt_module* pass = libraryOpen(file);
        std::vector<int16_t> scratch(size_t(rate / 50) * 2);
        for (;;) {
            int32_t order = openmpt_module_get_current_order(pass);
            int32_t pattern = openmpt_module_get_current_pattern(pass);
            if (openmpt_module_read_mono(pass, rate, size_t(rate / 50), scratch.data()) == 0) break;
            endOrder = order;
            endPattern = pattern;
        }
        endRows = openmpt_module_get_pattern_num_rows(pass, endPattern);
        openmpt_module_destroy(pass);
    }
    openmpt_module* m = libraryOpen(file);
    if (!m) return ref;
    ref.durationSeconds = openmpt_module_get_duration_seconds(m);
    const size_t chunk = size_t(rate / 50);
    std::vector<int16_t> samples(chunk * 2);
    for (;;) {
        int32_t v = 64;
        if (openmpt_module_get_current_order(m) == endOrder &&
            openmpt_module_get_current_pattern(m) == endPattern)
            v = 64 * (endRows - openmpt_module_get_current_row(m)) / endRows;
        size_t got = channels == 2 ? openmpt_module_read_interleaved_stereo(m, rate, chunk, samples.data())
                                   : openmpt_module_read_mono(m, rate, chunk, samples.data());
        for (size_t i = 0; i < got * size_t(channels); ++i)
            ref.bytes.push_back(uint8_t(128 + ((samples[i] * v) >> 14)));
        if (got < chunk) break;
    }
    openmpt_module_destroy(m);
    return ref;
}

struct Card {
    const char* setting;
    const char* rateOption;
    int channels;
};

// The rate the card plays, from the WAV file's format chunk.
int playedRate(const std::vector<uint8_t>& wav) {
    if (wav.size() < 28) return 0;
    return int(uint32_t(wav[24]) | uint32_t(wav[25]) << 8 | uint32_t(wav[26]) << 16 |
               uint32_t(wav[27]) << 24);
}

TEST(ForeignModules, CardBytesAreTheLibrarysOutputOnBothCards) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    const Card cards[] = {{"sb", "-s16000", 1}, {"sbpro", "-s22050", 2}};
    bool proRateChecked = false;
    int compared = 0, chance = 0;
    for (const std::string& name : klvtest::listFolder(corpus + "/s3m-xm-it")) {
        std::string path = corpus + "/s3m-xm-it/" + name;
        std::string extension = fs::path(name).extension().string();
        if (extension != ".s3m" && extension != ".xm" && extension != ".it") continue;
        std::vector<uint8_t> file = klvtest::readFile(path);
        for (const Card& card : cards) {
            SCOPED_TRACE(name + " on " + card.setting);
            klvtest::TempDir dir;
            klvtest::RunResult r = klvtest::run(
                klvtest::binaryPath("klvtsk"), {path, "-l", card.rateOption}, dir.path(),
                {std::string("KLV_CARD=") + card.setting, "KLV_OUTPUT=" + dir.file("out.wav")}, "", 300);
            ASSERT_EQ(0, r.status) << r.out << r.err;
            EXPECT_NE(std::string::npos, r.out.find("\nPlaying ")) << r.out;
            std::vector<uint8_t> wav = klvtest::readFile(dir.file("out.wav"));
            std::vector<uint8_t> played = klvtest::wavDataChunk(wav);
            const int rate = playedRate(wav);
            ASSERT_GT(rate, 4000) << r.out;
            if (card.channels == 2 && !proRateChecked) {
                // The time constant's half period: the card plays 22727 frames, and says so.
                EXPECT_EQ(22727, rate);
                EXPECT_NE(std::string::npos, r.out.find("Sampling rate is 22727\n")) << r.out;
                proRateChecked = true;
            }
            Reference ref = libraryRender(file, rate, card.channels);
            ASSERT_FALSE(ref.bytes.empty());

            // The file is the song whole: from the library's first frame (not the ring the card
            // plays before it) to its last.
            const size_t frameBytes = size_t(card.channels);
            const double refSeconds = double(ref.bytes.size() / frameBytes) / rate;
            // The library plays each tick in whole frames, so its render at the card's rates is up
            // to a frame a tick shorter than the duration it reports (0.2 % on these songs).
            EXPECT_NEAR(refSeconds, ref.durationSeconds, ref.durationSeconds * 0.007 + 1.0 / 50);
            EXPECT_EQ(played.size(), ref.bytes.size());

            // A song that asks for chance renders differently each time, in the library as here.
            if (libraryRender(file, rate, card.channels).bytes != ref.bytes) {
                ++chance;
                std::cout << name << " on " << card.setting << " renders differently each time\n";
                continue;
            }
            size_t n = std::min(played.size(), ref.bytes.size());
            auto mismatch = std::mismatch(played.begin(), played.begin() + long(n), ref.bytes.begin());
            EXPECT_EQ(n, size_t(mismatch.first - played.begin())) << "first difference at this byte";
            ++compared;
        }
    }
    EXPECT_GE(compared + chance, 38);
    EXPECT_GE(compared, 30);
}

// With a second module in the list each song fades out over its last pattern, byte for byte as the
// volume falls, to silence; the file holds the two songs whole, one after the other.
TEST(ForeignModules, SongsFadeIntoTheNext) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    std::string first = corpus + "/s3m-xm-it/loser.s3m", second = corpus + "/s3m-xm-it/clanbeat.xm";
    klvtest::TempDir dir;
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {first, second, "-l"}, dir.path(),
                                        {"KLV_CARD=sb", "KLV_OUTPUT=" + dir.file("out.wav")}, "", 120);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    std::vector<uint8_t> played = klvtest::wavDataChunk(klvtest::readFile(dir.file("out.wav")));
    Reference faded = libraryRender(klvtest::readFile(first), 16129, 1, true);
    Reference plain = libraryRender(klvtest::readFile(first), 16129, 1);
    Reference next = libraryRender(klvtest::readFile(second), 16129, 1, true);
    ASSERT_EQ(plain.bytes.size(), faded.bytes.size());
    ASSERT_NE(plain.bytes, faded.bytes);
    std::vector<uint8_t> both = faded.bytes;
    both.insert(both.end(), next.bytes.begin(), next.bytes.end());
    ASSERT_EQ(both.size(), played.size());
    auto mismatch = std::mismatch(played.begin(), played.end(), both.begin());
    EXPECT_EQ(played.end(), mismatch.first)
        << "first difference at byte " << (mismatch.first - played.begin()) << " (the second song from byte "
        << faded.bytes.size() << ")";
    int last = 0;
    for (size_t i = faded.bytes.size() - 16129 / 50; i < faded.bytes.size(); ++i)
        last = std::max(last, std::abs(int(faded.bytes[i]) - 128));
    EXPECT_LE(last, 1);
}

// MOD and STM files through the library instead of the own engine: the library's own render,
// through the card's conversion, byte for byte, on both cards.
TEST(LibraryEngine, RendersModAndStmFilesAsTheLibraryDoes) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    const Card cards[] = {{"sb", "-s16000", 1}, {"sbpro", "-s22050", 2}};
    for (const char* name : {"CARGO.MOD", "intro.mod", "starpaws.mod", "ICON.MOD"}) {
        const std::string path = corpus + "/" + name;
        if (!fs::exists(path)) continue;
        for (const Card& card : cards) {
            SCOPED_TRACE(std::string(name) + " on " + card.setting);
            klvtest::TempDir dir;
            klvtest::RunResult r = klvtest::run(
                klvtest::binaryPath("klvtsk"), {path, "-l", "--engine=library", card.rateOption}, dir.path(),
                {std::string("KLV_CARD=") + card.setting, "KLV_OUTPUT=" + dir.file("out.wav")}, "", 300);
            ASSERT_EQ(0, r.status) << r.out << r.err;
            std::vector<uint8_t> wav = klvtest::readFile(dir.file("out.wav"));
            Reference ref = libraryRender(klvtest::readFile(path), playedRate(wav), card.channels);
            ASSERT_FALSE(ref.bytes.empty());
            EXPECT_TRUE(klvtest::wavDataChunk(wav) == ref.bytes) << "the library's render, whole";
        }
    }
}

} // namespace
