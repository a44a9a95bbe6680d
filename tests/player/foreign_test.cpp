// The corpus's S3M, XM and IT files through the whole player on both cards, compared byte for byte
// with the module library's own 16-bit output through the card's conversion, rendered here with
// the library itself (linked, not through the player's decoder).
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fixture_xm.h"
#include "pc/config.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"
#include "player/foreign.h"
#include "player/player.h"
#include "player/songsource.h"
#include "player/state.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

struct Reference {
    std::vector<uint8_t> bytes;
    double durationSeconds = 0;
};

void libraryPin(openmpt_module* m) {
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, 0);
    openmpt_module_ctl_set_integer(m, "dither", 0);
    openmpt_module_ctl_set_text(m, "play.at_end", "stop");
    openmpt_module_select_subsong(m, -1);
    openmpt_module_set_repeat_count(m, 0);
}

openmpt_module* libraryOpen(const std::vector<uint8_t>& file) {
    openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (m) libraryPin(m);
    return m;
}

// With channels muted, through the library's extended interface, which alone has the mutes.
struct Opened {
    openmpt_module_ext* ext = nullptr;
    openmpt_module* m = nullptr;
    void close() {
        if (ext)
            openmpt_module_ext_destroy(ext);
        else if (m)
            openmpt_module_destroy(m);
    }
};
Opened libraryOpen(const std::vector<uint8_t>& file, const std::vector<int32_t>& muted) {
    if (muted.empty()) return {nullptr, libraryOpen(file)};
    Opened o;
    o.ext = openmpt_module_ext_create_from_memory(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr);
    if (!o.ext) return o;
    o.m = openmpt_module_ext_get_module(o.ext);
    libraryPin(o.m);
    openmpt_module_ext_interface_interactive interactive = {};
    if (!openmpt_module_ext_get_interface(o.ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                          sizeof interactive))
        return o;
    for (int32_t channel : muted)
        interactive.set_channel_mute_status(o.ext, channel, 1);
    return o;
}

// Where a render starts: a subsong (from 0; -1 all of them in order) and a time in it.
struct From {
    int32_t subsong = -1;
    double seconds = 0;
};

// The library's own seek, samples kept in step. Over all subsongs in order it is asked for the
// subsong that holds the time, whose end the later ones follow.
int32_t librarySeek(openmpt_module* m, From from) {
    if (from.subsong >= 0) openmpt_module_select_subsong(m, from.subsong);
    if (from.seconds <= 0) return from.subsong;
    const int32_t subsongs = openmpt_module_get_num_subsongs(m);
    if (from.subsong < 0 && subsongs > 1) {
        from.subsong = 0;
        for (;;) {
            openmpt_module_select_subsong(m, from.subsong);
            const double duration = openmpt_module_get_duration_seconds(m);
            if (from.seconds < duration || from.subsong + 1 == subsongs) break;
            from.seconds -= duration;
            ++from.subsong;
        }
    }
    openmpt_module_ctl_set_boolean(m, "seek.sync_samples", 1);
    openmpt_module_set_position_seconds(m, from.seconds);
    return from.subsong;
}

// As the player asks: one chunk (rate / 50 frames) a call, pinned parameters, master volume 64;
// with fade, the volume falls over the pattern that plays at the song's end, row by row, as the
// position stands before each chunk. Only when all subsongs play after a seek does a short read
// go on into the next subsong. The muted channels (from 0) are muted before anything plays.
Reference libraryRender(const std::vector<uint8_t>& file, int rate, int channels, bool fade = false,
                        From from = {}, const std::vector<int32_t>& muted = {}) {
    Reference ref;
    int32_t endOrder = -1, endPattern = -1, endRows = 0;
    if (fade) {
        // The pattern of the song's last chunk, found by playing it through.
        openmpt_module* pass = libraryOpen(file);
        if (from.subsong >= 0) openmpt_module_select_subsong(pass, from.subsong);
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
    Opened opened = libraryOpen(file, muted);
    openmpt_module* m = opened.m;
    if (!m) {
        opened.close();
        return ref;
    }
    ref.durationSeconds = openmpt_module_get_duration_seconds(m);
    const int32_t subsongs = openmpt_module_get_num_subsongs(m);
    const bool chained = from.subsong < 0 && from.seconds > 0 && subsongs > 1;
    int32_t subsong = librarySeek(m, from);
    const size_t chunk = size_t(rate / 50);
    std::vector<int16_t> samples(chunk * 2);
    const auto read = [&](size_t at, size_t frames) {
        return channels == 2 ? openmpt_module_read_interleaved_stereo(m, rate, frames, &samples[at * 2])
                             : openmpt_module_read_mono(m, rate, frames, &samples[at]);
    };
    for (;;) {
        int32_t v = 64;
        if (openmpt_module_get_current_order(m) == endOrder &&
            openmpt_module_get_current_pattern(m) == endPattern)
            v = 64 * (endRows - openmpt_module_get_current_row(m)) / endRows;
        size_t got = read(0, chunk);
        while (chained && got < chunk && subsong + 1 < subsongs) {
            openmpt_module_select_subsong(m, ++subsong);
            got += read(got, chunk - got);
        }
        for (size_t i = 0; i < got * size_t(channels); ++i)
            ref.bytes.push_back(uint8_t(128 + ((samples[i] * v) >> 14)));
        if (got < chunk) break;
    }
    opened.close();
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

namespace {

struct Played {
    int status = -1;
    std::string out, err;
    int rate = 0;
    std::vector<uint8_t> data;
};

// The player on a list (a name without a folder is the corpus's, one with ".xm" the subsong
// fixture's), to the end of the list.
Played play(const std::vector<std::string>& files, const std::vector<std::string>& options,
            const std::string& card = "sb", const std::string& keys = "") {
    klvtest::TempDir dir;
    dir.write("subsongs.xm", plytest::threeSubsongXm());
    std::vector<std::string> args = {"-l"};
    for (const std::string& f : files)
        args.push_back(f == "subsongs.xm" ? dir.file(f) : klvtest::corpusDir() + "/s3m-xm-it/" + f);
    args.insert(args.end(), options.begin(), options.end());
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(),
                     {"KLV_CARD=" + card, "KLV_OUTPUT=" + dir.file("out.wav"), "KLV_KEYS=" + keys}, "", 300);
    std::vector<uint8_t> wav = klvtest::readFile(dir.file("out.wav"));
    return {r.status, r.out, r.err, playedRate(wav), klvtest::wavDataChunk(wav)};
}

std::vector<uint8_t> fileOf(const std::string& name) {
    return name == "subsongs.xm" ? plytest::threeSubsongXm()
                                 : klvtest::readFile(klvtest::corpusDir() + "/s3m-xm-it/" + name);
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = std::min(a.size(), b.size());
    return size_t(std::mismatch(a.begin(), a.begin() + long(n), b.begin()).first - a.begin());
}

// --subsong and --start against the library's own render from there, song after song of the list
// (each faded over its last pattern when the list has two); a song without that subsong or that
// time plays nothing, and one without the subsong says so.
TEST(ForeignMoves, SubsongAndStartRenderAsTheLibraryFromThere) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    struct Part {
        const char* file;
        From from;
        bool plays;
    };
    struct Case {
        std::vector<const char*> options;
        const char* card;
        std::vector<Part> parts;
        const char* err;
    };
    const Case cases[] = {
        {{"--subsong=1"}, "sb", {{"subsongs.xm", {0, 0}, true}}, ""},
        {{"--subsong=2"}, "sbpro", {{"subsongs.xm", {1, 0}, true}}, ""},
        {{"--subsong=3"}, "sb", {{"subsongs.xm", {2, 0}, true}}, ""},
        {{"--subsong=3", "--start=2.5"}, "sb", {{"subsongs.xm", {2, 2.5}, true}}, ""},
        // In the second subsong, the third after it.
        {{"--start=5"}, "sbpro", {{"subsongs.xm", {-1, 5}, true}}, ""},
        {{"--start=0:30"}, "sb", {{"subsongs.xm", {-1, 30}, false}}, ""},
        {{"--subsong=4"}, "sb", {{"subsongs.xm", {}, false}}, ": no subsong 4 (the file has 3)\n"},
        {{"--start=10.5"}, "sb", {{"gd-ite.it", {-1, 10.5}, true}}, ""},
        {{"--start=0:05"}, "sbpro", {{"loser.s3m", {-1, 5}, true}}, ""},
        {{"--start=24"}, "sb", {{"loser.s3m", {-1, 24}, true}, {"gd-ite.it", {}, false}}, ""},
        {{"--subsong=2"},
         "sb",
         {{"gd-ite.it", {}, false}, {"subsongs.xm", {1, 0}, true}},
         ": no subsong 2 (the file has 1)\n"},
        // Without the options: all subsongs, the fade over the last one's end.
        {{}, "sb", {{"subsongs.xm", {}, true}, {"loser.s3m", {}, true}}, ""},
    };
    const bool corpus = !klvtest::corpusDir().empty();
    int compared = 0;
    for (const Case& c : cases) {
        std::vector<std::string> files, options(c.options.begin(), c.options.end());
        for (const Part& part : c.parts)
            files.push_back(part.file);
        if (!corpus && (files.size() > 1 || files[0] != "subsongs.xm")) continue;
        SCOPED_TRACE(::testing::PrintToString(options) + " " + ::testing::PrintToString(files) + " on " +
                     c.card);
        Played p = play(files, options, c.card);
        ASSERT_EQ(0, p.status) << p.out << p.err;
        ASSERT_GT(p.rate, 4000) << p.out;
        const size_t playingLines = [&] {
            size_t n = 0;
            for (size_t at = p.out.find("\nPlaying "); at != std::string::npos;
                 at = p.out.find("\nPlaying ", at + 1))
                ++n;
            return n;
        }();
        EXPECT_EQ(files.size(), playingLines) << p.out;
        if (*c.err) {
            EXPECT_EQ(0u, p.err.find("klvtsk: ")) << p.err;
            EXPECT_EQ(p.err.size() - std::strlen(c.err), p.err.find(c.err)) << p.err;
        } else {
            EXPECT_EQ("", p.err);
        }
        std::vector<uint8_t> expected;
        const int channels = std::string(c.card) == "sbpro" ? 2 : 1;
        for (const Part& part : c.parts) {
            if (!part.plays) continue;
            Reference ref = libraryRender(fileOf(part.file), p.rate, channels, c.parts.size() > 1, part.from);
            ASSERT_FALSE(ref.bytes.empty()) << part.file;
            expected.insert(expected.end(), ref.bytes.begin(), ref.bytes.end());
        }
        EXPECT_EQ(expected.size(), p.data.size());
        EXPECT_EQ(std::min(expected.size(), p.data.size()), firstDifference(p.data, expected))
            << "first difference at this byte";
        ++compared;
    }
    EXPECT_GE(compared, corpus ? 12 : 7);
}

// < and > from the subsong that plays: the song's output ends with the library's render of the
// subsong stepped to (and, as all play, of those after it).
TEST(ForeignMoves, SubsongKeysStepBetweenSubsongs) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    const std::vector<uint8_t> file = plytest::threeSubsongXm();
    Played plain = play({"subsongs.xm"}, {});
    ASSERT_EQ(0, plain.status);
    struct Case {
        std::vector<const char*> options;
        const char* keys;
        int32_t endsWithSubsong; // from 0; -1 the song as without the keys
        bool later;              // the subsongs after it follow
    };
    const Case cases[] = {
        {{}, "2:>", 1, true},
        {{}, "2:> 3:>", 2, true},
        {{}, "2:<", -1, false}, // none before the first
        {{"--subsong=3"}, "2:<", 1, false},
        {{"--subsong=1"}, "2:>", 1, false},
        {{"--subsong=3"}, "2:>", -1, false}, // none after the last
    };
    for (const Case& c : cases) {
        std::vector<std::string> options(c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(options) + " " + c.keys);
        Played p = play({"subsongs.xm"}, options, "sb", c.keys);
        ASSERT_EQ(0, p.status) << p.out << p.err;
        if (c.endsWithSubsong < 0) {
            Played unkeyed = options.empty() ? plain : play({"subsongs.xm"}, options);
            EXPECT_EQ(unkeyed.data, p.data);
            continue;
        }
        std::vector<uint8_t> tail;
        for (int32_t s = c.endsWithSubsong; s < (c.later ? 3 : c.endsWithSubsong + 1); ++s) {
            Reference ref = libraryRender(file, p.rate, 1, false, {s, 0});
            tail.insert(tail.end(), ref.bytes.begin(), ref.bytes.end());
        }
        ASSERT_GT(p.data.size(), tail.size());
        std::vector<uint8_t> played(p.data.end() - long(tail.size()), p.data.end());
        EXPECT_EQ(tail.size(), firstDifference(played, tail)) << "first difference at this byte of the tail";
    }
}

} // namespace

// Mutes go through the library's own channel mutes. The player is run in process with its muted
// voices set as the options and keys set them, against the library's render with those channels
// muted (voice N is the library's channel N - 1).
namespace {

struct MutedPlay {
    CardKind card = CardKind::Sb;
    std::string path;
    VoiceSet muted;
    int64_t startMicros = 0;
    int32_t subsong = 0;
};

// A machine booted for a test is not shut down at exit: booting another closes the output file.
void finishOutput() {
    MachineConfig quiet;
    quiet.output = OutputKind::Null;
    quiet.card = CardKind::None;
    pcBootForTest(quiet);
}

[[noreturn]] void playMuted(const MutedPlay& s, const std::string& wav) {
    // What the player says is its other tests' concern; a failure here should stand out.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    MachineConfig config;
    config.output = OutputKind::File;
    config.outputPath = wav;
    config.card = s.card;
    if (s.card == CardKind::Sb) config.dspVersion = 0x0201; // as KLV_CARD=sb has it
    pcBootForTest(config);
    plyResetForTest();
    PlayerSettings& settings = plyState().settings;
    settings.looping = false;
    settings.startMicros = s.startMicros;
    settings.subsong = s.subsong;
    plyState().settings.muteVoices = s.muted; // the muted voices at start-up
    plyAddModule(s.path.c_str());
    pcAtExit(finishOutput);
    plyRun();
}

struct MutedRender {
    int rate = 0;
    std::vector<uint8_t> data;
};

MutedRender renderMuted(const MutedPlay& s) {
    klvtest::TempDir dir;
    EXPECT_EXIT(playMuted(s, dir.file("out.wav")), ::testing::ExitedWithCode(0), "");
    std::vector<uint8_t> wav = klvtest::readFile(dir.file("out.wav"));
    return {playedRate(wav), klvtest::wavDataChunk(wav)};
}

bool silent(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x80; });
}

VoiceSet allBut(int32_t channels, int32_t voice) {
    VoiceSet muted;
    for (int32_t ch = 0; ch < channels; ++ch)
        muted.set(size_t(ch), ch != voice);
    return muted;
}

std::vector<int32_t> channelsOf(const VoiceSet& muted) {
    std::vector<int32_t> out;
    for (size_t ch = 0; ch < muted.size(); ++ch)
        if (muted.test(ch)) out.push_back(int32_t(ch));
    return out;
}

// Per file: unmuted, the library's render as ever; every channel muted, the card's silence for the
// song's whole length; one voice muted, or every voice but one, the library's render with those
// channels muted, the same length, unlike the full render; and each voice's solo unlike the others'.
TEST(ForeignMutes, SoloAndMuteRenderAsTheLibrarysChannelMutes) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    struct Case {
        const char* file; // in the corpus's folder; subsongs.xm the fixture
        CardKind card;
    };
    const Case cases[] = {
        {"subsongs.xm", CardKind::Sb},  {"dali.xm", CardKind::SbPro}, {"biniax_common02.it", CardKind::Sb},
        {"gd-ite.it", CardKind::SbPro}, {"loser.s3m", CardKind::Sb},
    };
    const std::string corpus = klvtest::corpusDir();
    klvtest::TempDir dir;
    dir.write("subsongs.xm", plytest::threeSubsongXm());
    int played = 0;
    for (const Case& c : cases) {
        const bool fixture = std::string(c.file) == "subsongs.xm";
        if (!fixture && corpus.empty()) continue;
        SCOPED_TRACE(std::string(c.file) + (c.card == CardKind::Sb ? " on sb" : " on sbpro"));
        MutedPlay s;
        s.card = c.card;
        s.path = fixture ? dir.file(c.file) : corpus + "/s3m-xm-it/" + c.file;
        const std::vector<uint8_t> file = klvtest::readFile(s.path);
        const int channels = c.card == CardKind::SbPro ? 2 : 1;
        const MutedRender full = renderMuted(s);
        ASSERT_GT(full.rate, 4000);
        ASSERT_FALSE(full.data.empty());
        EXPECT_TRUE(full.data == libraryRender(file, full.rate, channels).bytes) << "unmuted, as ever";

        DecoderResult opened = decoderOpen(file.data(), file.size(), 0);
        ASSERT_EQ(DecoderResult::Ok, opened);
        const int32_t voices = decoderInfo().channels;
        decoderClose();
        ASSERT_GE(voices, 2);

        s.muted = allBut(voices, -1);
        const MutedRender none = renderMuted(s);
        EXPECT_EQ(full.data.size(), none.data.size());
        EXPECT_TRUE(silent(none.data)) << "every voice muted";

        s.muted = VoiceSet().set(0);
        const MutedRender first = renderMuted(s);
        EXPECT_EQ(full.data.size(), first.data.size());
        EXPECT_NE(full.data, first.data);
        EXPECT_TRUE(first.data == libraryRender(file, full.rate, channels, false, {}, {0}).bytes);

        std::vector<std::vector<uint8_t>> solos;
        for (int32_t v = 0; v < voices; ++v) {
            SCOPED_TRACE("voice " + std::to_string(v + 1) + " alone");
            s.muted = allBut(voices, v);
            MutedRender solo = renderMuted(s);
            EXPECT_EQ(full.data.size(), solo.data.size());
            EXPECT_TRUE(solo.data ==
                        libraryRender(file, full.rate, channels, false, {}, channelsOf(s.muted)).bytes);
            // A voice the song never plays is silence alone, as any other such voice.
            if (silent(solo.data)) continue;
            EXPECT_NE(full.data, solo.data);
            for (const std::vector<uint8_t>& other : solos)
                EXPECT_NE(other, solo.data);
            solos.push_back(std::move(solo.data));
        }
        EXPECT_GE(solos.size(), 2u);
        ++played;
    }
    EXPECT_EQ(corpus.empty() ? 1 : 5, played);
}

// The mutes hold through what moves the library: a subsong selected, a start sought, the next
// subsong following in the middle of a chunk.
TEST(ForeignMutes, HoldThroughSubsongsAndStarts) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    struct Case {
        int32_t subsong;
        double startSeconds;
        From from;
    };
    const Case cases[] = {{2, 0, {1, 0}}, {3, 2.5, {2, 2.5}}, {0, 5, {-1, 5}}};
    klvtest::TempDir dir;
    dir.write("subsongs.xm", plytest::threeSubsongXm());
    const std::vector<uint8_t> file = plytest::threeSubsongXm();
    for (const Case& c : cases) {
        SCOPED_TRACE("subsong " + std::to_string(c.subsong) + " from " + std::to_string(c.startSeconds) +
                     " s");
        MutedPlay s;
        s.path = dir.file("subsongs.xm");
        s.subsong = c.subsong;
        s.startMicros = int64_t(c.startSeconds * 1e6);
        const MutedRender full = renderMuted(s);
        ASSERT_FALSE(full.data.empty());
        s.muted = allBut(2, -1);
        const MutedRender none = renderMuted(s);
        EXPECT_EQ(full.data.size(), none.data.size());
        EXPECT_TRUE(silent(none.data));
        s.muted = allBut(2, 1);
        const MutedRender solo = renderMuted(s);
        EXPECT_NE(full.data, solo.data);
        EXPECT_TRUE(solo.data == libraryRender(file, full.rate, 1, false, c.from, {0}).bytes);
    }
}

// A meter is muted when every channel folded into it is: with 40 channels, meter 1 holds voices 1
// and 33, meter 9 voice 9 alone.
TEST(ForeignMutes, MetersShowTheMutedVoices) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    klvtest::TempDir dir;
    dir.write("wide.xm", plytest::subsongXm({{64}}, 40));
    MachineConfig config;
    config.output = OutputKind::Null;
    pcBootForTest(config);
    plyResetForTest();
    ASSERT_EQ(0, plyForeignLoad(dir.file("wide.xm").c_str()));
    struct Case {
        std::vector<size_t> muted; // voices from 1
        std::vector<size_t> meters;
    };
    const Case cases[] = {{{}, {}}, {{1}, {}}, {{1, 33}, {1}}, {{9}, {9}}, {{2, 9, 34, 40}, {2, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.muted));
        plyState().muted.reset();
        for (size_t v : c.muted)
            plyState().muted.set(v - 1);
        plyLibrarySong().applyMutes();
        SongSnapshot snapshot;
        plyLibrarySong().snapshot(snapshot);
        EXPECT_EQ(32, snapshot.voices);
        for (size_t m = 0; m < SongSnapshot::MAX_METERS; ++m)
            EXPECT_EQ(std::count(c.meters.begin(), c.meters.end(), m + 1) != 0, snapshot.meterMuted[m])
                << "meter " << m + 1;
    }
    plyResetForTest();
}

} // namespace
