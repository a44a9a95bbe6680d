// MOD samples, loops, sharing, pattern skipping, FLT8 and the loader's failures.
#include <numeric>

#include "module/loadhelp.h"

namespace klvmod {
namespace {

using klvfix::ModCell;
using klvfix::ModFile;
using klvfix::ModPattern;
using klvfix::ModSample;

// A song whose one pattern plays a note with each of the given instruments (1-based).
ModFile modPlaying(std::vector<ModSample> samples) {
    // Instrument i + 1 gets a note on row i of channel 0, because the optimizing load drops
    // samples that no played pattern selects.
    ModFile f;
    ModPattern p;
    for (size_t i = 0; i < samples.size(); ++i) {
        f.samples[i] = samples[i];
        p.at(int(i), 0) = ModCell{428, uint8_t(i + 1), 0, 0};
    }
    f.patterns.push_back(p);
    return f;
}

class ModSamples : public ModuleTest {};

// The header counts in words of two bytes and the loaded instrument in bytes, so a loop start of
// 50 is expected as 100. lengthBytes needs 32 bits for 65535 words, or 131070 bytes.
struct LoopCase {
    const char* what;
    uint32_t lengthBytes; // what the header states (the data written has this many bytes)
    uint16_t loopStartWords, loopLengthWords;
    uint16_t length, loopStart, loopEnd; // expected
};

// A loop end is start plus length, limited to the sample's length: 100 + 400 = 500 becomes 300.
// For 0x7FFF and 0x0100 the sum is 65534 + 512 = 66046, which is limited to 2000. Cut to 16 bits
// first, it would be 510 and pass as a valid end.
const LoopCase LOOP_CASES[] = {
    {"loop word 1: no loop", 300, 10, 1, 300, 20, NO_LOOP},
    {"loop word 0: no loop", 300, 10, 0, 300, 20, NO_LOOP},
    {"a long loop is kept", 300, 50, 100, 300, 100, 300},
    {"a loop past the end stops at the end", 300, 50, 200, 300, 100, 300},
    {"a loop starting at the end has length 0 and is taken off", 300, 150, 5, 300, 300, NO_LOOP},
    {"a loop starting beyond the end is left as read", 300, 200, 5, 300, 400, 300},
    {"a loop end past 65535 is compared before the cut", 2000, 0x7FFF, 0x0100, 2000, 0xFFFE, 2000},
    {"a 65534-byte sample is cut to 65520", 65534, 0, 1, 65520, 0, NO_LOOP},
    {"its loop end stays past the cut (playback reads no further than the length)", 65534, 100, 32667, 65520,
     200, 65534},
    {"a short loop near 64 KiB is not repeated past 65534", 65534, 32762, 5, 65534, 65524, 65534},
    {"length words of 32768 do not overflow", 65536, 0, 1, 65520, 0, NO_LOOP},
    {"nor do 65535 words", 131070, 0, 1, 65520, 0, NO_LOOP},
};

TEST_F(ModSamples, LoopsAndLengthsAndTheNextSampleOffset) {
    for (const LoopCase& c : LOOP_CASES) {
        SCOPED_TRACE(c.what);
        ModSample big;
        big.name = "big";
        big.data = ramp(c.lengthBytes);
        big.lengthWords = uint16_t(c.lengthBytes / 2);
        big.loopStartWords = c.loopStartWords;
        big.loopLengthWords = c.loopLengthWords;
        // This sample is found only if the loader moves on by the length stored in the file, not
        // by the length it keeps. Of 65536 bytes 65520 are kept, so the last 16 have to be
        // skipped.
        ModSample next = klvfix::modSample("next", ramp(40, 7));
        Loaded l = loadBytes(modPlaying({big, next}).bytes());
        ASSERT_NE(l.m, nullptr) << l.error;
        const Instrument& in = l->instruments[0];
        EXPECT_EQ(in.length, c.length);
        EXPECT_EQ(in.loopStart, c.loopStart);
        EXPECT_EQ(in.loopEnd, c.loopEnd);
        Bytes expected = unsignedOf(ramp(c.length));
        EXPECT_TRUE(sampleOf(in) == expected);
        EXPECT_TRUE(sampleOf(l->instruments[1]) == unsignedOf(ramp(40, 7)));
        // The terms are 31 instruments, one order, the track table, one track and both samples.
        // The track has a 3-byte header and five 3-byte events: instrument and note for each of
        // two rows, then the end event. With a length of 300 the sum is 1829 + 66 + 32 + 18 + 300
        // + 40 = 2285.
        EXPECT_EQ(l->memorySize, 31 * 59 + 66 + 4 * 8 + (3 + 3 * 5) + c.length + 40u);
    }
}

TEST_F(ModSamples, ShortLoopsAreRepeatedToAtLeast33Bytes) {
    struct Case {
        uint16_t start, loop, end; // bytes; end = expected loop end and length
        uint32_t size = 300;
    };
    // Loops grow by whole copies: 10 bytes become six copies, or 60 bytes, and 32 become two,
    // while 62 and 34 are long enough already. In the last case a fourth copy would end at 65540,
    // past 65534, so the loop stays at three copies.
    for (Case c : {Case{100, 10, 160}, Case{0, 2 * 16, 64}, Case{20, 2 * 31, 82}, Case{20, 2 * 17, 54},
                   Case{65500, 10, 65530, 65534}}) {
        SCOPED_TRACE(c.start + c.loop);
        ModSample s = klvfix::modSample("loop", ramp(c.size), 64, c.start, c.loop);
        Loaded l = loadBytes(modPlaying({s, klvfix::modSample("next", ramp(40, 9))}).bytes());
        ASSERT_NE(l.m, nullptr);
        const Instrument& in = l->instruments[0];
        EXPECT_EQ(in.loopStart, c.start);
        EXPECT_EQ(in.loopEnd, c.end);
        EXPECT_EQ(in.length, c.end);
        // The first pass of the loop comes from the file and later bytes repeat it, counted from
        // the loop start: with start 100 and loop 10, byte 125 equals byte 105.
        Bytes expected = unsignedOf(ramp(c.start + c.loop));
        while (expected.size() < c.end)
            expected.push_back(expected[c.start + (expected.size() - c.start) % c.loop]);
        EXPECT_TRUE(sampleOf(in) == expected);
        EXPECT_TRUE(sampleOf(l->instruments[1]) == unsignedOf(ramp(40, 9)));
    }
}

TEST_F(ModSamples, SmallAndUnusedSamplesAreDroppedWithoutShiftingTheOthers) {
    // Four bytes are too few to be kept. A note selects the instrument, so it stays marked as used
    // but has no data, with or without optimizing.
    ModSample tiny = klvfix::modSample("tiny", ramp(4, 100));
    ModSample unused = klvfix::modSample("unused", ramp(50, 50));
    ModSample last = klvfix::modSample("last", ramp(20, 1));
    ModFile f = modPlaying({tiny, unused, last});
    f.patterns[0].at(1, 0) = ModCell{}; // nothing selects instrument 2 now
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->instruments[0].sample, nullptr);
    EXPECT_EQ(l->instruments[0].length, 0);
    EXPECT_EQ(l->instruments[0].used, 1);
    EXPECT_EQ(l->instruments[1].sample, nullptr);
    EXPECT_EQ(l->instruments[1].length, 0);
    EXPECT_TRUE(sampleOf(l->instruments[2]) == unsignedOf(ramp(20, 1)));

    Loaded all = loadBytes(f.bytes(), 0);
    ASSERT_NE(all.m, nullptr);
    EXPECT_TRUE(sampleOf(all->instruments[1]) == unsignedOf(ramp(50, 50)));
    EXPECT_EQ(all->instruments[0].sample, nullptr);
}

TEST_F(ModSamples, IdenticalSamplesAndTracksAreStoredOnce) {
    // The third sample begins with the same 64 bytes and has two more, so it must not be shared
    // with the others.
    ModFile f = modPlaying({klvfix::modSample("a", ramp(64)), klvfix::modSample("b", ramp(64)),
                            klvfix::modSample("c", ramp(66))});
    ModPattern second = f.patterns[0];
    second.at(10, 3) = ModCell{0, 0, 0xF, 3};
    f.patterns.push_back(second);
    f.songLength = 3;
    f.orders[0] = 0;
    f.orders[1] = 1;
    f.orders[2] = 0;
    Bytes bytes = f.bytes();
    Loaded l = loadBytes(bytes);
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->instruments[0].sample, l->instruments[1].sample);
    EXPECT_NE(l->instruments[2].sample, l->instruments[0].sample);
    // Channel 0 is the same in both patterns; the second pattern's channel 3 differs.
    EXPECT_EQ(l->orders[0].tracks[0], l->orders[1].tracks[0]);
    EXPECT_EQ(l->orders[0].tracks[0], l->orders[2].tracks[0]);
    EXPECT_EQ(l->orders[0].tracks[2], nullptr); // file channel 3 plays on voice 2
    ASSERT_NE(l->orders[1].tracks[2], nullptr);
    EXPECT_EQ(slotEvents(l.m, 1, 2), (std::vector<Event>{{10, 0x81, 3}}));
    // Shared data counts once. The common track has six events and the end event, the changed
    // channel has one and the end event, and the samples take 64 bytes for a and b together and 66
    // for c.
    EXPECT_EQ(l->memorySize, 31 * 59 + 3 * 66 + 4 * 12 + (3 + 3 * 7) + (3 + 3 * 2) + 64 + 66u);

    Loaded plain = loadBytes(bytes, 0);
    ASSERT_NE(plain.m, nullptr);
    EXPECT_NE(plain->instruments[0].sample, plain->instruments[1].sample);
    EXPECT_NE(plain->orders[0].tracks[0], plain->orders[1].tracks[0]);
    EXPECT_EQ(plain->orders[0].tracks[0], plain->orders[2].tracks[0]); // the same pattern twice
}

TEST_F(ModSamples, UnplayedPatternsAreSkippedAndTheSamplesStillFound) {
    ModFile f = modPlaying({klvfix::modSample("a", ramp(32))});
    ModPattern other;
    other.at(0, 0) = ModCell{428, 2, 0, 0};
    f.patterns = {other, other, f.patterns[0]};
    f.orders[0] = 2;
    f.orders[100] = 1; // not played, but the highest value counts for the number of patterns
    f.samples[1] = klvfix::modSample("b", ramp(32, 3));
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    // Skipped patterns count too: three patterns of four channels. Track numbers start at 1, so 1
    // to 8 belong to patterns 0 and 1, and 9 is channel 0 of pattern 2.
    EXPECT_EQ(l->trackCount, 12);
    for (int j = 1; j <= 8; ++j)
        EXPECT_EQ(l->trackTable[j], nullptr);
    EXPECT_NE(l->trackTable[9], nullptr);
    EXPECT_TRUE(sampleOf(l->instruments[0]) == unsignedOf(ramp(32)));
    EXPECT_EQ(l->instruments[1].sample, nullptr);
}

TEST_F(ModSamples, Flt8OrderValuesNameEightChannelPatterns) {
    ModFile f;
    f.signature = "FLT8";
    f.samples[0] = klvfix::modSample("a", ramp(32));
    ModPattern p0(8), p1(8);
    for (int c = 0; c < 8; ++c) {
        // Speeds 1 to 8 in p0 and 11 to 18 in p1, each on the row of its channel number, let an
        // event tell which pattern and channel it came from.
        p0.at(c, c) = ModCell{0, 0, 0xF, uint8_t(c + 1)};
        p1.at(c, c) = ModCell{0, 0, 0xF, uint8_t(c + 11)};
    }
    p1.at(20, 0) = ModCell{428, 1, 0, 0};
    f.patterns = {p0, p1};
    f.songLength = 2;
    f.orders[0] = 1;
    f.orders[1] = 0;
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr) << l.error;
    EXPECT_EQ(l->channelCount, 8);
    // The index is the file channel and the value its voice slot: channel 2 goes to slot 3 and
    // channel 3 to slot 2.
    const uint8_t order8[16] = {0, 1, 3, 2, 4, 5, 7, 6};
    EXPECT_EQ(0, memcmp(l->channelOrder, order8, 16));
    EXPECT_EQ(l->trackCount, 16);
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        int slot = order8[c];
        std::vector<Event> first = {{uint8_t(c), 0x81, uint8_t(c + 11)}};
        if (c == 0) first = {{0, 0x81, 11}, {20, 0x80, 0}, {20, 60, 64}};
        EXPECT_EQ(slotEvents(l.m, 0, slot), first);
        EXPECT_EQ(slotEvents(l.m, 1, slot), (std::vector<Event>{{uint8_t(c), 0x81, uint8_t(c + 1)}}));
        // Order 0 plays pattern 1, whose tracks are numbered after the eight of pattern 0, so file
        // channel 2 is track 11.
        EXPECT_EQ(l->orders[0].trackNumbers[slot], 8 + c + 1);
    }
    for (int slot = 8; slot < 16; ++slot)
        EXPECT_EQ(l->orders[0].tracks[slot], nullptr);
    // The samples follow 2 patterns of 2048 bytes.
    EXPECT_TRUE(sampleOf(l->instruments[0]) == unsignedOf(ramp(32)));
}

TEST_F(ModSamples, TheConverterRefusesFlt8AndKeepsTrackNumbers) {
    ModFile f = modPlaying({klvfix::modSample("a", ramp(32))});
    f.signature = "FLT8";
    EXPECT_EQ(loadConverter(f.bytes()).error, MOD_ERR_INVALID);
    f.signature = "FLT4";
    f.songLength = 2;
    f.orders[1] = 200; // no pattern: not counted among the stored ones
    Loaded l = loadConverter(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->orders[0].rows, 64);
    EXPECT_EQ(l->trackCount, 4);
    // File channels 2 and 3 swap places, so slot 2 has track 4. Order 1 names pattern 200, and its
    // numbers therefore follow 200 * 4 = 800 tracks, although only four are stored.
    const uint16_t numbers[4] = {1, 2, 4, 3};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(l->orders[0].trackNumbers[slot], numbers[slot]);
        EXPECT_EQ(l->orders[1].trackNumbers[slot], 800 + numbers[slot]);
        EXPECT_EQ(l->orders[0].tracks[slot], nullptr);
    }
}

TEST_F(ModSamples, FailuresGiveTheirCodes) {
    ModFile f = modPlaying({klvfix::modSample("a", ramp(32))});
    // A song without orders gives the memory code, not the one for an invalid file.
    f.songLength = 0;
    EXPECT_EQ(loadBytes(f.bytes()).error, MOD_ERR_NO_MEMORY);

    f.songLength = 1;
    Bytes whole = f.bytes();
    Bytes cutSample(whole.begin(), whole.end() - 1);
    EXPECT_EQ(loadBytes(cutSample).error, MOD_ERR_FILE);
    // The header with its signature takes 1084 bytes and a four-channel pattern 64 * 4 * 4 = 1024,
    // so this pattern lacks its last 24 bytes.
    Bytes cutPattern(whole.begin(), whole.begin() + 1084 + 1000);
    EXPECT_EQ(loadBytes(cutPattern).error, MOD_ERR_FILE);
    Bytes headerOnly(whole.begin(), whole.begin() + 1084);
    EXPECT_EQ(loadBytes(headerOnly).error, MOD_ERR_FILE);
    // One byte less cuts into the signature, and the file then counts as not recognized instead of
    // as too short.
    Bytes noSignature(whole.begin(), whole.begin() + 1083);
    EXPECT_EQ(loadBytes(noSignature).error, MOD_ERR_INVALID);
    EXPECT_EQ(loadBytes(whole).error, 0);
}

TEST_F(ModSamples, SongLengthsAbove128StopAtTheOrderTable) {
    ModFile f = modPlaying({klvfix::modSample("a", ramp(32))});
    f.songLength = 200;
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->orderCount, 128);
}

TEST_F(ModSamples, InstrumentFieldsFromTheHeader) {
    ModSample s = klvfix::modSample("", ramp(32), 99, 0, 0, 0x0F);
    s.name = std::string("abcdefghijklmnopqrstuvwxyz", 22);
    ModSample t = klvfix::modSample("", ramp(32), 10, 0, 0, 8);
    // The zero inside separates the two copies: name takes all 21 bytes, zero included, while
    // fileName stops at it and holds only ab.
    t.name = std::string("ab\0cdefghijklmnopqrst", 21);
    Loaded l = loadBytes(modPlaying({s, t}).bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(std::string(l->instruments[0].name, 32),
              std::string("abcdefghijklmnopqrstu") + std::string(11, '\0'));
    EXPECT_EQ(std::string(l->instruments[0].fileName, 13), std::string("abcdefghijkl") + '\0');
    EXPECT_EQ(l->instruments[0].volume, 64);
    // Finetune is a signed four-bit value, so 0x0F is -1 and the 8 of the second sample is -8,
    // which gives the lower rate.
    EXPECT_EQ(l->instruments[0].baseRate, 8389);
    EXPECT_EQ(std::string(l->instruments[1].name, 32),
              std::string("ab\0cdefghijklmnopqrst", 21) + std::string(11, '\0'));
    EXPECT_EQ(std::string(l->instruments[1].fileName, 13), std::string("ab") + std::string(11, '\0'));
    EXPECT_EQ(l->instruments[1].volume, 10);
    EXPECT_EQ(l->instruments[1].baseRate, 7972);
}

} // namespace
} // namespace klvmod
