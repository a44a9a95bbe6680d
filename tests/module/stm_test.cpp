// The STM loader: commands, volumes, notes, order list, samples at paragraph positions.
#include "module/loadhelp.h"

namespace klvmod {
namespace {

using klvfix::StmCell;
using klvfix::StmFile;
using klvfix::StmPattern;
using klvfix::StmSample;

// One pattern played once; instruments 1..3 have default volumes 40, 50 and 65 (65 = none).
StmFile stmWithChannel0(const std::vector<std::pair<int, StmCell>>& rows, int channel = 0) {
    // Cells sit in one channel of one pattern, so an expected event list covers a single track.
    // Rows not named in the list keep the default cell, which gives no events.
    StmFile f;
    f.title = "stm test";
    // The three ramps start at different values, so no two instruments hold equal data. Equal
    // samples would be shared, which would change the memory sums.
    f.samples[0] = klvfix::stmSample("one.smp", ramp(32), 40);
    f.samples[1] = klvfix::stmSample("two.smp", ramp(32, 1), 50);
    f.samples[2] = klvfix::stmSample("three.smp", ramp(32, 2), 65);
    StmPattern p;
    for (const auto& [row, cell] : rows)
        p.at(row, channel) = cell;
    f.patterns.push_back(p);
    // Only the first entry is set. The rest keep StmFile's default, which ends the list: a test
    // that also sets orders[1] gets two positions.
    f.orders[0] = 0;
    return f;
}

// A cell reads note, instrument, volume, command, parameter; an event reads row, code, value. In a
// cell 255 means no note, and the command counts letters from A = 1. A note byte holds the octave
// in its high nibble and the semitone in its low one, and its event is octave * 12 + semitone +
// 36: 0x32 gives 3 * 12 + 2 + 36 = 74.
struct StmCase {
    const char* what;
    // Pairs of row and cell, all for channel 0.
    std::vector<std::pair<int, StmCell>> rows;
    // The order within a row matters too: tone portamento comes first, then instrument, note with
    // its volume, and other commands last.
    std::vector<Event> events;
};

// Downward values are stored as signed bytes: D04 gives 0xFC (-4), L02 gives 0xFE (-2), and F90
// gives 0x81, which is -127 because 0x90 = 144 is over the limit. 0xFF as a note's volume means
// the volume stays as it is. Instrument numbers become zero-based in event 0x80, which is written
// when the instrument changes: the second row with instrument 2 has no such event, yet its volume
// of 100 still takes the default 50.
const StmCase STM_CASES[] = {
    {"A60 and A00 take the high nibble",
     {{0, {255, 0, 65, 1, 0x60}}, {1, {255, 0, 65, 1, 0x00}}, {2, {255, 0, 65, 1, 0x6F}}},
     {{0, 0x81, 6}, {1, 0x81, 0}, {2, 0x81, 6}}},
    {"E10 slides down, F90 up limited to 127",
     {{0, {255, 0, 65, 5, 0x10}}, {1, {255, 0, 65, 6, 0x90}}, {2, {255, 0, 65, 5, 0xFF}}},
     {{0, 0x84, 0x10}, {1, 0x84, 0x81}, {2, 0x84, 0x7F}}},
    {"D40, D04, D44",
     {{0, {255, 0, 65, 4, 0x40}}, {1, {255, 0, 65, 4, 0x04}}, {2, {255, 0, 65, 4, 0x44}}},
     {{0, 0x82, 4}, {1, 0x82, 0xFC}, {2, 0x82, 4}}},
    {"B, C, H, I, J (also J00), L, O; M and N give nothing",
     {{0, {255, 0, 65, 2, 0x03}},
      {1, {255, 0, 65, 3, 0x20}},
      {2, {255, 0, 65, 8, 0x44}},
      {3, {255, 0, 65, 9, 0x55}},
      {4, {255, 0, 65, 10, 0x00}},
      {5, {255, 0, 65, 12, 0x02}},
      {6, {255, 0, 65, 15, 0x77}},
      {7, {255, 0, 65, 13, 0x11}},
      {8, {255, 0, 65, 14, 0x11}}},
     {{0, 0x8D, 3},
      {1, 0x8C, 0},
      {2, 0x89, 0x44},
      {3, 0x87, 0x55},
      {4, 0x88, 0},
      {5, 0x8B, 0xFE},
      {6, 0x8E, 0x77}}},
    {"a note with instrument 1 and volume 65 takes the default volume",
     {{0, {0x32, 1, 65, 0, 0}}},
     {{0, 0x80, 0}, {0, 74, 40}}},
    {"a note with volume 65 and no instrument keeps the volume", {{0, {0x32, 0, 65, 0, 0}}}, {{0, 74, 0xFF}}},
    {"a note with volume 20 keeps 20; volumes above 65 count as 65",
     {{0, {0x10, 2, 20, 0, 0}}, {1, {0x10, 2, 100, 0, 0}}},
     {{0, 0x80, 1}, {0, 48, 20}, {1, 48, 50}}},
    {"an instrument whose default volume is 65 gives no volume",
     {{0, {0x00, 3, 65, 0, 0}}},
     {{0, 0x80, 2}, {0, 36, 0xFF}}},
    {"an instrument without a note and volume 65 gives nothing",
     {{0, {255, 2, 65, 0, 0}}, {1, {255, 2, 30, 0, 0}}},
     {{1, 0x83, 30}}},
    {"G writes tone portamento first and no command",
     {{0, {0x20, 1, 65, 7, 0x11}}},
     {{0, 0x86, 0x11}, {0, 0x80, 0}, {0, 60, 40}}},
    {"K with a new instrument and a note gives four events",
     {{0, {0x20, 2, 65, 11, 0x03}}},
     {{0, 0x86, 0}, {0, 0x80, 1}, {0, 60, 50}, {0, 0x8A, 0xFD}}},
    {"octaves 7 and up count as no note",
     {{0, {0x70, 1, 65, 0, 0}}, {1, {0xF3, 1, 12, 0, 0}}, {2, {0x6F, 0, 65, 0, 0}}},
     {{1, 0x83, 12}, {2, 123, 0xFF}}},
};

class Stm : public ModuleTest {};

// Every case goes through the player's loader and the converter's, and both must give the same
// events. The player side is read through the order's slot, the converter side through the track
// table.
TEST_F(Stm, CellsBecomeEventsInBothForms) {
    for (const StmCase& c : STM_CASES) {
        SCOPED_TRACE(c.what);
        Bytes file = stmWithChannel0(c.rows).bytes();
        {
            // The inner block ends this load before the converter loads the same bytes.
            Loaded l = loadBytes(file);
            ASSERT_NE(l.m, nullptr) << l.error;
            EXPECT_EQ(l->type, MODULE_STM);
            EXPECT_EQ(eventsText(slotEvents(l.m, 0, 0)), eventsText(c.events));
        }
        Loaded conv = loadConverter(file);
        ASSERT_NE(conv.m, nullptr) << conv.error;
        // Track numbers start at 1, so pattern 0, channel 0 is track 4 * 0 + 1. Number 0 stays
        // free for an empty slot.
        EXPECT_EQ(conv->orders[0].trackNumbers[0], 1);
        EXPECT_EQ(eventsText(klvfix::trackEvents(conv->trackTable[1])), eventsText(c.events));
    }
}

// Channels 2 and 3 change places on the way to the voices, while the track numbers keep the file's
// channel order.
TEST_F(Stm, ChannelsPlayOnVoices0132) {
    StmFile f = stmWithChannel0({});
    // Channel c gets volume c + 1 on row c, so row and value both show which channel a track came
    // from.
    for (int c = 0; c < 4; ++c)
        f.patterns[0].at(c, c) = StmCell{255, 0, uint8_t(c + 1), 0, 0};
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    // Indexed by file channel, giving the voice: channel 2 plays on voice 3 and channel 3 on voice
    // 2.
    const int voice[4] = {0, 1, 3, 2};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(slotEvents(l.m, 0, voice[c]), (std::vector<Event>{{uint8_t(c), 0x83, uint8_t(c + 1)}}));
    EXPECT_EQ(l->orders[0].trackNumbers[2], 3); // track 4p + 3 holds channel 3
    EXPECT_EQ(klvfix::trackEvents(l->trackTable[3]), (std::vector<Event>{{3, 0x83, 4}}));
}

TEST_F(Stm, OrderListEndsAt99OrRunsTo128) {
    StmFile f = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}}});
    // No entry is an end mark now, so the list runs through all 128 entries.
    f.orders.fill(0);
    Loaded all = loadBytes(f.bytes());
    ASSERT_NE(all.m, nullptr);
    EXPECT_EQ(all->orderCount, 128);
    // Positions that name the same pattern point to the same track in memory.
    EXPECT_EQ(all->orders[127].tracks[0], all->orders[0].tracks[0]);
    EXPECT_EQ(all->orders[5].rows, 64);

    // The mark at index 3 leaves entries 0 to 2, so there are three positions.
    f.orders[3] = 99;
    f.orders[4] = 5; // after the end: never used
    Loaded three = loadBytes(f.bytes());
    ASSERT_NE(three.m, nullptr);
    EXPECT_EQ(three->orderCount, 3);
    // One stored pattern makes four tracks, however many positions play it.
    EXPECT_EQ(three->trackCount, 4);

    // With the mark first there are no positions at all, and the load fails instead of giving an
    // empty module.
    f.orders[0] = 99;
    EXPECT_EQ(loadBytes(f.bytes()).error, MOD_ERR_NO_MEMORY);
}

TEST_F(Stm, PatternsBeyondTheCountGiveEmptyTracks) {
    StmFile f = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}}});
    // The file holds only pattern 0. Entry 7 is not an end mark, so it still counts as a position,
    // and the slots it would fill stay null.
    f.orders[1] = 7;
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->orderCount, 2);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(l->orders[1].tracks[slot], nullptr);
    Loaded conv = loadConverter(f.bytes());
    ASSERT_NE(conv.m, nullptr);
    // The converter's order still carries the number worked out from the pattern: 4 * 7 + 1 = 29.
    EXPECT_EQ(conv->orders[1].trackNumbers[0], 29);
}

TEST_F(Stm, SamplesAreCutAfterTheLoopAndShortLoopsRepeated) {
    // Each of the five samples needs a note that selects it, because samples no cell selects are
    // dropped.
    StmFile f = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}},
                                 {1, {0x20, 2, 65, 0, 0}},
                                 {2, {0x20, 3, 65, 0, 0}},
                                 {3, {0x20, 4, 65, 0, 0}},
                                 {4, {0x20, 5, 65, 0, 0}}});
    // The data is cut at the loop end, 20, and the short loop is then written out three times,
    // which makes length and loop end 60.
    f.samples[0] = klvfix::stmSample("loop20", ramp(1000), 64, 0, 20);
    // A loop of 400 bytes is long enough to stay single; only the 500 bytes behind its end go.
    f.samples[1] = klvfix::stmSample("cut", ramp(1000, 5), 64, 100, 500);
    f.samples[2] = klvfix::stmSample("zero", ramp(1000, 9), 64, 300, 300);
    f.samples[3] = klvfix::stmSample("beyond", ramp(200, 1), 64, 300, 2000);
    f.samples[4] = klvfix::stmSample("short", ramp(15), 64);
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    const Instrument* in = l->instruments;
    EXPECT_EQ(in[0].length, 60);
    EXPECT_EQ(in[0].loopStart, 0);
    EXPECT_EQ(in[0].loopEnd, 60);
    // The file holds signed samples and memory unsigned ones, so the expected bytes are converted
    // first.
    Bytes three = unsignedOf(ramp(20));
    Bytes expected = three;
    expected.insert(expected.end(), three.begin(), three.end());
    expected.insert(expected.end(), three.begin(), three.end());
    EXPECT_TRUE(sampleOf(in[0]) == expected);

    EXPECT_EQ(in[1].length, 500);
    EXPECT_EQ(in[1].loopEnd, 500);
    EXPECT_TRUE(sampleOf(in[1]) == unsignedOf(ramp(500, 5)));

    EXPECT_EQ(in[2].length, 300); // a loop of length 0 is taken off, the sample kept to its end
    EXPECT_EQ(in[2].loopEnd, NO_LOOP);
    EXPECT_TRUE(sampleOf(in[2]) == unsignedOf(ramp(300, 9)));

    EXPECT_EQ(in[3].length, 200); // the loop end is held to the length; a start beyond it stays
    EXPECT_EQ(in[3].loopStart, 300);
    EXPECT_EQ(in[3].loopEnd, 200);

    EXPECT_EQ(in[4].sample, nullptr); // below 16 bytes
    EXPECT_EQ(in[4].length, 0);
    // The terms are 31 instruments, one position, the table for four tracks, one track and four
    // samples. The track has two events, instrument and note, on each of five rows plus the end
    // event, so 3 + 3 * 11 bytes. The 15-byte sample adds nothing.
    EXPECT_EQ(l->memorySize, 31 * 59 + 66 + 4 * 8 + (3 + 3 * 11) + 60 + 500 + 300 + 200u);
}

TEST_F(Stm, SamplesAreReadFromTheirOwnParagraphs) {
    // Row 1 selects instrument 3 and skips 2, which leaves samples[1] without a user.
    StmFile f = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}}, {1, {0x20, 3, 65, 0, 0}}});
    f.samples[1] = klvfix::stmSample("unused", ramp(100, 50), 64); // dropped: nothing selects it
    f.samples[2] = klvfix::stmSample("late", ramp(64, 3), 64);
    // A paragraph is 16 bytes, so the data starts at byte 6400. A loader that read the samples one
    // after another would take the wrong bytes.
    f.samples[2].paragraph = 400; // far behind the others
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->instruments[1].sample, nullptr);
    EXPECT_TRUE(sampleOf(l->instruments[0]) == unsignedOf(ramp(32)));
    EXPECT_TRUE(sampleOf(l->instruments[2]) == unsignedOf(ramp(64, 3)));
    // The whole 32-byte field is compared, so the zeros behind the name are checked as well.
    EXPECT_EQ(std::string(l->instruments[2].name, 32), std::string("late") + std::string(28, '\0'));
    EXPECT_EQ(std::string(l->instruments[2].fileName, 13), std::string("late") + std::string(9, '\0'));
    EXPECT_EQ(l->instruments[2].baseRate, 8448);

    // With 0 as the second argument unused samples are kept, so the one dropped above now has its
    // data.
    Loaded all = loadBytes(f.bytes(), 0);
    ASSERT_NE(all.m, nullptr);
    EXPECT_TRUE(sampleOf(all->instruments[1]) == unsignedOf(ramp(100, 50)));
}

TEST_F(Stm, NamesKeepAllTwelveStoredBytes) {
    StmFile f = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}}});
    // The explicit length of 12 carries the zero byte and all behind it into the string; without
    // it the name would end at AB.
    f.samples[0].fileName = std::string("AB\0CDEFGHIJK", 12);
    f.title = std::string("twenty characters!!!");
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(std::string(l->instruments[0].name, 32),
              std::string("AB\0CDEFGHIJK", 12) + std::string(20, '\0'));
    EXPECT_EQ(std::string(l->instruments[0].fileName, 13), std::string("AB\0CDEFGHIJK", 12) + '\0');
    EXPECT_EQ(std::string(l->name, 32), std::string("twenty characters!!!") + std::string(12, '\0'));
}

TEST_F(Stm, IdenticalSamplesAndTracksAreShared) {
    StmFile f = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}}, {1, {0x20, 2, 65, 0, 0}}});
    // Data and name are copied and only the volume differs, which must not stop the two
    // instruments from sharing one block.
    f.samples[1] = f.samples[0];
    f.samples[1].volume = 50;
    // An equal second pattern brings four more tracks, so the table grows, but their contents are
    // shared with the first.
    f.patterns.push_back(f.patterns[0]);
    f.orders[1] = 1;
    Loaded l = loadBytes(f.bytes());
    ASSERT_NE(l.m, nullptr);
    EXPECT_EQ(l->instruments[0].sample, l->instruments[1].sample);
    EXPECT_EQ(l->orders[0].tracks[0], l->orders[1].tracks[0]);
    // Two positions and the table for eight tracks are counted, but only one track, of four events
    // and the end event, and one sample of 32 bytes.
    EXPECT_EQ(l->memorySize, 31 * 59 + 2 * 66 + 4 * 12 + (3 + 3 * 5) + 32u);
}

TEST_F(Stm, CutShortFilesFailWithFileError) {
    Bytes whole = stmWithChannel0({{0, {0x20, 1, 65, 0, 0}}}).bytes();
    // The sizes stop in different parts of the file. 1039 is one byte short of the header and
    // sample table (48 + 31 * 32 = 1040), 1167 one short of the order list's end (1040 + 128 =
    // 1168), 2000 lies inside the pattern, which ends at 1168 + 1024 = 2192, and 2200 inside the
    // first sample.
    for (size_t keep :
         {size_t(30), size_t(100), size_t(1039), size_t(1100), size_t(1167), size_t(2000), size_t(2200)}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(loadBytes(Bytes(whole.begin(), whole.begin() + long(keep))).error, MOD_ERR_FILE);
    }
    // One byte below the smallest size above, the file is no longer recognised as a module, and
    // the error is a different one.
    EXPECT_EQ(loadBytes(Bytes(whole.begin(), whole.begin() + 29)).error, MOD_ERR_INVALID);
    // Only the unused last sample is cut: it is never read.
    EXPECT_EQ(loadBytes(Bytes(whole.begin(), whole.end() - 1)).error, 0);
}

} // namespace
} // namespace klvmod
