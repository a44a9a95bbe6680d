// What the card's output becomes: frames, formats and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "pc/host/audiobackends.h"
#include "pc/host/wavwriter.h"
#include "pchwtest.h"
#include "support/testsupport.h"

using namespace pchwtest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t BUFFER = 0x20000;

void play(const std::vector<uint8_t>& bytes, uint8_t t = 225) {
    for (size_t i = 0; i < bytes.size(); ++i)
        *physicalPtr(BUFFER + uint32_t(i)) = bytes[i];
    dmaProgram(1, BUFFER, uint32_t(bytes.size()), 0x48);
    dspWrite(0x220, 0x40);
    dspWrite(0x220, t);
    dspWrite(0x220, 0x14);
    dspWrite(0x220, uint8_t(bytes.size() - 1));
    dspWrite(0x220, uint8_t((bytes.size() - 1) >> 8));
    hwAdvance(uint64_t(bytes.size()) * (256 - t) + 100);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

struct Wav {
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, byteRate = 0;
    std::vector<uint8_t> data;
    bool valid = false;
};

Wav readWav(const std::string& path) {
    std::vector<uint8_t> b = klvtest::readFile(path);
    Wav w;
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return w;
    bool fmt = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        uint32_t size = le32(b, at + 4);
        if (at + 8 + size > b.size()) return w;
        if (id == "fmt ") {
            w.format = le16(b, at + 8);
            w.channels = le16(b, at + 10);
            w.rate = le32(b, at + 12);
            w.byteRate = le32(b, at + 16);
            w.blockAlign = le16(b, at + 20);
            w.bits = le16(b, at + 22);
            fmt = true;
        } else if (id == "data") {
            w.data.assign(b.begin() + long(at) + 8, b.begin() + long(at) + 8 + size);
            w.valid = fmt;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

// Output bytes a step of 3 apart, so that a lost or repeated byte shows.
std::vector<uint8_t> ramp(size_t n, uint8_t from) {
    return klvfix::ramp(n, from, 3);
}

} // namespace

TEST(SoundOutput, BeginsWithTheSpeakerAndFollowsTheStereoBit) {
    pcBootForTest(card(CardKind::SbPro));
    hwCaptureOutput(true);
    ASSERT_TRUE(dspReset(0x220));
    play({1, 2, 3, 4, 5, 6}, 211); // a probe with the speaker off: not part of the output
    EXPECT_FALSE(hwOutputBegun());
    dspWrite(0x220, 0xD1);
    play({10, 20, 30, 41}); // stereo bit clear: each pair is one mono frame
    EXPECT_TRUE(hwOutputBegun());
    EXPECT_EQ(hwOutputRateHz(), 16129u); // the rate at the first byte heard, t = 225
    EXPECT_EQ(hwOutputChannels(), 2);
    mixerWrite(0x220, 0x0E, 0x02);
    play({7, 8, 9, 250}, 200); // a later rate does not change the output's
    dspWrite(0x220, 0xD3);
    play({99, 98}); // speaker off now: silence in its place
    const std::vector<uint8_t> want = {15, 15, 35, 35, 7, 8, 9, 250, 0x80, 0x80};
    EXPECT_EQ(hwCapturedOutput(), want);
    EXPECT_EQ(hwOutputRateHz(), 16129u);
}

TEST(SoundOutput, PlainCardIsOneChannelAsPlayed) {
    pcBootForTest(card(CardKind::Sb));
    hwCaptureOutput(true);
    ASSERT_TRUE(dspReset(0x220));
    dspWrite(0x220, 0xD1);
    play({5, 6, 7}, 211);
    EXPECT_EQ(hwOutputRateHz(), 22222u);
    EXPECT_EQ(hwOutputChannels(), 1);
    EXPECT_EQ(hwCapturedOutput(), (std::vector<uint8_t>{5, 6, 7}));
}

// The three shapes of output (the plain card's, the Pro's stereo bytes, the Pro's frames made here),
// and a Pro's frame split between two blocks heard in different shapes coming out whole.
TEST(SoundOutput, EachShapeOfOutputAndAFrameSplitBetweenTwo) {
    struct Step {
        bool speakerOn;
        bool stereo;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* what;
        CardKind kind;
        std::vector<Step> steps;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {"plain, speaker off", CardKind::Sb, {{true, false, {5}}, {false, false, {1, 2}}}, {5, 0x80, 0x80}},
        {"stereo into silence",
         CardKind::SbPro,
         {{true, true, {1, 2, 3}}, {false, true, {9}}},
         {1, 2, 3, 0x80}},
        {"mono into stereo",
         CardKind::SbPro,
         {{true, false, {10, 20, 30}}, {true, true, {41, 5, 6}}},
         {15, 15, 30, 41, 5, 6}},
        {"stereo into mono",
         CardKind::SbPro,
         {{true, true, {1, 2, 3}}, {true, false, {7, 8, 9}}},
         {1, 2, 5, 5, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcBootForTest(card(c.kind));
        hwCaptureOutput(true);
        ASSERT_TRUE(dspReset(0x220));
        for (const Step& step : c.steps) {
            if (c.kind == CardKind::SbPro) mixerWrite(0x220, 0x0E, step.stereo ? 0x02 : 0x00);
            dspWrite(0x220, step.speakerOn ? 0xD1 : 0xD3);
            play(step.bytes);
        }
        EXPECT_EQ(hwCapturedOutput(), c.want);
    }
}

// Output to nothing keeps no bytes, only counts frames: the count must be a kept output's, and a
// Pro's frame split across blocks must come out whole once something keeps the bytes again.
TEST(SoundOutput, OutputToNothingCountsTheFramesAKeptOutputHas) {
    struct Case {
        CardKind kind;
        bool stereo;
    };
    const Case cases[] = {{CardKind::Sb, false}, {CardKind::SbPro, true}, {CardKind::SbPro, false}};
    // Odd lengths, one with the speaker off: frames split across blocks on the Pro.
    const std::vector<std::vector<uint8_t>> blocks = {ramp(3, 10), ramp(6, 50), ramp(7, 90), ramp(4, 130)};
    for (const Case& c : cases) {
        std::vector<uint64_t> frames[2];
        std::vector<uint8_t> tail[2];
        for (int captured = 0; captured < 2; ++captured) {
            pcBootForTest(card(c.kind));
            hwCaptureOutput(captured == 1);
            ASSERT_TRUE(dspReset(0x220));
            if (c.stereo) mixerWrite(0x220, 0x0E, 0x02);
            size_t tailFrom = 0;
            for (size_t b = 0; b < blocks.size(); ++b) {
                if (b == 2) {
                    if (captured)
                        tailFrom = hwCapturedOutput().size();
                    else
                        hwCaptureOutput(true); // from here on the bytes are kept
                }
                dspWrite(0x220, b == 1 ? 0xD3 : 0xD1);
                play(blocks[b]);
                frames[captured].push_back(hwFramesPlayed());
            }
            tail[captured].assign(hwCapturedOutput().begin() + long(tailFrom), hwCapturedOutput().end());
        }
        SCOPED_TRACE(c.kind == CardKind::Sb ? "sb" : c.stereo ? "sbpro stereo" : "sbpro mono");
        EXPECT_EQ(frames[0], frames[1]);
        EXPECT_EQ(tail[0], tail[1]);
        EXPECT_FALSE(tail[1].empty());
    }
}

TEST(SoundOutput, WavFileHoldsExactlyTheBytesPlayed) {
    struct Case {
        CardKind kind;
        uint8_t t;
        uint16_t channels;
        uint32_t rate;
        size_t pieces; // the last ones long enough for the file's buffer to be written out twice
    };
    const Case cases[] = {{CardKind::SbPro, 225, 2, 16129, 2},
                          {CardKind::Sb, 211, 1, 22222, 2},
                          {CardKind::Sb, 211, 1, 22222, 11}};
    for (const Case& c : cases) {
        klvtest::TempDir dir;
        MachineConfig config = card(c.kind);
        config.output = OutputKind::File;
        config.outputPath = dir.file("out.wav");
        pcBootForTest(config);
        ASSERT_TRUE(dspReset(0x220));
        if (c.kind == CardKind::SbPro) mixerWrite(0x220, 0x0E, 0x02);
        dspWrite(0x220, 0xD1);
        std::vector<uint8_t> played;
        for (size_t i = 0; i < c.pieces; ++i) {
            std::vector<uint8_t> piece = i == 0   ? ramp(40000, 1)
                                         : i == 1 ? ramp(30000, 77)
                                                  : ramp(60001, uint8_t(i));
            play(piece, c.t);
            played.insert(played.end(), piece.begin(), piece.end());
        }
        hwShutdownDevices();
        Wav w = readWav(config.outputPath);
        ASSERT_TRUE(w.valid);
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_EQ(w.rate, c.rate);
        EXPECT_EQ(w.bits, 8);
        EXPECT_EQ(w.blockAlign, c.channels);
        EXPECT_EQ(w.byteRate, c.rate * c.channels);
        EXPECT_EQ(w.data, played) << c.pieces << " pieces";
    }
}

TEST(SoundOutput, FileThatNeverBeganIsAnEmptyWavAndFlacIsFlac) {
    klvtest::TempDir dir;
    MachineConfig config = card(CardKind::SbPro);
    config.output = OutputKind::File;
    config.outputPath = dir.file("SILENT.WAV");
    pcBootForTest(config);
    hwShutdownDevices();
    EXPECT_FALSE(std::ifstream(config.outputPath).good()) << "the card was never looked at: no file";
    pcBootForTest(config);
    ASSERT_TRUE(dspReset(0x220));
    hwShutdownDevices();
    Wav w = readWav(config.outputPath);
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.channels, 2);
    EXPECT_TRUE(w.data.empty());

    config.outputPath = dir.file("out.flac");
    pcBootForTest(config);
    ASSERT_TRUE(dspReset(0x220));
    dspWrite(0x220, 0xD1);
    play(ramp(5000, 0));
    hwShutdownDevices();
    std::vector<uint8_t> flac = klvtest::readFile(config.outputPath);
    ASSERT_GE(flac.size(), 4u);
    EXPECT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
}

// Past what a format's header can describe (a small limit here stands for 4 GiB, or VOC's 16 MiB)
// the own WAV writer makes the file RF64 with every byte; a library format with 32-bit sizes fails
// there, as a full disk does, rather than write sizes that wrapped; the others do not count.
TEST(SoundOutput, FilePastWhatItsHeaderDescribesIsRf64OrFails) {
    constexpr uint64_t LIMIT = 120000;
    audioFileLimitForTest(LIMIT);
    struct Case {
        const char* name;
        size_t pieces; // of 50000 bytes, stereo; the library's formats hold two bytes each
        bool kept;
    };
    const Case cases[] = {{"out.wav", 3, true},    {"short.wav", 2, true}, {"out.aiff", 2, false},
                          {"short.aiff", 1, true}, {"out.voc", 2, false},  {"out.mat", 2, false},
                          {"out.w64", 2, true},    {"out.caf", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        klvtest::TempDir dir;
        MachineConfig config = card(CardKind::SbPro);
        config.output = OutputKind::File;
        config.outputPath = dir.file(c.name);
        pcBootForTest(config);
        ASSERT_TRUE(dspReset(0x220));
        mixerWrite(0x220, 0x0E, 0x02);
        dspWrite(0x220, 0xD1);
        std::vector<uint8_t> played;
        for (size_t i = 0; i < c.pieces; ++i) {
            std::vector<uint8_t> piece = ramp(50000, uint8_t(i * 11));
            play(piece);
            played.insert(played.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(hwShutdownDevices(), c.kept);
        EXPECT_EQ(fs::exists(config.outputPath), c.kept) << "a failed render leaves no file";
        if (!c.kept || std::string(c.name).find(".wav") == std::string::npos) continue;
        const std::vector<uint8_t> file = klvtest::readFile(config.outputPath);
        const bool rf64 = played.size() > LIMIT;
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), rf64 ? "RF64" : "RIFF");
        const size_t start = rf64 ? WAV_RF64_HEADER_BYTES : WAV_HEADER_BYTES;
        ASSERT_EQ(file.size(), start + played.size());
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(start), file.end()), played);
    }
    audioFileLimitForTest(0);
}

// An output file that cannot be created ends the program at the first look at the card, saying
// why: the card is not to blame, and the render could not be kept.
[[noreturn]] void lookAtCardWithoutItsFile() {
    MachineConfig config = card(CardKind::SbPro);
    config.output = OutputKind::File;
    config.outputPath = "/nonexistent-folder/out.wav";
    pcBootForTest(config);
    dspReset(0x220);
    pcExit(0);
}

TEST(SoundOutput, UnwritableFileEndsTheProgramAtTheFirstLookAtTheCard) {
    EXPECT_EXIT(lookAtCardWithoutItsFile(), ::testing::ExitedWithCode(3),
                "^klv: cannot create /nonexistent-folder/out.wav \\(No such file or directory\\)\n$");
}

// A test machine shuts down at pcExit as a booted one does: the exit functions first, in reverse
// order, then the output file is finalised.
[[noreturn]] void playThenExit(const std::string& path) {
    MachineConfig config = card(CardKind::Sb);
    config.output = OutputKind::File;
    config.outputPath = path;
    pcBootForTest(config);
    if (!dspReset(0x220)) pcExit(9);
    dspWrite(0x220, 0xD1);
    play(ramp(3000, 5), 211);
    pcAtExit([] { std::fputs("first\n", stderr); });
    pcAtExit([] { std::fputs("second\n", stderr); });
    pcExit(0);
}

TEST(SoundOutput, TestMachineFinalisesItsFileAtExit) {
    klvtest::TempDir dir;
    const std::string path = dir.file("out.wav");
    EXPECT_EXIT(playThenExit(path), ::testing::ExitedWithCode(0), "^second\nfirst\n$");
    Wav w = readWav(path);
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.rate, 22222u);
    EXPECT_EQ(w.data, ramp(3000, 5));
}

// A render keeps what the card plays between the program's marks, each taking effect where the card
// next reads its byte; a stop mark that a keep mark at the same byte follows cuts nothing; live
// output keeps everything and only follows the marks.
TEST(SoundOutput, MarksCutARenderToWhatTheyMark) {
    struct Case {
        const char* what;
        bool live;
        void (*mark)();
        std::vector<uint8_t> want; // indices of the ramp's bytes kept
        bool stopPendingAfter;
    };
    const Case cases[] = {
        {"held, kept from 3 until 7",
         false,
         [] {
             pcOutputHold();
             pcOutputKeepFrom(SegOff{BUFFER >> 4, 3});
             pcOutputKeepUntil(SegOff{BUFFER >> 4, 7});
         },
         {3, 4, 5, 6},
         false},
        {"kept until 5, and on from 5",
         false,
         [] {
             pcOutputKeepUntil(SegOff{BUFFER >> 4, 5});
             pcOutputKeepFrom(SegOff{BUFFER >> 4, 5});
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         false},
        {"kept until a byte not reached",
         false,
         [] {
             pcOutputKeepUntil(SegOff{BUFFER >> 4, 12});
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         true},
        {"held, never kept", false, [] { pcOutputHold(); }, {}, false},
        {"live: everything",
         true,
         [] {
             pcOutputHold();
             pcOutputKeepFrom(SegOff{BUFFER >> 4, 3});
             pcOutputKeepUntil(SegOff{BUFFER >> 4, 7});
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         false},
    };
    const std::vector<uint8_t> bytes = ramp(10, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcBootForTest(card(CardKind::Sb));
        soundOutReset(false, true, !c.live);
        hwCaptureOutput(true);
        ASSERT_TRUE(dspReset(0x220));
        dspWrite(0x220, 0xD1);
        c.mark();
        play(bytes, 211);
        std::vector<uint8_t> want;
        for (uint8_t i : c.want)
            want.push_back(bytes[i]);
        EXPECT_EQ(hwCapturedOutput(), want);
        EXPECT_EQ(pcOutputStopPending(), c.stopPendingAfter);
        EXPECT_EQ(hwFramesPlayed(), 10u) << "held frames are played all the same";
    }
}
