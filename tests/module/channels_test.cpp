// The MOD family beyond four channels: which signature gives how many voices in which order and
// layout, and 15-instrument files without a signature.
#include <cstdlib>
#include <cstring>

#include "module/loadhelp.h"
#include "pc/base.h"

namespace klvmod {
namespace {

// Writes MOD files in memory, loads them in the player's form and the converter's form, and checks
// the resulting modules. taggedFile marks each channel of each pattern with its own volume command
// and taggedEvents predicts the track that must come out, so a swapped voice or misplaced pattern
// shows as a wrong number. fifteenFile gives one song with or without a signature, and
// expectSameModule compares the two results. Other tests damage such files and check the error
// code. In the table below, indexed by file channel, the third and fourth channels of each group
// of four swap slots.
const uint8_t VOICE_ORDER[16] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12, 13, 15, 14};

// A file of `channels` channels and two patterns, played as 1, 0, 1. Channel c of pattern p
// holds one volume command, C(20p + c), on row c, so that every track tells where it came from;
// channel 0 of pattern 1 also starts sample 1 on row 63, whose data lies after the patterns.
klvfix::ModFile taggedFile(const std::string& signature, int channels) {
    // The tags cannot be confused: with 16 channels pattern 0 uses 0 to 15 and pattern 1 uses 20
    // to 35, all within the volume limit of 64.
    klvfix::ModFile f;
    f.title = "tagged";
    f.signature = signature;
    f.samples[0] = klvfix::modSample("s", ramp(64, 3, 5));
    f.patterns.assign(2, klvfix::ModPattern(channels));
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < channels; ++c)
            f.patterns[size_t(p)].at(c, c) = {0, 0, 0xC, uint8_t(20 * p + c)};
    // Row 63 is the last of the pattern and no tag reaches it, so a track that is read short loses
    // this note.
    f.patterns[1].at(63, 0) = {428, 1, 0, 0};
    f.songLength = 3;
    f.orders[0] = 1;
    f.orders[1] = 0;
    f.orders[2] = 1;
    return f;
}

// Gives the events one tagged channel must load as, each as row, note or command, and value.
// Sample 1 of the file is instrument 0 once loaded, and period 428 becomes note 60 at volume 64;
// the instrument change has to come before the note on the same row.
std::vector<Event> taggedEvents(int pattern, int channel) {
    std::vector<Event> e = {{uint8_t(channel), CMD_SET_VOLUME, uint8_t(20 * pattern + channel)}};
    if (pattern == 1 && channel == 0) e.insert(e.end(), {{63, CMD_SET_INSTRUMENT, 0}, {63, 60, 64}});
    return e;
}

struct SignatureCase {
    const char* signature;
    int channels;   // file channels in the player's form; 0 = no module
    bool converter; // the converter takes it too
};

// The refused entries are near misses of accepted ones: 0 and 17 channels lie just outside the
// range of 1 to 16, TDZ ends at 3, and lower case does not match.
const SignatureCase SIGNATURES[] = {
    {"M.K.", 4, true},   {"M!K!", 4, true},   {"FLT4", 4, true},   {"4CHN", 4, true},   {"FLT8", 8, false},
    {"CD81", 8, false},  {"OKTA", 8, false},  {"OCTA", 8, false},  {"1CHN", 1, false},  {"2CHN", 2, false},
    {"3CHN", 3, false},  {"5CHN", 5, false},  {"6CHN", 6, false},  {"7CHN", 7, false},  {"8CHN", 8, false},
    {"9CHN", 9, false},  {"10CH", 10, false}, {"11CH", 11, false}, {"12CH", 12, false}, {"13CH", 13, false},
    {"14CH", 14, false}, {"15CH", 15, false}, {"16CH", 16, false}, {"TDZ1", 1, false},  {"TDZ2", 2, false},
    {"TDZ3", 3, false},  {"17CH", 0, false},  {"0CHN", 0, false},  {"TDZ4", 0, false},  {"TDZ0", 0, false},
    {"99CH", 0, false},  {"m.k.", 0, false},  {"4chn", 0, false},  {"20CH", 0, false},
};

class Signatures : public ModuleTest {};

// Each signature's voices, voice order and pattern layout, seen through the tracks it loads:
// file channel c of pattern p lands in voice slot order[c] as track p × voices + c + 1.
TEST_F(Signatures, ChannelsVoiceOrderAndLayout) {
    for (const SignatureCase& c : SIGNATURES) {
        SCOPED_TRACE(c.signature);
        // A refused signature gets a well-formed four-channel file, so that nothing but the
        // signature can be the reason for the refusal.
        const int n = c.channels ? c.channels : 4;
        klvfix::ModFile f = taggedFile(c.signature, n);
        for (uint16_t flags : {uint16_t(MOD_LOAD_OPTIMIZE), uint16_t(0)}) {
            Loaded l = loadBytes(f.bytes(), flags);
            // A refused signature must not slip through as a 15-instrument file either. That
            // reading takes its song length from byte 470, which in this 31-instrument header is
            // the first name byte of the sixteenth sample (20 + 15 × 30).
            if (!c.channels) {
                EXPECT_EQ(l.error, MOD_ERR_INVALID);
                continue;
            }
            ASSERT_NE(l.m, nullptr) << l.error;
            // Voices come in pairs, so an odd channel count is rounded up: 3 gives (3 + 1) & ~1 =
            // 4, while 4 gives 5 & ~1 = 4 and stays.
            const int voices = (n + 1) & ~1;
            EXPECT_EQ(l->channelCount, voices);
            uint8_t order[16] = {};
            std::memcpy(order, VOICE_ORDER, size_t(voices));
            EXPECT_EQ(0, std::memcmp(l->channelOrder, order, 16));
            EXPECT_EQ(l->trackCount, 2 * voices);
            // The sample data starts at 1084 + 2 × 256 × n, so a wrong channel count would fetch
            // pattern bytes here instead of the ramp.
            EXPECT_EQ(sampleOf(l->instruments[0]), unsignedOf(ramp(64, 3, 5))) << "sample data offset";
            // The song plays patterns 1, 0, 1, so only the middle order entry refers to pattern 0.
            for (int i = 0; i < 3; ++i) {
                int pattern = i == 1 ? 0 : 1;
                for (int ch = 0; ch < n; ++ch)
                    EXPECT_EQ(slotEvents(l.m, i, VOICE_ORDER[ch]), taggedEvents(pattern, ch))
                        << "order " << i << " channel " << ch;
                for (int slot = n; slot < 16; ++slot) {
                    if (slot >= voices || slot == VOICE_ORDER[n]) {
                        EXPECT_EQ(l->orders[i].tracks[slot], nullptr) << "slot " << slot;
                    }
                }
            }
            // Tracks are numbered from 1 in file channel order, not in slot order. With 5 channels
            // there are 6 voices, and channel 4 of pattern 1 is track 1 × 6 + 4 + 1 = 11.
            for (int p = 0; p < 2; ++p)
                for (int ch = 0; ch < n; ++ch)
                    EXPECT_EQ(klvfix::trackEvents(l->trackTable[p * voices + ch + 1]), taggedEvents(p, ch));
            // The voice added by rounding keeps its track number but has no track. With 5 channels
            // these are tracks 6 and 12, the last of each pattern.
            if (n % 2) {
                EXPECT_EQ(l->trackTable[voices], nullptr);
                EXPECT_EQ(l->trackTable[2 * voices], nullptr);
            }
        }
        Loaded conv = loadConverter(f.bytes());
        if (!c.converter) {
            EXPECT_EQ(conv.error, MOD_ERR_INVALID);
            continue;
        }
        ASSERT_NE(conv.m, nullptr) << conv.error;
        EXPECT_EQ(conv->channelCount, 4);
        EXPECT_EQ(conv->orders[0].trackNumbers[2], 4 + 3 + 1); // channel 3 of pattern 1 in slot 2
    }
}

// A damaged file with a new signature fails as a damaged "M.K." file does.
TEST_F(Signatures, DamagedFilesFailAsMKDoes) {
    for (const char* signature : {"M.K.", "6CHN", "3CHN", "16CH", "CD81"}) {
        SCOPED_TRACE(signature);
        // atoi reads the leading number, so "16CH" gives 16, while "CD81" gives 0 and falls back
        // to 8 on the next line.
        int n = std::strcmp(signature, "M.K.") == 0 ? 4 : std::atoi(signature);
        if (!n) n = 8;
        Bytes whole = taggedFile(signature, n).bytes();
        // The three cuts leave only the first pattern, all but one byte of the second, and all but
        // one byte of the sample. For 6 channels the first two are 2620 and 4155 bytes.
        for (size_t keep : {size_t(1084 + 256 * n), size_t(1084 + 512 * n - 1), whole.size() - 1}) {
            Bytes cut(whole.begin(), whole.begin() + long(keep));
            EXPECT_EQ(loadBytes(cut).error, MOD_ERR_FILE) << "cut to " << keep;
        }
        for (uint64_t cap : {0, 1000, 2000}) {
            // The cap is set relative to what is already in use, so the load may take at most this
            // many bytes more. It is lifted again before the check, so that later work has the
            // whole heap.
            pcHeapSetCap(pcHeapInUse() + cap);
            int16_t error = loadBytes(whole).error;
            pcHeapSetCap(std::nullopt);
            EXPECT_EQ(error, MOD_ERR_NO_MEMORY) << "cap " << cap;
        }
    }
}

// ---- 15 instruments, no signature ----

// Two patterns, orders 0, 1, 0; samples 1 and 15 used; the restart byte as old trackers wrote it.
klvfix::ModFile fifteenFile(bool fifteen = true) {
    klvfix::ModFile f;
    // With false the same song is written in the 31-instrument form with a signature, which gives
    // the reference module to compare against.
    f.fifteen = fifteen;
    f.title = "old tune ~ 1987";
    f.samples[0] = klvfix::modSample("bass", ramp(300, 0, 3), 64, 100, 100);
    f.samples[1] = klvfix::modSample("never used", ramp(50, 9), 10);
    f.samples[14] = klvfix::modSample("last of fifteen", ramp(120, 40, 7), 30);
    for (size_t i = 15; i < 31; ++i)
        f.samples[i].volume = 0; // as a 15-instrument file's missing instruments load
    f.patterns.resize(2);
    f.patterns[0].at(0, 0) = {428, 1, 0, 0};
    f.patterns[0].at(16, 3) = {214, 15, 0xA, 0x02};
    f.patterns[1].at(0, 1) = {0, 15, 0xC, 20};
    f.patterns[1].at(8, 2) = {856, 1, 0xF, 3};
    f.songLength = 3;
    f.restart = 0x78;
    f.orders = {0, 1, 0};
    return f;
}

// Checks that two modules agree in all that does not depend on the file's form. fileSize is left
// out because the 31-instrument header is 484 bytes longer (16 × 30 for the instruments and 4 for
// the signature). The counts are asserted before the loops, since a's counts index b's arrays too;
// a failed assertion leaves only this helper, not the calling test.
void expectSameModule(const Module* a, const Module* b) {
    ASSERT_TRUE(a && b);
    // Building the strings with a fixed length compares the bytes behind a NUL as well.
    EXPECT_EQ(std::string(a->name, 32), std::string(b->name, 32));
    EXPECT_EQ(a->memorySize, b->memorySize);
    EXPECT_EQ(a->channelCount, b->channelCount);
    EXPECT_EQ(0, std::memcmp(a->channelOrder, b->channelOrder, 16));
    ASSERT_EQ(a->instrumentCount, b->instrumentCount);
    for (int i = 0; i < a->instrumentCount; ++i) {
        SCOPED_TRACE(i);
        const Instrument &x = a->instruments[i], &y = b->instruments[i];
        EXPECT_EQ(std::string(x.name, 32), std::string(y.name, 32));
        EXPECT_EQ(std::string(x.fileName, 13), std::string(y.fileName, 13));
        EXPECT_EQ(x.used, y.used);
        EXPECT_EQ(x.baseRate, y.baseRate);
        EXPECT_EQ(x.volume, y.volume);
        EXPECT_EQ(x.loopStart, y.loopStart);
        EXPECT_EQ(x.loopEnd, y.loopEnd);
        EXPECT_EQ(sampleOf(x), sampleOf(y));
    }
    ASSERT_EQ(a->orderCount, b->orderCount);
    ASSERT_EQ(a->trackCount, b->trackCount);
    for (int i = 0; i < a->orderCount; ++i)
        for (int slot = 0; slot < 16; ++slot) {
            EXPECT_EQ(a->orders[i].trackNumbers[slot], b->orders[i].trackNumbers[slot]);
            EXPECT_EQ(klvfix::trackEvents(a->orders[i].tracks[slot]),
                      klvfix::trackEvents(b->orders[i].tracks[slot]));
        }
    // The upper bound is inclusive because tracks are numbered from 1 to trackCount.
    for (int j = 0; j <= a->trackCount; ++j)
        EXPECT_EQ(klvfix::trackEvents(a->trackTable[j]), klvfix::trackEvents(b->trackTable[j]));
}

class Fifteen : public ModuleTest {};

TEST_F(Fifteen, LoadsAsTheSameSongWithASignatureInBothForms) {
    Bytes old = fifteenFile().bytes();
    // The header is 20 + 15 × 30 + 2 + 128 = 600 bytes, followed by two patterns of 1024 bytes and
    // the three samples.
    ASSERT_EQ(old.size(), 600 + 2048 + 300 + 50 + 120);
    Loaded l = loadBytes(old), mk = loadBytes(fifteenFile(false).bytes());
    ASSERT_NE(l.m, nullptr) << l.error;
    EXPECT_EQ(l->type, MODULE_MOD);
    EXPECT_EQ(l->fileSize, old.size());
    EXPECT_EQ(std::string(l->name), "old tune ~ 1987");
    expectSameModule(l.m, mk.m);
    // The unused second sample still takes up its 50 bytes in the file, so the last sample is
    // right only if the loader steps over them.
    EXPECT_EQ(sampleOf(l->instruments[14]), unsignedOf(ramp(120, 40, 7)));
    for (int i = 15; i < 31; ++i) {
        const Instrument& in = l->instruments[i];
        EXPECT_EQ(in.name[0], 0);
        EXPECT_EQ(in.length, 0);
        EXPECT_EQ(in.volume, 0);
        EXPECT_EQ(in.baseRate, 8448);
        EXPECT_EQ(in.loopEnd, NO_LOOP);
    }
    Loaded conv = loadConverter(old), convMk = loadConverter(fifteenFile(false).bytes());
    ASSERT_NE(conv.m, nullptr) << conv.error;
    expectSameModule(conv.m, convMk.m);
}

// Gives the file position of a byte in a sample's 30-byte record, counting samples from 0. Bytes 0
// to 21 are the name, 22 and 23 the length in words with the high byte first, 24 the finetune and
// 25 the volume. header(14, 21) is 20 + 420 + 21 = 461.
size_t header(int sample, size_t offset) {
    return 20 + 30 * size_t(sample) + offset;
}

// Rule by rule: each condition broken once makes the file no module; its limits still load.
TEST_F(Fifteen, EveryConditionDecides) {
    struct Case {
        const char* what;
        void (*change)(Bytes&);
        int16_t want; // 0 = loads
    };
    // Byte 470 is the song length and bytes 472 to 599 are the orders, all of which count, even
    // behind the song's end. Order 63 is in range but asks for 64 patterns, 600 + 65536 bytes, far
    // more than the file has. Missing pattern data makes the file no module, while missing sample
    // data is a file error. 1623 is one byte short of the header and a single pattern. Byte 1080
    // lies inside the first pattern here, so an unknown signature there is just cell data.
    const Case cases[] = {
        {"as written", [](Bytes&) {}, 0},
        {"song length 0", [](Bytes& b) { b[470] = 0; }, MOD_ERR_INVALID},
        {"song length 128", [](Bytes& b) { b[470] = 128; }, 0},
        {"song length 129", [](Bytes& b) { b[470] = 129; }, MOD_ERR_INVALID},
        {"order 64 past the song's end", [](Bytes& b) { b[599] = 64; }, MOD_ERR_INVALID},
        {"order 63: the file lacks its patterns", [](Bytes& b) { b[599] = 63; }, MOD_ERR_INVALID},
        {"title byte 31", [](Bytes& b) { b[19] = 31; }, MOD_ERR_INVALID},
        {"title byte 127", [](Bytes& b) { b[3] = 127; }, MOD_ERR_INVALID},
        {"title byte 0xE9", [](Bytes& b) { b[0] = 0xE9; }, MOD_ERR_INVALID},
        {"title bytes 32 and 126", [](Bytes& b) { b[18] = 32, b[19] = 126; }, 0},
        {"last sample name byte 10", [](Bytes& b) { b[header(14, 21)] = 10; }, MOD_ERR_INVALID},
        {"first sample name byte 0xFF", [](Bytes& b) { b[header(0, 0)] = 0xFF; }, MOD_ERR_INVALID},
        {"finetune byte 1", [](Bytes& b) { b[header(7, 24)] = 1; }, MOD_ERR_INVALID},
        {"finetune byte 0x10", [](Bytes& b) { b[header(14, 24)] = 0x10; }, MOD_ERR_INVALID},
        {"volume 64", [](Bytes& b) { b[header(3, 25)] = 64; }, 0},
        {"volume 65", [](Bytes& b) { b[header(3, 25)] = 65; }, MOD_ERR_INVALID},
        {"length 0x8001 words", [](Bytes& b) { b[header(5, 22)] = 0x80, b[header(5, 23)] = 1; },
         MOD_ERR_INVALID},
        {"length 0x8000 words: the samples are cut short",
         [](Bytes& b) { b[header(5, 22)] = 0x80, b[header(5, 23)] = 0; }, MOD_ERR_FILE},
        {"cut into the patterns", [](Bytes& b) { b.resize(600 + 2048 - 1); }, MOD_ERR_INVALID},
        {"cut to 1623 bytes", [](Bytes& b) { b.resize(1623); }, MOD_ERR_INVALID},
        {"cut into the samples", [](Bytes& b) { b.resize(b.size() - 1); }, MOD_ERR_FILE},
        {"an unknown signature where one would be", [](Bytes& b) { std::memcpy(&b[1080], "17CH", 4); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = fifteenFile().bytes();
        c.change(b);
        Loaded l = loadBytes(b);
        // A load that succeeds must give error 0, even right after a case that failed.
        EXPECT_EQ(l.error, c.want);
        if (c.want != MOD_ERR_FILE) {
            Loaded conv = loadConverter(b);
            EXPECT_EQ(conv.error, c.want) << "converter form";
        }
    }
}

// What is no module stays none, however its bytes fall on the fields of a 15-instrument header.
TEST_F(Fifteen, OtherFilesStayInvalid) {
    std::string text;
    // Byte 470 of this text is 'J', or 74, which would pass as a song length. Other fields have to
    // give it away, such as the line break at byte 93, inside the third sample's name.
    while (text.size() < 4000)
        text += "Just some notes about a tune, line after line.\n";
    const Bytes others[] = {
        {},
        Bytes(text.begin(), text.end()),
        Bytes(5000, ' '),              // song length 32 and orders 32, but finetune bytes of 32
        Bytes(5000, 0),                // song length 0
        Bytes(5000, 'a'),              // orders of 97
        taggedFile("M.K!", 4).bytes(), // a 31-instrument file with a damaged signature
    };
    for (const Bytes& b : others) {
        EXPECT_EQ(loadBytes(b).error, MOD_ERR_INVALID) << b.size();
        EXPECT_EQ(loadConverter(b).error, MOD_ERR_INVALID) << b.size();
    }
    // A signature the converter refuses is still a signature: no 15-instrument reading of it.
    Bytes six = fifteenFile().bytes();
    // "17CH" at the same place leaves the file loadable in both forms; "6CHN" does not for the
    // converter, because it is a known signature.
    std::memcpy(&six[1080], "6CHN", 4);
    EXPECT_EQ(loadConverter(six).error, MOD_ERR_INVALID);
}

} // namespace
} // namespace klvmod
