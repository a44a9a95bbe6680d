// The bytes the card played are the bytes the mixer rendered, in order and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"
#include "rendercapture.h"
#include "support/testsupport.h"

namespace {

using plytest::wavData;

std::string capturePath;

struct CaptureCase {
    CardKind card;
    uint16_t rate;
    int songs;
    bool badFileBetween = false; // a file that is no module between the two songs
    bool shortSongs = false;     // songs of a few ticks, over before the card reaches their first frame
};

// A pattern break on the first row: each order plays for one tick.
std::vector<uint8_t> breaksAtOnce(std::vector<uint8_t> mod) {
    constexpr size_t FIRST_ROW = 1084, SECOND_CHANNEL = FIRST_ROW + 4;
    mod[SECOND_CHANNEL + 2] = 0x0D;
    mod[SECOND_CHANNEL + 3] = 0x00;
    return mod;
}

[[noreturn]] void play(const CaptureCase& c, const std::vector<std::string>& modules,
                       const std::string& wav) {
    MachineConfig config;
    config.output = OutputKind::File;
    config.outputPath = wav;
    config.card = c.card;
    pcBootForTest(config);
    plyResetForTest();
    plyState().settings.looping = false;
    plyState().settings.rate = c.rate;
    for (const std::string& module : modules)
        plyAddModule(module.c_str());
    plytest::captureRendersInto(capturePath);
    plyRun();
}

class PlayCapture : public ::testing::TestWithParam<CaptureCase> {};

} // namespace

// The file is the songs the mixer rendered, whole and nothing else: from the first song's first
// frame (not the ring of idle bytes the card plays before it) to the chunk of the tick on which the
// last one ended (not the ring it still held then), the songs of a list one after the other.
TEST_P(PlayCapture, TheFileIsExactlyWhatTheMixerRendered) {
    const CaptureCase c = GetParam();
    klvtest::TempDir dir;
    std::vector<uint8_t> first = plytest::tinyMod("first", 3), second = plytest::tinyMod("second", 2);
    dir.write("A.MOD", c.shortSongs ? breaksAtOnce(first) : first);
    dir.write("B.MOD", c.shortSongs ? breaksAtOnce(second) : second);
    std::vector<std::string> modules = {dir.file("A.MOD")};
    dir.write("BAD.MOD", std::vector<uint8_t>(2000, 0x55));
    if (c.badFileBetween) modules.push_back(dir.file("BAD.MOD"));
    if (c.songs == 2) modules.push_back(dir.file("B.MOD"));
    capturePath = dir.file("captured.raw");
    EXPECT_EXIT(play(c, modules, dir.file("out.wav")), ::testing::ExitedWithCode(0), "");

    std::vector<uint8_t> rendered = plytest::joined(plytest::loadRenders(capturePath));
    std::vector<uint8_t> played = wavData(klvtest::readFile(dir.file("out.wav")));
    ASSERT_GT(rendered.size(), c.shortSongs ? 500u : 60000u * size_t(c.songs));
    ASSERT_EQ(rendered.size(), played.size());
    auto mismatch = std::mismatch(rendered.begin(), rendered.end(), played.begin());
    EXPECT_EQ(rendered.end(), mismatch.first)
        << "played output differs from the rendered bytes at byte " << (mismatch.first - rendered.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PlayCapture,
    ::testing::Values(CaptureCase{CardKind::Sb, 16000, 1}, CaptureCase{CardKind::Sb, 22050, 1},
                      CaptureCase{CardKind::SbPro, 16000, 1}, CaptureCase{CardKind::SbPro, 22050, 1},
                      CaptureCase{CardKind::Sb, 16000, 2}, CaptureCase{CardKind::Sb, 22050, 2},
                      CaptureCase{CardKind::SbPro, 16000, 2}, CaptureCase{CardKind::SbPro, 22050, 2},
                      CaptureCase{CardKind::Sb, 16000, 2, true}, CaptureCase{CardKind::SbPro, 22050, 2, true},
                      CaptureCase{CardKind::Sb, 16000, 2, false, true},
                      CaptureCase{CardKind::SbPro, 22050, 2, false, true}),
    [](const auto& info) {
        return std::string(info.param.card == CardKind::Sb ? "Sb" : "SbPro") +
               std::to_string(info.param.rate) + "Songs" + std::to_string(info.param.songs) +
               (info.param.badFileBetween ? "AndABadFile" : "") + (info.param.shortSongs ? "Short" : "");
    });
