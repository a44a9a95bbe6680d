// klvtsk at a terminal: the status line, the added keys, Ctrl-Z and fg, and the terminal put
// back; and the same runs with standard output a pipe, which print exactly what they always did.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixture_mod.h"
#include "fixtures/fixtures.h"
#include "help_text.h"
#include "support/pty.h"
#include "support/testsupport.h"

namespace {

using plytest::BANNER;
using plytest::FAREWELL;
using plytest::HELP_UTF8;

const std::string START = "Sound Blaster Pro has been detected at 220h using IRQ 7 on DMA channel 1\n"
                          "DSP version is 3.02\n"
                          "Sampling rate is 16129\n";
const std::string PLAY_A = "Loading A.MOD . . .(3k)\nPlaying first (3k)\n";
const std::string PLAY_B = "Loading B.MOD . . .(3k)\nPlaying second (3k)\n";
const std::string ALSO_KEYS =
    " Also: Q Quit  P Prev  R Restart  + - Volume  Left/Right Pattern  Space Pause\n"
    "       [ ] Back/on 10 s  { } Back/on 1 min  < > Subsong  E Engine\n"
    "       1-9 0 Voice 1-10 off/on  ! All voices on\n"
    " Render into a file: KLV_OUTPUT=song.wav klvtsk -l song.mod\n"
    " S3M, XM and IT files play through libopenmpt (Debian package libopenmpt0)\n";
// Eight orders at speed 1 after the first row: 6 + 8 x 64 ticks of 322 frames at 16129 Hz.
const std::string TOTAL_A = "0:10.34";

struct Status {
    std::string text;
    std::string elapsed, total;
    int order = -1;
};

// Every drawing of the status line in what the terminal received, in order.
std::vector<Status> statusLines(const std::string& output) {
    static const std::regex time(R"((\d+:\d\d\.\d\d)/(\d+:\d\d\.\d\d|\?))");
    static const std::regex order(R"(ord (\d+)/)");
    std::vector<Status> lines;
    size_t at = 0;
    while ((at = output.find('\r', at)) != std::string::npos) {
        size_t end = output.find_first_of("\r\n", at + 1);
        std::string segment = output.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        at = at + 1;
        size_t erase = segment.find("\x1b[K");
        if (erase == std::string::npos || erase == 0) continue;
        segment.resize(erase);
        std::smatch m;
        if (!std::regex_search(segment, m, time)) continue;
        Status s{segment, m[1], m[2]};
        if (std::regex_search(segment, m, order)) s.order = std::stoi(m[1]);
        lines.push_back(s);
    }
    return lines;
}

// Columns the text takes: UTF-8 continuation bytes take none.
size_t columns(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The pseudo-terminal turns each newline into a carriage return and a newline.
std::string asTyped(std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.replace(at, 1, "\r\n");
    return text;
}

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.write("A.MOD", plytest::tinyMod("first", 8));
        dir_.write("B.MOD", plytest::tinyMod("second", 8));
    }
    klvtest::PtyProgram* start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               int width = 100) {
        std::vector<std::string> all{"KLV_OUTPUT=null"};
        all.insert(all.end(), env.begin(), env.end());
        program_ = std::make_unique<klvtest::PtyProgram>(klvtest::binaryPath("klvtsk"), args, dir_.path(),
                                                         all, -1, width);
        return program_.get();
    }
    klvtest::RunResult piped(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> all{"KLV_OUTPUT=null"};
        all.insert(all.end(), env.begin(), env.end());
        return klvtest::run(klvtest::binaryPath("klvtsk"), args, dir_.path(), all);
    }
    klvtest::TempDir dir_;
    std::unique_ptr<klvtest::PtyProgram> program_;
};

// Pattern jumps move the time with them, so the end still agrees to the tick.
TEST_F(TerminalTest, StatusLineFollowsTheSongAndEndsWhereItsTotalSays) {
    auto* p = start({"a", "-l"}, {"KLV_KEYS=2:- 3:RIGHT 3.5:LEFT 4:+ 5:B 6:SCROLL 6.5:SCROLL"});
    ASSERT_TRUE(p->started());
    EXPECT_EQ(p->finish(10), 0) << p->output();
    EXPECT_TRUE(p->restored());
    std::vector<Status> lines = statusLines(p->output());
    ASSERT_GE(lines.size(), 4u) << p->output();
    std::vector<std::string> distinct;
    for (const Status& s : lines) {
        EXPECT_NE(s.text.find("A.MOD  "), std::string::npos) << s.text;
        EXPECT_EQ(s.total, TOTAL_A) << s.text;
        EXPECT_LE(columns(s.text), 99u) << s.text;
        if (distinct.empty() || distinct.back() != s.text) distinct.push_back(s.text);
    }
    EXPECT_GE(distinct.size(), 4u);
    EXPECT_EQ(lines.back().elapsed, lines.back().total) << lines.back().text;
    // The last drawing comes before the farewell, which is then alone on the screen.
    size_t farewell = p->output().find("Thank you");
    ASSERT_NE(farewell, std::string::npos);
    EXPECT_LT(p->output().rfind(lines.back().text), farewell);
    EXPECT_EQ(p->output().find("\x1b[K", farewell), std::string::npos);

    bool quieter = false, paused = false;
    for (const Status& s : lines) {
        quieter = quieter || s.text.find("vol 60  stereo on  volume 60") != std::string::npos;
        paused = paused || s.text.find("A.MOD  paused  ") != std::string::npos;
    }
    EXPECT_TRUE(quieter);
    EXPECT_TRUE(paused);
    // The messages read as without the status line: each is erased first and starts its own line.
    EXPECT_NE(p->output().find("\r\x1b[KModule paused\r\n"), std::string::npos);

    klvtest::RunResult r = piped({"a", "-l"}, {"KLV_KEYS=2:- 3:RIGHT 3.5:LEFT 4:+ 5:B 6:SCROLL 6.5:SCROLL"});
    EXPECT_EQ(r.out, BANNER + START + PLAY_A + "Module paused\nModule resumed\n" + FAREWELL);
    EXPECT_EQ(r.err, "");
}

TEST_F(TerminalTest, AddedKeysActAndShowOnTheStatusLine) {
    const std::string keys = "KLV_KEYS=0.5:- 1:+ 1.9:RIGHT 2.2:LEFT 2.5:R 3:UP 3.5:DEL 4:b";
    auto* p = start({"a", "b"}, {keys + " 4.5:p 5.5:P 6:0x00 6.1:P 6.5:Q"});
    ASSERT_TRUE(p->started());
    EXPECT_EQ(p->finish(10), 0) << p->output();
    EXPECT_TRUE(p->restored());
    const std::string& out = p->output();
    std::vector<Status> lines = statusLines(out);
    auto noted = [&](const std::string& note) {
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i].text.find(note) != std::string::npos) return int(i);
        return -1;
    };
    int volumeDown = noted("volume 60"), volumeUp = noted("volume 64");
    ASSERT_GT(volumeDown, 0) << out;
    EXPECT_NE(lines[volumeDown].text.find("vol 60"), std::string::npos);
    ASSERT_GT(volumeUp, volumeDown);
    EXPECT_NE(lines[volumeUp].text.find("vol 64"), std::string::npos);
    int right = noted(">> pattern"), left = noted("<< pattern");
    // Order 1 plays from 1.4 s to 2.7 s: Right at 1.9 s goes on with order 2, Left then back to 1.
    ASSERT_GT(right, 0);
    EXPECT_EQ(lines[right].order, 2);
    ASSERT_GT(left, right);
    EXPECT_EQ(lines[left].order, 1);
    int restart = noted("restarted");
    ASSERT_GT(restart, left);
    EXPECT_EQ(lines[restart].order, 0);
    EXPECT_EQ(lines[restart].elapsed, "0:00.00");
    // Up and Delete keep their meaning, and the help lists the added keys on a terminal.
    EXPECT_NE(out.find(asTyped(HELP_UTF8 + ALSO_KEYS)), std::string::npos) << out;
    EXPECT_NE(out.find("Stereo OFF\r\n"), std::string::npos);
    bool stereoOff = false;
    for (const Status& s : lines)
        stereoOff = stereoOff || s.text.find("stereo off") != std::string::npos;
    EXPECT_TRUE(stereoOff);
    // P from the first module plays the last, then the one before it; after a 0 byte, P is a
    // scan code (Down) and does nothing.
    size_t first = out.find(asTyped(PLAY_A));
    size_t last = out.find(asTyped(PLAY_B), first);
    size_t again = out.find(asTyped(PLAY_A), last);
    ASSERT_NE(again, std::string::npos) << out;
    EXPECT_EQ(out.find("Loading", again + 1), std::string::npos);
    // Each song's status line names its own file as soon as it plays.
    EXPECT_NE(out.find(asTyped(PLAY_B) + "\rB.MOD  0:00.00/"), std::string::npos);
    EXPECT_NE(out.find(asTyped(FAREWELL)), std::string::npos);

    // Piped, the keys that print nothing leave the output as it always was.
    klvtest::RunResult r = piped({"a", "b"}, {keys + " 6.5:ESC"});
    EXPECT_EQ(r.out, BANNER + START + PLAY_A + HELP_UTF8 + "Stereo OFF\n" + FAREWELL);
    EXPECT_EQ(r.status, 0);
}

TEST_F(TerminalTest, PipedPreviousRestartAndQuit) {
    struct Case {
        std::vector<std::string> args;
        std::string keys;
        std::string out;
    } cases[] = {
        {{"a", "b"}, "0.5:P 1:P 1.5:ESC", PLAY_A + PLAY_B + PLAY_A},
        // From the first module the last, even without looping; N there ends the list.
        {{"a", "b", "-l"}, "0.5:p 1:N", PLAY_A + PLAY_B},
        {{"a"}, "0.5:P 1:R 1.5:q", PLAY_A},
        {{"a", "b"}, "0.5:Q", PLAY_A},
    };
    for (const Case& c : cases) {
        klvtest::RunResult r = piped(c.args, {"KLV_KEYS=" + c.keys});
        EXPECT_EQ(r.out, BANNER + START + c.out + FAREWELL) << c.keys;
        EXPECT_EQ(r.status, 0) << c.keys;
    }
}

// Sixteen steps down leave the master volume at 0: the rest of the output is silence.
TEST_F(TerminalTest, VolumeDownToSilence) {
    std::string keys = "KLV_KEYS=";
    for (int i = 0; i < 16; ++i)
        keys += "0.5:- ";
    klvtest::RunResult r = piped({"a", "-l"}, {keys, "KLV_OUTPUT=" + dir_.file("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> wav = klvtest::readFile(dir_.file("out.wav"));
    // Stereo bytes; the ring holds about half a second rendered ahead of what is heard.
    constexpr size_t SECOND = 16129 * 2, HEADER = 44;
    ASSERT_GT(wav.size(), HEADER + 3 * SECOND);
    auto audible = [&](size_t from, size_t to) {
        size_t n = 0;
        for (size_t i = from; i < to && i < wav.size(); ++i)
            if (wav[i] != 0x80) ++n;
        return n;
    };
    EXPECT_GT(audible(HEADER, HEADER + SECOND), 1000u);
    EXPECT_EQ(audible(HEADER + 3 * SECOND / 2, wav.size()), 0u);
}

TEST_F(TerminalTest, StopAndContinueKeepSingleKeyMode) {
    auto* p = start({"a"}, {});
    ASSERT_TRUE(p->started());
    ASSERT_TRUE(p->waitFor("A.MOD  ")) << p->output();
    EXPECT_TRUE(p->rawWhileRunning());
    p->signal(SIGTSTP);
    ASSERT_TRUE(p->waitStopped()) << p->output();
    EXPECT_TRUE(p->restored());
    size_t mark = p->output().size();
    p->signal(SIGCONT);
    // Back in single-key mode with echo off, and the status line drawn again.
    EXPECT_TRUE(p->waitFor("A.MOD  ", 5, mark)) << p->output().substr(mark);
    EXPECT_TRUE(p->rawWhileRunning());
    p->type("q");
    EXPECT_EQ(p->finish(10), 0);
    EXPECT_TRUE(p->restored());
    EXPECT_NE(p->output().find(asTyped(FAREWELL)), std::string::npos);
}

TEST_F(TerminalTest, StatusOffAndNarrowTerminals) {
    auto* off = start({"a", "-l"}, {"KLV_STATUS=off", "KLV_KEYS=0.5:H"});
    EXPECT_EQ(off->finish(10), 0);
    EXPECT_TRUE(statusLines(off->output()).empty()) << off->output();
    EXPECT_EQ(off->output(), asTyped(BANNER + START + PLAY_A + HELP_UTF8 + ALSO_KEYS + FAREWELL));

    auto* narrow = start({"a", "-l"}, {"KLV_KEYS=0.5:-"}, 40);
    EXPECT_EQ(narrow->finish(10), 0);
    std::vector<Status> lines = statusLines(narrow->output());
    ASSERT_FALSE(lines.empty()) << narrow->output();
    for (const Status& s : lines)
        EXPECT_LE(columns(s.text), 39u) << s.text;
}

// One bar per voice, from 4 to 16: every voice holds a looped note, so every bar shows a level.
TEST_F(TerminalTest, MeterHasABarForEachVoice) {
    for (auto [signature, channels] :
         std::vector<std::pair<std::string, int>>{{"M.K.", 4}, {"6CHN", 6}, {"16CH", 16}}) {
        klvfix::ModFile f;
        f.title = "voices";
        f.signature = signature;
        f.samples[0] = klvfix::modSample("tone", klvfix::Bytes(512, 0x40), 64, 0, 256);
        f.patterns.assign(1, klvfix::ModPattern(channels));
        for (int c = 0; c < channels; ++c)
            f.patterns[0].at(0, c) = klvfix::ModCell{428, 1, 0, 0};
        dir_.write("V.MOD", f.bytes());
        auto* p = start({"v", "-l"}, {"KLV_KEYS=0.5:- 0.6:+"}, 160);
        ASSERT_EQ(p->finish(10), 0) << signature;
        std::vector<Status> lines = statusLines(p->output());
        ASSERT_GE(lines.size(), 2u) << signature;
        const std::string& text = lines[lines.size() - 2].text;
        std::string meter = text.substr(text.rfind("  ") + 2);
        EXPECT_EQ(columns(meter), size_t(channels)) << signature << ": " << text;
        EXPECT_EQ(meter.find('.'), std::string::npos) << signature << ": " << text;
    }
}

// A muted voice's bar is an x whatever its level, from --mute and from the keys that mute; each key
// says what it did, and a voice the song lacks is named as such.
TEST_F(TerminalTest, MutedVoicesShowOnTheMeter) {
    klvfix::ModFile f;
    f.title = "voices";
    f.signature = "8CHN";
    f.samples[0] = klvfix::modSample("tone", klvfix::Bytes(512, 0x40), 64, 0, 256);
    f.patterns.assign(1, klvfix::ModPattern(8));
    for (int c = 0; c < 8; ++c)
        f.patterns[0].at(0, c) = klvfix::ModCell{428, 1, 0, 0};
    dir_.write("V.MOD", f.bytes());
    auto* p = start({"v", "-l", "--mute=4"}, {"KLV_KEYS=0.3:2 0.6:9 0.9:!"}, 160);
    ASSERT_EQ(p->finish(10), 0) << p->output();
    std::vector<Status> lines = statusLines(p->output());
    // The bars, one a voice: an x where muted, a level's glyph elsewhere.
    auto bars = [](const std::string& text) {
        std::string meter = text.substr(text.rfind("  ") + 2), marks;
        for (unsigned char c : meter)
            if ((c & 0xC0) != 0x80) marks += c == 'x' ? 'x' : '-';
        return marks;
    };
    const struct {
        const char* note; // "" for the lines before the first key
        const char* bars;
    } expected[] = {{"", "---x----"},
                    {"voice 2 off", "-x-x----"},
                    {"no voice 9", "-x-x----"},
                    {"all voices on", "--------"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.note);
        auto line = std::find_if(lines.begin(), lines.end(), [&](const Status& s) {
            return *e.note ? s.text.find(e.note) != std::string::npos
                           : s.text.find("voice") == std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << p->output();
        EXPECT_EQ(bars(line->text), e.bars) << line->text;
    }
}

} // namespace

namespace {

// Bytes from files and names never drive the terminal: a title's and a file name's control bytes
// show as glyphs (or '?' in code page 437), and a pipe still gets them as they always came.
TEST_F(TerminalTest, BytesFromFilesNeverDriveTheTerminal) {
    const std::string title = "a\rb\tc\x1b[2Jd";
    const std::string name = "E\x1b]0;X\x07.MOD";
    dir_.write(name, plytest::tinyMod(title, 1));
    dir_.write("BAD\x1b[1m.MOD", std::string("not a module"));
    struct Case {
        const char* console;
        std::string playing, bad;
    } cases[] = {
        {"utf8", "Playing a\u266Ab\u25CBc\u2190[2Jd (", "BAD\u2190[1M.MOD is not a valid module file"},
        {"cp437", "Playing a?b?c?[2Jd (", "BAD?[1M.MOD is not a valid module file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        auto* p = start({name, "bad\x1b[1m.mod", "-l"},
                        {"KLV_STATUS=off", "KLV_KEYS=2:ENTER", std::string("KLV_CONSOLE=") + c.console});
        EXPECT_EQ(p->finish(10), 0);
        const std::string& out = p->output();
        EXPECT_NE(out.find(c.playing), std::string::npos) << out;
        EXPECT_NE(out.find(c.bad), std::string::npos) << out;
        EXPECT_EQ(out.find_first_of(std::string("\x1b\x07\t", 3)), std::string::npos) << out;
        for (size_t at = 0; (at = out.find('\r', at)) != std::string::npos; ++at)
            EXPECT_EQ(out[at + 1], '\n') << out;
    }
    // The status line shows the name too: its only escape sequences are its own.
    for (const char* console : {"utf8", "cp437"}) {
        auto* p = start({name, "-l"}, {std::string("KLV_CONSOLE=") + console, "KLV_KEYS=0.3:- 0.6:+"});
        EXPECT_EQ(p->finish(10), 0);
        const std::string& out = p->output();
        EXPECT_EQ(out.find_first_of(std::string("\x07\t", 2)), std::string::npos) << out;
        for (size_t at = 0; (at = out.find('\x1b', at)) != std::string::npos; ++at)
            EXPECT_EQ(out.substr(at, 3), "\x1b[K") << out;
    }
    klvtest::RunResult r = piped({name, "-l"}, {"KLV_CONSOLE=cp437"});
    EXPECT_NE(r.out.find("Playing " + title + " ("), std::string::npos) << r.out;
}

} // namespace

namespace {

// The status line keeps time, order, row and volume at 40 columns and more, and its meter at 80,
// whatever the name and the row: a long name is shortened and keeps its end.
TEST_F(TerminalTest, StatusLineKeepsItsFieldsWhateverTheName) {
    const std::string name = std::string(60, 'N') + "_THE_END.MOD";
    dir_.write(name, plytest::tinyMod("long name", 8));
    for (int width : {40, 80}) {
        SCOPED_TRACE(width);
        // Each key draws the line at once, on rows of one and of two digits.
        auto* p = start({name, "-l"}, {"KLV_KEYS=0.1:- 0.3:+ 0.5:- 0.7:+ 0.9:- 1.1:+ 1.7:- 2.1:+"}, width);
        ASSERT_EQ(p->finish(10), 0);
        std::vector<Status> lines = statusLines(p->output());
        ASSERT_GT(lines.size(), 3u) << p->output();
        for (const Status& s : lines) {
            EXPECT_LE(columns(s.text), size_t(width - 1)) << s.text;
            for (const char* field : {"ord ", "row ", "vol "})
                EXPECT_NE(s.text.find(field), std::string::npos) << s.text;
            if (width < 80) continue;
            EXPECT_NE(s.text.find("THE_END.MOD"), std::string::npos) << s.text;
            std::string meter = s.text.substr(s.text.rfind(' ') + 1);
            EXPECT_EQ(columns(meter), 4u) << s.text;
        }
    }
}

// A terminal that cannot erase a line, or has no room for one, gets no escape sequences; one of
// width 0 is of unknown width and gets the 80 columns.
TEST_F(TerminalTest, DumbAndOneColumnTerminalsGetNoStatusLine) {
    struct Case {
        std::vector<std::string> env;
        int width;
        bool status;
    } cases[] = {{{"TERM=dumb"}, 100, false}, {{}, 1, false}, {{}, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto* p = start({"a", "-l"}, c.env, c.width);
        ASSERT_EQ(p->finish(10), 0);
        EXPECT_EQ(p->output().find('\x1b') != std::string::npos, c.status) << p->output();
        for (const Status& s : statusLines(p->output()))
            EXPECT_LE(columns(s.text), 79u) << s.text;
    }
}

// A message of the machine's on standard error during a render comes on a line of its own: the
// status line is erased first.
TEST_F(TerminalTest, MachineMessageErasesTheStatusLineFirst) {
    std::filesystem::create_symlink("/dev/full", dir_.file("full.wav"));
    auto* p = start({"a", "-l"}, {"KLV_OUTPUT=full.wav", "KLV_KEYS=0.5:-"});
    EXPECT_EQ(p->finish(10), 3);
    const std::string& out = p->output();
    size_t at = out.find("klvtsk: cannot write full.wav");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_GE(at, 4u);
    const std::string before = out.substr(at - 4, 4);
    EXPECT_TRUE(before == "\r\x1b[K" || before.back() == '\n') << out;
}

// Live play on a terminal whose card never interrupts (a wrong -i) says so once and waits for the
// user's ESC: a key can still come.
TEST_F(TerminalTest, MissingInterruptIsSaidOnceAndTheUserMayStillQuit) {
    // The Pro at 22050 Hz: a block of 1.3 s, so the line comes after 2.6 s of emulated time.
    auto* p = start({"a", "-l", "-i5", "-s22050"}, {});
    const std::string line = "klvtsk: the card's interrupt never came: is -i right?";
    ASSERT_TRUE(p->waitFor(line, 10)) << p->output();
    const size_t mark = p->output().size();
    EXPECT_FALSE(p->waitFor("Thank you", 1, mark)) << "it waits for a key";
    p->type("\x1b");
    EXPECT_EQ(p->finish(10), 0) << p->output();
    EXPECT_TRUE(p->restored());
    const std::string& out = p->output();
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << "said once\n" << out;
    EXPECT_NE(out.find("Thank you"), std::string::npos);
}

} // namespace
