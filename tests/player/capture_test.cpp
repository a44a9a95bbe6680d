// The bytes the card played are the bytes the mixer rendered, in order and nothing else. The test executable
// is linked with the mixer's render wrapped, so that every chunk the loop renders is captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "mixer/devicelink.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"
#include "support/testsupport.h"

// The linker's names for the mangled mixRender(uint16_t).
extern "C" int16_t __real__Z9mixRendert(uint16_t frames);
extern "C" int16_t __wrap__Z9mixRendert(uint16_t frames);

namespace {

std::vector<uint8_t> captured;
std::string capturePath;

// Runs last. A machine booted for a test is not shut down at exit; booting another one closes
// the first one's output file.
void saveCapture() {
    if (FILE* out = std::fopen(capturePath.c_str(), "wb")) {
        std::fwrite(captured.data(), 1, captured.size(), out);
        std::fclose(out);
    }
    MachineConfig quiet;
    quiet.output = OutputKind::Null;
    quiet.card = CardKind::None;
    pcBootForTest(quiet);
}

std::vector<uint8_t> wavData(const std::vector<uint8_t>& file) {
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                        uint32_t(file[at + 7]) << 24;
        if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "data")) {
            size_t end = std::min(file.size(), at + 8 + size);
            return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(end));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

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
    pcAtExit(saveCapture);
    plyRun();
}

class PlayCapture : public ::testing::TestWithParam<CaptureCase> {};

} // namespace

// What the loop's render wrote into the ring, from the write position before to the one after.
int16_t __wrap__Z9mixRendert(uint16_t frames) {
    uint16_t before = mixWritePosition();
    int16_t result = __real__Z9mixRendert(frames);
    uint16_t after = mixWritePosition();
    const uint8_t* ring = farPtr(MIX_BUFFER_SEGMENT, mixBufferStart());
    if (after >= before) {
        captured.insert(captured.end(), ring + before, ring + after);
    } else {
        captured.insert(captured.end(), ring + before, ring + mixBufferSize());
        captured.insert(captured.end(), ring, ring + after);
    }
    return result;
}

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

    std::vector<uint8_t> rendered = klvtest::readFile(capturePath);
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
