// Converter test helpers: the converter's form, the ZTR image's fields, the round-trip check.
#include "converter/cvthelp.h"

#include <cstring>
#include <new>

#include "pc/dos/dos.h"
#include "pc/pc.h"

namespace klvcvt {

// Supplies the converter's tests with modules and the means to compare them. Files and byte images
// are loaded in the converter's form or by the player's loader, and each result travels in an
// Owned that frees it. ztrView splits a written image into its parts, expectSameSong compares a
// converted module with its reloaded file, and the showcase builders make small sources full of
// special cases. The fixture resets the shared state around each test and checks that the program
// heap is back where it began.
Owned loadConverterFile(const std::string& path) {
    int file = dosOpen(path.c_str());
    if (file < 0) return Owned(nullptr, MOD_ERR_FILE);
    // The module must come from the program heap, since modFree gives it back, here or in Owned's
    // destructor.
    Module* m = new (pcCalloc(sizeof(Module))) Module{};
    int16_t result = modLoadConverterForm(file, m);
    dosClose(file);
    if (result != 0) {
        // A failed load may leave a partly filled module; it is freed here, so the caller receives
        // only the error code.
        modFree(m);
        m = nullptr;
    }
    return Owned(m, result);
}

Owned loadConverterBytes(const Bytes& bytes) {
    klvtest::TempDir dir;
    dir.write("SONG.MOD", bytes);
    return loadConverterFile(dir.file("SONG.MOD"));
}

Owned loadPlayerFile(const std::string& path) {
    Module* m = modLoad(path.c_str(), MOD_LOAD_OPTIMIZE);
    return Owned(m, modLastError);
}

Owned loadZtrImage(const Bytes& image) {
    klvtest::TempDir dir;
    dir.write("SONG.ZTR", image);
    return loadPlayerFile(dir.file("SONG.ZTR"));
}

// Low byte first: 0x34, 0x12 reads as 0x1234. A read past the end gives 0, so a truncated image
// needs no checks in ztrView.
static uint16_t get16(const Bytes& b, size_t at) {
    return at + 1 < b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

ZtrView ztrView(const Bytes& image) {
    ZtrView v;
    if (image.size() < 40) return v;
    v.instrumentCount = image[36];
    v.orderCount = image[37];
    v.trackCount = get16(image, 38);
    // The fixed header takes 40 bytes and each order 8, so with 3 orders the instrument records
    // begin at byte 64.
    size_t at = 40 + 8 * size_t(v.orderCount);
    for (int i = 0; i < v.instrumentCount; ++i, at += MOD_INSTRUMENT_BYTES) {
        v.sampleNumbers.push_back(get16(image, at + 46));
        v.lengths.push_back(get16(image, at + 50));
    }
    uint16_t stored = 0;
    for (int t = 0; t < v.trackCount; ++t, at += 2) {
        v.trackMap.push_back(get16(image, at));
        // The image has no count of stored tracks; the highest number in the map supplies it.
        // Slots may share a track: a map of 1, 2, 1 means two stored tracks.
        stored = std::max(stored, v.trackMap.back());
    }
    for (int u = 0; u < stored && at + 3 <= image.size(); ++u) {
        // A track starts with a 16-bit count and takes 3 bytes plus 3 for each unit of it: a count
        // of 2 makes 9 bytes.
        size_t size = 3 + 3 * size_t(get16(image, at));
        // A track cut off by the end of the image is kept as far as it goes.
        size = std::min(size, image.size() - at);
        v.storedTracks.emplace_back(image.begin() + long(at), image.begin() + long(at + size));
        at += size;
    }
    if (at < image.size()) v.sampleData.assign(image.begin() + long(at), image.end());
    return v;
}

static Bytes trackImage(const uint8_t* track) {
    // A missing track becomes an empty list, which equals another missing one but no real track,
    // as a real one has at least 3 bytes.
    if (!track) return {};
    size_t size = 3 + 3 * size_t(track[0] | track[1] << 8);
    return Bytes(track, track + size);
}

void expectSameSong(const Module* c, const Module* z) {
    // A failed ASSERT leaves only this function, not the calling test. The counts below are
    // asserted before the loops because these index both modules by them.
    ASSERT_TRUE(c && z);
    EXPECT_EQ(z->type, MODULE_ZTR);
    EXPECT_STREQ(z->name, c->name);
    EXPECT_EQ(z->channelCount, 4);
    ASSERT_EQ(z->orderCount, c->orderCount);
    ASSERT_EQ(z->trackCount, c->trackCount);
    ASSERT_EQ(z->instrumentCount, c->instrumentCount);
    for (int i = 0; i < c->orderCount; ++i)
        for (int s = 0; s < 4; ++s) {
            // The converted form names tracks by number while the loaded one holds pointers, so
            // the number is looked up first. One beyond the table must have loaded as no track.
            uint16_t n = c->orders[i].trackNumbers[s];
            const uint8_t* want = n <= c->trackCount ? c->trackTable[n] : nullptr;
            EXPECT_EQ(trackImage(z->orders[i].tracks[s]), trackImage(want)) << "order " << i << " slot " << s;
        }
    for (int t = 1; t <= c->trackCount; ++t)
        EXPECT_EQ(trackImage(z->trackTable[t]), trackImage(c->trackTable[t])) << "track slot " << t;
    for (int i = 0; i < c->instrumentCount; ++i) {
        const Instrument &a = c->instruments[i], &b = z->instruments[i];
        EXPECT_EQ(b.used, a.used) << i;
        EXPECT_EQ(0, std::memcmp(b.name, a.name, sizeof a.name)) << i;
        EXPECT_EQ(0, std::memcmp(b.fileName, a.fileName, sizeof a.fileName)) << i;
        EXPECT_EQ(b.length, a.length) << i;
        EXPECT_EQ(b.baseRate, a.baseRate) << i;
        EXPECT_EQ(b.volume, a.volume) << i;
        EXPECT_EQ(b.loopStart, a.loopStart) << i;
        EXPECT_EQ(b.loopEnd, a.loopEnd) << i;
        // Asserted, not just expected, so that the comparison of sample bytes below never gets one
        // null pointer.
        ASSERT_EQ(b.sample == nullptr, a.sample == nullptr) << i;
        if (a.sample) {
            EXPECT_EQ(0, std::memcmp(b.sample, a.sample, a.length)) << i;
        }
        // Each pair of instruments must share one sample block in both modules or in neither;
        // equal bytes alone would not show a lost sharing.
        for (int j = 0; j < i && a.sample; ++j) {
            EXPECT_EQ(c->instruments[j].sample == a.sample, z->instruments[j].sample == b.sample) << i;
        }
    }
}

using klvfix::ramp;

klvfix::ModFile showcaseMod() {
    klvfix::ModFile f;
    f.title = "showcase";
    f.samples[0] = klvfix::modSample("first", ramp(32, 0, 3), 64);
    f.samples[1] = klvfix::modSample("second", ramp(40, 7, 5), 48, 8, 16);
    f.samples[2] = klvfix::modSample("first again", ramp(32, 0, 3), 30);
    f.samples[3] = klvfix::modSample("never played", ramp(64, 1, 1), 64);
    f.samples[4] = klvfix::modSample("too short", ramp(4, 9, 1), 64);
    f.songLength = 3;
    f.orders[0] = 0;
    f.orders[1] = 1;
    f.orders[2] = 0;
    f.orders[9] = 2; // beyond the song's end: stored, never played
    f.patterns.resize(3);
    for (int p = 0; p < 2; ++p) {
        klvfix::ModPattern& pat = f.patterns[size_t(p)];
        pat.at(0, 0) = {428, 1, 0, 0};
        pat.at(4, 0) = {0, 2, 0, 0}; // new instrument, no note: the note starts again
        pat.at(8, 0) = {0, 2, 0, 0}; // the same instrument again: its volume only
    }
    f.patterns[0].at(2, 2) = {339, 3, 0xC, 20};
    f.patterns[0].at(3, 2) = {0, 5, 0, 0};
    f.patterns[1].at(63, 3) = {0, 0, 0xF, 3};
    // Instrument 4 is named only here, in the pattern outside the song, so it counts as never
    // selected.
    f.patterns[2].at(0, 1) = {856, 4, 0, 0};
    return f;
}

klvfix::StmFile showcaseStm() {
    klvfix::StmFile f;
    f.title = "stm showcase";
    f.samples[0] = klvfix::stmSample("ONE.SMP", ramp(100, 3, 7), 50, 10, 30);
    // The same 100 bytes as the first sample under other settings, so only the data can be shared.
    f.samples[1] = klvfix::stmSample("TWO.SMP", ramp(100, 3, 7), 40);
    f.samples[2] = klvfix::stmSample("SHORT.SMP", ramp(12, 3, 7), 40);
    f.patterns.resize(2);
    f.patterns[0].at(0, 0) = {0x24, 1, 65, 1, 0x50};
    f.patterns[0].at(1, 1) = {0x30, 2, 20, 0, 0};
    f.patterns[0].at(2, 3) = {0x31, 3, 65, 11, 0x04};
    f.patterns[1].at(5, 2) = {255, 0, 30, 4, 0x40};
    f.orders[0] = 0;
    f.orders[1] = 1;
    f.orders[2] = 1;
    f.orders[3] = 7; // a pattern the file does not hold
    return f;
}

void ConverterTest::SetUp() {
    pcBootBase();
    modResetForTest();
    cvtResetForTest();
    conCaptureForTest(&console_);
    // Measured last, so that anything the set-up itself allocates is part of the baseline.
    heapAtStart_ = pcHeapInUse();
}

void ConverterTest::TearDown() {
    conCaptureForTest(nullptr);
    cvtResetForTest();
    // Modules local to the test body are already freed by now; one kept in a fixture member would
    // be counted as a leak.
    EXPECT_EQ(pcHeapInUse(), heapAtStart_) << "memory left allocated";
}

} // namespace klvcvt
