// Stems: beside the output file, a file per voice, each byte for byte the render of that voice alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

klvtest::RunResult render(const klvtest::TempDir& dir, const std::string& card, const std::string& output,
                          std::vector<std::string> args) {
    args.insert(args.begin(), "-l");
    return klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(),
                        {"KLV_CARD=" + card, "KLV_OUTPUT=" + dir.file(output)});
}

std::string stemName(const std::string& base, int voice) {
    char text[16];
    std::snprintf(text, sizeof text, "-%02d.wav", voice);
    return base + text;
}

struct StemCase {
    const char* card;
    std::vector<int> voices; // the list's songs, by their voice counts
};

class StemsTest : public ::testing::TestWithParam<StemCase> {};

} // namespace

// Each stem is the --solo render of its voice; the output itself is the render without stems; a list
// has as many stems as its song with the most voices.
TEST_P(StemsTest, EachStemIsTheSoloRenderOfItsVoice) {
    const StemCase c = GetParam();
    klvtest::TempDir dir;
    std::vector<std::string> songs;
    int most = 0;
    for (size_t i = 0; i < c.voices.size(); ++i) {
        const std::string name = "S" + std::to_string(i) + ".MOD";
        dir.write(name, plytest::voicesMod(c.voices[i], 1));
        songs.push_back(name);
        most = std::max(most, c.voices[i]);
    }
    std::vector<std::string> args = songs;
    args.push_back("--stems");
    klvtest::RunResult r = render(dir, c.card, "song.wav", args);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ASSERT_EQ(0, render(dir, c.card, "plain.wav", songs).status);
    EXPECT_EQ(klvtest::readFile(dir.file("plain.wav")), klvtest::readFile(dir.file("song.wav")));
    for (int voice = 1; voice <= most; ++voice) {
        SCOPED_TRACE("voice " + std::to_string(voice));
        std::vector<std::string> solo = songs;
        solo.push_back("--solo=" + std::to_string(voice));
        ASSERT_EQ(0, render(dir, c.card, "solo.wav", solo).status);
        ASSERT_TRUE(fs::exists(dir.file(stemName("song", voice))));
        EXPECT_EQ(klvtest::readFile(dir.file("solo.wav")),
                  klvtest::readFile(dir.file(stemName("song", voice))));
    }
    EXPECT_FALSE(fs::exists(dir.file(stemName("song", most + 1))));
}

INSTANTIATE_TEST_SUITE_P(Cards, StemsTest,
                         ::testing::Values(StemCase{"sb", {4}}, StemCase{"sbpro", {4}},
                                           StemCase{"sbpro", {8}}, StemCase{"sb", {16}},
                                           StemCase{"sbpro", {4, 6}}),
                         [](const auto& info) {
                             std::string name = info.param.card;
                             for (int v : info.param.voices)
                                 name += "Voices" + std::to_string(v);
                             return name;
                         });

// Without an output file there is nothing to put stems beside: a bad setting, before anything plays.
TEST(Stems, NeedAnOutputFile) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 1));
    for (const std::string& output : {std::string("null"), std::string()}) {
        SCOPED_TRACE(output.empty() ? "live" : output);
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "--stems", "a"}, dir.path(),
                                            {"KLV_OUTPUT=" + output, "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos,
                  r.err.find("klvtsk: --stems writes a file per voice beside the output file"))
            << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("Playing")) << r.out;
    }
}

// The library's songs too: a stem per channel, each the solo render of its voice, all with the song's
// length, in a list after a song of the own formats.
TEST(Stems, OfTheLibrarysSongsAreItsSoloRenders) {
    const std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::voicesMod(4, 1));
    const std::string library = corpus + "/s3m-xm-it/autonom.s3m";
    klvtest::RunResult r = render(dir, "sbpro", "song.wav", {"A.MOD", library, "--stems"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    if (r.out.find("Playing") == r.out.rfind("Playing"))
        GTEST_SKIP() << "the module library is not installed";
    const size_t length = klvtest::readFile(dir.file("song.wav")).size();
    int stems = 0;
    while (fs::exists(dir.file(stemName("song", stems + 1))))
        ++stems;
    EXPECT_GT(stems, 4) << "one per channel of the library's song";
    for (int voice = 1; voice <= stems; ++voice)
        EXPECT_EQ(length, fs::file_size(dir.file(stemName("song", voice)))) << "voice " << voice;
    for (int voice : {1, 2, stems}) {
        SCOPED_TRACE("voice " + std::to_string(voice));
        ASSERT_EQ(
            0,
            render(dir, "sbpro", "solo.wav", {"A.MOD", library, "--solo=" + std::to_string(voice)}).status);
        EXPECT_EQ(klvtest::readFile(dir.file("solo.wav")),
                  klvtest::readFile(dir.file(stemName("song", voice))));
    }
}
