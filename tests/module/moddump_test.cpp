// moddump prints whole modules; each format's fixture is compared with its expected dump, kept
// beside the tests in expected/ one field a line (KLV_UPDATE_EXPECTED=1 rewrites them after a
// reviewed change).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "module/loadhelp.h"

namespace klvmod {
namespace {

using klvfix::ModCell;

// Runs the moddump program on small generated modules and compares the JSON it prints with stored
// dumps. The dump functions build the fixtures, PrettyJson spreads the one-line output over many
// lines, and compareWithExpected compares the result or, in update mode, stores it. A changed
// fixture needs new expected files for every case that uses it, and dumpFifteen is derived from
// dumpMod. The other tests check error lines, exit statuses and some real modules. Loading happens
// in a child process, so the test class has no heap check.
klvfix::ModFile dumpMod() {
    klvfix::ModFile f;
    // Quote, backslash, control byte, 0xE9 and 0x7F make the dump escape its strings. The length
    // of 18 takes in the literal's 17 characters and its closing zero.
    f.title = std::string("Q\"uote\\d \x01\xE9\x7F tune", 18);
    f.samples[0] = klvfix::modSample("lead", ramp(40, 0, 3), 48, 0, 0, 1);
    // Holds the same bytes as the sample before it, under another name and volume.
    f.samples[1] = klvfix::modSample("copy of lead", ramp(40, 0, 3), 64);
    f.samples[2] = klvfix::modSample("short loop", ramp(30, 5), 70, 10, 10);
    f.samples[3] = klvfix::modSample("never used", ramp(20, 9));
    f.samples[4].name = "text only";
    klvfix::ModPattern a, b, unplayed;
    a.at(0, 0) = {428, 1, 0xF, 4};
    a.at(0, 1) = {856, 2, 0xC, 32};
    a.at(4, 2) = {214, 3, 0x3, 2};
    a.at(8, 3) = {0, 1, 0xA, 0x0F};
    b.at(0, 0) = {428, 1, 0xF, 4};
    b.at(2, 3) = {0, 0, 0xD, 0};
    // Cells count samples from 1, so this names f.samples[3]. The pattern is stored at index 1,
    // which the orders 0, 2, 0 pass over, so no played pattern uses that sample.
    unplayed.at(0, 0) = {428, 4, 0, 0};
    f.patterns = {a, unplayed, b};
    f.songLength = 3;
    f.orders[0] = 0;
    f.orders[1] = 2;
    f.orders[2] = 0;
    return f;
}

klvfix::ModFile dumpFlt8() {
    klvfix::ModFile f;
    f.title = "eight";
    f.signature = "FLT8";
    f.samples[0] = klvfix::modSample("s", ramp(16));
    klvfix::ModPattern p(8);
    p.at(0, 0) = {428, 1, 0, 0};
    p.at(1, 5) = {428, 1, 0xE, 0x93};
    // An effect alone, without period or sample, in the last of the eight channels.
    p.at(2, 7) = {0, 0, 0x9, 0x10};
    f.patterns = {p};
    return f;
}

// Row-interleaved patterns of `channels` channels; an odd count leaves a voice without events.
klvfix::ModFile dumpChannels(const char* signature, int channels) {
    klvfix::ModFile f;
    f.title = signature;
    f.signature = signature;
    f.samples[0] = klvfix::modSample("s", ramp(16));
    f.samples[1] = klvfix::modSample("t", ramp(24, 7));
    klvfix::ModPattern p(channels), q(channels);
    // Fills a diagonal: channel c has its one cell in row c, with a period of its own and samples
    // 1 and 2 in turn. With 6 channels the periods run from 428 to 433.
    for (int c = 0; c < channels; ++c)
        p.at(c, c) = {uint16_t(428 + c), uint8_t(1 + c % 2), 0xA, uint8_t(c)};
    // Only the last channel has a cell here, so in this pattern the others are empty.
    q.at(5, channels - 1) = {214, 2, 0xF, 2};
    f.patterns = {p, q};
    f.songLength = 3;
    f.orders = {1, 0, 1};
    return f;
}

klvfix::ModFile dumpFifteen() {
    klvfix::ModFile f = dumpMod();
    f.title = "fifteen";
    f.fifteen = true;
    // Such a file has no finetune, nor volumes above 64.
    f.samples[0].finetune = 0;
    // dumpMod gives this sample 70. A sample added there with a finetune or a volume above 64
    // needs a reset here as well.
    f.samples[2].volume = 64;
    return f;
}

klvfix::StmFile dumpStm() {
    klvfix::StmFile f;
    f.title = "stm dump";
    f.samples[0] = klvfix::stmSample("BASS.SMP", ramp(100, 1), 50, 20, 40);
    f.samples[1] = klvfix::stmSample("HAT.SMP", ramp(64, 7), 65);
    f.samples[2] = klvfix::stmSample("NONE.SMP", ramp(10), 64);
    klvfix::StmPattern p;
    p.at(0, 0) = {0x32, 1, 65, 1, 0x50};
    p.at(0, 2) = {0x40, 2, 30, 11, 0x02};
    p.at(16, 3) = {255, 0, 12, 4, 0x0F};
    p.at(32, 1) = {0x21, 3, 65, 15, 0x01};
    // Two stored patterns with equal content, the first of them played twice.
    f.patterns = {p, p};
    f.orders[0] = 0;
    f.orders[1] = 1;
    f.orders[2] = 0;
    return f;
}

klvfix::ZtrFile dumpZtr() {
    klvfix::ZtrFile f;
    f.title = "ztr dump";
    // The numbers name entries of trackMap, counted from 1, and 0 means no track. The first
    // position resolves to stored tracks 1, 2, none and 1; in the second, 9 lies beyond the four
    // entries of the map.
    f.orders = {{1, 2, 0, 3}, {3, 1, 9, 0}};
    // The first and third instruments share sample number 1 with different loops, and the second
    // has number 0 and so no sample. That is why one stored sample is enough.
    f.instruments = {{1, "one", "ONE.SMP", 1, 16, 8448, 64, 0, 0xFFFF},
                     {0, "two", "", 0, 5, 8000, 10, 0, 0xFFFF},
                     {1, "one again", "ONE2.SMP", 1, 16, 8448, 30, 4, 12}};
    f.trackMap = {1, 2, 1, 0};
    f.tracks = {klvfix::ztrTrack({{0, 0x80, 0}, {0, 60, 64}}), klvfix::ztrTrack({{7, 0x82, 0xFE}})};
    f.samples = {ramp(16, 0x80)};
    return f;
}

std::string expectedPath(const std::string& name) {
    return std::string(KLV_MODULE_EXPECTED_DIR) + "/" + name;
}

// moddump's one-line JSON laid out one field a line (an array of plain values stays on its line),
// so that a difference from the expected dump shows as the field that differs.
class PrettyJson {
  public:
    explicit PrettyJson(const std::string& text) : text_(text) {}

    std::string layOut() {
        value(0);
        skipBlanks();
        // Text after the first complete value is kept in the result, so extra output from moddump
        // makes the comparison fail instead of going unnoticed.
        if (at_ != text_.size()) out_ += "\n<<not JSON from here>> " + text_.substr(at_);
        return out_ + "\n";
    }

  private:
    // Held by reference: the text must outlive this object. at_ and out_ are not reset, so an
    // object lays out one text once.
    const std::string& text_;
    size_t at_ = 0;
    std::string out_;

    // The zero at the end matches no bracket, comma or quote, so the callers stop there without a
    // length check of their own.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n'))
            ++at_;
    }
    void newLine(int depth) { out_ += "\n" + std::string(size_t(depth) * 2, ' '); }

    // A string with its escapes, or a number or literal, copied as it stands.
    void scalar() {
        const size_t from = at_;
        if (peek() == '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_)
                if (text_[at_] == '\\') ++at_;
            ++at_;
        } else {
            while (at_ < text_.size() &&
                   std::string_view(",]} \n").find(text_[at_]) == std::string_view::npos)
                ++at_;
        }
        // An unclosed string leaves at_ beyond the end, hence the limit: for a quote followed by
        // ab, at_ is 4 and the 3 characters present are copied.
        out_ += text_.substr(from, std::min(at_, text_.size()) - from);
    }

    // True when the array starting here holds no object or array.
    bool plainArray() const {
        bool quoted = false;
        // Looks ahead without moving at_. No depth count is needed: a nested bracket ends the scan
        // at once, so the first closing bracket outside quotes belongs to this array. Brackets
        // inside strings are ignored.
        for (size_t i = at_ + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (quoted) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '[' || c == '{') {
                return false;
            } else if (c == ']') {
                return true;
            }
        }
        return true;
    }

    // Members or elements up to `close`, each through `item`.
    template <typename Item>
    void members(char close, int depth, bool oneLine, Item item) {
        ++at_;
        skipBlanks();
        // Leaves before any line break, so an empty object or array prints as its two brackets
        // together.
        if (peek() == close) {
            ++at_;
            return;
        }
        for (bool first = true;; first = false) {
            if (oneLine) {
                if (!first) out_ += ", ";
            } else {
                if (!first) out_ += ",";
                newLine(depth + 1);
            }
            skipBlanks();
            item();
            skipBlanks();
            // Anything but a comma ends the list. If the closing bracket is missing as well, the
            // rest stays unread and layOut appends it with its marker.
            if (peek() != ',') break;
            ++at_;
        }
        if (!oneLine) newLine(depth);
        if (peek() == close) ++at_;
    }

    // Recurses through members, one level of indent per depth. {"a":[1,2],"b":{}} becomes four
    // lines: the opening brace, "a": [1, 2], then "b": {} and the closing brace, with both members
    // indented by two spaces.
    void value(int depth) {
        skipBlanks();
        if (peek() == '{') {
            out_ += "{";
            members('}', depth, false, [&] {
                scalar();
                skipBlanks();
                if (peek() == ':') ++at_;
                out_ += ": ";
                value(depth + 1);
            });
            out_ += "}";
        } else if (peek() == '[') {
            out_ += "[";
            // plainArray runs before members is entered, while at_ still stands on the opening
            // bracket it expects.
            members(']', depth, plainArray(), [&] { value(depth + 1); });
            out_ += "]";
        } else {
            scalar();
        }
    }
};

void compareWithExpected(const std::string& name, const std::string& dump) {
    const std::string pretty = PrettyJson(dump).layOut();
    // Only a value starting with 1 switches to writing. Such a run returns before the comparison,
    // so it cannot fail on a dump's content.
    if (const char* update = std::getenv("KLV_UPDATE_EXPECTED"); update && *update == '1') {
        std::ofstream(expectedPath(name), std::ios::binary) << pretty;
        return;
    }
    Bytes expected = klvtest::readFile(expectedPath(name));
    EXPECT_EQ(std::string(expected.begin(), expected.end()), pretty) << "expected/" << name;
}

klvtest::RunResult moddump(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return klvtest::run(klvtest::binaryPath("moddump"), args, "", env);
}

class Moddump : public ::testing::Test {};

TEST_F(Moddump, EachFormatDumpsAsExpected) {
    struct Case {
        const char* expected;
        Bytes bytes;
        bool converter;
    };
    // ZTR has no converter case because the converter rejects that format, which
    // FailuresPrintOnlyTheError checks.
    const Case cases[] = {
        {"mod.json", dumpMod().bytes(), false},
        {"mod-converter.json", dumpMod().bytes(), true},
        {"flt8.json", dumpFlt8().bytes(), false},
        {"stm.json", dumpStm().bytes(), false},
        {"stm-converter.json", dumpStm().bytes(), true},
        {"ztr.json", dumpZtr().bytes(), false},
        {"6chn.json", dumpChannels("6CHN", 6).bytes(), false},
        {"3chn.json", dumpChannels("3CHN", 3).bytes(), false},
        {"fifteen.json", dumpFifteen().bytes(), false},
        {"fifteen-converter.json", dumpFifteen().bytes(), true},
    };
    klvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dir.write("song", c.bytes);
        std::vector<std::string> args = {dir.file("song")};
        if (c.converter) args.insert(args.begin(), "--converter");
        klvtest::RunResult r = moddump(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The loop variable is unsigned because a byte such as 0xE9 in a signed char is negative
        // and would pass the test.
        for (unsigned char ch : r.out)
            ASSERT_LT(ch, 0x80) << "output is ASCII only";
        compareWithExpected(c.expected, r.out);
    }
}

TEST_F(Moddump, Flt4DumpsLikeMK) {
    klvtest::TempDir dir;
    klvfix::ModFile f = dumpMod();
    dir.write("mk", f.bytes());
    // Only the signature changes between the two files, so a difference in the dumps can come from
    // nothing else but the file name, which the dump must not contain either.
    f.signature = "FLT4";
    dir.write("flt4", f.bytes());
    klvtest::RunResult mk = moddump({dir.file("mk")}), flt4 = moddump({dir.file("flt4")});
    EXPECT_EQ(mk.status, 0);
    EXPECT_EQ(mk.out, flt4.out);
}

TEST_F(Moddump, FailuresPrintOnlyTheError) {
    klvtest::TempDir dir;
    dir.write("text", std::string("just some text\n"));
    dir.write("ztr", dumpZtr().bytes());
    dir.write("mod", dumpMod().bytes());
    Bytes cut = dumpMod().bytes();
    // The 20 bytes of "never used" come last and no played pattern needs them, so a cut of 20
    // would not reach a sample that is read. 25 also takes 5 bytes from "short loop".
    cut.resize(cut.size() - 25); // into the last sample that is read
    dir.write("cut", cut);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* out;
    };
    // The codes are -3 for a format that is not recognised, -2 for a missing or cut file and -1
    // for too little memory. The same ZTR bytes that load without the option must give -3 with it.
    const Case cases[] = {
        {{dir.file("text")}, {}, "{\"error\":-3}\n"},
        {{"--converter", dir.file("ztr")}, {}, "{\"error\":-3}\n"},
        {{dir.file("missing")}, {}, "{\"error\":-2}\n"},
        {{"--converter", dir.file("missing")}, {}, "{\"error\":-2}\n"},
        {{dir.file("cut")}, {}, "{\"error\":-2}\n"},
        {{"--converter", dir.file("cut")}, {}, "{\"error\":-2}\n"},
        {{dir.file("mod")}, {"KLV_MEMORY=1"}, "{\"error\":-1}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        klvtest::RunResult r = moddump(c.args, c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Moddump, CorpusModulesDump) {
    std::string corpus = klvtest::corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no module corpus (set KLV_CORPUS)";
    for (const char* name : {"corpses.mod", "CARGO.MOD"}) {
        klvtest::RunResult r = moddump({corpus + "/" + name});
        EXPECT_EQ(r.status, 0) << name;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the output.
        EXPECT_EQ(r.out.rfind("{\"error\":0, \"type\":1,", 0), 0u) << name;
    }
    klvtest::RunResult icon = moddump({corpus + "/ICON.MOD"});
    EXPECT_EQ(icon.status, 0);
    // In each group of four channels the last two are swapped, and the unused entries after the
    // eighth start with 0.
    EXPECT_NE(icon.out.find("\"channelCount\":8, \"channelOrder\":[0,1,3,2,4,5,7,6,0,"), std::string::npos);
    EXPECT_EQ(moddump({"--converter", corpus + "/ICON.MOD"}).out, "{\"error\":-3}\n");
}

TEST_F(Moddump, WrongArgumentsPrintTheUsage) {
    // No file, the option without a file, and one file too many in either form. Status 2 keeps
    // these apart from a failed load, which gives 1 and prints its error as JSON.
    const std::vector<std::string> cases[] = {{}, {"--converter"}, {"a", "b"}, {"--converter", "a", "b"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.size());
        klvtest::RunResult r = moddump(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: moddump"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace klvmod
