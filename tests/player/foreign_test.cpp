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

constexpr size_t RING_BYTES = 16384;

struct Reference {
    std::vector<uint8_t> bytes;
    double durationSeconds = 0;
};

// As the player asks: one chunk (rate / 50 frames) a call, pinned parameters, master volume 64.
Reference libraryRender(const std::vector<uint8_t>& file, int rate, int channels) {
    Reference ref;
    openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!m) return ref;
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 0);
    openmpt_module_ctl_set_integer(m, "dither", 0);
    openmpt_module_ctl_set_text(m, "play.at_end", "stop");
    openmpt_module_select_subsong(m, -1);
    openmpt_module_set_repeat_count(m, 0);
    ref.durationSeconds = openmpt_module_get_duration_seconds(m);
    const size_t chunk = size_t(rate / 50);
    std::vector<int16_t> samples(chunk * 2);
    for (;;) {
        size_t got = channels == 2 ? openmpt_module_read_interleaved_stereo(m, rate, chunk, samples.data())
                                   : openmpt_module_read_mono(m, rate, chunk, samples.data());
        for (size_t i = 0; i < got * size_t(channels); ++i)
            ref.bytes.push_back(uint8_t(128 + (samples[i] >> 8)));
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

// The rate the card plays, as the player says it.
int playedRate(const std::string& out) {
    size_t at = out.find("Sampling rate is ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 17);
}

TEST(ForeignModules, CardBytesAreTheLibrarysOutputOnBothCards) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS or provide ../shared/corpus)";
    const Card cards[] = {{"sb", "-s16000", 1}, {"sbpro", "-s22050", 2}};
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
            std::vector<uint8_t> played = klvtest::wavDataChunk(klvtest::readFile(dir.file("out.wav")));
            const int rate = playedRate(r.out);
            ASSERT_GT(rate, 4000) << r.out;
            Reference ref = libraryRender(file, rate, card.channels);
            ASSERT_FALSE(ref.bytes.empty());

            // The card first plays its ring as it was filled at the start, silence; it leaves out
            // what was still in the ring when the song ended, and the song ends within a chunk
            // of the library's own render.
            const size_t frameBytes = size_t(card.channels);
            const size_t chunkBytes = size_t(rate / 50) * frameBytes;
            ASSERT_GE(played.size(), RING_BYTES);
            EXPECT_EQ(std::vector<uint8_t>(RING_BYTES, 128),
                      std::vector<uint8_t>(played.begin(), played.begin() + RING_BYTES));
            played.erase(played.begin(), played.begin() + RING_BYTES);
            const double refSeconds = double(ref.bytes.size() / frameBytes) / rate;
            // The library plays each tick in whole frames, so its render at the card's rates is up
            // to a frame a tick shorter than the duration it reports (0.2 % on these songs).
            EXPECT_NEAR(refSeconds, ref.durationSeconds, ref.durationSeconds * 0.007 + 1.0 / 50);
            EXPECT_LE(played.size(), ref.bytes.size());
            EXPECT_GE(played.size() + RING_BYTES + chunkBytes, ref.bytes.size());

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

} // namespace
