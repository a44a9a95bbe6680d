// Damaged headers of every format: truncations, bit flips and absurd values in every header field
// give the loader's error code or a module that plays, and never a crash, a hang or a leak (every
// case also runs through each fuzz target's checks: sound module, heap returned, playback).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fuzz/fuzzentry.h"
#include "fuzz/seedfiles.h"
#include "module/module.h"

namespace {

using klvfix::Bytes;
constexpr int16_t LOADS = 0;

// MOD header words are big-endian: 101 is stored as 0x00, 0x65. Neither this nor putLe16 checks
// its range, so at + 1 must lie inside the vector.
void putBe16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// STM and ZTR header words are little-endian: 0xFF00 is stored as 0x00, 0xFF.
void putLe16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The code modLoad gives (0 when it loads), after every target's checks pass on the bytes.
int16_t outcome(const Bytes& b, const std::string& what) {
    for (const klvfuzz::FuzzTarget& target : klvfuzz::FUZZ_TARGETS) {
        // Skipping these two by name leaves fuzz_mod, fuzz_convert and fuzz_play, which run on STM
        // and ZTR bytes as well.
        if (std::string(target.name) == "fuzz_stm" || std::string(target.name) == "fuzz_ztr") continue;
        // A broken rule is recorded without stopping, so the load code is still returned and
        // compared by the caller.
        EXPECT_EQ(target.run(b.data(), b.size()), "") << target.name << ": " << what;
    }
    return klvfuzz::fuzzLoadResult(b.data(), b.size());
}

// One way to damage a valid file. The change may touch several fields at once, and expected is the
// load code after all of them.
struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    int16_t expected;
};

void runCases(const Bytes& valid, const std::vector<Case>& cases) {
    // If the undamaged file fails, the codes of the cases prove nothing, so none are run. The
    // assertion leaves this function only: the calling test goes on to its truncations and bit
    // flips.
    ASSERT_EQ(outcome(valid, "the valid file"), LOADS);
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up and the order of the cases
        // does not matter.
        Bytes b = valid;
        c.change(b);
        EXPECT_EQ(outcome(b, c.name), c.expected) << c.name;
    }
}

// Every file's prefix is cut: before the signature can be read it is no module, after it the data
// the header announces is missing.
void runTruncations(const Bytes& valid, size_t signatureEnd, int16_t beforeSignature) {
    // The cuts on both sides of the signature pin down where the expected code changes: for a MOD
    // with signatureEnd 1084, 1083 bytes expect beforeSignature and 1084 expect MOD_ERR_FILE. The
    // file must be longer than its signature, and its last byte must be needed, since losing that
    // one alone has to fail.
    std::vector<size_t> cuts = {0, 1, signatureEnd - 1, signatureEnd, valid.size() - 1};
    // The + 1 keeps the step above zero for files under 37 bytes, which would otherwise loop
    // forever. It also limits this to 37 cuts at most: a file of 3700 bytes is cut every 101
    // bytes.
    for (size_t step = valid.size() / 37 + 1, n = signatureEnd; n < valid.size(); n += step)
        cuts.push_back(n);
    for (size_t n : cuts) {
        // The copy holds just the n bytes, so a read past the cut leaves the buffer and the
        // sanitizer build can report it, instead of finding the old data there.
        Bytes b(valid.begin(), valid.begin() + std::ptrdiff_t(n));
        int16_t want = n < signatureEnd ? beforeSignature : MOD_ERR_FILE;
        EXPECT_EQ(outcome(b, "cut at " + std::to_string(n)), want) << "cut at " << n;
    }
}

// Each bit of each byte in [from, to) flipped on its own.
void runBitFlips(const Bytes& valid, const std::vector<std::pair<size_t, size_t>>& ranges) {
    // The end of a range is exclusive. Every byte costs eight loads and eight runs of fuzzLoad, so
    // the callers pick the numeric fields and leave names and sample data out.
    for (auto [from, to] : ranges)
        for (size_t at = from; at < to; ++at)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes b = valid;
                // Exclusive or changes just the one bit: 0x04 with bit 2 flipped becomes 0x00, and
                // 0x00 becomes 0x04.
                b[at] = uint8_t(b[at] ^ (1 << bit));
                int16_t r = klvfuzz::fuzzLoadResult(b.data(), b.size());
                // A flip may leave the file valid or break it in different ways, so no single code
                // can be expected. The result only has to be success or one of these three errors.
                EXPECT_TRUE(r == LOADS || r == MOD_ERR_FILE || r == MOD_ERR_INVALID ||
                            r == MOD_ERR_NO_MEMORY);
                // The full checks (play, convert) on the flips that matter to them.
                std::string what = "byte " + std::to_string(at) + " bit " + std::to_string(bit);
                EXPECT_EQ(klvfuzz::fuzzLoad(b.data(), b.size()), "") << what;
                // A file that was refused has nothing to play, and playback renders a few hundred
                // ticks, so it runs only for flips that still load.
                if (r == LOADS) {
                    EXPECT_EQ(klvfuzz::fuzzPlay(b.data(), b.size()), "") << what;
                }
            }
}

// The offsets follow from each other: 31 instruments of 30 bytes from 20 end at 950, where the
// song length and restart bytes stand, and 128 orders from 952 end at the signature at 1080.
constexpr size_t MOD_INSTRUMENT = 20, MOD_LENGTH = 950, MOD_ORDERS = 952, MOD_SIGNATURE = 1080;
// Instruments count from 0, so modField(2, 26) is 20 + 60 + 26 = 106. An offset of 30 gives the
// start of the next record, used as an exclusive end.
size_t modField(int instrument, size_t offset) {
    return MOD_INSTRUMENT + 30 * size_t(instrument) + offset;
}

} // namespace

TEST(HeaderTable, ModFields) {
    const Bytes valid = klvfuzz::seedMod().bytes();
    // Bad volumes, finetunes, loops and restart positions are expected to load, while data the
    // file lacks gives MOD_ERR_FILE. Sample lengths count words of two bytes: 101 for sample 3
    // asks for 202 bytes, two more than its 200.
    runCases(
        valid,
        {
            {"title and sample names without a NUL",
             [](Bytes& b) {
                 // With every byte of the text fields set, nothing ends the strings, so a reader
                 // that looks for a NUL would run on into the next field.
                 std::fill(&b[0], &b[20], 0xFF);
                 for (int i = 0; i < 31; ++i)
                     std::fill(&b[modField(i, 0)], &b[modField(i, 22)], 0xFF);
             },
             LOADS},
            {"song length 0", [](Bytes& b) { b[MOD_LENGTH] = 0; }, MOD_ERR_NO_MEMORY},
            {"song length 129", [](Bytes& b) { b[MOD_LENGTH] = 129; }, LOADS},
            {"song length 255", [](Bytes& b) { b[MOD_LENGTH] = 255; }, LOADS},
            {"restart 255", [](Bytes& b) { b[MOD_LENGTH + 1] = 255; }, LOADS},
            {"pattern 127 ordered: 128 patterns the file lacks", [](Bytes& b) { b[MOD_ORDERS] = 127; },
             MOD_ERR_FILE},
            {"pattern 200 ordered: not counted, plays empty", [](Bytes& b) { b[MOD_ORDERS + 1] = 200; },
             LOADS},
            {"pattern 255 beyond the song's end", [](Bytes& b) { b[MOD_ORDERS + 100] = 255; }, LOADS},
            {"sample length 0xFFFF words", [](Bytes& b) { putBe16(b, modField(0, 22), 0xFFFF); },
             MOD_ERR_FILE},
            {"last sample longer than the file", [](Bytes& b) { putBe16(b, modField(3, 22), 101); },
             MOD_ERR_FILE},
            {"sample length 3 bytes: no sample", [](Bytes& b) { putBe16(b, modField(3, 22), 1); }, LOADS},
            {"finetune 0xFF", [](Bytes& b) { b[modField(0, 24)] = 0xFF; }, LOADS},
            {"volume 255", [](Bytes& b) { b[modField(0, 25)] = 255; }, LOADS},
            {"loop start 0xFFFF words", [](Bytes& b) { putBe16(b, modField(2, 26), 0xFFFF); }, LOADS},
            {"loop length 0xFFFF words", [](Bytes& b) { putBe16(b, modField(2, 28), 0xFFFF); }, LOADS},
            {"loop starting at the sample's end",
             [](Bytes& b) {
                 // Sample 2 is 300 bytes, or 150 words, so a start of 150 is the first position
                 // outside it.
                 putBe16(b, modField(2, 26), 150);
                 putBe16(b, modField(2, 28), 10);
             },
             LOADS},
            {"loop of one word", [](Bytes& b) { putBe16(b, modField(1, 28), 2); }, LOADS},
            {"loop length 0", [](Bytes& b) { putBe16(b, modField(1, 28), 0); }, LOADS},
            {"signature M.K! is no module", [](Bytes& b) { b[MOD_SIGNATURE + 3] = '!'; }, MOD_ERR_INVALID},
            {"signature FLT8 on 4-channel data", [](Bytes& b) { std::memcpy(&b[MOD_SIGNATURE], "FLT8", 4); },
             MOD_ERR_FILE},
        });
    runTruncations(valid, MOD_SIGNATURE + 4, MOD_ERR_INVALID);
    // The eight-channel seed has larger patterns, so the cuts fall elsewhere in its pattern and
    // sample data.
    runTruncations(klvfuzz::seedMod("FLT8").bytes(), MOD_SIGNATURE + 4, MOD_ERR_INVALID);
    std::vector<std::pair<size_t, size_t>> numeric;
    // The instruments with samples, and one of the empty ones.
    for (int i : {0, 1, 2, 3, 30})
        numeric.push_back({modField(i, 22), modField(i, 30)});
    // The range takes the song length, the restart byte and the first eight orders, of which the
    // song plays four. With five instruments of 8 bytes and the signature this makes 54 bytes, or
    // 432 flipped files.
    numeric.push_back({MOD_LENGTH, MOD_ORDERS + 8});
    numeric.push_back({MOD_SIGNATURE, MOD_SIGNATURE + 4});
    runBitFlips(valid, numeric);
}

TEST(HeaderTable, StmFields) {
    const Bytes valid = klvfuzz::seedStm().bytes();
    // An STM instrument record is 32 bytes and the first starts at 48, so field(0, 18), its loop
    // start, is byte 66. The 31 records end at 1040, where the order list begins.
    auto field = [](int instrument, size_t offset) { return 48 + 32 * size_t(instrument) + offset; };
    // The loop cases lean on the seed's values: sample 0 loops from 10 to 30, so a start of 50
    // lies after the end and 30 lies on it. The lambdas hold field by reference, which works
    // because runCases calls them before it returns.
    runCases(
        valid,
        {
            {"title and file names without a NUL",
             [&](Bytes& b) {
                 std::fill(&b[0], &b[20], 0xFF);
                 // Only the first 12 bytes of each record are text, so the fill stops before the
                 // paragraph at offset 14 and the numbers after it.
                 for (int i = 0; i < 31; ++i)
                     std::fill(&b[field(i, 0)], &b[field(i, 12)], 0xFF);
             },
             LOADS},
            {"no patterns: every track empty", [](Bytes& b) { b[33] = 0; }, LOADS},
            {"255 patterns the file lacks", [](Bytes& b) { b[33] = 255; }, MOD_ERR_FILE},
            {"tempo 0", [](Bytes& b) { b[32] = 0; }, LOADS},
            {"tempo 0xFF", [](Bytes& b) { b[32] = 0xFF; }, LOADS},
            {"order list starting with 99", [](Bytes& b) { b[1040] = 99; }, MOD_ERR_NO_MEMORY},
            {"no end marker: 128 positions", [](Bytes& b) { std::fill(&b[1040], &b[1168], 1); }, LOADS},
            {"pattern 200 ordered", [](Bytes& b) { b[1041] = 200; }, LOADS},
            {"sample length 0xFFFF", [&](Bytes& b) { putLe16(b, field(1, 16), 0xFFFF); }, MOD_ERR_FILE},
            {"paragraph 0xFFFF", [&](Bytes& b) { putLe16(b, field(1, 14), 0xFFFF); }, MOD_ERR_FILE},
            {"paragraph 0: the header as sample data", [&](Bytes& b) { putLe16(b, field(1, 14), 0); }, LOADS},
            {"loop start after loop end", [&](Bytes& b) { putLe16(b, field(0, 18), 50); }, LOADS},
            {"loop start at loop end", [&](Bytes& b) { putLe16(b, field(0, 18), 30); }, LOADS},
            {"loop end 1", [&](Bytes& b) { putLe16(b, field(2, 20), 1); }, LOADS},
            {"volume 255", [&](Bytes& b) { b[field(0, 22)] = 255; }, LOADS},
            {"base rate 0", [&](Bytes& b) { putLe16(b, field(0, 24), 0); }, LOADS},
            {"base rate 0xFFFF", [&](Bytes& b) { putLe16(b, field(1, 24), 0xFFFF); }, LOADS},
            {"signature 0x1A 0x03 is no module", [](Bytes& b) { b[29] = 3; }, MOD_ERR_INVALID},
        });
    // The signature is the two bytes 0x1A, 0x02 at 28 and 29, so a file cut at 29 is no module and
    // one cut at 30 lacks data.
    runTruncations(valid, 30, MOD_ERR_INVALID);
    // The first range covers the signature, the tempo at 32 and the pattern count at 33. The
    // second covers eight orders, among them the one naming a pattern the file does not hold.
    std::vector<std::pair<size_t, size_t>> numeric = {{28, 36}, {1040, 1048}};
    // Offsets 14 to 25 run from the paragraph through length, loop and volume to the base rate.
    // Instrument 30 stands for the empty ones.
    for (int i : {0, 1, 2, 3, 30})
        numeric.push_back({field(i, 14), field(i, 26)});
    runBitFlips(valid, numeric);
}

TEST(HeaderTable, ZtrFields) {
    for (uint8_t version : {uint8_t(8), uint8_t(1)}) {
        // Both versions use the same case names, so the trace tells which of the two a failure
        // belongs to.
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes valid = klvfuzz::seedZtr(version).bytes();
        // For this seed the parts start at 40, 64, 300 and 312: three orders of four 2-byte slots,
        // four instruments of 59 bytes, then six 2-byte map entries.
        const size_t orders = 40, instruments = orders + 8 * 3, map = instruments + 59 * 4,
                     tracks = map + 2 * 6;
        auto field = [&](int instrument, size_t offset) {
            return instruments + 59 * size_t(instrument) + offset;
        };
        runCases(
            valid,
            {
                {"title and names without a NUL",
                 [&](Bytes& b) {
                     std::fill(&b[4], &b[36], 0xFF);
                     // The fill starts at offset 1, leaving the first byte of the record as it
                     // was, and stops before the sample number at 46.
                     for (int i = 0; i < 4; ++i)
                         std::fill(&b[field(i, 1)], &b[field(i, 46)], 0xFF);
                 },
                 LOADS},
                {"version 2 is no module", [](Bytes& b) { b[3] = 2; }, MOD_ERR_INVALID},
                {"no instruments", [](Bytes& b) { b[36] = 0; }, MOD_ERR_NO_MEMORY},
                {"no orders", [](Bytes& b) { b[37] = 0; }, MOD_ERR_NO_MEMORY},
                {"255 instruments the file lacks", [](Bytes& b) { b[36] = 255; }, MOD_ERR_FILE},
                {"255 orders the file lacks", [](Bytes& b) { b[37] = 255; }, MOD_ERR_FILE},
                {"65535 track slots the file lacks", [](Bytes& b) { putLe16(b, 38, 0xFFFF); }, MOD_ERR_FILE},
                {"no track slots", [](Bytes& b) { putLe16(b, 38, 0); }, LOADS},
                {"order slot 0xFFFF", [&](Bytes& b) { putLe16(b, orders + 2, 0xFFFF); }, LOADS},
                {"sample number 0xFFFF first", [&](Bytes& b) { putLe16(b, field(0, 46), 0xFFFF); }, LOADS},
                {"sample length 0xFFFF", [&](Bytes& b) { putLe16(b, field(0, 50), 0xFFFF); }, MOD_ERR_FILE},
                {"a sharer longer than the block",
                 [&](Bytes& b) {
                     // Instrument 2 names the same sample as instrument 0, whose block has 100
                     // bytes. The same length in instrument 0 must fail with MOD_ERR_FILE, but
                     // here the file must load, and playback then has to stay inside the block.
                     putLe16(b, field(2, 50), 0xFFFF);
                     // The loop fits the claimed length of 0xFFFF but lies wholly beyond the 100
                     // real bytes, so checking it against that length alone would not be enough.
                     putLe16(b, field(2, 55), 0xFF00);
                     putLe16(b, field(2, 57), 0xFFFE);
                 },
                 LOADS},
                {"loop beyond the sample", [&](Bytes& b) { putLe16(b, field(1, 57), 0xFFFE); }, LOADS},
                {"loop start after loop end", [&](Bytes& b) { putLe16(b, field(1, 55), 120); }, LOADS},
                {"volume 255", [&](Bytes& b) { b[field(0, 54)] = 255; }, LOADS},
                {"base rate 0", [&](Bytes& b) { putLe16(b, field(0, 52), 0); }, LOADS},
                {"instrument 0xFF selected", [&](Bytes& b) { b[tracks + 3 + 2] = 0xFF; }, LOADS},
                {"track map entry 0xFFFF", [&](Bytes& b) { putLe16(b, map, 0xFFFF); }, MOD_ERR_FILE},
                {"track map entry 0", [&](Bytes& b) { putLe16(b, map + 2, 0); }, LOADS},
                {"event count 0xFFFF", [&](Bytes& b) { putLe16(b, tracks, 0xFFFF); }, MOD_ERR_FILE},
                {"event count 1: the rest taken for the next tracks",
                 [&](Bytes& b) { putLe16(b, tracks, 1); }, MOD_ERR_FILE},
            });
        // The version byte belongs to the signature, so three bytes are no module yet and four
        // already promise a header.
        runTruncations(valid, 4, MOD_ERR_INVALID);
        // These ranges are the signature, the counts with the whole order list, and the track map
        // with the first three bytes of the track data.
        std::vector<std::pair<size_t, size_t>> numeric = {{0, 4}, {36, instruments}, {map, tracks + 3}};
        for (int i = 0; i < 4; ++i)
            numeric.push_back({field(i, 46), field(i, 59)});
        // Version 1 differs in its track records only: the flips of version 8 cover its header.
        if (version == 8) runBitFlips(valid, numeric);
    }
}
