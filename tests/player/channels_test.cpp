// Modules of other channel counts through the whole player: each channel sounds on its own side
// of the Pro's stereo, every voice of a 16-channel song plays, and a 15-instrument file plays
// and converts as the same song with a signature does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "support/testsupport.h"

namespace {

using klvfix::Bytes;

const uint8_t VOICE_ORDER[16] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12, 13, 15, 14};

// The player ends as soon as the song does, and what the card had still to play of its ring
// (up to a second) never reaches the output file: every song here ends in 16 silent rows.
void silentTail(klvfix::ModFile& f, int channels) {
    klvfix::ModPattern tail(channels);
    tail.at(15, 0) = {0, 0, 0xD, 0};
    f.orders[f.songLength] = uint8_t(f.patterns.size());
    f.patterns.push_back(tail);
    f.songLength = uint8_t(f.songLength + 1);
}

// Channel c sounds alone in pattern 2c with its own sample (a loop of one constant level), and
// is silenced in pattern 2c + 1; each pattern breaks after its second row.
Bytes channelByChannel(const std::string& signature, int channels) {
    klvfix::ModFile f;
    f.title = "channels";
    f.signature = signature;
    for (int c = 0; c < channels; ++c)
        f.samples[size_t(c)] = klvfix::modSample("level", Bytes(256, uint8_t(0x30 + c)), 64, 0, 256);
    f.patterns.assign(size_t(2 * channels), klvfix::ModPattern(channels));
    for (int c = 0; c < channels; ++c) {
        f.patterns[size_t(2 * c)].at(0, c) = {428, uint8_t(c + 1), 0, 0};
        f.patterns[size_t(2 * c + 1)].at(0, c) = {0, 0, 0xC, 0};
        f.patterns[size_t(2 * c)].at(1, c) = {0, 0, 0xD, 0};
        f.patterns[size_t(2 * c + 1)].at(1, c) = {0, 0, 0xD, 0};
        f.orders[size_t(2 * c)] = uint8_t(2 * c);
        f.orders[size_t(2 * c + 1)] = uint8_t(2 * c + 1);
    }
    f.songLength = uint8_t(2 * channels);
    silentTail(f, channels);
    return f.bytes();
}

Bytes wavData(const Bytes& file) {
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                        uint32_t(file[at + 7]) << 24;
        if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "data")) {
            size_t end = std::min(file.size(), at + 8 + size);
            return Bytes(file.begin() + long(at) + 8, file.begin() + long(end));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// What the card played for one module, rendered by klvtsk into a WAV file.
Bytes render(const Bytes& module, const std::string& card) {
    klvtest::TempDir dir;
    dir.write("SONG.MOD", module);
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "SONG.MOD"}, dir.path(),
                                        {"KLV_CARD=" + card, "KLV_OUTPUT=" + dir.file("out.wav")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nPlaying channels"), std::string::npos) << r.out;
    return wavData(klvtest::readFile(dir.file("out.wav")));
}

// The sounds of a stereo render between silences, each as the side it was heard on: 'L' (first
// byte of a frame), 'R' (second byte) or 'B' (both).
std::string stereoSounds(const Bytes& pcm) {
    std::string sounds;
    bool inSound = false, left = false, right = false;
    auto close = [&] {
        if (inSound) sounds += left && right ? 'B' : left ? 'L' : 'R';
        inSound = left = right = false;
    };
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        bool l = pcm[i] != 0x80, r = pcm[i + 1] != 0x80;
        if (!l && !r) {
            close();
            continue;
        }
        inSound = true;
        left = left || l;
        right = right || r;
    }
    close();
    return sounds;
}

size_t monoSounds(const Bytes& pcm) {
    size_t sounds = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (pcm[i] != 0x80 && (i == 0 || pcm[i - 1] == 0x80)) ++sounds;
    return sounds;
}

// Even voices play on the first byte of a frame, odd ones on the second.
std::string expectedSides(int channels) {
    std::string sides;
    for (int c = 0; c < channels; ++c)
        sides += VOICE_ORDER[c] % 2 ? 'R' : 'L';
    return sides;
}

TEST(Channels, EachChannelPlaysOnItsOwnSide) {
    struct Case {
        const char* signature;
        int channels;
        const char* sides; // channel by channel, as four channels have always played
    };
    const Case cases[] = {
        {"M.K.", 4, "LRRL"},
        {"6CHN", 6, "LRRLLR"},
        // The fourth voice has no channel: nothing sounds on it, the left carries channel 0 only.
        {"3CHN", 3, "LRR"},
        {"TDZ3", 3, "LRR"},
        {"FLT8", 8, "LRRLLRRL"},
        {"8CHN", 8, "LRRLLRRL"},
        {"16CH", 16, "LRRLLRRLLRRLLRRL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        ASSERT_EQ(expectedSides(c.channels), c.sides);
        Bytes module = channelByChannel(c.signature, c.channels);
        EXPECT_EQ(stereoSounds(render(module, "sbpro")), c.sides);
        EXPECT_EQ(monoSounds(render(module, "sb")), size_t(c.channels));
    }
}

// A 16-channel song with every channel sounding at once: all 16 voices are heard together,
// eight on each side, each adding its own level.
TEST(Channels, SixteenVoicesPlayTogether) {
    klvfix::ModFile f;
    f.title = "channels";
    f.signature = "16CH";
    f.patterns.assign(1, klvfix::ModPattern(16));
    for (int c = 0; c < 16; ++c) {
        f.samples[size_t(c)] = klvfix::modSample("level", Bytes(256, 0x7F), 64, 0, 256);
        f.patterns[0].at(0, c) = {428, uint8_t(c + 1), 0, 0};
    }
    // Channel c falls silent after row c: the sum on each side steps down voice by voice.
    for (int c = 0; c < 16; ++c)
        f.patterns[0].at(c + 1, c) = {0, 0, 0xC, 0};
    f.patterns[0].at(17, 0) = {0, 0, 0xD, 0};
    silentTail(f, 16);
    Bytes pcm = render(f.bytes(), "sbpro");
    std::vector<std::pair<uint8_t, uint8_t>> levels = {{0x80, 0x80}};
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::pair<uint8_t, uint8_t> frame{pcm[i], pcm[i + 1]};
        if (levels.empty() || levels.back() != frame) levels.push_back(frame);
    }
    // From silence to all 16, then one voice fewer at each row (left: voices 0, 2, 3 ... as the
    // order puts channels 0, 3, 4, 7, 8, 11, 12, 15 there), then silence.
    ASSERT_EQ(levels.size(), 18u);
    EXPECT_EQ(levels.front(), std::make_pair(uint8_t(0x80), uint8_t(0x80)));
    EXPECT_EQ(levels.back(), std::make_pair(uint8_t(0x80), uint8_t(0x80)));
    for (size_t k = 1; k + 1 < levels.size(); ++k) {
        int channel = int(k) - 2; // the channel silenced before this level (-1: all sound)
        bool leftFell = channel >= 0 && VOICE_ORDER[channel] % 2 == 0;
        if (channel < 0) continue;
        SCOPED_TRACE(channel);
        if (leftFell) {
            EXPECT_LT(levels[k].first, levels[k - 1].first);
            EXPECT_EQ(levels[k].second, levels[k - 1].second);
        } else {
            EXPECT_EQ(levels[k].first, levels[k - 1].first);
            EXPECT_LT(levels[k].second, levels[k - 1].second);
        }
    }
}

// A file without a signature, of 15 instruments: plays and converts as the same song does with
// "M.K." and 31 instruments.
klvfix::ModFile fifteenSong(bool fifteen) {
    klvfix::ModFile f;
    f.fifteen = fifteen;
    f.title = "channels";
    f.samples[0] = klvfix::modSample("bass", Bytes(400, 0x20), 64, 0, 400);
    f.samples[14] = klvfix::modSample("lead", klvfix::Bytes(300, 0xD0), 40);
    for (size_t i = 15; i < 31; ++i)
        f.samples[i].volume = 0;
    f.patterns.resize(2);
    f.patterns[0].at(0, 0) = {428, 1, 0xF, 2};
    f.patterns[0].at(8, 3) = {214, 15, 0xA, 0x02};
    f.patterns[1].at(0, 1) = {856, 15, 0, 0};
    f.patterns[1].at(4, 2) = {0, 1, 0xC, 20};
    f.songLength = 2;
    f.orders = {1, 0};
    silentTail(f, 4);
    return f;
}

TEST(Channels, FifteenInstrumentFilePlaysAndConvertsAsWithASignature) {
    Bytes old = fifteenSong(true).bytes(), mk = fifteenSong(false).bytes();
    Bytes oldPcm = render(old, "sbpro");
    EXPECT_GT(std::count_if(oldPcm.begin(), oldPcm.end(), [](uint8_t b) { return b != 0x80; }), 1000);
    EXPECT_EQ(oldPcm, render(mk, "sbpro"));

    auto convert = [](const Bytes& module) {
        klvtest::TempDir dir;
        dir.write("SONG.NST", module);
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("modconv"), {"SONG.NST"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("File conversion successful"), std::string::npos) << r.out;
        return klvtest::readFile(dir.file("SONG.ZTR"));
    };
    Bytes ztr = convert(old);
    ASSERT_FALSE(ztr.empty());
    EXPECT_EQ(ztr, convert(mk));
}

// The converter writes 4-channel songs only: files of other channel counts are refused as
// "FLT8" files are.
TEST(Channels, ConverterRefusesOtherChannelCounts) {
    for (const char* signature : {"FLT8", "6CHN", "3CHN", "16CH", "OCTA"}) {
        SCOPED_TRACE(signature);
        int n = signature[0] == 'F' || signature[0] == 'O' ? 8 : std::atoi(signature);
        klvtest::TempDir dir;
        dir.write("SONG.MOD", channelByChannel(signature, n));
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("modconv"), {"SONG.MOD"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\n\nInvalid module type\nUse only STM or MOD formats\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Loading"), std::string::npos);
    }
}

} // namespace

namespace {

// Every channel holds one long note from the first row; the second and last pattern only lets
// them sound, so that the fade of the last pattern is heard on all of them.
Bytes heldNotes(const std::string& signature, int channels) {
    klvfix::ModFile f;
    f.title = "channels";
    f.signature = signature;
    f.patterns.assign(2, klvfix::ModPattern(channels));
    for (int c = 0; c < channels; ++c) {
        // Well below the top: 16 voices of level 127 would add up past the output's range.
        f.samples[size_t(c)] = klvfix::modSample("level", Bytes(256, 0x60), 64, 0, 256);
        f.patterns[0].at(0, c) = {428, uint8_t(c + 1), 0, 0};
    }
    f.patterns[0].at(3, 0) = {0, 0, 0xD, 0};
    f.songLength = 2;
    f.orders = {0, 1};
    return f.bytes();
}

// The longest run of ever lower levels in mono output.
size_t longestFall(const Bytes& pcm) {
    size_t best = 0, run = 0;
    uint8_t last = 0x80;
    for (uint8_t b : pcm) {
        if (b == last) continue;
        run = b < last && b > 0x80 ? run + 1 : 0;
        best = std::max(best, run);
        last = b;
    }
    return best;
}

} // namespace

// With two songs in the list the last pattern of each fades out, on every voice; the stereo
// switch and the break key answer whatever the channel count.
TEST(Channels, FadeStereoSwitchAndKeysWithEveryChannelCount) {
    for (const auto& [signature, channels] :
         std::vector<std::pair<std::string, int>>{{"M.K.", 4}, {"3CHN", 3}, {"6CHN", 6}, {"16CH", 16}}) {
        SCOPED_TRACE(signature);
        klvtest::TempDir dir;
        dir.write("A.MOD", heldNotes(signature, channels));
        dir.write("B.MOD", heldNotes(signature, channels));
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "A.MOD", "B.MOD"},
                                            dir.path(), {"KLV_CARD=sb", "KLV_OUTPUT=" + dir.file("out.wav")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Sixteen voices share the output's range: fewer, coarser steps, but a fall all the same.
        EXPECT_GE(longestFall(wavData(klvtest::readFile(dir.file("out.wav")))), 5u);

        klvtest::RunResult keys =
            klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", "A.MOD", "B.MOD"}, dir.path(),
                         {"KLV_OUTPUT=null", "KLV_KEYS=0.5:S 1:B 1.5:S 2:N 3:B"});
        EXPECT_EQ(keys.status, 0) << keys.out << keys.err;
        size_t off = keys.out.find("\nStereo OFF\n");
        EXPECT_NE(off, std::string::npos) << keys.out;
        EXPECT_NE(keys.out.find("\nStereo ON\n", off), std::string::npos) << keys.out;
        EXPECT_NE(keys.out.find("\nLoading B.MOD"), std::string::npos) << keys.out;
        EXPECT_NE(keys.out.find("\nHappy listening!\n"), std::string::npos) << keys.out;
    }
}

// A damaged file with a new signature is reported word for word as a damaged "M.K." file is.
TEST(Channels, DamagedFilesAreReportedAsForMK) {
    auto report = [](const std::string& signature, int channels, size_t cut) {
        Bytes module = channelByChannel(signature, channels);
        module.resize(cut ? cut : module.size() - 1);
        klvtest::TempDir dir;
        dir.write("SONG.MOD", module);
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("klvtsk"), {"-l", dir.file("SONG.MOD")}, "",
                                            {"KLV_OUTPUT=null"});
        EXPECT_EQ(r.status, 1);
        // The folder differs from run to run; the player shows it in upper case.
        std::string out = r.out, folder = dir.path();
        std::transform(folder.begin(), folder.end(), folder.begin(), ::toupper);
        for (size_t at; (at = out.find(folder)) != std::string::npos;)
            out.replace(at, folder.size(), "{DIR}");
        return out;
    };
    const std::string mk = report("M.K.", 4, 0);
    EXPECT_NE(mk.find(" . . .File error loading"), std::string::npos) << mk;
    for (const auto& [signature, channels] :
         std::vector<std::pair<std::string, int>>{{"6CHN", 6}, {"3CHN", 3}, {"16CH", 16}, {"OCTA", 8}}) {
        SCOPED_TRACE(signature);
        EXPECT_EQ(report(signature, channels, 0), mk);          // in the samples
        EXPECT_EQ(report(signature, channels, 1084 + 300), mk); // in the first pattern
    }
}
