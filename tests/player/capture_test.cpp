// The bytes the card played are the bytes the mixer rendered, in order. The test executable is
// linked with the mixer's render wrapped, so that every chunk the loop renders is captured.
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

[[noreturn]] void playOnce(const std::string& module, const std::string& wav) {
    MachineConfig config;
    config.output = OutputKind::File;
    config.outputPath = wav;
    pcBootForTest(config);
    plyResetForTest();
    plyState().settings.looping = false;
    plyAddModule(module.c_str());
    pcAtExit(saveCapture);
    plyRun();
}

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

TEST(PlayCapture, CardPlaysWhatTheMixerRendered) {
    klvtest::TempDir dir;
    dir.write("A.MOD", plytest::tinyMod("first", 3));
    capturePath = dir.file("captured.raw");
    EXPECT_EXIT(playOnce(dir.file("A.MOD"), dir.file("out.wav")), ::testing::ExitedWithCode(0), "");

    std::vector<uint8_t> rendered = klvtest::readFile(capturePath);
    std::vector<uint8_t> played = wavData(klvtest::readFile(dir.file("out.wav")));
    ASSERT_GT(rendered.size(), 60000u);
    ASSERT_GT(played.size(), 60000u);
    // Rendered bytes are played one ring after they were written: align on the first sound.
    auto sound = std::find_if(rendered.begin(), rendered.end(), [](uint8_t v) { return v != 0x80; });
    ASSERT_LT(size_t(sound - rendered.begin()) + 2000, rendered.size());
    auto found = std::search(played.begin(), played.end(), sound, sound + 2000);
    ASSERT_NE(played.end(), found) << "the rendered sound never reaches the output";
    ptrdiff_t shift = (found - played.begin()) - (sound - rendered.begin());
    ASSERT_GE(shift, 0);
    size_t offset = size_t(shift);
    size_t compared = std::min(rendered.size(), played.size() - offset);
    EXPECT_GT(compared, 100000u);
    size_t firstDifference = compared;
    for (size_t i = 0; i < compared; ++i) {
        if (rendered[i] != played[offset + i]) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_EQ(compared, firstDifference)
        << "played output differs from the rendered bytes at byte " << firstDifference;
}
