// The mixer's render wrapped: what each call wrote into the ring, from the write position before
// to the one after.
#include "rendercapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "mixer/devicelink.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "player/state.h"
#include "support/testsupport.h"

// The linker's names for the mangled mixRender(uint16_t).
extern "C" int16_t __real__Z9mixRendert(uint16_t frames);
// With --wrap the linker sends calls to mixRender here, while the __real__ name reaches the
// mixer's own function.
extern "C" int16_t __wrap__Z9mixRendert(uint16_t frames);

namespace plytest {

namespace {

// Filled by the wrapper during play and written out by saveRenders at exit; it belongs to one
// process, so a parent test sees the chunks only through the file.
std::vector<RenderedChunk> chunks;
std::string chunksPath;

// Low byte first: 0x1234 goes out as 34 12 00 00.
void put(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Moves at past the bytes it takes. If the input ends early, the missing high bytes stay zero.
uint32_t get(const std::vector<uint8_t>& in, size_t& at) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && at < in.size(); ++i)
        value |= uint32_t(in[at++]) << (8 * i);
    return value;
}

// Runs last. A machine booted for a test is not shut down at exit; booting another one closes the
// first one's output file.
void saveRenders() {
    std::vector<uint8_t> out;
    for (const RenderedChunk& c : chunks) {
        // The detour through uint16_t avoids sign extension: -1 is stored as 0xFFFF, and the
        // int16_t cast in loadRenders turns it back into -1.
        put(out, uint32_t(uint16_t(c.song)));
        put(out, c.tick);
        put(out, c.split ? 1 : 0);
        put(out, c.muted);
        put(out, uint32_t(c.bytes.size()));
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    }
    if (FILE* file = std::fopen(chunksPath.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), file);
        std::fclose(file);
    }
    MachineConfig quiet;
    quiet.output = OutputKind::Null;
    quiet.card = CardKind::None;
    pcBootForTest(quiet);
}

[[noreturn]] void playInto(const PlaySetup& s, const std::string& wav, const std::string& renders) {
    MachineConfig config;
    config.output = OutputKind::File;
    config.outputPath = wav;
    config.card = s.card;
    config.keys = s.keys;
    pcBootForTest(config);
    plyResetForTest();
    PlayerSettings& settings = plyState().settings;
    // The list has to end by itself, since runPlayer waits for the process to exit.
    settings.looping = false;
    settings.rate = s.rate;
    settings.startMicros = s.startMicros;
    settings.subsong = s.subsong;
    settings.libraryEngine = s.libraryEngine;
    settings.muteVoices = voiceSet(s.mute);
    settings.soloVoices = voiceSet(s.solo);
    settings.solo = s.soloing;
    for (const std::string& module : s.modules)
        plyAddModule(module.c_str());
    captureRendersInto(renders);
    plyRun();
}

} // namespace

VoiceSet voiceSet(const std::vector<int>& voices) {
    VoiceSet set;
    // Voice v takes bit v - 1, so {1, 3} sets bits 0 and 2. Voices must be 1 or more.
    for (int v : voices)
        set.set(size_t(v - 1));
    return set;
}

PlayRun runPlayer(const PlaySetup& setup) {
    klvtest::TempDir dir;
    // The death test runs playInto in a child process, so the results come back through the two
    // files, which are read before dir goes out of scope.
    EXPECT_EXIT(playInto(setup, dir.file("out.wav"), dir.file("renders")), ::testing::ExitedWithCode(0), "");
    return {loadRenders(dir.file("renders")), wavData(klvtest::readFile(dir.file("out.wav")))};
}

void captureRendersInto(const std::string& path) {
    chunks.clear();
    chunksPath = path;
    pcAtExit(saveRenders);
}

std::vector<RenderedChunk> loadRenders(const std::string& path) {
    const std::vector<uint8_t> in = klvtest::readFile(path);
    std::vector<RenderedChunk> out;
    // A record's header is five 4-byte fields, 20 bytes; a shorter rest is dropped.
    for (size_t at = 0; at + 20 <= in.size();) {
        RenderedChunk c;
        c.song = int16_t(get(in, at));
        c.tick = get(in, at);
        c.split = get(in, at) != 0;
        c.muted = get(in, at);
        const uint32_t n = get(in, at);
        // A record cut short keeps the bytes that are there.
        const size_t end = std::min(in.size(), at + n);
        c.bytes.assign(in.begin() + long(at), in.begin() + long(end));
        at = end;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<uint8_t> joined(const std::vector<RenderedChunk>& list) {
    std::vector<uint8_t> out;
    for (const RenderedChunk& c : list)
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    return out;
}

std::vector<uint8_t> wavData(const std::vector<uint8_t>& file) {
    // The chunks follow the 12-byte RIFF header, each with a 4-byte name and a 4-byte
    // little-endian size.
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                        uint32_t(file[at + 7]) << 24;
        if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "data")) {
            size_t end = std::min(file.size(), at + 8 + size);
            return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(end));
        }
        // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace plytest

int16_t __wrap__Z9mixRendert(uint16_t frames) {
    // Must be read before the real call, which moves the position.
    const uint16_t before = mixWritePosition();
    const int16_t result = __real__Z9mixRendert(frames);
    const uint16_t after = mixWritePosition();
    const uint8_t* ring = farPtr(MIX_BUFFER_SEGMENT, mixBufferStart());
    plytest::RenderedChunk c;
    c.song = plyState().playingIndex;
    c.tick = plyState().elapsedTicks;
    // A position that went backwards means a wrap. In a ring of 4096, going from 4000 to 100 gives
    // 96 bytes from the end and then 100 from the start. Equal positions count as an empty chunk.
    c.split = after < before;
    c.muted = uint32_t((plyState().muted & VoiceSet(0xFFFFFFFFu)).to_ulong());
    if (after >= before) {
        c.bytes.assign(ring + before, ring + after);
    } else {
        c.bytes.assign(ring + before, ring + mixBufferSize());
        c.bytes.insert(c.bytes.end(), ring, ring + after);
    }
    plytest::chunks.push_back(std::move(c));
    return result;
}
