// Converting fixtures in the converter's form and loading the ZTR image back with the player's
// loader gives the same song; the image numbers shared tracks and samples as the format asks.
#include "converter/cvthelp.h"

#include <algorithm>
#include <random>

namespace klvcvt {
namespace {

class RoundTrip : public ConverterTest {};

Bytes image(const Module* m) {
    Bytes out;
    EXPECT_EQ(cvtWriteZtrTo(m, out), 0);
    return out;
}

TEST_F(RoundTrip, ModTracksAndSamplesComeBackByteForByte) {
    Owned c = loadConverterBytes(showcaseMod().bytes());
    ASSERT_TRUE(c.m) << c.error;
    Owned z = loadZtrImage(image(c.m));
    ASSERT_TRUE(z.m) << z.error;
    expectSameSong(c.m, z.m);
}

TEST_F(RoundTrip, StmTracksAndSamplesComeBackByteForByte) {
    Owned c = loadConverterBytes(showcaseStm().bytes());
    ASSERT_TRUE(c.m) << c.error;
    ASSERT_EQ(c->type, MODULE_STM);
    Owned z = loadZtrImage(image(c.m));
    ASSERT_TRUE(z.m) << z.error;
    expectSameSong(c.m, z.m);
    // Position 3 plays a pattern the file does not hold: its slots stay numbers beyond the table.
    EXPECT_EQ(ztrView(image(c.m)).trackCount, 8);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(z->orders[3].tracks[s], nullptr);
}

TEST_F(RoundTrip, InstrumentWithoutNoteRestartsTheNote) {
    Owned c = loadConverterBytes(showcaseMod().bytes());
    ASSERT_TRUE(c.m);
    Owned z = loadZtrImage(image(c.m));
    ASSERT_TRUE(z.m);
    const std::vector<Event> want = {
        {0, CMD_SET_INSTRUMENT, 0}, {0, 60, 64},             // note with instrument 1
        {4, CMD_SET_INSTRUMENT, 1}, {4, NOTE_RETRIGGER, 48}, // instrument 2 without a note
        {8, CMD_SET_VOLUME, 48},                             // instrument 2 again
    };
    EXPECT_EQ(klvfix::trackEvents(z->orders[0].tracks[0]), want)
        << klvfix::eventsText(klvfix::trackEvents(z->orders[0].tracks[0]));
}

TEST_F(RoundTrip, SharedTracksAreStoredOnceAndEmptySlotsShareOneRecord) {
    Owned c = loadConverterBytes(showcaseMod().bytes());
    ASSERT_TRUE(c.m);
    ZtrView v = ztrView(image(c.m));
    // Track slots are file channels 0..3 of patterns 0, 1, 2. Channel 1 of pattern 0 is the first
    // empty slot, so every empty slot gets stored track 2; pattern 1's channel 0 repeats track 1;
    // pattern 2 is never played, so all its slots are empty.
    const std::vector<uint16_t> want = {1, 2, 3, 2, 1, 2, 2, 4, 2, 2, 2, 2};
    EXPECT_EQ(v.trackMap, want);
    ASSERT_EQ(v.storedTracks.size(), 4u);
    EXPECT_EQ(v.storedTracks[1], (Bytes{0, 0, 0}));
    for (size_t u : {0u, 2u, 3u})
        EXPECT_GT(v.storedTracks[u].size(), 3u) << u;
}

TEST_F(RoundTrip, SharedSamplesGetOneNumberAndDroppedSamplesNone) {
    Owned c = loadConverterBytes(showcaseMod().bytes());
    ASSERT_TRUE(c.m);
    ZtrView v = ztrView(image(c.m));
    ASSERT_EQ(v.instrumentCount, 31);
    // 1 and 3 hold the same data; 4 is never selected; 5 is shorter than 8 bytes.
    EXPECT_EQ(std::vector<uint16_t>(v.sampleNumbers.begin(), v.sampleNumbers.begin() + 5),
              (std::vector<uint16_t>{1, 2, 1, 0, 0}));
    EXPECT_EQ(v.lengths[3], 0);
    EXPECT_EQ(v.lengths[4], 0);
    for (int i = 5; i < 31; ++i)
        EXPECT_EQ(v.sampleNumbers[size_t(i)], 0) << i;
    // The data of sample 1 once, then sample 2 (lengthened loop of 16 bytes from 8: 8 + 4 × 16).
    ASSERT_EQ(c->instruments[1].length, 72);
    Bytes want(c->instruments[0].sample, c->instruments[0].sample + 32);
    want.insert(want.end(), c->instruments[1].sample, c->instruments[1].sample + 72);
    EXPECT_EQ(v.sampleData, want);
}

TEST_F(RoundTrip, CountsAreThirtyOneInstrumentsAndFourTracksPerStoredPattern) {
    klvfix::ModFile f = showcaseMod();
    f.orders[9] = 0;
    f.orders[100] = 5; // the highest order value decides how many patterns the file stores
    f.patterns.resize(6);
    Owned c = loadConverterBytes(f.bytes());
    ASSERT_TRUE(c.m);
    Bytes img = image(c.m);
    EXPECT_EQ(img[36], 31);
    EXPECT_EQ(img[37], 3);
    EXPECT_EQ(img[38] | img[39] << 8, 4 * 6);
}

TEST_F(RoundTrip, ConvertedFileLoadsAsVersionEight) {
    Owned c = loadConverterBytes(showcaseStm().bytes());
    ASSERT_TRUE(c.m);
    Bytes img = image(c.m);
    ASSERT_GE(img.size(), 40u);
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 4), (Bytes{'Z', 'T', 'R', 8}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data() + 4)), "stm showcase");
    EXPECT_TRUE(std::all_of(img.begin() + 4 + 21, img.begin() + 36, [](uint8_t b) { return b == 0; }));
}

// Damaged files that the converter still loads must convert into files that load back as the same
// song: the writer may trust nothing but what the loaders made.
TEST_F(RoundTrip, DamagedModulesThatLoadConvertFaithfully) {
    std::mt19937 random(1994);
    const Bytes sources[2] = {showcaseMod().bytes(), showcaseStm().bytes()};
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes b = sources[round % 2];
        for (int k = 0; k < 12; ++k) {
            size_t at = random() % b.size();
            if ((at >= 28 && at < 30) || (at >= 1080 && at < 1084)) continue; // keep the signatures
            b[at] = uint8_t(random());
        }
        Owned c = loadConverterBytes(b);
        if (!c.m) continue;
        ++loaded;
        Owned z = loadZtrImage(image(c.m));
        ASSERT_TRUE(z.m) << "round " << round << ": " << z.error;
        expectSameSong(c.m, z.m);
        if (HasFailure()) FAIL() << "round " << round;
    }
    EXPECT_GT(loaded, 100);
}

} // namespace
} // namespace klvcvt
