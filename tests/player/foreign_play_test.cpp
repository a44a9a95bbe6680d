// Foreign modules as the user meets them: without the library, and with the keys, the fade and
// the pause of the player's own songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_xm.h"
#include "module/module.h"
#include "pc/config.h"
#include "pc/dos/dos.h"
#include "pc/host/decoder.h"
#include "pc/pc.h"
#include "player/foreign.h"
#include "player/player.h"
#include "support/pty.h"
#include "support/testsupport.h"

namespace {

std::vector<uint8_t> bytesWith(size_t size, size_t offset, const std::string& text) {
    std::vector<uint8_t> bytes(size, 0);
    std::copy(text.begin(), text.end(), bytes.begin() + long(offset));
    return bytes;
}

// Without the library a file with the signature of S3M, XM or IT gets one line more; any other
// file only the usual message (which the caller prints).
TEST(ForeignWithoutLibrary, SignedFilesSayWhatTheyNeed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool told;
    };
    const Case cases[] = {
        {"a.s3m", bytesWith(200, 44, "SCRM"), true}, {"a.xm", bytesWith(200, 0, "Extended Module: "), true},
        {"a.it", bytesWith(200, 0, "IMPM"), true},   {"a.txt", bytesWith(200, 0, "Extended Modul"), false},
        {"b.txt", bytesWith(40, 0, "hello"), false},
    };
    klvtest::TempDir dir;
    MachineConfig config;
    config.output = OutputKind::Null;
    pcBootForTest(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plyResetForTest();
        decoderResetForTest("libklv-no-such-library.so.0");
        dir.write(c.name, c.bytes);
        std::string errors;
        conCaptureErrorsForTest(&errors);
        int16_t result = plyForeignLoad(dir.file(c.name).c_str());
        conCaptureErrorsForTest(nullptr);
        EXPECT_EQ(MOD_ERR_INVALID, result);
        EXPECT_FALSE(plyForeignActive());
        std::string line = "klvtsk: " + dir.file(c.name) +
                           ": S3M, XM and IT files need libopenmpt (Debian package libopenmpt0)\n";
        EXPECT_EQ(c.told ? line : "", errors);
    }
    decoderResetForTest();
    plyResetForTest();
}

} // namespace

namespace {

struct Render {
    int status = -1;
    std::string out;
    std::vector<uint8_t> data; // the card's bytes
};

Render render(const std::vector<std::string>& files, const std::string& keys,
              const std::string& card = "sb") {
    std::string corpus = klvtest::corpusDir() + "/s3m-xm-it/";
    klvtest::TempDir dir;
    std::vector<std::string> args = {"-l"};
    for (const std::string& f : files)
        args.push_back(f.rfind("--", 0) == 0 ? f : corpus + f);
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(),
                     {"KLV_CARD=" + card, "KLV_OUTPUT=" + dir.file("out.wav"), "KLV_KEYS=" + keys}, "", 120);
    return {r.status, r.out, klvtest::wavDataChunk(klvtest::readFile(dir.file("out.wav")))};
}

int peak(const std::vector<uint8_t>& data, size_t from, size_t to) {
    int best = 0;
    for (size_t i = from; i < to && i < data.size(); ++i)
        best = std::max(best, std::abs(int(data[i]) - 128));
    return best;
}

// Each key against the same song played without it; seconds of the card's mono output at 16129 Hz.
TEST(ForeignKeys, KeysActOnTheLibrarysSong) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    const double rate = 16129;
    Render plain = render({"gd-ite.it"}, "");
    ASSERT_EQ(0, plain.status) << plain.out;
    const double length = double(plain.data.size()) / rate;
    struct Case {
        const char* keys;
        double lengthChange; // seconds more (or less) than the plain song, about
        const char* says;
    };
    const Case cases[] = {
        {"2:R", 2, ""},
        {"2:LEFT", 2, ""}, // the first order again
        // The card plays nothing while paused, so the file holds the song as without the pause.
        {"2:SCROLL 3:SCROLL", 0, "Module paused\nModule resumed\n"},
        // The file ends where the player does: at the key, which comes one ring (16384 frames) after
        // the card began, as the file leaves out the ring the card played before the song.
        {"2:Q", 2 - 16384 / rate - length, ""},
        {"2:ESC", 2 - 16384 / rate - length, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Render r = render({"gd-ite.it"}, c.keys);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_NEAR(length + c.lengthChange, double(r.data.size()) / rate, 0.3);
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
    }
    // Right and B leave the order for the next one: the song ends sooner.
    for (const char* keys : {"2:RIGHT", "2:B"}) {
        SCOPED_TRACE(keys);
        Render r = render({"gd-ite.it"}, keys);
        EXPECT_LT(double(r.data.size()) / rate, length - 0.5);
    }
    // Volume down: the same length, quieter from the key on.
    Render softer = render({"gd-ite.it"}, "2:- 2:- 2:- 2:- 2:- 2:- 2:- 2:-");
    EXPECT_EQ(plain.data.size(), softer.data.size());
    const size_t from = size_t(4 * rate), to = size_t(12 * rate);
    EXPECT_LT(peak(softer.data, from, to), peak(plain.data, from, to) * 3 / 4);
}

// The seek keys move the song by their seconds on the library's clock, landing within a row: the
// file is that much shorter or longer. Back past the start is the start; on past the end ends the
// song, and the next one follows.
TEST(ForeignKeys, SeekKeysMoveTheSongInTime) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    const double rate = 16129;
    // Where the song stands when a key comes at 2 seconds: the card played a ring (16384 frames)
    // before the song began, and the song is rendered a ring ahead of the card.
    const double atKey = 2;
    struct Case {
        std::vector<std::string> files;
        const char* keys;
        double lengthChange; // seconds more than the plain song
        double tolerance;    // a row (and a chunk)
    };
    const double itRow = 23.04 / (3 * 64), longRow = 184.32 / (48 * 64);
    const Case cases[] = {
        {{"gd-ite.it"}, "2:]", -10, itRow + 0.02},
        {{"gd-ite.it"}, "2:] 3:]", -20, 2 * itRow + 0.02},
        {{"gd-ite.it"}, "12:[", 10, itRow + 0.02},
        {{"rough_journey.it"}, "2:}", -60, longRow + 0.02},
        {{"rough_journey.it"}, "70:{", 60, longRow + 0.02},
        {{"gd-ite.it"}, "2:[", atKey, 0.1},
        {{"gd-ite.it"}, "2:{", atKey, 0.1},
        {{"gd-ite.it", "--start=5"}, "2:[", atKey, 0.1},
        // The song ends at the key: the next one plays whole after it.
        {{"gd-ite.it", "clanbeat.xm"}, "2:}", atKey - 23.04, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0] + " " + c.keys);
        std::vector<std::string> songs;
        for (const std::string& f : c.files)
            if (f.rfind("--", 0) != 0) songs.push_back(f);
        Render plain = render(songs, "");
        Render r = render(c.files, c.keys);
        ASSERT_EQ(0, r.status) << r.out;
        EXPECT_NEAR(double(plain.data.size()) / rate + c.lengthChange, double(r.data.size()) / rate,
                    c.tolerance);
    }
}

TEST(ForeignKeys, NextAndPreviousModule) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    Render next = render({"gd-ite.it", "clanbeat.xm"}, "2:N");
    EXPECT_EQ(0, next.status);
    EXPECT_NE(std::string::npos, next.out.find("Playing I think.. engh. (40k)\n")) << next.out;
    EXPECT_NE(std::string::npos, next.out.find("Playing Barnum Circus (9k)\n")) << next.out;
    EXPECT_NEAR(2 + 1.45, double(next.data.size()) / 16129, 0.3);
    // From the first module P goes to the last; with -l the list ends after it.
    Render previous = render({"gd-ite.it", "clanbeat.xm"}, "2:P");
    EXPECT_EQ(0, previous.status);
    EXPECT_NEAR(double(next.data.size()), double(previous.data.size()), 16129 * 0.3);
}

// On the Pro with stereo off the two sides carry the same mono mix.
TEST(ForeignKeys, StereoOffPlaysTheMonoMix) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    Render r = render({"loser.s3m"}, "3:S", "sbpro");
    EXPECT_NE(std::string::npos, r.out.find("Stereo OFF\n")) << r.out;
    // Up to 3 seconds (less the ring's lead) in stereo, from 4 seconds on in mono.
    const size_t secondBytes = 22222 * 2;
    size_t differing = 0, differingAfter = 0;
    for (size_t i = 0; i + 1 < r.data.size(); i += 2) {
        bool differs = r.data[i] != r.data[i + 1];
        if (i < 3 * secondBytes) differing += differs;
        if (i > 4 * secondBytes) differingAfter += differs;
    }
    EXPECT_GT(differing, 1000u);
    EXPECT_EQ(0u, differingAfter);
}

} // namespace

namespace {

TEST(ForeignTools, ModdumpPrintsWhatTheLibrarySays) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    const std::string moddump = klvtest::binaryPath("moddump");
    klvtest::RunResult r = klvtest::run(moddump, {klvtest::corpusDir() + "/s3m-xm-it/gd-ite.it"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("{\"format\":\"it\",\"title\":\"I think.. engh.\",\"tracker\":\"Impulse Tracker "
              "2.14p1\",\"channels\":5,"
              "\"orders\":3,\"patterns\":3,\"instruments\":7,\"samples\":24,\"subsongs\":1,"
              "\"durationSeconds\":23.040}\n",
              r.out);
    // The XM file the corpus names as a MOD: the own loaders refuse it as no MOD at all.
    r = klvtest::run(moddump, {klvtest::corpusDir() + "/area1-game2.mod"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("{\"format\":\"xm\",")) << r.out;
    r = klvtest::run(moddump, {"--version"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Module dump version 1.00\n", r.out);
    r = klvtest::run(moddump, {"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("usage: moddump [--converter] FILE\n")) << r.out;
    EXPECT_EQ("", r.err);
}

// The smallest XM the library plays: four channels, one empty pattern, no instruments. Its texts
// are code page 437, which the library hands on as UTF-8.
std::vector<uint8_t> tinyXm(const std::string& title, const std::string& tracker) {
    std::string file = "Extended Module: " + title + std::string(20 - title.size(), '\0') + "\x1a" + tracker +
                       std::string(20 - tracker.size(), ' ');
    auto put16 = [&file](uint16_t v) {
        file += char(v & 0xFF);
        file += char(v >> 8);
    };
    auto put32 = [&](uint32_t v) {
        put16(uint16_t(v));
        put16(uint16_t(v >> 16));
    };
    put16(0x0104);
    put32(4 + 16 + 256); // the header's size, its own field included
    for (uint16_t v :
         {1, 0, 4, 1, 0, 1, 6, 125}) // length, restart, channels, patterns, instruments, flags, speed, tempo
        put16(v);
    file += std::string(256, '\0'); // the order list: pattern 0
    put32(9);                       // the pattern's header: its size, packing, rows, no data
    file += '\0';
    put16(64);
    put16(0);
    return std::vector<uint8_t>(file.begin(), file.end());
}

// The library's texts are read as the characters they are, on the console and in moddump's JSON.
TEST(ForeignTools, TitlesAreTheLibrarysCharacters) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    klvtest::TempDir dir;
    dir.write("song.xm", tinyXm("\x80"
                                "ali4",
                                "Tr\x84"
                                "ck \xAB\xE1"));
    klvtest::RunResult r = klvtest::run(klvtest::binaryPath("moddump"), {"song.xm"}, dir.path());
    EXPECT_EQ(0u, r.out.find("{\"format\":\"xm\",\"title\":\"\\u00c7ali4\",\"tracker\":\"Tr\\u00e4ck "
                             "\\u00bd\\u00df\","))
        << r.out;
    const std::string klvtsk = klvtest::binaryPath("klvtsk");
    r = klvtest::run(klvtsk, {"-l", "song.xm"}, dir.path(), {"KLV_OUTPUT=null"});
    EXPECT_NE(r.out.find("\nPlaying \u00C7ali4 (0k)\n"), std::string::npos) << r.out;
    r = klvtest::run(klvtsk, {"-l", "song.xm"}, dir.path(), {"KLV_OUTPUT=null", "KLV_CONSOLE=cp437"});
    EXPECT_NE(r.out.find("\nPlaying \x80"
                         "ali4 (0k)\n"),
              std::string::npos)
        << r.out;
}

TEST(ForeignTools, ModconvRefusesThemSayingWhy) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    // The format found is named: the corpus's stage2.stm is an S3M file, whatever its name says.
    struct Case {
        const char* file;
        const char* name; // as the copy is named
        const char* format;
    };
    const Case cases[] = {{"s3m-xm-it/walk.xm", "song.bin", "XM"},
                          {"s3m-xm-it/loser.s3m", "song.bin", "S3M"},
                          {"stage2.stm", "stage2.stm", "S3M"},
                          {"README.md", "song.bin", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        klvtest::TempDir dir;
        dir.write(c.name, klvtest::readFile(klvtest::corpusDir() + "/" + c.file));
        klvtest::RunResult r = klvtest::run(klvtest::binaryPath("modconv"), {c.name}, dir.path());
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.out.find("Invalid module type\nUse only STM or MOD formats\n"))
            << r.out;
        const std::string said = c.format ? "modconv: " + std::string(c.name) + ": its format is " +
                                                c.format + ", and a ZTR file holds only MOD and STM songs\n"
                                          : "";
        EXPECT_EQ(said, r.err);
        EXPECT_EQ(std::vector<std::string>{c.name}, klvtest::listFolder(dir.path()));
    }
}

} // namespace

namespace {

// At a terminal: the same fields as for the own songs, the library's times and the tempo.
TEST(ForeignStatus, StatusLineShowsTheLibrarysSong) {
    if (klvtest::corpusDir().empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    klvtest::TempDir dir;
    klvtest::PtyProgram p(klvtest::binaryPath("klvtsk"),
                          {klvtest::corpusDir() + "/s3m-xm-it/gd-ite.it", "-l"}, dir.path(),
                          {"KLV_OUTPUT=null", "KLV_KEYS=2:- 3:RIGHT 4:ESC"}, -1, 120);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(0, p.finish(20)) << p.output();
    EXPECT_TRUE(p.restored());
    const std::string& out = p.output();
    EXPECT_NE(std::string::npos, out.find("GD-ITE.IT  0:0")) << out;
    EXPECT_NE(std::string::npos, out.find("/0:23.04  ord 0/3  pat 0  row ")) << out;
    EXPECT_NE(std::string::npos, out.find("  bpm ")) << out;
    EXPECT_NE(std::string::npos, out.find("  vol 60  stereo on  volume 60")) << out;
    EXPECT_NE(std::string::npos, out.find("  ord 1/3  ")) << out;
    EXPECT_NE(std::string::npos, out.find(">> pattern")) << out;
    EXPECT_EQ(std::string::npos, out.find(" sub ")) << out;
}

// A file of several subsongs shows which plays: while all play in order, as the song goes on.
TEST(ForeignStatus, StatusLineShowsTheSubsong) {
    std::string why;
    if (!decoderAvailable(why)) GTEST_SKIP() << why;
    struct Case {
        std::vector<std::string> options;
        const char* keys;
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        // Paused in the second subsong, then on to the third.
        {{},
         "4:SCROLL 5:SCROLL 6:> 7:ESC",
         {"/0:22.39  sub 1/3  ord 0/5", "  sub 2/3  ord 1/5", "  sub 3/3  ord 3/5", "stereo on  sub 3/3"}},
        {{"--subsong=2"}, "1:ESC", {"SUBSONGS.XM  0:00.00/0:09.59  sub 2/3  ord 1/5"}},
        {{"--start=0:05"}, "1:ESC", {"SUBSONGS.XM  0:05.04/0:22.39  sub 2/3  ord 1/5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        klvtest::TempDir dir;
        dir.write("subsongs.xm", plytest::threeSubsongXm());
        std::vector<std::string> args = {"subsongs.xm", "-l"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        klvtest::PtyProgram p(klvtest::binaryPath("klvtsk"), args, dir.path(),
                              {"KLV_OUTPUT=null", std::string("KLV_KEYS=") + c.keys}, -1, 120);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(0, p.finish(20)) << p.output();
        for (const char* text : c.shown)
            EXPECT_NE(std::string::npos, p.output().find(text)) << text << "\n" << p.output();
    }
}

} // namespace

namespace {

// A MOD of the corpus played whole: its bytes on the plain card at 16129 Hz, through either engine.
std::vector<uint8_t> playWhole(const std::string& module, const std::vector<std::string>& options,
                               const std::string& keys) {
    klvtest::TempDir dir;
    std::vector<std::string> args = {"-l", module};
    args.insert(args.end(), options.begin(), options.end());
    klvtest::RunResult r =
        klvtest::run(klvtest::binaryPath("klvtsk"), args, dir.path(),
                     {"KLV_CARD=sb", "KLV_OUTPUT=" + dir.file("out.wav"), "KLV_KEYS=" + keys}, "", 120);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    return klvtest::wavDataChunk(klvtest::readFile(dir.file("out.wav")));
}

} // namespace

// E takes the song to the library at the time the engine had reached: the file is the engine's up
// to there and the library's from there to its end, so its length is the library's song's; and back
// to the engine, whose song it then is to its own end.
TEST(EngineKey, SwitchesToTheLibraryAndBackAtTheSongsTime) {
    const std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    const std::string module = corpus + "/CARGO.MOD";
    const double rate = 16129;
    const double own = double(playWhole(module, {}, "").size()) / rate;
    const double library = double(playWhole(module, {"--engine=library"}, "").size()) / rate;
    // Within a row at the song's speed: the library lands within one; and the engine's ticks fill a
    // chunk 2 frames short of the clock's, so that its part of a file runs 0.6 % faster than the
    // clock that both engines keep.
    const double row = 6.0 / 50;
    EXPECT_NEAR(library, double(playWhole(module, {}, "5:E").size()) / rate, row);
    EXPECT_NEAR(own, double(playWhole(module, {"--engine=library"}, "5:E").size()) / rate, row);
    EXPECT_NEAR(own, double(playWhole(module, {}, "5:E 20:E").size()) / rate, row);
}
